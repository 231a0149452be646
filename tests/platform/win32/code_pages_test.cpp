// MultiByteToWideChar and the ANSI character helpers across the supported code pages.
#include <cstdlib>
#include <string>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

using Win32CodePages = Win32Test;

// Converts with a size query first, the way callers use the call.
std::u16string convert(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    // The byte count is passed instead of -1, so no terminating zero enters the result. A refused
    // conversion makes both calls return 0 and comes back as an empty string, which then fails the
    // caller's comparison.
    int needed =
        MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    int written = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                      reinterpret_cast<LPWSTR>(out.data()), needed);
    EXPECT_EQ(written, needed);
    return out;
}

// The sampled bytes are joined into one string and converted in a single call, so each must yield
// exactly one unit for the rest to line up. The bytes without a printable character, such as 0x81
// and 0x9D, map to the control code of the same value.
TEST_F(Win32CodePages, Windows1252MapsTheWholeHighBlock) {
    struct Case {
        BYTE byte;
        char16_t unit;
    };
    const Case cases[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x85, 0x2026},
        {0x8A, 0x0160}, {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090},
        {0x91, 0x2018}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9C, 0x0153}, {0x9D, 0x009D}, {0x9F, 0x0178},
        {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    std::string all;
    std::u16string expected;
    for (const Case& c : cases) {
        all += static_cast<char>(c.byte);
        expected += c.unit;
    }
    // With MB_ERR_INVALID_CHARS a single undefined byte would fail the whole call, so equality
    // here also shows that the gaps in the table are accepted.
    EXPECT_EQ(convert(1252, all, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS), expected)
        << "no byte of 1252 is invalid";
    EXPECT_EQ(convert(CP_ACP, all), expected) << "1252 is the default ANSI code page";
}

