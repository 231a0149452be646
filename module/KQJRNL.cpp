// The entry points and the instance lifecycle. The host calls, in order: the format queries at any
// time; initializeKRM; openFileForMapKRM, getMapInfoKRM, putMapInfoKRM for field mapping; openFileKRM;
// getRecordKRM or putRecordKRM many times; closeFileKRM; terminateKRM or abortKRM.
#include "KQJRNL.h"

#include <cstring>
#include <new>

#include "FieldMap.h"
#include "JrnlFolder.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"
#include "JrnlZone.h"
#include "KQJRNLModule.h"
#include "RecordReader.h"
#include "ResourceIds.h"
#include "UnwindTables.h"
#include "jumperrs.h"
#include "vlmemw32.h"

namespace {

constexpr char szSourceFile[] = "KQJRNL";
constexpr char szFormatName[] = "BQ Vas Journal";
constexpr std::int32_t FORMAT_HOST_VALUE_16 = 16;
constexpr std::int32_t FORMAT_HOST_VALUE_35 = 35;
constexpr int DESCRIPTION_SIZE = 256;
constexpr ULONG OWN_LOGON_FLAGS =
    MAPI_LOGON_UI | MAPI_EXPLICIT_PROFILE | MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_NO_MAIL;
static_assert(OWN_LOGON_FLAGS == 0x8071, "the default profile, with the logon dialog allowed");

JrnlStateDef* lpCurrentState = nullptr;

// The entry points' handler: a CKQError ends the body, is reported once to the host and its code is
// returned. Nothing else may unwind into the host either.
template <class Body> KRMRESULT runHandled(Body body) {
    try {
        return body();
    } catch (const CKQError& err) {
        VLReportError(err.nCode, err.hr, szSourceFile, __LINE__);
        return err.nCode;
    } catch (const std::bad_alloc&) {
        VLReportError(KRM_ERR_NO_MEMORY, E_OUTOFMEMORY, szSourceFile, __LINE__);
        return KRM_ERR_NO_MEMORY;
    } catch (...) {
        VLReportError(KRM_ERR_MAPI, E_FAIL, szSourceFile, __LINE__);
        return KRM_ERR_MAPI;
    }
}

// The entry points that need the instance: KRM_ERR_NO_INSTANCE without one, the handled body with it.
template <class Body> KRMRESULT runWithState(Body body) {
    JrnlStateDef* lpState = lpCurrentState;
    if (lpState == nullptr)
        return KRM_ERR_NO_INSTANCE;
    return runHandled([&]() -> KRMRESULT { return body(lpState); });
}

KRMRESULT allocInstance() {
    HGLOBAL hState = VLMemAlloc(sizeof(JrnlStateDef));
    if (hState == nullptr)
        return KRM_ERR_NO_MEMORY;
    auto* lpState = static_cast<JrnlStateDef*>(VLMemLock(hState));
    if (lpState == nullptr) {
        VLMemFree(hState);
        return KRM_ERR_NO_MEMORY;
    }
    std::memset(lpState, 0, sizeof(JrnlStateDef));
    lpState->hState = hState;
    lpCurrentState = lpState;
    return KRM_OK;
}

void freeInstance(JrnlStateDef* lpState) {
    HGLOBAL hState = lpState->hState;
    lpCurrentState = nullptr;
    VLMemUnlock(hState);
    VLMemFree(hState);
}

// A MAPIInitialize that failed leaves nothing to uninitialize, so bOwnSession is set only after it
// succeeded; a failed logon after it keeps bOwnSession 1 without a session.
void logonOwnSession(JrnlStateDef* lpState) {
    MAPIINIT_0 mapiInit = {MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
    VLThrowIfFailed(MAPIInitialize(&mapiInit));
    lpState->bOwnSession = 1;
    LPMAPISESSION lpSession = nullptr;
    HRESULT hr = MAPILogonEx(0, nullptr, nullptr, OWN_LOGON_FLAGS, &lpSession);
    if (SUCCEEDED(hr) && lpSession == nullptr)
        hr = MAPI_E_LOGON_FAILED;
    VLThrowIfFailed(hr);
    lpState->lpSession = lpSession;
}

void logoffOwnSession(JrnlStateDef* lpState) {
    if (lpState->lpSession != nullptr) {
        lpState->lpSession->Logoff(0, 0, 0);
        lpState->lpSession->Release();
        lpState->lpSession = nullptr;
    }
    MAPIUninitialize();
    lpState->bOwnSession = 0;
}

void openAddressBook(LPMAPISESSION lpSession) {
    LPADRBOOK lpAddrBook = nullptr;
    if (lpSession == nullptr || FAILED(lpSession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &lpAddrBook)))
        lpAddrBook = nullptr;
    setAddressBook(lpAddrBook);
}

void releaseAddressBook() {
    if (LPADRBOOK lpAddrBook = getAddressBook()) {
        lpAddrBook->Release();
        setAddressBook(nullptr);
    }
}

// The journal folder and item of the instance (store access).

// The instance's one CJournalItem, made by initializeKRM and destroyed by terminateKRM. Without memory
// for it the instance goes on without an item, as after a failed bind.
void makeItem(JrnlStateDef* lpState) {
    lpState->lpItem = new (std::nothrow) CJournalItem;
}

void destroyItem(JrnlStateDef* lpState) {
    delete lpState->lpItem;
    lpState->lpItem = nullptr;
}

void unbindItem(JrnlStateDef* lpState) {
    if (lpState->lpItem != nullptr)
        lpState->lpItem->unbind();
}

// Opens the folder named lpszName into lpFolder and binds the item to it: 0, or KRM_ERR_NOT_OPEN when
// no folder object resulted. MAPI failures raise CKQError and leave lpFolder null; a failed bind leaves
// the folder open for closeFileKRM.
KRMRESULT openFolder(JrnlStateDef* lpState, LPCSTR lpszName) {
    if (lpState->lpSession == nullptr)
        return KRM_ERR_NOT_OPEN;
    void* lpService = lpState->lpOptions != nullptr ? lpState->lpOptions->lpService : nullptr;
    CJournalFolder* lpFolder = nullptr;
    if (!openJournalFolder(lpState->lpSession, lpszName, lpService, &lpFolder) || lpFolder == nullptr)
        return KRM_ERR_NOT_OPEN;
    lpState->lpFolder = lpFolder;
    if (lpState->lpItem != nullptr)
        lpState->lpItem->bind(lpFolder->getFolder(), lpService);
    return KRM_OK;
}

// Closes and deletes an open folder, and the item lets go of it: should a new open fail, the item must
// not keep the released folder.
void closeFolder(JrnlStateDef* lpState) {
    if (lpState->lpFolder != nullptr) {
        lpState->lpFolder->close();
        delete lpState->lpFolder;
        lpState->lpFolder = nullptr;
    }
    unbindItem(lpState);
}

// The record reader with the instance's item, field map and folder. Without an item (no memory was left
// for it) there is nothing to read a record into.
KRMRESULT readRecordOfState(JrnlStateDef* lpState, RecordRequestDef* lpRequest) {
    if (lpRequest == nullptr)
        return KRM_ERR_PARAMETER;
    if (lpState->lpItem == nullptr)
        return KRM_ERR_NO_MEMORY;
    return readRecord(lpRequest, lpState->lpItem, lpState->aFieldMap, lpState->lpFolder);
}

// Writes one record into the open folder under the host's duplicate setting.
KRMRESULT writeRecordOfState(JrnlStateDef* lpState, void* lpfnGetField) {
    if (lpState->lpItem == nullptr || lpfnGetField == nullptr)
        return KRM_ERR_NOT_OPEN;
    const SHORT nDupMode = lpState->lpOptions != nullptr ? lpState->lpOptions->nDupMode : DUP_ADD;
    return writeRecord(reinterpret_cast<LPGETFIELD>(lpfnGetField), lpState->lpItem, lpState->lpFolder,
                       nDupMode);
}

} // namespace

