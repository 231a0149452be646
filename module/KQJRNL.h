// The module's entry points and its one instance state.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

#include "abi/EntryPoints.h"

class CJournalFolder;
class CJournalItem;

constexpr int FILE_NAME_SIZE = 260;

// The instance state: one handle-memory block, locked and zero-filled by initializeKRM, unlocked and
// freed by terminateKRM. It owns the folder, the item and the field map.
struct JrnlStateDef {
    HGLOBAL hState;
    LPMAPISESSION lpSession; // the host's, or the module's own
    LONG bOwnSession;        // 1 when the module logged on and must log off
    OptionBlockDef* lpOptions;
    CJournalFolder* lpFolder; // null when no folder is open
    char szFileName[FILE_NAME_SIZE];
    CJournalItem* lpItem;
    FieldInfoDef aFieldMap[FIELD_COUNT];
};

// The current instance state, null before initializeKRM and after terminateKRM.
JrnlStateDef* getCurrentState();

// The fourteen entry points; exported under the upper-case names of the host (see KQJrnl.def).
extern "C" {
KRMRESULT WINAPI getFormatListKRM(samINSTDef* lpInst, void* lpUnused, HGLOBAL* lphFormats) noexcept;
KRMRESULT WINAPI initializeKRM(samINSTDef* lpInst, FileSpecDef* lpFileSpec, short nArg3,
                               short nArg4) noexcept;
KRMRESULT WINAPI openFileKRM(samINSTDef* lpInst, FileSpecDef* lpFileSpec, void* lpUnused) noexcept;
KRMRESULT WINAPI getFormatDescKRM(samINSTDef* lpInst, void* lpUnused1, LPSTR lpszDesc,
                                  void* lpUnused2) noexcept;
KRMRESULT WINAPI getDefaultFileKRM(samINSTDef* lpInst, void* lpUnused1, void* lpUnused2, void* lpUnused3,
                                   LPSTR lpszFile, void* lpUnused4) noexcept;
KRMRESULT WINAPI getRecordKRM(samINSTDef* lpInst, RecordRequestDef* lpRequest) noexcept;
KRMRESULT WINAPI putRecordKRM(samINSTDef* lpInst, void* lpfnGetField) noexcept;
KRMRESULT WINAPI closeFileKRM(samINSTDef* lpInst, void* lpUnused1, void* lpUnused2) noexcept;
KRMRESULT WINAPI terminateKRM(samINSTDef* lpInst) noexcept;
KRMRESULT WINAPI abortKRM(samINSTDef* lpInst) noexcept;
KRMRESULT WINAPI recognizeFileKRM(samINSTDef* lpInst, void* lpUnused) noexcept;
KRMRESULT WINAPI openFileForMapKRM(samINSTDef* lpInst, FileSpecDef* lpFileSpec) noexcept;
KRMRESULT WINAPI getMapInfoKRM(samINSTDef* lpInst, LPMAPCALLBACK lpfnMapCallback,
                               MapInfoDef* lpMapInfo) noexcept;
KRMRESULT WINAPI putMapInfoKRM(samINSTDef* lpInst, void* lpUnused, MapInfoDef* lpMapInfo) noexcept;
}
