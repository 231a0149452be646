#include "UnwindTables.h"

#if defined(_WIN32)

extern "C" {
// The static unwinder's registry (libgcc); the record is opaque to its callers, at most 8 words.
void __register_frame_info(const void* lpBegin, void* lpObject);
void* __deregister_frame_info(const void* lpBegin);
}

namespace {

constexpr char szSharedUnwinder[] = "libgcc_s_dw2-1.dll";

struct DwarfEhBases {
    void* lpText;
    void* lpData;
    void* lpFunction;
};
typedef const void*(__cdecl* FINDFDEPROC)(void* lpPc, DwarfEhBases* lpBases);

alignas(void*) unsigned char abFrameObject[8 * sizeof(void*)];
const void* lpRegisteredTables = nullptr;

// The start of the image section holding lpAddress: for an unwind record, the module's .eh_frame, which
// the runtime's start-up registers from its first record to the terminating zero word.
const void* sectionHolding(HINSTANCE hInstance, const void* lpAddress) {
    auto* lpBase = reinterpret_cast<const BYTE*>(hInstance);
    auto* lpDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(lpBase);
    auto* lpNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(lpBase + lpDos->e_lfanew);
    const IMAGE_SECTION_HEADER* lpSection = IMAGE_FIRST_SECTION(lpNt);
    auto* lpByte = static_cast<const BYTE*>(lpAddress);
    for (WORD i = 0; i < lpNt->FileHeader.NumberOfSections; ++i, ++lpSection) {
        const BYTE* lpStart = lpBase + lpSection->VirtualAddress;
        if (lpByte >= lpStart && lpByte < lpStart + lpSection->Misc.VirtualSize)
            return lpStart;
    }
    return nullptr;
}

} // namespace

void registerUnwindTables(HINSTANCE hInstance) {
    // Without the shared unwinder in the process, the start-up registered the tables with ours.
    HMODULE hShared = GetModuleHandleA(szSharedUnwinder);
    if (hShared == nullptr)
        return;
    auto lpfnFindFde = reinterpret_cast<FINDFDEPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(hShared, "_Unwind_Find_FDE")));
    if (lpfnFindFde == nullptr)
        return;
    // The shared unwinder knows this function's record, and so the section the tables are in.
    DwarfEhBases bases{};
    const void* lpRecord =
        lpfnFindFde(reinterpret_cast<BYTE*>(reinterpret_cast<void*>(&registerUnwindTables)) + 1, &bases);
    const void* lpTables = lpRecord != nullptr ? sectionHolding(hInstance, lpRecord) : nullptr;
    if (lpTables == nullptr)
        return;
    __register_frame_info(lpTables, abFrameObject);
    lpRegisteredTables = lpTables;
}

void unregisterUnwindTables() {
    if (lpRegisteredTables != nullptr)
        __deregister_frame_info(lpRegisteredTables);
    lpRegisteredTables = nullptr;
}

#else

void registerUnwindTables(HINSTANCE) {}
void unregisterUnwindTables() {}

#endif
