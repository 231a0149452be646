// Texts in the ANSI code pages: MultiByteToWideChar with any flags and lengths into buffers of exactly
// the size it asks for (and one short of it), and the character walk of CharNextA and CharPrevA.
#include <string>
#include <vector>

#include <win32_testing.h>

#include "FuzzSupport.h"

namespace {

constexpr UINT aCodePages[] = {1252, 28591, 65001, 932, 936};
constexpr DWORD dwAnyFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;

void checkConversion(UINT uCodePage, DWORD dwFlags, const char* lpText, int cbText) {
    const int cch = MultiByteToWideChar(uCodePage, dwFlags, lpText, cbText, nullptr, 0);
    if (cch <= 0)
        return;
    std::vector<WCHAR> exact(static_cast<std::size_t>(cch));
    FUZZ_CHECK(MultiByteToWideChar(uCodePage, dwFlags, lpText, cbText, exact.data(), cch) == cch);
    if (cch > 1) {
        std::vector<WCHAR> shortOne(static_cast<std::size_t>(cch - 1));
        FUZZ_CHECK(MultiByteToWideChar(uCodePage, dwFlags, lpText, cbText, shortOne.data(), cch - 1) == 0);
        FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
}

// Each step goes one character on (one byte, or two for a lead byte before the end) and back again.
// CharPrevA walks from the start each time: on a long text only the last step is taken back.
void checkWalk(const std::string& text) {
    constexpr std::size_t cbEveryStepBack = 256;
    const char* const lpStart = text.c_str();
    const char* const lpEnd = lpStart + text.size();
    for (const char* p = lpStart; p < lpEnd;) {
        const char* lpNext = CharNextA(p);
        FUZZ_CHECK(lpNext == p + 1 || lpNext == p + 2);
        FUZZ_CHECK(lpNext <= lpEnd);
        if (text.size() <= cbEveryStepBack || lpNext == lpEnd)
            FUZZ_CHECK(CharPrevA(lpStart, lpNext) == p);
        p = lpNext;
    }
    FUZZ_CHECK(CharNextA(lpEnd) == lpEnd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t bPage = in.byte();
    // Mostly a page the stand-in knows, now and then any number at all (CP_ACP among them).
    const UINT uCodePage = bPage < 250 ? aCodePages[bPage % std::size(aCodePages)] : in.take<std::uint16_t>();
    const DWORD dwFlags = in.byte() & dwAnyFlags;
    const std::string_view bytes = in.rest();

    // The text exactly as long as it is (no terminating zero to lean on), then zero-terminated.
    const std::vector<char> counted(bytes.begin(), bytes.end());
    if (!counted.empty())
        checkConversion(uCodePage, dwFlags, counted.data(), static_cast<int>(counted.size()));
    const std::string text(bytes.substr(0, bytes.find('\0')));
    checkConversion(uCodePage, dwFlags, text.c_str(), -1);

    for (UINT uAnsi : aCodePages) {
        win32test::setAnsiCodePage(uAnsi);
        checkWalk(text);
    }
    win32test::setAnsiCodePage(0);
    return 0;
}
