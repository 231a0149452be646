#include "formats/ICalendarContent.h"

#include "formats/CharSet.h"

namespace convhost::cli::ical {
namespace {

constexpr std::size_t LINE_OCTETS = 75;

// Text after out, each of special's characters given to escape (by its place) to append what stands
// for it; the runs between them are taken whole.
template <class Escape>
void appendEscaped(std::string& out, std::string_view text, const CharSet& special, Escape escape) {
    for (std::size_t at = 0;; ++at) {
        const std::size_t end = special.find(text, at);
        out.append(text, at, end - at);
        if (end == text.size())
            return;
        escape(end);
        at = end;
    }
}

// libical's SAFE-CHAR, and QSAFE-CHAR inside quotes.
bool safeInParameter(unsigned char c, bool quoted) {
    if (c == ' ' || c == '\t' || c == '!' || (c >= 0x80 && c <= 0xF8))
        return true;
    if (c == '^') // written as ^^, so that a reader's RFC 6868 decoding gives it back
        return false;
    if (quoted)
        return c >= 0x23 && c <= 0x7E;
    return (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x39) || (c >= 0x3C && c <= 0x7E);
}

// Where libical starts the next physical line of what is left of a content line from start.
std::size_t nextLineStart(std::string_view line, std::size_t start) {
    if (line.size() - start < LINE_OCTETS)
        return line.size();
    for (std::size_t at = start + LINE_OCTETS - 2; at > start; --at)
        if (line[at] == ';' || line[at] == ':' || line[at] == ' ')
            return at + 1;
    for (std::size_t at = start + LINE_OCTETS - 1; at > start; --at) {
        const auto c = static_cast<unsigned char>(line[at]);
        if ((c & 0x80) == 0 || (c & 0xC0) == 0xC0)
            return at;
    }
    return start + LINE_OCTETS - 1;
}

} // namespace

std::string_view beforeNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

void appendLibicalText(std::string& out, std::string_view text) {
    static constexpr CharSet special("\n\r\b\f\\,;");
    appendEscaped(out, text, special, [&](std::size_t at) {
        const char c = text[at];
        if (c == '\n')
            out += "\\n";
        else if (c == '\\' || c == ',' || c == ';')
            out.append(1, '\\').append(1, c);
        // carriage returns, backspaces and form feeds are dropped
    });
}

void appendParameterValue(std::string& out, std::string_view value) {
    static constexpr CharSet quotable(";:,");
    const bool quoted = value.empty() || quotable.anyIn(value);
    if (quoted)
        out += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (safeInParameter(static_cast<unsigned char>(c), quoted))
            out += c;
        else if (c == '\n')
            out += "^n";
        else if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue; // a Windows line break is one ^n, as a text's is one \n
        else if (c == '^')
            out += "^^";
        else if (c == '"')
            out += "^'";
        else
            out += ' ';
    }
    if (quoted)
        out += '"';
}

void appendLibicalFolded(std::string& out, std::string_view line) {
    for (std::size_t start = 0; start < line.size();) {
        std::size_t next = nextLineStart(line, start);
        // libical counts the line end among the 75 octets and may fold between a CR and its LF, which
        // leaves a bare CR and a bare LF in the file; the fold goes before the CR instead.
        if (next < line.size() && line[next] == '\n' && line[next - 1] == '\r' && next - 1 > start)
            --next;
        if (start > 0)
            out += "\r\n ";
        out.append(line, start, next - start);
        start = next;
    }
}

void appendEscapedText(std::string& out, std::string_view text) {
    static constexpr CharSet special("\r\n\\,;");
    appendEscaped(out, text, special, [&](std::size_t at) {
        const char c = text[at];
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out.append(1, '\\').append(1, c);
        else if (at + 1 == text.size() || text[at + 1] != '\n')
            out += c; // a carriage return before a line feed is left to it: that stands for both
    });
}

void appendFoldedLine(std::string& out, std::string_view line) {
    std::size_t start = 0;
    for (std::size_t room = LINE_OCTETS; line.size() - start > room; room = LINE_OCTETS - 1) {
        std::size_t end = start + room;
        while ((static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        out.append(line, start, end - start).append("\r\n ");
        start = end;
    }
    out.append(line, start).append("\r\n");
}

} // namespace convhost::cli::ical
