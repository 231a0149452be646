// Test support: loads a test-only CONVHOST.DLL by its full path, as the real host would be loaded
// before the module runs, and reaches the recording one's accessors.
#pragma once

#include <vector>

#include <winapi.h>

#include "TestHostReports.h"

class TestHostLink {
public:
    explicit TestHostLink(const char* lpszPath) : hModule(LoadLibraryA(lpszPath)) {
        copyReports = reinterpret_cast<TESTHOSTCOPYREPORTS>(procAddress(szCopyReportsExport));
        clearReports = reinterpret_cast<TESTHOSTCLEARREPORTS>(procAddress(szClearReportsExport));
    }
    // The library stays loaded: the error layer finds it again by name.
    TestHostLink(const TestHostLink&) = delete;
    TestHostLink& operator=(const TestHostLink&) = delete;

    HMODULE module() const { return hModule; }

    std::vector<RecordedErrReport> reports() const {
        std::vector<RecordedErrReport> all;
        if (copyReports)
            copyReports(&all);
        return all;
    }
    void clear() const {
        if (clearReports)
            clearReports();
    }

private:
    void (*procAddress(const char* lpszName) const)() {
        return hModule ? reinterpret_cast<void (*)()>(GetProcAddress(hModule, lpszName)) : nullptr;
    }

    HMODULE hModule;
    TESTHOSTCOPYREPORTS copyReports = nullptr;
    TESTHOSTCLEARREPORTS clearReports = nullptr;
};
