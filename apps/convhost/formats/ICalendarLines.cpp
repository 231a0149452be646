/*
 * Turns an input stream into unfolded content lines, and cuts such lines into names, values and
 * list items. Each call of next joins physical lines until it reads one that continues nothing;
 * that line waits in ahead_ for the following call, so reading runs one physical line ahead of
 * what is handed out. The constructor picks the source of physical lines once: a decoder, or raw
 * blocks whose bytes are checked after unfolding. The free functions keep no state.
 */
#include "formats/ICalendarLines.h"

#include <cstring>

#include "CodePage.h"
#include "encoding/Encodings.h"

namespace convhost::cli {

ContentLines::ContentLines(std::istream& in, const Decoding& decoding, Problems& problems)
    : in_(in), problems_(problems) {
    // peek leaves the byte in the stream, so either source still starts at the first one. An empty
    // input matches neither mark and takes the raw path.
    const int first = in.peek(); // 0xFE and 0xFF are no part of UTF-8: the start of UTF-16's mark
    if (decoding.encoding || first == 0xFE || first == 0xFF)
        decoded_ =
            std::make_unique<TextInput>(in, Decoding{decoding.encoding, NotUtf8::ReadAsWindows}, problems);
    else
        windows_ = std::make_unique<Windows1252Fallback>();
}

bool ContentLines::physical(std::string& out) {
    if (decoded_) {
        if (!decoded_->next(out))
            return false;
        number_ = decoded_->line();
    } else {
        if (!rawLine(out))
            return false;
        if (++number_ == 1 && out.compare(0, 3, "\xEF\xBB\xBF") == 0)
            out.erase(0, 3); // a byte order mark is no part of the data
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return true;
}

// A line of the input up to its line feed, as std::getline reads it, from a block of the input read at once.
bool ContentLines::rawLine(std::string& out) {
    out.clear();
    // extracted turns true once a pass has found no feed, so a last line without one still counts:
    // "a\nb" gives "a", "b", then false, and "a\n" gives "a", then false.
    for (bool extracted = false;; extracted = true) {
        if (at_ == block_.size()) {
            block_.resize(BLOCK);
            in_.read(block_.data(), static_cast<std::streamsize>(BLOCK));
            block_.resize(static_cast<std::size_t>(in_.gcount()));
            at_ = 0;
            if (block_.empty())
                return extracted;
        }
        const char* start = block_.data() + at_;
        const std::size_t left = block_.size() - at_;
        if (const auto* feed = static_cast<const char*>(std::memchr(start, '\n', left))) {
            out.append(start, static_cast<std::size_t>(feed - start));
            at_ += static_cast<std::size_t>(feed - start) + 1;
            return true;
        }
        out.append(start, left);
        at_ = block_.size();
    }
}

// Has to run after unfolding, when a character split by a fold is whole again. A decoded input has
// no windows_ and passes unchanged.
void ContentLines::sound(ContentLine& line) {
    if (windows_)
        windows_->apply(line.text, line.line, problems_);
}

bool ContentLines::next(ContentLine& out) {
    // RFC 5545 folding: a line that starts with a space or a tab continues the one before.
    for (;;) {
        // A waiting line must be used before physical is called, which would overwrite it.
        if (!hasAhead_ && !physical(ahead_))
            return false;
        hasAhead_ = false;
        if (!ahead_.empty())
            break;
    }
    out.text.swap(ahead_);
    // Taken before the loop, which moves number_ on to later physical lines.
    out.line = number_;
    while (physical(ahead_)) {
        // An empty line ends the content line too, so a blank-led line after it starts a content
        // line of its own.
        if (ahead_.empty() || (ahead_.front() != ' ' && ahead_.front() != '\t')) {
            hasAhead_ = true;
            sound(out);
            return true;
        }
        // Only the one fold character goes: "SUMMARY:ab" followed by "  cd" gives "SUMMARY:ab cd".
        out.text.append(ahead_, 1, std::string::npos);
    }
    sound(out);
    return true;
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, so the bytes of longer UTF-8 characters stay whole in any locale.
    for (char& c : out)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

std::string_view propertyName(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    return line.substr(0, end);
}

std::string_view propertyValue(std::string_view line) {
    // In ATTENDEE;CN="a:b":mailto:x the quoted colon is passed over and the value is "mailto:x". A
    // quote never closed hides every later colon, which gives an empty value.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.substr(i + 1);
    }
    return {};
}

std::string decodedParameter(std::string_view value) {
    if (value.find('^') == std::string_view::npos)
        return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        // A pair is consumed whole, so "^^n" becomes "^n" and not a line break. A caret before any
        // other character, or at the end, stays.
        if (value[i] == '^' && (next == '\'' || next == 'n' || next == '^')) {
            out += next == '\'' ? '"' : next == 'n' ? '\n' : '^';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::vector<std::string> textList(std::string_view value) {
    // Starting with one item makes an empty value one empty text, and "a,,b" three items.
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ',') {
            items.emplace_back();
        } else if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            items.back() += e == 'n' || e == 'N' ? '\n' : e;
        } else {
            items.back() += c;
        }
    }
    return items;
}

} // namespace convhost::cli
