#include "encoding/TextInput.h"

#include "CodePage.h"

namespace convhost::cli {
namespace {

constexpr std::size_t PIECE = 1 << 16;

// The encodings a byte order mark tells.
constexpr const char* MARKED[] = {"utf-8", "utf-16le", "utf-16be"};

} // namespace

bool knownEncoding(const std::string& name) {
    return encoding::decoderFor(name) != nullptr && encoding::encoderFor(name) != nullptr;
}

TextInput::TextInput(std::istream& in, const Decoding& decoding, Problems& problems)
    : in_(in), decoding_(decoding), problems_(problems) {}

// The first piece tells a byte order mark, which is no part of the text.
void TextInput::start() {
    started_ = true;
    std::string raw(PIECE, '\0');
    in_.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<std::size_t>(in_.gcount()));
    std::optional<std::string> encoding = decoding_.encoding;
    for (const char* marked : MARKED) {
        const std::string_view mark = encoding::byteOrderMark(marked);
        if (raw.compare(0, mark.size(), mark) != 0)
            continue;
        if (!encoding)
            encoding = marked;
        if (encoding::foldedName(*encoding) == encoding::foldedName(marked))
            raw.erase(0, mark.size());
        break;
    }
    // No text of any format begins with a zero byte, but UTF-16 without its mark does.
    if (!encoding && raw.size() >= 2 && (raw[0] == '\0') != (raw[1] == '\0')) {
        problems_.add(1, "",
                      std::string("zero bytes: if the file is UTF-16 without a byte order mark, name it: "
                                  "--encoding ") +
                          (raw[0] == '\0' ? "utf-16be" : "utf-16le"));
        stop();
        return;
    }
    // Sound UTF-8 is checked line by line (which names the line), not decoded.
    encoding_ = encoding.value_or("UTF-8");
    if (encoding && encoding::foldedName(*encoding) != "utf8")
        decoder_ = encoding::decoderFor(*encoding);
    if (!decoding_.encoding && decoding_.notUtf8 == NotUtf8::ReadAsWindows)
        windows_ = std::make_unique<Windows1252Fallback>();
    if (decoder_) {
        std::string decoded;
        failed_ = !decoder_->decode(raw, in_.eof(), decoded);
        text_ = std::move(decoded);
    } else {
        text_ = std::move(raw);
    }
    ended_ = in_.eof() || in_.bad();
}

bool TextInput::fill() {
    if (ended_ || failed_)
        return false;
    if (at_ > 0) {
        text_.erase(0, at_);
        at_ = 0;
    }
    std::string raw(PIECE, '\0');
    in_.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<std::size_t>(in_.gcount()));
    ended_ = in_.eof() || in_.bad();
    if (!decoder_) {
        text_ += raw;
        return true;
    }
    failed_ = !decoder_->decode(raw, ended_, text_);
    return true;
}

void TextInput::stop() {
    stopped_ = true;
    text_.clear();
    at_ = 0;
}

bool TextInput::next(std::string& line) {
    if (stopped_)
        return false;
    if (!started_)
        start();
    if (stopped_)
        return false;
    std::size_t from = at_; // where the search for the line's end goes on: a long line is searched once
    for (;;) {
        const std::size_t end = text_.find('\n', from);
        if (end != std::string::npos) {
            line.assign(text_, at_, end + 1 - at_);
            at_ = end + 1;
            break;
        }
        const std::size_t searched = text_.size() - at_;
        if (fill()) {
            from = at_ + searched; // fill moves the line to the start of text_
            continue;
        }
        if (failed_) {
            // The lines before the bytes that make no character are read; the fault is on the next.
            problems_.add(line_ + 1, "", "not " + encoding_ + ": bytes that make no character in it");
            stop();
            return false;
        }
        if (at_ >= text_.size())
            return false;
        line.assign(text_, at_, std::string::npos);
        at_ = text_.size();
        break;
    }
    ++line_;
    return decoder_ ? true : sound(line);
}

Windows1252Fallback::Windows1252Fallback() : decoder_(encoding::decoderFor("windows-1252")) {}

void Windows1252Fallback::apply(std::string& text, std::size_t line, Problems& problems) {
    if (invalidUtf8At(text) == std::string_view::npos)
        return;
    if (!warned_)
        problems.warn(line, "", "not UTF-8: read as Windows-1252 here and wherever else a line is not");
    warned_ = true;
    std::string decoded;
    decoder_->decode(text, true, decoded);
    text = std::move(decoded);
}

bool TextInput::sound(std::string& line) {
    const std::size_t bad = invalidUtf8At(line);
    if (bad == std::string::npos)
        return true;
    if (windows_) {
        windows_->apply(line, line_, problems_);
        return true;
    }
    problems_.add(line_, "column " + std::to_string(bad + 1),
                  "not UTF-8; if the file is in another encoding, name it, e.g. --encoding windows-1252");
    stop();
    return false;
}

} // namespace convhost::cli
