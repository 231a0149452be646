// The module's exports and the host's error handler, written once. The module's Windows export table
// and Linux version script (CMake), the host's lookups (EntryPoints.h) and the export table check
// (tools/check-win32-exports.sh) are all made from these lines: keep one entry a line.
#pragma once

// KRM_ENTRY(host ordinal, host name, entry point, argument bytes, ordinal of the decorated name)
#define KRM_ENTRY_POINTS(KRM_ENTRY)                                                                          \
    KRM_ENTRY(1, GETFORMATSKRM, getFormatListKRM, 12, 20)                                                    \
    KRM_ENTRY(2, INITIALIZEKRM, initializeKRM, 16, 23)                                                       \
    KRM_ENTRY(3, OPENFILEKRM, openFileKRM, 12, 24)                                                           \
    KRM_ENTRY(4, GETFORMATDESCKRM, getFormatDescKRM, 16, 19)                                                 \
    KRM_ENTRY(5, GETDEFAULTFILEKRM, getDefaultFileKRM, 24, 18)                                               \
    KRM_ENTRY(6, GETRECORDKRM, getRecordKRM, 8, 22)                                                          \
    KRM_ENTRY(7, PUTRECORDKRM, putRecordKRM, 8, 15)                                                          \
    KRM_ENTRY(8, CLOSEFILEKRM, closeFileKRM, 12, 17)                                                         \
    KRM_ENTRY(9, TERMINATEKRM, terminateKRM, 4, 28)                                                          \
    KRM_ENTRY(10, ABORTKRM, abortKRM, 4, 16)                                                                 \
    KRM_ENTRY(11, RECOGNIZEKRM, recognizeFileKRM, 8, 27)                                                     \
    KRM_ENTRY(12, OPENFILEMAPKRM, openFileForMapKRM, 8, 25)                                                  \
    KRM_ENTRY(13, GETMAPINFOKRM, getMapInfoKRM, 12, 21)                                                      \
    KRM_ENTRY(14, PUTMAPINFOKRM, putMapInfoKRM, 12, 26)

// The second name of an entry point is "_name@bytes", except putRecordKRM's, which is its C++ name.
#define KRM_CPP_NAME_OF_PUTRECORD "?putRecordKRM@@YGFPAUsamINSTDef@@PAX@Z"

// The host library and its error-control entry point, which takes one pointer.
#define KRM_HOST_LIBRARY "CONVHOST.DLL"
#define KRM_ERROR_HANDLER ERRORHANDLERCH
