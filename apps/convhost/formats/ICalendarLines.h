// The content lines of an iCalendar input as they come, one at a time: folds undone, lines ended by
// CR LF or LF alone, a byte order mark dropped, in UTF-8 whatever the input's encoding.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Problems.h"
#include "encoding/TextInput.h"

namespace convhost::cli {

struct ContentLine {
    std::string text;     // unfolded, without its line end
    std::size_t line = 0; // the physical line it starts on, counted from 1
};

class ContentLines {
public:
    ContentLines(std::istream& in, const Decoding& decoding, Problems& problems);
    // The next content line; false at the end of the input.
    bool next(ContentLine& out);

private:
    bool physical(std::string& out);
    bool rawLine(std::string& out);
    void sound(ContentLine& line);

    std::istream& in_;
    Problems& problems_;
    // An input in an encoding named, or in UTF-16 (told by its byte order mark), is decoded a physical line
    // at a time. UTF-8 is checked a content line at a time: some programs fold inside a character.
    std::unique_ptr<TextInput> decoded_;
    std::unique_ptr<Windows1252Fallback> windows_; // for UTF-8 that is not
    // An input read as it is comes a few lines at a time, so that an entry is handed out having read
    // little more than it.
    static constexpr std::size_t BLOCK = 512;
    std::string block_;
    std::size_t at_ = 0;
    std::string ahead_; // the physical line after the one handed out, when it has been read
    bool hasAhead_ = false;
    std::size_t number_ = 0;
};

// iCalendar names compare without regard to case; they are counted and shown in upper case.
std::string upperCase(std::string_view text);
// The name of a content line (before its first ';' or ':'), and its value (after the first ':' outside
// a quoted parameter value).
std::string_view propertyName(std::string_view line);
std::string_view propertyValue(std::string_view line);
// The texts of a TEXT list value ("a\,b,c" is "a,b" and "c"), their escapes undone.
std::vector<std::string> textList(std::string_view value);
// A parameter value with RFC 6868's escapes undone: ^' a quote, ^n a line break, ^^ a caret.
std::string decodedParameter(std::string_view value);

} // namespace convhost::cli
