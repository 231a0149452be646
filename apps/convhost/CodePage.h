// Texts between the files' UTF-8 and the module's ANSI code page (GetACP: WIN32_ACP, else 1252).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <winapi.h>

namespace convhost::cli {

// A character's UTF-8 appended to out.
void appendUtf8(std::string& out, char32_t c);
// The character at `at` of a sound UTF-8 text, moving `at` past it (only on sound text).
char32_t nextUtf8(std::string_view text, std::size_t& at);
// Where the first byte that breaks UTF-8 is, or npos when the text is sound.
std::size_t invalidUtf8At(std::string_view text);

class AnsiCodePage {
public:
    AnsiCodePage(); // the process's ANSI code page
    UINT id() const { return id_; }

    // An ANSI text in UTF-8; a byte the code page does not define becomes U+FFFD.
    std::string toUtf8(std::string_view ansi) const;
    // The same in place, where a text that needs no change is left as it is, without a copy.
    void convertToUtf8(std::string& text) const;
    // A UTF-8 text in the code page; empty when a character has no place in it (unmapped names it).
    std::optional<std::string> fromUtf8(std::string_view utf8, std::string* unmapped = nullptr) const;

private:
    UINT id_;
    std::unordered_map<char32_t, std::string> bytesOf_; // each character of the code page and its bytes
};

} // namespace convhost::cli