TEST_F(Win32CodePages, NullTerminatedInputCountsTheZeroAndBuffersAreChecked) {
    // A length of -1 makes the terminator part of the input: three letters and the zero give 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, nullptr, 0), 4);
    WCHAR buffer[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, buffer, 8), 4);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, buffer, 3), 3) << "an exact fit";
    SetLastError(0);
    // The same text needs 4 units when the zero counts, so a buffer of 3 that just held "abc" is
    // now one short, and the answer is 0 instead of a truncated copy.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buffer, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(Win32CodePages, RefusesBadArgumentsAndFlags) {
    WCHAR buffer[4];
    struct Case {
        const char* what;
        UINT codePage;
        DWORD flags;
        const char* text;
        int length;
        LPWSTR out;
        int outLength;
        DWORD error;
    };
    // Each row departs from a call that would succeed ("abc", length 3, room for 4) in one
    // respect, so the refusal can come only from the named cause. Keep new rows to one change as
    // well.
    const Case cases[] = {
        {"no input", CP_ACP, 0, nullptr, 3, buffer, 4, ERROR_INVALID_PARAMETER},
        {"empty input", CP_ACP, 0, "abc", 0, buffer, 4, ERROR_INVALID_PARAMETER},
        {"length below -1", CP_ACP, 0, "abc", -2, buffer, 4, ERROR_INVALID_PARAMETER},
        {"negative output length", CP_ACP, 0, "abc", 3, buffer, -1, ERROR_INVALID_PARAMETER},
        {"no output buffer", CP_ACP, 0, "abc", 3, nullptr, 4, ERROR_INVALID_PARAMETER},
        {"unknown code page", 12345, 0, "abc", 3, buffer, 4, ERROR_INVALID_PARAMETER},
        {"unknown flag", CP_ACP, 0x100, "abc", 3, buffer, 4, ERROR_INVALID_FLAGS},
        {"precomposed and composite", CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "abc", 3, buffer, 4,
         ERROR_INVALID_FLAGS},
        {"UTF-8 with precomposed", CP_UTF8, MB_PRECOMPOSED, "abc", 3, buffer, 4, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.text, c.length, c.out, c.outLength), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(Win32CodePages, ShiftJisPairsAreOneCharacter) {
    // A, hiragana a, half-width katakana a, katakana a, katakana mu (after the unused trail 0x7F),
    // full-width 0, and a kanji outside the covered rows.
    const std::string text = "A\x82\xA0\xB1\x83\x41\x83\x80\x82\x4F\x88\x9F";
    // Twelve bytes become seven units: 41, 82 A0, B1, 83 41, 83 80, 82 4F and 88 9F. The trail
    // byte 0x41 must not come out as a second 'A'. The last pair is well formed, so even with
    // MB_ERR_INVALID_CHARS it turns into U+FFFD instead of failing the call.
    EXPECT_EQ(convert(932, text, MB_ERR_INVALID_CHARS),
              (std::u16string{u'A', 0x3042, 0xFF71, 0x30A2, 0x30E0, 0xFF10, 0xFFFD}));

    SetLastError(0);
    // The length of 2 stops before the literal's zero, so the lead byte really is the last input
    // byte.
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x82", 2, nullptr, 0), 0)
        << "a lead byte at the end";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(convert(932, "a\x82"), (std::u16string{u'a', 0x30FB})) << "replaced by the default character";
    // A space cannot be a trail byte, so only the lead byte is replaced and the space is kept:
    // three bytes give three units.
    EXPECT_EQ(convert(932, "\x82 b"), (std::u16string{0x30FB, u' ', u'b'}))
        << "a lead byte before a non-trail byte";
}

TEST_F(Win32CodePages, GbkPairsAreOneCharacter) {
    // A3 C1, A4 A2 and B0 A1 are pairs around a single 'z'. The last one is a valid pair without a
    // mapping here and gives U+FFFD.
    EXPECT_EQ(convert(936, "\xA3\xC1z\xA4\xA2\xB0\xA1"), (std::u16string{0xFF21, u'z', 0x3042, 0xFFFD}));
    // 0x80 lies just below the lead byte range of 936 and stands for the euro sign by itself.
    EXPECT_EQ(convert(936, "\x80"), u"\u20AC");
}

TEST_F(Win32CodePages, Utf8DecodesSurrogatePairsAndRefusesMalformedInput) {
    // Sequences of two, three and four bytes give 1, 1 and 2 units. The last is U+1F600, which is
    // above U+FFFF and so splits into D83D and DE00.
    EXPECT_EQ(convert(CP_UTF8, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{0xE9, 0x20AC, 0xD83D, 0xDE00}));
    // In order: a sequence cut short by the terminator, an overlong form of '/', an encoded
    // surrogate (U+D800), a value past U+10FFFF (U+110000), and a continuation byte with no lead.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
        SCOPED_TRACE(bad);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, -1, nullptr, 0), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST_F(Win32CodePages, LeadBytesFollowTheCodePage) {
    struct Case {
        UINT codePage;
        BYTE byte;
        BOOL lead;
    };
    // The rows sit on both sides of each range limit: 81 to 9F and E0 to FC for 932, 81 to FE for
    // 936. UTF-8 is multi-byte but not double-byte, so even 0xC3 is no lead byte there.
    const Case cases[] = {
        {932, 0x81, TRUE},    {932, 0x9F, TRUE},  {932, 0xE0, TRUE},   {932, 0xFC, TRUE},
        {932, 0x80, FALSE},   {932, 0xA0, FALSE}, {932, 0xA1, FALSE},  {932, 0xDF, FALSE},
        {932, 0xFD, FALSE},   {932, 0x41, FALSE}, {936, 0x81, TRUE},   {936, 0xFE, TRUE},
        {936, 0x80, FALSE},   {936, 0xFF, FALSE}, {1252, 0x81, FALSE}, {1252, 0xE0, FALSE},
        {65001, 0xC3, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " 0x" << std::hex << int(c.byte));
        EXPECT_EQ(IsDBCSLeadByteEx(c.codePage, c.byte), c.lead);
        // The explicit form is checked before the switch; the two forms that depend on the ANSI
        // code page must then give the same answer.
        win32test::setAnsiCodePage(c.codePage);
        EXPECT_EQ(IsDBCSLeadByte(c.byte), c.lead);
        EXPECT_EQ(IsDBCSLeadByteEx(CP_ACP, c.byte), c.lead);
    }
    SetLastError(0);
    // FALSE is also the answer for an ordinary byte, so only the last error tells an unknown code
    // page apart.
    EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x81));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// IsDBCSLeadByte passes over the setting for the bytes that lead no pair: it must still agree with the
