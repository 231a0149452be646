// An input's text as UTF-8 lines, read a piece at a time whatever its encoding: UTF-8 with or without a
// byte order mark and UTF-16 with one are told by themselves, any other encoding is named.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "Problems.h"
#include "encoding/Encodings.h"

namespace convhost::cli {

// What a line that is not UTF-8 means when no encoding is named.
enum class NotUtf8 {
    Refused,       // the input is refused at it, with a hint to name the encoding
    ReadAsWindows, // it is read as Windows-1252, with one warning naming the first such line
};

struct Decoding {
    std::optional<std::string> encoding; // the input's encoding, else told from the text
    NotUtf8 notUtf8 = NotUtf8::Refused;
};

// Whether this build can read and write an encoding of that name.
bool knownEncoding(const std::string& name);

// Text that is not UTF-8 read as Windows-1252 (which holds Latin-1), the encoding of the programs that
// write such files; the first such line is named in one warning.
class Windows1252Fallback {
public:
    Windows1252Fallback();
    // Leaves sound UTF-8 as it is and turns anything else into its Windows-1252 reading.
    void apply(std::string& text, std::size_t line, Problems& problems);

private:
    std::unique_ptr<encoding::Decoder> decoder_;
    bool warned_ = false;
};

class TextInput {
public:
    // The encoding named must be known (knownEncoding).
    TextInput(std::istream& in, const Decoding& decoding, Problems& problems);

    // The next line with its end as the input has it (LF or CR LF; none at the end of the input), in
    // UTF-8; false at the end of the input, or once it proved unreadable (said in problems).
    bool next(std::string& line);
    // The number of the line last handed out, from 1.
    std::size_t line() const { return line_; }

private:
    bool fill();
    void start();
    // Checks a line of text taken as UTF-8: refused, or read as Windows-1252.
    bool sound(std::string& line);
    // Nothing more is read after a fault.
    void stop();

    std::istream& in_;
    Decoding decoding_;
    Problems& problems_;
    std::string encoding_;                         // as the user named it, or as told
    std::unique_ptr<encoding::Decoder> decoder_;   // none: the bytes are UTF-8 already
    std::unique_ptr<Windows1252Fallback> windows_; // for NotUtf8::ReadAsWindows
    std::string text_;                             // decoded text not yet handed out, from at_
    std::size_t at_ = 0;
    std::size_t line_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool failed_ = false; // the decoder met bytes that make no character
    bool stopped_ = false;
};

} // namespace convhost::cli