JrnlStateDef* getCurrentState() {
    return lpCurrentState;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*lpReserved*/) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        registerUnwindTables(hInstance);
        startModule(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        unregisterUnwindTables();
    }
    return TRUE;
}

KRMRESULT WINAPI getFormatListKRM(samINSTDef* /*lpInst*/, void* /*lpUnused*/, HGLOBAL* lphFormats) noexcept {
    return runHandled([&]() -> KRMRESULT {
        if (lphFormats == nullptr)
            return KRM_ERR_PARAMETER;
        FormatRecordDef format = {};
        format.ulCreator = FORMAT_CREATOR;
        format.aulType[0] = format.aulType[1] = format.aulType[2] = FORMAT_TYPE;
        format.lHostValue16 = FORMAT_HOST_VALUE_16;
        format.lHostValue35 = FORMAT_HOST_VALUE_35;
        std::memcpy(format.szFormatName, szFormatName, sizeof(szFormatName));
        // A list that can't grow stays the host's, unchanged, under its old handle.
        HGLOBAL hGrown = VLMemAppend(&format, *lphFormats, sizeof(format));
        if (hGrown == nullptr)
            return KRM_ERR_NO_MEMORY;
        *lphFormats = hGrown;
        return KRM_OK;
    });
}

KRMRESULT WINAPI getFormatDescKRM(samINSTDef* /*lpInst*/, void* /*lpUnused1*/, LPSTR lpszDesc,
                                  void* /*lpUnused2*/) noexcept {
    return runHandled([&]() -> KRMRESULT {
        char szDesc[DESCRIPTION_SIZE] = {};
        const int cch = LoadStringA(getModuleInstance(), IDS_FORMAT_DESC, szDesc, DESCRIPTION_SIZE);
        if (cch <= 0)
            return KRM_ERR_NO_DESCRIPTION;
        if (lpszDesc == nullptr)
            return KRM_ERR_PARAMETER;
        std::memcpy(lpszDesc, szDesc, static_cast<std::size_t>(cch) + 1);
        return KRM_OK;
    });
}

