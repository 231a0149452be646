// MultiByteToWideChar and the ANSI character helpers, for the code page set by WIN32_ACP (default 1252).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "code_pages.h"
#include "internal.h"
#include "win32_testing.h"

namespace {

constexpr UINT kDefaultAnsiCodePage = 1252;
constexpr DWORD kConversionFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;

std::atomic<UINT> ansiOverride{0};

int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

UINT resolveCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_THREAD_ACP ? GetACP() : codePage;
}

// The units a code page's default character stands for when input is invalid and not refused.
char16_t defaultUnit(UINT codePage) {
    return codePage == 932 ? 0x30FB : codePage == 65001 ? 0xFFFD : u'?';
}

} // namespace

extern "C" UINT WINAPI GetACP(void) {
    if (UINT cp = ansiOverride.load()) {
        return cp;
    }
    if (const char* setting = std::getenv("WIN32_ACP")) {
        auto cp = static_cast<UINT>(std::strtoul(setting, nullptr, 10));
        if (win32::isSupportedCodePage(cp)) {
            return cp;
        }
    }
    return kDefaultAnsiCodePage;
}

// MB_COMPOSITE and MB_USEGLYPHCHARS are accepted but give the precomposed, unmapped result.
extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    UINT cp = resolveCodePage(CodePage);
    if (!win32::isSupportedCodePage(cp)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if ((dwFlags & ~kConversionFlags) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE)) ||
        (cp == CP_UTF8 && (dwFlags & ~MB_ERR_INVALID_CHARS))) {
        return fail(ERROR_INVALID_FLAGS);
    }
    auto* text = reinterpret_cast<const BYTE*>(lpMultiByteStr);
    std::size_t length =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    std::u16string wide;
    wide.reserve(length);
    for (std::size_t i = 0; i < length;) {
        std::size_t used = win32::decodeCharacter(cp, text + i, length - i, wide);
        if (used == 0) {
            if (dwFlags & MB_ERR_INVALID_CHARS) {
                return fail(ERROR_NO_UNICODE_TRANSLATION);
            }
            wide += defaultUnit(cp);
            used = 1;
        }
        i += used;
    }
    if (cchWideChar == 0) {
        return static_cast<int>(wide.size());
    }
    if (wide.size() > static_cast<std::size_t>(cchWideChar)) {
        std::memcpy(lpWideCharStr, wide.data(), static_cast<std::size_t>(cchWideChar) * sizeof(WCHAR));
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
    return static_cast<int>(wide.size());
}

extern "C" BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
    UINT cp = resolveCodePage(CodePage);
    if (!win32::isSupportedCodePage(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return win32::isLeadByte(cp, TestChar);
}

// The character helpers look at the code page setting only for a byte that may lead a pair: reading it
// takes a walk through the environment, and the module walks texts a character at a time.
extern "C" BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
    return win32::mayLeadPair(TestChar) && win32::isLeadByte(GetACP(), TestChar);
}

namespace {

// A lead byte before the terminating zero is a character of its own.
LPCSTR nextCharacter(UINT codePage, LPCSTR lpsz) {
    bool pair = win32::isLeadByte(codePage, static_cast<BYTE>(lpsz[0])) && lpsz[1] != '\0';
    return lpsz + (pair ? 2 : 1);
}

} // namespace

extern "C" LPSTR WINAPI CharNextA(LPCSTR lpsz) {
    if (!lpsz || !*lpsz) {
        return const_cast<LPSTR>(lpsz);
    }
    if (!win32::mayLeadPair(static_cast<BYTE>(*lpsz))) {
        return const_cast<LPSTR>(lpsz + 1);
    }
    return const_cast<LPSTR>(nextCharacter(GetACP(), lpsz));
}

// The whole walk reads the setting once.
extern "C" LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent) {
    const UINT codePage = GetACP();
    LPCSTR previous = lpszStart;
    for (LPCSTR p = lpszStart; p && p < lpszCurrent && *p;) {
        previous = p;
        p = nextCharacter(codePage, p);
    }
    return const_cast<LPSTR>(previous);
}

extern "C" int WINAPI lstrlenA(LPCSTR lpString) {
    return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}

extern "C" LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
    if (!lpString1 || !lpString2 || iMaxLength <= 0) {
        return lpString1;
    }
    int n = 0;
    for (; n < iMaxLength - 1 && lpString2[n]; ++n) {
        lpString1[n] = lpString2[n];
    }
    lpString1[n] = '\0';
    return lpString1;
}

namespace win32test {

void setAnsiCodePage(UINT codePage) {
    ansiOverride = codePage;
}

} // namespace win32test

namespace win32 {

void resetCodePageHooks() {
    ansiOverride = 0;
}

} // namespace win32
