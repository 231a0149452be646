#include "formats/JsonRecordScanner.h"

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "CodePage.h"

namespace convhost::cli {
namespace {

// Whole numbers of up to 18 digits fit the library's 64-bit integers whatever their sign; longer ones
// are left to it.
constexpr int MAX_DIGITS = 18;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The bytes that stand for themselves in a string: ASCII from the blank up (DEL too, as the library has
// it), but the quote and the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool inRange(char c, unsigned char low, unsigned char high) {
    const auto u = static_cast<unsigned char>(c);
    return u >= low && u <= high;
}

// A key's first four bytes as one number, zeros past its end: where two differ, they order the keys as
// the library's std::string does, byte by byte; where they are equal the whole keys must tell.
std::uint32_t prefixOf(std::string_view key) {
    std::uint32_t prefix = 0;
    for (std::size_t i = 0; i < 4; ++i)
        prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0U);
    return prefix;
}

} // namespace

bool JsonRecordScanner::scan(std::string_view text) {
    members_.clear();
    items_.clear();
    decoded_.clear();
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    text_ = text;
    at_ = text.data();
    end_ = text.data() + text.size();
    skipBlanks();
    if (at_ == end_ || *at_ != '{')
        return false;
    ++at_;
    skipBlanks();
    if (at_ != end_ && *at_ == '}') {
        ++at_;
    } else {
        for (;;) {
            Member member;
            if (at_ == end_ || *at_ != '"' || !readString(member.key))
                return false;
            skipBlanks();
            if (at_ == end_ || *at_ != ':')
                return false;
            ++at_;
            skipBlanks();
            if (!readValue(member))
                return false;
            members_.push_back(member);
            skipBlanks();
            if (at_ == end_)
                return false;
            if (*at_ == '}') {
                ++at_;
                break;
            }
            if (*at_ != ',')
                return false;
            ++at_;
            skipBlanks();
        }
    }
    skipBlanks();
    if (at_ != end_)
        return false;
    // The library's object is a map by key; which value of a key given twice it keeps, and how the reader
    // tells of it, is the library's affair.
    for (Member& member : members_) {
        member.name = view(member.key);
        member.prefix = prefixOf(member.name);
    }
    std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.name < b.name;
    });
    return std::adjacent_find(members_.begin(), members_.end(), [](const Member& a, const Member& b) {
               return a.name == b.name;
           }) == members_.end();
}

nlohmann::json JsonRecordScanner::value(const Member& member) const {
    switch (member.kind) {
    case Kind::Null:
        break;
    case Kind::Boolean:
        return member.flag;
    case Kind::Unsigned:
        return member.magnitude;
    case Kind::Negative:
        return -static_cast<std::int64_t>(member.magnitude);
    case Kind::String:
        return std::string(view(member.text));
    case Kind::Strings: {
        nlohmann::json items = nlohmann::json::array();
        for (std::uint32_t i = 0; i < member.itemCount; ++i)
            items.push_back(std::string(item(member, i)));
        return items;
    }
    }
    return nullptr;
}

void JsonRecordScanner::skipBlanks() {
    while (at_ != end_ && isBlank(*at_))
        ++at_;
}

bool JsonRecordScanner::readValue(Member& member) {
    if (at_ == end_)
        return false;
    switch (*at_) {
    case '"':
        member.kind = Kind::String;
        return readString(member.text);
    case '[':
        ++at_;
        member.kind = Kind::Strings;
        member.firstItem = static_cast<std::uint32_t>(items_.size());
        skipBlanks();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            Span item;
            if (at_ == end_ || *at_ != '"' || !readString(item))
                return false;
            items_.push_back(item);
            ++member.itemCount;
            skipBlanks();
            if (at_ == end_)
                return false;
            if (*at_ == ']') {
                ++at_;
                return true;
            }
            if (*at_ != ',')
                return false;
            ++at_;
            skipBlanks();
        }
    case 't':
        member.kind = Kind::Boolean;
        member.flag = true;
        return readLiteral("true");
    case 'f':
        member.kind = Kind::Boolean;
        return readLiteral("false");
    case 'n':
        member.kind = Kind::Null;
        return readLiteral("null");
    default:
        return readNumber(member);
    }
}

