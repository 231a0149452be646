// The test-only CONVHOST.DLL: an ERRORHANDLERCH that records every error record it receives, and the
// accessors a test reaches through GetProcAddress of the loaded library.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "abi/ErrRecordDef.h"

struct RecordedErrReport {
    std::array<unsigned char, sizeof(ErrRecordDef)> abRecord; // the 48 bytes as received
    std::string strFile;                                      // the text lpszFile pointed to, "" when null
    bool bFileWasNull;
};

// Exported with C linkage so that GetProcAddress finds them by these names.
extern "C" {
typedef void (*TESTHOSTCOPYREPORTS)(std::vector<RecordedErrReport>* lpReports);
typedef void (*TESTHOSTCLEARREPORTS)();
}

constexpr const char szCopyReportsExport[] = "testhostCopyReports";
constexpr const char szClearReportsExport[] = "testhostClearReports";
