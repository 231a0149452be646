// What an export writes, in the encoding the user named (UTF-8 else), with its byte order mark when
// asked: what a spreadsheet opens as it is.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace convhost::cli {

struct Encoding {
    std::optional<std::string> name; // else UTF-8
    bool byteOrderMark = false;
};

class EncodedOutput {
public:
    // The encoding named must be known (knownEncoding).
    EncodedOutput(std::ostream& target, const Encoding& encoding);
    ~EncodedOutput();
    EncodedOutput(const EncodedOutput&) = delete;
    EncodedOutput& operator=(const EncodedOutput&) = delete;

    // Where the UTF-8 goes: the target itself when it needs no encoding.
    std::ostream& stream();
    // Writes what is left; throws std::runtime_error naming a character the encoding has none for.
    void finish();

private:
    class Buffer;
    std::ostream& target_;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

} // namespace convhost::cli