KRMRESULT WINAPI getDefaultFileKRM(samINSTDef* /*lpInst*/, void* /*lpUnused1*/, void* /*lpUnused2*/,
                                   void* /*lpUnused3*/, LPSTR lpszFile, void* /*lpUnused4*/) noexcept {
    return runHandled([&]() -> KRMRESULT {
        if (lpszFile == nullptr)
            return KRM_ERR_PARAMETER;
        lpszFile[0] = '\0';
        return KRM_OK;
    });
}

KRMRESULT WINAPI recognizeFileKRM(samINSTDef* /*lpInst*/, void* /*lpUnused*/) noexcept {
    return KRM_NOT_RECOGNIZED;
}

namespace {

// Ends the instance, whole or half built: what terminateKRM does, and a failed initializeKRM undoes.
KRMRESULT endInstance(JrnlStateDef* lpState, samINSTDef* lpInst) {
    releaseAddressBook();
    // No MAPI object outlives the session.
    closeFolder(lpState);
    if (lpState->bOwnSession == 1)
        logoffOwnSession(lpState);
    destroyItem(lpState);
    if (lpState->lpOptions != nullptr && lpInst != nullptr && lpInst->hOptions != nullptr)
        VLMemUnlock(lpInst->hOptions);
    lpState->lpOptions = nullptr;
    freeInstance(lpState);
    return KRM_OK;
}

} // namespace

KRMRESULT WINAPI initializeKRM(samINSTDef* lpInst, FileSpecDef* lpFileSpec, short nArg3,
                               short nArg4) noexcept {
    // One instance per loaded module: a second one would orphan the first.
    if (lpCurrentState != nullptr)
        return KRM_ERR_NO_INSTANCE;
    const KRMRESULT nResult = runHandled([&]() -> KRMRESULT {
        const KRMRESULT nAlloc = allocInstance();
        if (nAlloc != KRM_OK)
            return nAlloc;
        JrnlStateDef* lpState = lpCurrentState;

        LPMAPISESSION lpHostSession = lpFileSpec != nullptr ? lpFileSpec->lpSession : nullptr;
        if (lpHostSession != nullptr) {
            lpState->lpSession = lpHostSession;
            lpState->bOwnSession = 0;
        } else {
            logonOwnSession(lpState);
        }

        if (lpInst != nullptr && lpInst->hOptions != nullptr)
            lpState->lpOptions = static_cast<OptionBlockDef*>(VLMemLock(lpInst->hOptions));

        captureZoneRecord();
        if (readDaylightSetting() != 0)
            disableDaylightShift();

        buildFieldMap(lpState->aFieldMap);
        makeItem(lpState);
        openAddressBook(lpState->lpSession);

        if (lpState->lpOptions != nullptr) {
            lpState->lpOptions->nInitArg1 = nArg3;
            lpState->lpOptions->nInitArg2 = nArg4;
        }
        return KRM_OK;
    });
    // A half-built instance would answer the other entry points with an empty field map and no item,
    // and refuse every later initializeKRM: whatever the failed steps obtained is given back at once.
    if (nResult != KRM_OK && lpCurrentState != nullptr)
        runHandled([&]() -> KRMRESULT { return endInstance(lpCurrentState, lpInst); });
    return nResult;
}

