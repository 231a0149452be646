// ERRORHANDLERCH: the error-control entry point the module looks up in CONVHOST.DLL at every report.
#include <cstring>
#include <mutex>

#include "convhost/Host.h"

namespace convhost {
namespace {

struct ReportLog {
    std::mutex mutex;
    std::vector<Report> reports;
};

ReportLog& log() {
    static ReportLog instance;
    return instance;
}

} // namespace

std::vector<Report> reports() {
    std::lock_guard lock(log().mutex);
    return log().reports;
}

void clearReports() {
    std::lock_guard lock(log().mutex);
    log().reports.clear();
}

} // namespace convhost

// The record lives on the module's stack: copy what is kept before returning. Called inside the module's
// frames, so a report that can't be kept (memory running out) is lost rather than thrown. The parameter
// has the type the module calls it through (a pointer to const would make the call undefined).
extern "C" __attribute__((visibility("default"))) void WINAPI ERRORHANDLERCH(void* lpRecord) noexcept try {
    if (lpRecord == nullptr)
        return;
    convhost::Report report;
    std::memcpy(&report.record, lpRecord, sizeof(ErrRecordDef));
    if (report.record.lpszFile != nullptr)
        report.file = report.record.lpszFile;
    std::lock_guard lock(convhost::log().mutex);
    convhost::log().reports.push_back(std::move(report));
} catch (...) {
}
