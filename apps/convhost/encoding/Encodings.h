// Text encodings by name, between their bytes and UTF-8, a piece at a time. UTF-8, UTF-16 and the two
// Western single-byte sets are our own; every other name goes to the platform (iconv, or on Windows the
// code pages of MultiByteToWideChar and WideCharToMultiByte), so a name works when the platform knows it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace convhost::cli::encoding {

// Bytes of one encoding to UTF-8.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Appends the UTF-8 of bytes to out, keeping a character's first bytes at their end for the next
    // call (unless last); false at bytes that make no character, with the text before them appended.
    virtual bool decode(std::string_view bytes, bool last, std::string& out) = 0;
};

// UTF-8 to the bytes of one encoding.
class Encoder {
public:
    virtual ~Encoder() = default;
    // Appends the encoding of utf8 to out, keeping a character's first bytes at its end for the next call
    // (unless last); false at a character the encoding has none for, which unmapped then holds.
    virtual bool encode(std::string_view utf8, bool last, std::string& out, std::string& unmapped) = 0;
};

// Null when the name is no encoding this build can use.
std::unique_ptr<Decoder> decoderFor(std::string_view name);
std::unique_ptr<Encoder> encoderFor(std::string_view name);
// The byte order mark of a Unicode encoding ("" for the others).
std::string_view byteOrderMark(std::string_view name);

// The platform's halves (iconv, or the Windows code pages); null when it does not know the name.
std::unique_ptr<Decoder> platformDecoder(std::string_view name);
std::unique_ptr<Encoder> platformEncoder(std::string_view name);

// The UTF-8 character that starts at `at` (its lead byte tells its length).
std::string characterAt(std::string_view utf8, std::size_t at);
// How many bytes at the end of a text begin a UTF-8 character that the next piece completes.
std::size_t incompleteTail(std::string_view utf8);
// The name folded for comparing: lower case, without '-' and '_' ("UTF_16LE" is "utf16le").
std::string foldedName(std::string_view name);

} // namespace convhost::cli::encoding
