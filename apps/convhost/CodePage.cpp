/*
 * Converts text between UTF-8 and the process's ANSI code page. The constructor has every
 * candidate byte sequence decoded and keeps the reverse map, character to bytes, which fromUtf8
 * looks up; toUtf8 instead converts the whole text to UTF-16 and re-encodes that. When the code
 * page is itself UTF-8, the map stays empty and texts pass through unchanged, as pure ASCII does
 * on any page. nextUtf8 checks nothing, so a text must be sound by invalidUtf8At's rules before
 * nextUtf8 or fromUtf8 reads it.
 */
#include "CodePage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace convhost::cli {
namespace {

constexpr UINT CP_UTF8_ID = 65001;
constexpr char32_t REPLACEMENT = 0xFFFD;

// The one character a byte sequence of the code page stands for, when it stands for exactly one.
std::optional<char32_t> decodeOne(const char* bytes, int count) {
    WCHAR units[4] = {};
    // MB_ERR_INVALID_CHARS makes an undefined sequence fail; without it a default character could
    // come back and enter the map as if these bytes stood for it.
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, count, units, 4);
    if (n == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF))
        return units[0];
    return std::nullopt;
}

// Where the run of ASCII from `at` ends, a word of bytes at a time: the texts of a journal are mostly
// ASCII, and every import and export looks at each.
std::size_t asciiRunEnd(std::string_view text, std::size_t at) {
    for (std::uint32_t word; at + sizeof(word) <= text.size(); at += sizeof(word)) {
        std::memcpy(&word, text.data() + at, sizeof(word));
        // The mask tests the top bit of all four bytes at once, so byte order does not matter. The
        // byte loop below then finds the exact place inside the word, or walks a tail shorter than
        // four bytes.
        if ((word & 0x80808080U) != 0)
            break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return at;
}

bool isAscii(std::string_view text) {
    return asciiRunEnd(text, 0) == text.size();
}

} // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t nextUtf8(std::string_view text, std::size_t& at) {
    const auto b = static_cast<unsigned char>(text[at]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for a length of 2, 3 or 4.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        c = c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += length;
    return c;
}

std::size_t invalidUtf8At(std::string_view text) {
    for (std::size_t at = asciiRunEnd(text, 0); at < text.size(); at = asciiRunEnd(text, at)) {
        const auto b = static_cast<unsigned char>(text[at]);
        int length = 0;
        char32_t min = 0;
        // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF. The
        // other overlong forms fall to min: E0 80 80 decodes to 0, below 0x800.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, min = 0x10000;
        } else {
            return at;
        }
        if (at + length > text.size())
            return at;
        char32_t c = b & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto t = static_cast<unsigned char>(text[at + i]);
            // The answer is the position of the lead byte, even when a later byte of the sequence
            // is the wrong one.
            if ((t & 0xC0) != 0x80)
                return at;
            c = c << 6 | (t & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return at;
        at += length;
    }
    return std::string_view::npos;
}

AnsiCodePage::AnsiCodePage() : id_(GetACP()) {
    if (id_ == CP_UTF8_ID)
        return;
    // Every sequence of one byte, or a lead byte and a trail byte, that stands for one character.
    for (int lead = 1; lead < 256; ++lead) {
        const char first = static_cast<char>(lead);
        if (!IsDBCSLeadByte(static_cast<BYTE>(lead))) {
            if (auto c = decodeOne(&first, 1))
                bytesOf_.emplace(*c, std::string(1, first));
            continue;
        }
        for (int trail = 0x40; trail < 256; ++trail) {
            const char pair[2] = {first, static_cast<char>(trail)};
            // emplace leaves an existing entry alone, so where several sequences decode to one
            // character, fromUtf8 writes the one found first.
            if (auto c = decodeOne(pair, 2))
                bytesOf_.emplace(*c, std::string(pair, 2));
        }
    }
}

std::string AnsiCodePage::toUtf8(std::string_view ansi) const {
    if (id_ == CP_UTF8_ID || isAscii(ansi)) // every code page holds ASCII as ASCII
        return std::string(ansi);
    const int size = static_cast<int>(ansi.size());
    const int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    std::vector<WCHAR> units(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count <= 0 || MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, units.data(), count) != count)
        return std::string(ansi.size(), '?');
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A surrogate pair is joined, and ++i steps over its second half: D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = U+1F600. A lone half has no UTF-8 form and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = REPLACEMENT;
        appendUtf8(out, c);
    }
    return out;
}

void AnsiCodePage::convertToUtf8(std::string& text) const {
    if (id_ != CP_UTF8_ID && !isAscii(text))
        text = toUtf8(text);
}

std::optional<std::string> AnsiCodePage::fromUtf8(std::string_view utf8, std::string* unmapped) const {
    if (id_ == CP_UTF8_ID || isAscii(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const char32_t c = nextUtf8(utf8, at);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const auto found = bytesOf_.find(c);
        if (found == bytesOf_.end()) {
            // Only the first character without a place is reported, and what was converted before
            // it is discarded.
            if (unmapped != nullptr)
                *unmapped = std::string(utf8.substr(start, at - start));
            return std::nullopt;
        }
        out += found->second;
    }
    return out;
}

} // namespace convhost::cli