bool JsonRecordScanner::readLiteral(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
        return false;
    at_ += word.size();
    return true;
}

// A whole number: -? (0 | [1-9][0-9]*), as the library reads it into a 64-bit integer.
bool JsonRecordScanner::readNumber(Member& member) {
    member.kind = Kind::Unsigned;
    if (*at_ == '-') {
        member.kind = Kind::Negative;
        ++at_;
    }
    if (at_ == end_ || !isDigit(*at_))
        return false;
    if (*at_ == '0') {
        ++at_;
    } else {
        const char* first = at_;
        while (at_ != end_ && isDigit(*at_)) {
            if (at_ - first == MAX_DIGITS)
                return false;
            member.magnitude = member.magnitude * 10 + static_cast<std::uint64_t>(*at_ - '0');
            ++at_;
        }
    }
    // A fraction or an exponent makes a floating-point number, and a digit after a leading 0 a fault.
    return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E' && !isDigit(*at_));
}

// A string from its opening quote to past its closing one.
bool JsonRecordScanner::readString(Span& span) {
    const char* const first = ++at_;
    // Most strings are plain ASCII to their end, which this loop alone reads.
    const char* at = first;
    while (at != end_ && PLAIN[static_cast<unsigned char>(*at)])
        ++at;
    at_ = at;
    if (at == end_ || (*at != '"' && !plainRun()) || at_ == end_)
        return false;
    if (*at_ == '"') {
        span = {offset(first), static_cast<std::uint32_t>(at_ - first), false};
        ++at_;
        return true;
    }
    // Escapes: the value is written out.
    const std::size_t begin = decoded_.size();
    decoded_.append(first, at_);
    for (;;) {
        if (!escape())
            return false;
        const char* from = at_;
        if (!plainRun())
            return false;
        decoded_.append(from, at_);
        if (at_ == end_)
            return false;
        if (*at_ == '"') {
            span = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(decoded_.size() - begin),
                    true};
            ++at_;
            return true;
        }
    }
}

// Past characters that stand for themselves in a string, up to a quote, a backslash or the end; false at
// a control character or at bytes that are not UTF-8.
bool JsonRecordScanner::plainRun() {
    const char* const end = end_;
    for (;;) {
        const char* at = at_;
        while (at != end && PLAIN[static_cast<unsigned char>(*at)])
            ++at;
        at_ = at;
        if (at == end || *at == '"' || *at == '\\')
            return true;
        if (static_cast<unsigned char>(*at) < 0x80 || !utf8())
            return false;
    }
}

// Past one character of two to four bytes, the well-formed sequences of UTF-8 alone.
bool JsonRecordScanner::utf8() {
    const auto lead = static_cast<unsigned char>(*at_);
    int trail = 0;
    unsigned char low = 0x80, high = 0xBF; // of the first trail byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    if (end_ - at_ <= trail || !inRange(at_[1], low, high))
        return false;
    for (int i = 2; i <= trail; ++i)
        if (!inRange(at_[i], 0x80, 0xBF))
            return false;
    at_ += trail + 1;
    return true;
}

// One escape, from its backslash, written out; a high surrogate only with the low one after it.
bool JsonRecordScanner::escape() {
    ++at_;
    if (at_ == end_)
        return false;
    const char c = *at_++;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        decoded_ += c;
        return true;
    case 'b':
        decoded_ += '\b';
        return true;
    case 'f':
        decoded_ += '\f';
        return true;
    case 'n':
        decoded_ += '\n';
        return true;
    case 'r':
        decoded_ += '\r';
        return true;
    case 't':
        decoded_ += '\t';
        return true;
    case 'u':
        break;
    default:
        return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF))
        return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
        std::uint32_t low = 0;
        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
            return false;
        at_ += 2;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(decoded_, static_cast<char32_t>(code));
    return true;
}

bool JsonRecordScanner::hex4(std::uint32_t& code) {
    if (end_ - at_ < 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const char c = *at_++;
        std::uint32_t digit = 0;
        if (isDigit(c))
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        code = code * 16 + digit;
    }
    return true;
}

} // namespace convhost::cli
