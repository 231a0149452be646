// The ANSI code pages that the stand-in knows.
//
// Covered: 1252 (Windows Western, its 0x80-0x9F block included; the five bytes it leaves undefined map to
// the C1 controls U+0081, U+008D, U+008F, U+0090, U+009D as Windows maps them), 28591 (ISO 8859-1), 65001
// (UTF-8), and the double-byte pages 932 (Shift JIS) and 936 (GBK). For the double-byte pages the lead and
// trail byte ranges are exact, single bytes convert (ASCII, and 932's half-width katakana), and of the
// pairs only the rows that map by arithmetic: the ideographic space, full-width digits and Latin letters,
// hiragana and katakana. Every other well-formed pair becomes U+FFFD; a lead byte without a valid trail
// byte is an invalid character.
#pragma once

#include <cstddef>
#include <string>

#include "winapi.h"

namespace win32 {

bool isSupportedCodePage(UINT codePage);
bool isLeadByte(UINT codePage, BYTE b);
// No code page here leads a pair with a byte below 0x81: such a byte needs no look at the code page.
constexpr bool mayLeadPair(BYTE b) {
    return b >= 0x81;
}

// Decodes one character at text[0..length); answers the bytes it took (0 for an invalid sequence, which
// then counts as one byte) and appends its UTF-16 units to out.
std::size_t decodeCharacter(UINT codePage, const BYTE* text, std::size_t length, std::u16string& out);

} // namespace win32
