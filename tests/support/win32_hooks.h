// The Win32 stand-in's test hooks where they exist. On Linux the tests drive the stand-in's faults and
// state through <win32_testing.h>; on Windows they run against the platform's own Win32 (Wine), which
// has none of them:
//   KQ_WIN32_HOOK(win32test::failGlobalReAlloc(1));   // Linux: the call; Windows: skips the test
//   KQ_USE_ANSI_CODE_PAGE(932);   // Linux: sets it; Windows: skips unless Wine started in it
// Both end a test early, so they stand in a test body or SetUp, not in a helper or lambda. Resetting
// and quieting have nothing to do on Windows, a zone can only be checked there, and registry values
// are written to the platform's registry for real (see below).
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)

#include <winapi.h>

#include <string>
#include <vector>

#define KQ_HAS_WIN32_HOOKS 0
#define KQ_WIN32_HOOK(call) GTEST_SKIP() << "needs the Win32 stand-in's " #call
#define KQ_USE_ANSI_CODE_PAGE(nCodePage)                                                                     \
    if (GetACP() != (nCodePage))                                                                             \
        GTEST_SKIP() << "Wine's ANSI code page is " << GetACP() << ", set when it starts";                   \
    else                                                                                                     \
        static_cast<void>(0)

namespace win32test {

inline void resetAll() {}
// Headless Wine creates no box window: MessageBoxA answers at once and echoes nothing.
inline void setMessageBoxEcho(bool) {}

// Wine takes its zone from TZ when it starts, and tests/CMakeLists.txt starts every suite in the
// worked example's zone: a test that asks for a zone checks that it is the one the system answers.
inline void setTimeZoneInformation(const TIME_ZONE_INFORMATION& tzi, DWORD /*zoneId*/) {
    TIME_ZONE_INFORMATION system{};
    ASSERT_NE(GetTimeZoneInformation(&system), TIME_ZONE_ID_INVALID);
    auto sameRule = [](const SYSTEMTIME& a, const SYSTEMTIME& b) {
        return a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
               a.wHour == b.wHour && a.wMinute == b.wMinute;
    };
    EXPECT_TRUE(system.Bias == tzi.Bias && system.StandardBias == tzi.StandardBias &&
                system.DaylightBias == tzi.DaylightBias && sameRule(system.StandardDate, tzi.StandardDate) &&
                sameRule(system.DaylightDate, tzi.DaylightDate))
        << "the system's zone is not the one the test needs; start Wine with TZ set to it";
}

// The values the helpers below wrote, as (root, key, name), for clearRegistry to take back.
struct WrittenValue {
    HKEY hRoot;
    std::string key;
    std::string name;
};

inline std::vector<WrittenValue>& writtenValues() {
    static std::vector<WrittenValue> values;
    return values;
}

inline void deleteRegistryValue(HKEY hRoot, const std::string& key, const std::string& name) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(hKey, name.c_str());
    RegCloseKey(hKey);
}

inline void setRegistryValue(HKEY hRoot, const std::string& key, const std::string& name, DWORD type,
                             std::vector<BYTE> data) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hRoot, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS)
        << key;
    writtenValues().push_back({hRoot, key, name});
    EXPECT_EQ(RegSetValueExA(hKey, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name;
    RegCloseKey(hKey);
}

inline void setRegistryDword(HKEY hRoot, const std::string& key, const std::string& name, DWORD value) {
    const auto* lpBytes = reinterpret_cast<const BYTE*>(&value);
    setRegistryValue(hRoot, key, name, REG_DWORD, std::vector<BYTE>(lpBytes, lpBytes + sizeof(value)));
}

// Takes back every value the helpers wrote; what the platform's registry held before stays.
inline void clearRegistry() {
    for (const WrittenValue& v : writtenValues())
        deleteRegistryValue(v.hRoot, v.key, v.name);
    writtenValues().clear();
}

} // namespace win32test

#else

#include <win32_testing.h>

#define KQ_HAS_WIN32_HOOKS 1
#define KQ_WIN32_HOOK(call) call
#define KQ_USE_ANSI_CODE_PAGE(nCodePage) win32test::setAnsiCodePage(nCodePage)

#endif
