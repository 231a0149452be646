// Byte-to-UTF-16 tables and decoders of the supported code pages.
#include "code_pages.h"

namespace win32 {

namespace {

// Decoding turns one character of a byte string into UTF-16 units and reports how many bytes it
// took, or 0 for an invalid sequence, in which case nothing is appended. decodeCharacter sends
// UTF-8 to its own bit-level decoder; on the other pages a byte that is no lead byte converts
// alone, and a lead byte with a valid trail byte is looked up in the rows of its page. No state is
// kept between calls. The text must hold at least one byte, because the first is read
// unconditionally.
constexpr char16_t kReplacement = 0xFFFD;

constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A run of trail bytes under one lead byte whose characters are consecutive in Unicode, so the
// first value is enough to compute the rest.
struct PairRow {
    BYTE lead;
    BYTE firstTrail;
    BYTE lastTrail;
    char16_t firstUnit;
    bool skips7F; // the trail byte 0x7F is not used, so the codes after it shift by one
};

constexpr PairRow kShiftJisRows[] = {
    {0x81, 0x40, 0x40, 0x3000, false}, // ideographic space
    {0x82, 0x4F, 0x58, 0xFF10, false}, // full-width digits
    {0x82, 0x60, 0x79, 0xFF21, false}, // full-width capitals
    {0x82, 0x81, 0x9A, 0xFF41, false}, // full-width small letters
    {0x82, 0x9F, 0xF1, 0x3041, false}, // hiragana
    {0x83, 0x40, 0x96, 0x30A1, true},  // katakana
};

constexpr PairRow kGbkRows[] = {
    {0xA1, 0xA1, 0xA1, 0x3000, false}, // ideographic space
    {0xA3, 0xA1, 0xFE, 0xFF01, false}, // full-width ASCII
    {0xA4, 0xA1, 0xF3, 0x3041, false}, // hiragana
    {0xA5, 0xA1, 0xF6, 0x30A1, false}, // katakana
};

template <std::size_t N> char16_t pairUnit(const PairRow (&rows)[N], BYTE lead, BYTE trail) {
    for (const PairRow& row : rows) {
        if (row.lead == lead && trail >= row.firstTrail && trail <= row.lastTrail &&
            !(row.skips7F && trail == 0x7F)) {
            // For 0x83 0x80 in Shift JIS the trail is 64 past 0x40, less one for the unused 0x7F,
            // which gives 0x30A1 + 63 = 0x30E0. The pair before it, 0x83 0x7E, gives 0x30DF, so
            // the run has no gap.
            int offset = trail - row.firstTrail - (row.skips7F && trail > 0x7F ? 1 : 0);
            return static_cast<char16_t>(row.firstUnit + offset);
        }
    }
    return kReplacement;
}

bool isTrailByte(UINT codePage, BYTE b) {
    if (codePage == 932) {
        return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    }
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); // 936
}

char16_t singleByte(UINT codePage, BYTE b) {
    if (b < 0x80) {
        return b;
    }
    switch (codePage) {
    case 1252:
        return b < 0xA0 ? kWindows1252High[b - 0x80] : b;
    case 932:
        if (b >= 0xA1 && b <= 0xDF) {
            return static_cast<char16_t>(0xFF61 + (b - 0xA1)); // half-width katakana
        }
        // decodeCharacter has already taken out the lead bytes, so only 0x80, 0xA0 and 0xFD to
        // 0xFF get this far; the last three become 0xF8F1 to 0xF8F3.
        return b == 0x80 ? 0x0080 : b == 0xA0 ? 0xF8F0 : static_cast<char16_t>(0xF8F1 + (b - 0xFD));
    case 936:
        // Only 0x80 and 0xFF are neither ASCII nor lead bytes on page 936.
        return b == 0x80 ? 0x20AC : 0xF8F5;
    default:
        return b; // 28591
    }
}

std::size_t decodeUtf8(const BYTE* text, std::size_t length, std::u16string& out) {
    BYTE b = text[0];
    if (b < 0x80) {
        out += static_cast<char16_t>(b);
        return 1;
    }
    // The number of continuation bytes. 0xC0 and 0xC1 could only start overlong forms, and bytes
    // above 0xF4 only values beyond Unicode, so they get 0 like a stray continuation byte.
    std::size_t need = b >= 0xC2 && b <= 0xDF   ? 1
                       : b >= 0xE0 && b <= 0xEF ? 2
                       : b >= 0xF0 && b <= 0xF4 ? 3
                                                : 0;
    if (need == 0 || length < need + 1) {
        return 0;
    }
    // The mask keeps the payload of the first byte: 5, 4 or 3 bits for a need of 1, 2 or 3. For
    // 0xE2 0x82 0xAC the value grows from 0x2 to 0x82 to 0x20AC.
    char32_t cp = b & (0x3F >> need);
    for (std::size_t i = 1; i <= need; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (text[i] & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0; // overlong, beyond Unicode, or an encoded surrogate
    }
    if (cp >= 0x10000) {
        // A surrogate pair carries 20 bits, 10 in each half: U+1F600 leaves 0xF600, which splits
        // into 0xD83D and 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
    return need + 1;
}

} // namespace

bool isSupportedCodePage(UINT codePage) {
    switch (codePage) {
    case 1252:
    case 28591:
    case 65001:
    case 932:
    case 936:
        return true;
    default:
        return false;
    }
}

bool isLeadByte(UINT codePage, BYTE b) {
    if (codePage == 932) {
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }
    if (codePage == 936) {
        return b >= 0x81 && b <= 0xFE;
    }
    return false;
}

std::size_t decodeCharacter(UINT codePage, const BYTE* text, std::size_t length, std::u16string& out) {
    if (codePage == 65001) {
        return decodeUtf8(text, length, out);
    }
    BYTE b = text[0];
    if (!isLeadByte(codePage, b)) {
        out += singleByte(codePage, b);
        return 1;
    }
    // A lead byte at the end of the text and one before a bad trail byte both answer 0, whereas a
    // valid pair missing from the rows takes 2 bytes and yields U+FFFD.
    if (length < 2 || !isTrailByte(codePage, text[1])) {
        return 0;
    }
    out += codePage == 932 ? pairUnit(kShiftJisRows, b, text[1]) : pairUnit(kGbkRows, b, text[1]);
    return 2;
}

} // namespace win32
