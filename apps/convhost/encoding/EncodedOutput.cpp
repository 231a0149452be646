/*
 * Turns the UTF-8 an exporter writes into bytes of the chosen encoding on a target stream. The
 * constructor puts the byte order mark out first; after that stream() is the target itself for
 * UTF-8, or else a stream over a Buffer that sends its pieces through the encoder. finish() has to
 * come after the last write, since destruction passes nothing on and would drop what is still
 * gathered, and since an unmapped character is thrown from there.
 */
#include "encoding/EncodedOutput.h"

#include <stdexcept>
#include <streambuf>

#include "encoding/Encodings.h"

namespace convhost::cli {

// Gathers UTF-8 and hands it to the encoder a piece at a time.
class EncodedOutput::Buffer : public std::streambuf {
public:
    Buffer(std::ostream& target, std::unique_ptr<encoding::Encoder> encoder, std::string name)
        : target_(target), encoder_(std::move(encoder)), name_(std::move(name)) {
        setp(piece_, piece_ + sizeof piece_);
    }

    void finish() {
        if (!pass(true))
            throw std::runtime_error(
                "\"" + unmapped_ + "\" has no character in " + name_ +
                (unmapped_.empty() ? "" : "; name an encoding that holds it, such as --encoding utf-8"));
    }

protected:
    // pass() empties the piece, so there is room for c afterwards; the eof returned on failure
    // turns the caller's stream bad.
    int_type overflow(int_type c) override {
        if (!pass(false))
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return pass(false) ? 0 : -1; }

private:
    bool pass(bool last) {
        if (failed_)
            return false;
        std::string out;
        // A failure sticks: the text before the unmapped character is still written below, and
        // later calls write nothing.
        failed_ = !encoder_->encode(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())),
                                    last, out, unmapped_);
        setp(piece_, piece_ + sizeof piece_);
        target_.write(out.data(), static_cast<std::streamsize>(out.size()));
        return !failed_;
    }

    std::ostream& target_;
    std::unique_ptr<encoding::Encoder> encoder_;
    std::string name_;
    std::string unmapped_;
    bool failed_ = false;
    char piece_[1 << 16];
};

EncodedOutput::EncodedOutput(std::ostream& target, const Encoding& encoding) : target_(target) {
    const std::string name = encoding.name.value_or("utf-8");
    if (encoding.byteOrderMark) {
        const std::string_view mark = encoding::byteOrderMark(name);
        target_.write(mark.data(), static_cast<std::streamsize>(mark.size()));
    }
    if (encoding::foldedName(name) == "utf8")
        return;
    buffer_ = std::make_unique<Buffer>(target, encoding::encoderFor(name), name);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

// Defined here because deleting a Buffer needs its full type, which the header lacks.
EncodedOutput::~EncodedOutput() = default;

std::ostream& EncodedOutput::stream() {
    return stream_ ? *stream_ : target_;
}

void EncodedOutput::finish() {
    if (buffer_)
        buffer_->finish();
}

} // namespace convhost::cli
