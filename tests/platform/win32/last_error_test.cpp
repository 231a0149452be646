// The system error value belongs to each thread.
#include <thread>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

TEST(Win32LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Both start values are ones the checks reject: 1 is not ERROR_SUCCESS and 0 is not
    // ERROR_DISK_FULL. A thread body that did not run would therefore fail the test.
    DWORD seenByNewThread = 1;
    DWORD setByOtherThread = 0;
    std::thread other([&] {
        seenByNewThread = GetLastError();
        SetLastError(ERROR_DISK_FULL);
        setByOtherThread = GetLastError();
    });
    // The join must come before the checks, since the lambda writes to these locals by reference.
    other.join();
    EXPECT_EQ(seenByNewThread, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(setByOtherThread, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Win32LastError, SuccessfulCallsLeaveItAlone) {
    // A nonzero marker is needed here: a call that reset the value to zero on success would go
    // unnoticed if it started at zero.
    SetLastError(1234);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalLock(h);
    GlobalSize(h);
    SYSTEMTIME st{2024, 1, 0, 1, 0, 0, 0, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    FileTimeToSystemTime(&ft, &st);
    WCHAR wide[4];
    MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4);
    HKEY key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "No\\Such\\Key", 0, KEY_READ, &key); // registry calls answer, not set
    EXPECT_EQ(GetLastError(), 1234u);
    GlobalUnlock(h); // except this one: unlocking to zero reports NO_ERROR
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    GlobalFree(h);
}

} // namespace
