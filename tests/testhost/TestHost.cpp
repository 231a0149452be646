// The test-only CONVHOST.DLL. The record lives on the reporter's stack and may be read only during
// the call, so each one is copied at once, with the file-name text it points to.
#include <cstring>
#include <mutex>

#include <winapi.h>

#include "TestHostReports.h"

#define TESTHOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex reportsMutex;
std::vector<RecordedErrReport> recordedReports;

} // namespace

TESTHOST_EXPORT void WINAPI ERRORHANDLERCH(void* lpErrRecord) {
    RecordedErrReport report{};
    std::memcpy(report.abRecord.data(), lpErrRecord, report.abRecord.size());
    const auto* lpRecord = static_cast<const ErrRecordDef*>(lpErrRecord);
    report.bFileWasNull = lpRecord->lpszFile == nullptr;
    if (lpRecord->lpszFile)
        report.strFile = lpRecord->lpszFile;
    std::lock_guard lock(reportsMutex);
    recordedReports.push_back(std::move(report));
}

TESTHOST_EXPORT void testhostCopyReports(std::vector<RecordedErrReport>* lpReports) {
    std::lock_guard lock(reportsMutex);
    *lpReports = recordedReports;
}

TESTHOST_EXPORT void testhostClearReports() {
    std::lock_guard lock(reportsMutex);
    recordedReports.clear();
}