// code page's own answer for every byte.
TEST_F(Win32CodePages, TheAnsiLeadByteTestAgreesWithItsCodePageForEveryByte) {
    for (UINT codePage : {1252u, 28591u, 65001u, 932u, 936u}) {
        win32test::setAnsiCodePage(codePage);
        // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would not
        // end.
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)), IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)))
                << codePage << " 0x" << std::hex << b;
    }
}

TEST_F(Win32CodePages, CharNextSkipsWholeDoubleByteCharacters) {
    win32test::setAnsiCodePage(932);
    // Offsets: the pair at 0 and 1, ';' at 2, 'a' at 3, the lone lead byte at 4, the terminator at
    // 5.
    const char text[] =
        "\x82\x3B;a\x81"; // a pair whose trail byte is ';', a ';', 'a', a lead byte before the end
    const char* p = text;
    p = CharNextA(p);
    EXPECT_EQ(p, text + 2) << "the ';' inside the pair is no character of its own";
    p = CharNextA(p);
    EXPECT_EQ(p, text + 3);
    p = CharNextA(p);
    EXPECT_EQ(p, text + 4);
    // Taking 0x81 for half of a pair would step over the terminator and out of the string.
    p = CharNextA(p);
    EXPECT_EQ(p, text + 5) << "a lead byte before the zero stands alone";
    EXPECT_EQ(CharNextA(p), p) << "the end stays the end";
    EXPECT_EQ(CharPrevA(text, text + 3), text + 2);
    // The byte just before offset 2 is a ';' that belongs to a pair, so the answer is offset 0,
    // not 1. This is why the call needs the start of the text.
    EXPECT_EQ(CharPrevA(text, text + 2), text);
    EXPECT_EQ(CharPrevA(text, text), text);

    win32test::setAnsiCodePage(1252);
    // In a single-byte code page the same 0x82 is a whole character, so the step is 1.
    EXPECT_EQ(CharNextA(text), text + 1);
}

TEST_F(Win32CodePages, AnsiCodePageComesFromTheSetting) {
    // This expects WIN32_ACP to be unset when the test starts. The later steps show that a change
    // of the variable takes effect at the next call.
    EXPECT_EQ(GetACP(), 1252u);
    setenv("WIN32_ACP", "932", 1);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(convert(CP_ACP, "\x82\xA0"), u"\u3042");
    setenv("WIN32_ACP", "4711", 1);
    EXPECT_EQ(GetACP(), 1252u) << "an unsupported setting falls back to 1252";
    win32test::setAnsiCodePage(936);
    EXPECT_EQ(GetACP(), 936u) << "the hook wins over the setting";
    // The environment belongs to the whole process, so a leftover value would reach the tests that
    // run afterwards.
    unsetenv("WIN32_ACP");
}

TEST(Win32StringHelpers, CopyAndMeasureAsWindowsDoes) {
    char buffer[8] = "xxxxxxx";
    // The length of 4 includes the terminator, which leaves room for three letters.
    EXPECT_EQ(lstrcpynA(buffer, "abcdef", 4), buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(lstrlenA(buffer), 3);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrcpynA(buffer, "zz", 0), buffer);
    EXPECT_STREQ(buffer, "abc") << "a zero length copies nothing";
}

} // namespace
