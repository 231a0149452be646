// The module's fourteen entry points as the host calls them: stdcall, first argument the host's
// samINSTDef, every argument 32 bits wide, a signed 16-bit result code. A dash in the comments marks an
// argument that is accepted and ignored.
#pragma once

#include <cstdint>

#include "abi/ExportList.h"
#include "abi/FieldRecords.h"
#include "abi/HostRecords.h"
#include "abi/RecordRequestDef.h"
#include "abi/ResultCodes.h"

typedef std::int16_t KRMRESULT;

// The answer of an entry point that needs an instance and finds none (before initializeKRM, after
// terminateKRM), and of initializeKRM while an instance is still alive: the module keeps one.
constexpr KRMRESULT KRM_ERR_NO_INSTANCE = -50;

// (inst, -, address of the host's format list handle)
typedef KRMRESULT(KRM_CALL* PFN_GETFORMATLISTKRM)(samINSTDef*, void*, void** lphFormats);
// (inst, data source, value stored at option offset 0, value stored at option offset 2)
typedef KRMRESULT(KRM_CALL* PFN_INITIALIZEKRM)(samINSTDef*, FileSpecDef*, std::int16_t, std::int16_t);
// (inst, data source, -)
typedef KRMRESULT(KRM_CALL* PFN_OPENFILEKRM)(samINSTDef*, FileSpecDef*, void*);
// (inst, -, text buffer of at least 256 bytes, -)
typedef KRMRESULT(KRM_CALL* PFN_GETFORMATDESCKRM)(samINSTDef*, void*, char*, void*);
// (inst, -, -, -, text buffer, -)
typedef KRMRESULT(KRM_CALL* PFN_GETDEFAULTFILEKRM)(samINSTDef*, void*, void*, void*, char*, void*);
typedef KRMRESULT(KRM_CALL* PFN_GETRECORDKRM)(samINSTDef*, RecordRequestDef*);
// (inst, the write side's field callback, an LPGETFIELD)
typedef KRMRESULT(KRM_CALL* PFN_PUTRECORDKRM)(samINSTDef*, void*);
typedef KRMRESULT(KRM_CALL* PFN_CLOSEFILEKRM)(samINSTDef*, void*, void*);
typedef KRMRESULT(KRM_CALL* PFN_TERMINATEKRM)(samINSTDef*);
typedef KRMRESULT(KRM_CALL* PFN_ABORTKRM)(samINSTDef*);
typedef KRMRESULT(KRM_CALL* PFN_RECOGNIZEKRM)(samINSTDef*, void*);
typedef KRMRESULT(KRM_CALL* PFN_OPENFILEMAPKRM)(samINSTDef*, FileSpecDef*);
typedef KRMRESULT(KRM_CALL* PFN_GETMAPINFOKRM)(samINSTDef*, LPMAPCALLBACK, MapInfoDef*);
// (inst, -, map information holding the duplicate setting)
typedef KRMRESULT(KRM_CALL* PFN_PUTMAPINFOKRM)(samINSTDef*, void*, MapInfoDef*);

// The names the host looks the entry points up by, at ordinals 1 to 14 in this order.
struct KrmExportName {
    int nOrdinal;
    const char* lpszName;
};

#define KRM_EXPORT_NAME_OF(nOrdinal, NAME, entry, nArgBytes, nSecondOrdinal) {nOrdinal, #NAME},
inline constexpr KrmExportName KRM_EXPORTS[] = {KRM_ENTRY_POINTS(KRM_EXPORT_NAME_OF)};
#undef KRM_EXPORT_NAME_OF

// The host's error-control entry point, looked up by this name in CONVHOST.DLL at every report.
#define KRM_STRINGIZE(name) #name
#define KRM_NAME_TEXT(name) KRM_STRINGIZE(name)
inline constexpr const char ERROR_HANDLER_EXPORT[] = KRM_NAME_TEXT(KRM_ERROR_HANDLER);
