// The host's handle blocks: any flags, size, header and lock count, through getFormatListKRM (as the
// host calls it) and the handle-memory functions. A block that an operation refuses stays as it was;
// one it grows keeps its data and counts the new bytes; no block is left behind.
#include <cstring>
#include <vector>

#include <win32_testing.h>

#include "FuzzSupport.h"
#include "convhost/Host.h"
#include "vlmemw32.h"

namespace {

constexpr LONG lFormatRecordSize = sizeof(FormatRecordDef);

convhost::Module& module() {
    static convhost::Module* loaded = new convhost::Module; // lives as long as the process
    return *loaded;
}

// The block's bytes as its owner sees them; empty when it can't be locked.
std::vector<BYTE> bytesOf(HGLOBAL h) {
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    if (p == nullptr)
        return {};
    std::vector<BYTE> bytes(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return bytes;
}

LONG headerOf(const std::vector<BYTE>& bytes) {
    LONG lHeader = 0;
    std::memcpy(&lHeader, bytes.data(), sizeof lHeader);
    return lHeader;
}

// What a grown block must hold: the old header's data, then lAdded new bytes (from lpAdded when given).
void checkGrown(const std::vector<BYTE>& before, HGLOBAL hNew, LONG lAdded, const void* lpAdded) {
    const std::vector<BYTE> after = bytesOf(hNew);
    FUZZ_CHECK(before.size() >= sizeof(LONG) && after.size() >= sizeof(LONG));
    const LONG lOld = headerOf(before);
    FUZZ_CHECK(lOld >= 0 && static_cast<std::size_t>(lOld) + sizeof(LONG) <= before.size());
    FUZZ_CHECK(headerOf(after) == lOld + lAdded);
    FUZZ_CHECK(after.size() >= sizeof(LONG) + static_cast<std::size_t>(lOld + lAdded));
    FUZZ_CHECK(std::memcmp(after.data() + 4, before.data() + 4, static_cast<std::size_t>(lOld)) == 0);
    if (lpAdded != nullptr)
        FUZZ_CHECK(std::memcmp(after.data() + 4 + lOld, lpAdded, static_cast<std::size_t>(lAdded)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    (void)module();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    win32test::clearMessageBoxes();
    const std::size_t blocksBefore = win32test::liveGlobalBlocks();

    const UINT uFlags = in.byte() & (GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DISCARDABLE);
    const SIZE_T cbBlock = in.take<std::uint16_t>() % 1024;
    const int nLocks = in.byte() % 3;
    const std::size_t nOperation = in.choice(4);
    const std::string_view contents = in.bytes(cbBlock);

    HGLOBAL h = GlobalAlloc(uFlags, cbBlock);
    if (h == nullptr)
        return 0;
    if (auto* p = static_cast<BYTE*>(GlobalLock(h))) {
        if (!contents.empty())
            std::memcpy(p, contents.data(), contents.size());
        GlobalUnlock(h);
    }
    for (int i = 0; i < nLocks; ++i)
        GlobalLock(h);
    const std::vector<BYTE> before = bytesOf(h);

    HGLOBAL hAfter = h;
    bool bGrown = false;
    switch (nOperation) {
    case 0: { // the host's format list, as the host hands it over
        samINSTDef inst{};
        const KRMRESULT nResult = module().entry().getFormatList(&inst, nullptr, &hAfter);
        bGrown = nResult == KRM_OK;
        if (bGrown)
            checkGrown(before, hAfter, lFormatRecordSize, nullptr);
        else
            FUZZ_CHECK(hAfter == h);
        break;
    }
    case 1: { // an append of bytes the caller has, with any count up to them, or none
        const LONG lClaim = in.take<LONG>();
        const std::string_view tail = in.rest();
        const bool bNullData = tail.empty();
        const LONG lCount = lClaim > 0 ? static_cast<LONG>(lClaim % (tail.size() + 1)) : lClaim;
        if (HGLOBAL hNew = VLMemAppend(bNullData ? nullptr : tail.data(), h, lCount)) {
            checkGrown(before, hNew, lCount, tail.data());
            hAfter = hNew;
            bGrown = true;
        }
        break;
    }
    case 2: { // the size inquiry answers the header or 0
        const LONG lSize = VLMemGetSize(h);
        FUZZ_CHECK(lSize == 0 || (before.size() >= sizeof(LONG) && lSize == headerOf(before)));
        break;
    }
    default: // a lock answers the data past the header, and unlocks balance it
        if (auto* lpData = static_cast<BYTE*>(VLMemLock(h))) {
            FUZZ_CHECK(lpData == static_cast<BYTE*>(GlobalLock(h)) + sizeof(LONG));
            GlobalUnlock(h);
            VLMemUnlock(h);
        }
        break;
    }
    if (!bGrown)
        FUZZ_CHECK(bytesOf(h) == before); // refused, inquired or locked: untouched

    for (int i = 0; i < nLocks; ++i)
        GlobalUnlock(hAfter);
    GlobalFree(hAfter);
    FUZZ_CHECK(win32test::liveGlobalBlocks() == blocksBefore);
    return 0;
}