KRMRESULT WINAPI openFileForMapKRM(samINSTDef* /*lpInst*/, FileSpecDef* lpFileSpec) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT {
        LPCSTR lpszName = lpFileSpec != nullptr ? lpFileSpec->lpszFileName : nullptr;
        if (lpszName == nullptr)
            lpszName = "";
        std::size_t cch = 0;
        while (cch < FILE_NAME_SIZE && lpszName[cch] != '\0')
            ++cch;
        // A name that doesn't fit is refused rather than cut: a cut name would name another folder.
        if (cch == FILE_NAME_SIZE) {
            lpState->szFileName[0] = '\0';
            return KRM_ERR_PARAMETER;
        }
        std::memcpy(lpState->szFileName, lpszName, cch + 1);
        return KRM_OK;
    });
}

KRMRESULT WINAPI getMapInfoKRM(samINSTDef* /*lpInst*/, LPMAPCALLBACK lpfnMapCallback,
                               MapInfoDef* lpMapInfo) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT {
        if (lpMapInfo != nullptr)
            initMapInfo(lpMapInfo);
        enumFieldMap(lpState->aFieldMap, lpfnMapCallback);
        return KRM_OK;
    });
}

KRMRESULT WINAPI putMapInfoKRM(samINSTDef* /*lpInst*/, void* /*lpUnused*/, MapInfoDef* lpMapInfo) noexcept {
    JrnlStateDef* lpState = lpCurrentState;
    if (lpState == nullptr || lpState->lpOptions == nullptr)
        return KRM_ERR_NO_INSTANCE;
    if (lpMapInfo == nullptr)
        return KRM_ERR_PARAMETER;
    lpState->lpOptions->nDupMode = lpMapInfo->nDupMode;
    return KRM_OK;
}

KRMRESULT WINAPI openFileKRM(samINSTDef* /*lpInst*/, FileSpecDef* lpFileSpec, void* /*lpUnused*/) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT {
        // A folder still open is closed first, not leaked.
        closeFolder(lpState);
        return openFolder(lpState, lpFileSpec != nullptr ? lpFileSpec->lpszFileName : nullptr);
    });
}

KRMRESULT WINAPI getRecordKRM(samINSTDef* /*lpInst*/, RecordRequestDef* lpRequest) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT {
        // A host that named the folder with openFileForMapKRM may read without openFileKRM.
        if (lpState->lpFolder == nullptr) {
            const KRMRESULT nOpen = openFolder(lpState, lpState->szFileName);
            if (nOpen != KRM_OK)
                return nOpen;
        }
        return readRecordOfState(lpState, lpRequest);
    });
}

KRMRESULT WINAPI putRecordKRM(samINSTDef* /*lpInst*/, void* lpfnGetField) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT {
        if (lpState->lpFolder == nullptr)
            return KRM_ERR_NOT_OPEN;
        return writeRecordOfState(lpState, lpfnGetField);
    });
}

KRMRESULT WINAPI closeFileKRM(samINSTDef* /*lpInst*/, void* /*lpUnused1*/, void* /*lpUnused2*/) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT {
        closeFolder(lpState);
        return KRM_OK;
    });
}

KRMRESULT WINAPI terminateKRM(samINSTDef* lpInst) noexcept {
    return runWithState([&](JrnlStateDef* lpState) -> KRMRESULT { return endInstance(lpState, lpInst); });
}

KRMRESULT WINAPI abortKRM(samINSTDef* lpInst) noexcept {
    return terminateKRM(lpInst);
}

// The stack bytes of each entry point are those its decorated name in the export table carries.
template <class... Args> constexpr int argBytesOf(KRMRESULT(WINAPI*)(Args...) noexcept) {
    static_assert(((sizeof(Args) <= 4) && ...), "every argument takes 32 bits");
    return 4 * static_cast<int>(sizeof...(Args));
}
#define KRM_CHECK_ARG_BYTES(nOrdinal, NAME, entry, nArgBytes, nSecondOrdinal)                                \
    static_assert(argBytesOf(&entry) == nArgBytes, #entry);
KRM_ENTRY_POINTS(KRM_CHECK_ARG_BYTES)

#if !defined(_WIN32)
// The host finds the entry points by these names; on Windows the export table gives them.
#define KRM_EXPORT(nOrdinal, NAME, entry, nArgBytes, nSecondOrdinal)                                         \
    extern "C" decltype(entry) NAME __attribute__((alias(#entry), visibility("default")));
KRM_ENTRY_POINTS(KRM_EXPORT)
#endif
