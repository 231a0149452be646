// Global memory: fixed blocks are plain heap pointers; movable blocks are handles with a lock count
// whose data moves on every reallocation that may move it, so a stale data pointer shows at once.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fault_countdown.h"
#include "internal.h"
#include "win32_testing.h"

namespace {

// The global heap is one process-wide set of maps behind a mutex. A fixed block is known by its
// own address; a movable one by a handle that leads to a record of its data, size and lock count,
// with a second index from the data back to the handle. GlobalAlloc picks the kind, and
// GMEM_MODIFY can later turn a fixed block into a movable one. The lookups by handle try the
// movable map before the fixed one, and failures go out through SetLastError. The CoTaskMem
// functions use the C heap directly and leave these maps alone.
constexpr SIZE_T kLargestBlock = 0x7FFE0000; // what a 32-bit Windows process could ever get
// GlobalFlags returns the count in these low bits next to the flag bits, so the count must not
// grow past the mask.
constexpr UINT kLockCountMax = GMEM_LOCKCOUNT;
constexpr BYTE kFreshFill = 0xCD; // blocks without GMEM_ZEROINIT start as garbage, not zeros

// The record outlives its data: a discarded block keeps its handle and can be given data again by
// GlobalReAlloc.
struct MovableBlock {
    BYTE* data = nullptr; // null: discarded (size 0)
    SIZE_T size = 0;
    UINT lockCount = 0;
    bool discardable = false;
};

// Movable handles are addresses in a reserved, inaccessible range: using one as a pointer faults.
class HandleSpace {
public:
    // One slot per live movable block. Slots times stride reserves 8 MiB of address space.
    static constexpr std::size_t kSlots = 1u << 20;
    static constexpr std::size_t kStride = 8;

    HandleSpace() {
        void* p =
            mmap(nullptr, kSlots * kStride, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? 0 : reinterpret_cast<std::uintptr_t>(p);
    }

    HGLOBAL take() {
        std::size_t slot;
        // Unused slots go first, so the handle of a freed block is not given out again until all
        // 1,048,576 slots have been used once. After that the most recently freed slot is reused.
        if (next_ < kSlots) {
            slot = next_++;
        } else if (!freed_.empty()) {
            slot = freed_.back();
            freed_.pop_back();
        } else {
            return nullptr;
        }
        // The offset of 4 keeps handles off 8-byte alignment, which malloc results have, so a
        // handle never equals a data pointer and the maps cannot confuse the two. It also keeps
        // the first handle from being null when the mapping failed and base_ is 0.
        return reinterpret_cast<HGLOBAL>(base_ + slot * kStride + 4);
    }

    // The inverse of take: it recovers the slot number, so it must get a handle that take
    // returned, and only once per take.
    void give(HGLOBAL h) { freed_.push_back((reinterpret_cast<std::uintptr_t>(h) - base_ - 4) / kStride); }

private:
    std::uintptr_t base_ = 0;
    std::size_t next_ = 0;
    std::vector<std::size_t> freed_;
};

// The mutex guards the handle space and the three maps; the fault counters are atomic and may be
// used without it. A movable block has an entry in movableByData exactly while it has data. The
// helpers that receive a GlobalHeap expect the caller to hold the mutex.
struct GlobalHeap {
    std::mutex mutex;
    HandleSpace handles;
    std::unordered_map<HGLOBAL, MovableBlock> movable;
    std::unordered_map<void*, HGLOBAL> movableByData;
    std::unordered_map<void*, SIZE_T> fixed;
    win32::FaultCountdown allocFault, reallocFault, lockFault;
};

GlobalHeap& heap() {
    static GlobalHeap* instance = new GlobalHeap; // outlives every library's destructors
    return *instance;
}

BYTE* newData(SIZE_T size, bool zero) {
    if (size > kLargestBlock) {
        return nullptr;
    }
    // An empty block still gets one byte, so that it has an address of its own and null can only
    // mean failure.
    auto* p = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (p) {
        std::memset(p, zero ? 0 : kFreshFill, size);
    }
    return p;
}

// A copy of the old contents in a new place, the bytes beyond them cleared when zero is set; the caller
// frees the old place.
BYTE* movedData(const BYTE* old, SIZE_T oldSize, SIZE_T newSize, bool zero) {
    // The new block is filled completely before the copy, so growing from 10 to 16 bytes leaves
    // bytes 10 to 15 as zeros or as the fresh fill.
    BYTE* p = newData(newSize, zero);
    if (p) {
        std::memcpy(p, old, oldSize < newSize ? oldSize : newSize);
    }
    return p;
}

HGLOBAL fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Gives the block new data (null: discarded), freeing the old and keeping the by-data index in step.
void replaceData(GlobalHeap& g, HGLOBAL h, MovableBlock& b, BYTE* data, SIZE_T size) {
    // The old data is freed here, so the new pointer must not be the one the block already holds.
    // The index entry has to go as well, because malloc may hand the same address to another
    // block.
    if (b.data) {
        g.movableByData.erase(b.data);
        std::free(b.data);
    }
    if (data) {
        g.movableByData[data] = h;
    }
    b.data = data;
    b.size = size;
}

HGLOBAL reallocMovable(GlobalHeap& g, HGLOBAL h, MovableBlock& b, SIZE_T bytes, UINT flags) {
    bool zero = flags & GMEM_ZEROINIT;
    // Size 0 discards the data but keeps the handle. A locked block refuses, since someone still
    // holds its pointer.
    if (bytes == 0) {
        if (b.lockCount > 0) {
            return fail(ERROR_INVALID_PARAMETER);
        }
        replaceData(g, h, b, nullptr, 0);
        return h;
    }
    // Without GMEM_MOVEABLE a locked block stays where it is, and shrinking only lowers the
    // recorded size. The spare room is not remembered: after going from 100 to 60 bytes, a request
    // for 80 fails.
    if (b.data && b.lockCount > 0 && !(flags & GMEM_MOVEABLE)) {
        if (bytes > b.size) { // a locked block can only change in place
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        b.size = bytes;
        return h;
    }
    // The new data exists before the old is freed, so a failure leaves the block as it was. With
    // GMEM_MOVEABLE even a locked block moves and keeps its lock count, which makes pointers from
    // earlier locks stale.
    BYTE* p = b.data ? movedData(b.data, b.size, bytes, zero) : newData(bytes, zero);
    if (!p) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    replaceData(g, h, b, p, bytes);
    return h;
}

HGLOBAL reallocFixed(GlobalHeap& g, void* pointer, SIZE_T oldSize, SIZE_T bytes, UINT flags) {
    if (!(flags & GMEM_MOVEABLE)) {
        if (bytes > oldSize) {
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        g.fixed[pointer] = bytes;
        return pointer;
    }
    // With GMEM_MOVEABLE the block gets a new address even when it shrinks. It stays a fixed
    // block, so the returned pointer replaces the old one as its handle.
    BYTE* p = movedData(static_cast<BYTE*>(pointer), oldSize, bytes, flags & GMEM_ZEROINIT);
    if (!p) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    g.fixed.erase(pointer);
    std::free(pointer);
    g.fixed[p] = bytes;
    return p;
}

// GMEM_MODIFY: changes the block's attributes, not its size.
HGLOBAL modify(GlobalHeap& g, HGLOBAL h, UINT flags) {
    if (auto it = g.movable.find(h); it != g.movable.end()) {
        it->second.discardable = flags & GMEM_DISCARDABLE;
        return h;
    }
    // GlobalReAlloc has already found the handle in one of the two maps, so once the movable map
    // is ruled out this lookup succeeds.
    auto fixedIt = g.fixed.find(h);
    if (!(flags & GMEM_MOVEABLE)) {
        return h;
    }
    // The data stays at its address and only the bookkeeping changes. Afterwards GlobalHandle
    // leads from the old pointer to the new handle, while GlobalFree on the old pointer fails with
    // ERROR_INVALID_HANDLE.
    HGLOBAL handle = g.handles.take();
    if (!handle) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    MovableBlock b;
    b.data = static_cast<BYTE*>(fixedIt->first);
    b.size = fixedIt->second;
    b.discardable = flags & GMEM_DISCARDABLE;
    g.fixed.erase(fixedIt);
    g.movableByData[b.data] = handle;
    g.movable[handle] = b;
    return handle;
}

} // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    GlobalHeap& g = heap();
    if (uFlags & ~GMEM_VALID_FLAGS) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Calls with invalid flags have already returned, so they neither count nor use up an armed
    // failure.
    if (g.allocFault.shouldFail()) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::lock_guard lock(g.mutex);
    bool zero = uFlags & GMEM_ZEROINIT;
    if (!(uFlags & GMEM_MOVEABLE)) {
        BYTE* p = newData(dwBytes, zero);
        if (!p) {
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        g.fixed[p] = dwBytes;
        return p;
    }
    MovableBlock b;
    b.discardable = uFlags & GMEM_DISCARDABLE;
    // A movable block of 0 bytes starts out discarded: GlobalLock fails on it until GlobalReAlloc
    // gives it a size. A fixed block of 0 bytes gets a real address instead.
    if (dwBytes > 0) {
        b.data = newData(dwBytes, zero);
        if (!b.data) {
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        b.size = dwBytes;
    }
    // The handle is taken last, so running out of memory costs no slot.
    HGLOBAL h = g.handles.take();
    if (!h) {
        std::free(b.data);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (b.data) {
        g.movableByData[b.data] = h;
    }
    g.movable[h] = b;
    return h;
}

extern "C" HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    GlobalHeap& g = heap();
    if (uFlags & ~(GMEM_VALID_FLAGS | GMEM_MODIFY)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard lock(g.mutex);
    auto movableIt = g.movable.find(hMem);
    auto fixedIt = g.fixed.find(hMem);
    if (movableIt == g.movable.end() && fixedIt == g.fixed.end()) {
        return fail(ERROR_INVALID_HANDLE);
    }
    // Attribute changes ignore dwBytes, and they come before the fault counter, so they are not
    // counted as reallocations.
    if (uFlags & GMEM_MODIFY) {
        return modify(g, hMem, uFlags);
    }
    if (g.reallocFault.shouldFail()) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (movableIt != g.movable.end()) {
        return reallocMovable(g, hMem, movableIt->second, dwBytes, uFlags);
    }
    return reallocFixed(g, hMem, fixedIt->second, dwBytes, uFlags);
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    // Null is the answer for success, and freeing null succeeds too; a failure returns the handle
    // itself.
    if (!hMem) {
        return nullptr;
    }
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    if (auto it = g.movable.find(hMem); it != g.movable.end()) { // freed even while locked, as Windows does
        replaceData(g, hMem, it->second, nullptr, 0);
        g.movable.erase(it);
        g.handles.give(hMem);
        return nullptr;
    }
    if (auto it = g.fixed.find(hMem); it != g.fixed.end()) {
        std::free(it->first);
        g.fixed.erase(it);
        return nullptr;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    if (auto it = g.movable.find(hMem); it != g.movable.end()) {
        MovableBlock& b = it->second;
        // A discarded block fails before the fault counter, so this attempt is not counted.
        if (!b.data) {
            return fail(ERROR_DISCARDED);
        }
        if (g.lockFault.shouldFail()) {
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        // At the maximum the count stays put, so further locks need no matching unlocks to bring
        // it to zero.
        if (b.lockCount < kLockCountMax) {
            ++b.lockCount;
        }
        return b.data;
    }
    if (g.fixed.count(hMem)) {
        if (g.lockFault.shouldFail()) {
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        return hMem;
    }
    return fail(ERROR_INVALID_HANDLE);
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    if (auto it = g.movable.find(hMem); it != g.movable.end()) {
        MovableBlock& b = it->second;
        if (b.lockCount == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        // The last unlock also returns FALSE; NO_ERROR is what tells it from the failures, so
        // callers have to read GetLastError.
        if (--b.lockCount == 0) {
            SetLastError(NO_ERROR);
            return FALSE;
        }
        return TRUE;
    }
    if (g.fixed.count(hMem)) {
        return TRUE; // fixed blocks have no lock count
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    if (auto it = g.movable.find(hMem); it != g.movable.end()) {
        return it->second.size;
    }
    if (auto it = g.fixed.find(hMem); it != g.fixed.end()) {
        return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

extern "C" UINT WINAPI GlobalFlags(HGLOBAL hMem) {
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    if (auto it = g.movable.find(hMem); it != g.movable.end()) {
        const MovableBlock& b = it->second;
        return b.lockCount | (b.discardable ? GMEM_DISCARDABLE : 0) | (b.data ? 0 : GMEM_DISCARDED);
    }
    if (g.fixed.count(hMem)) {
        return 0;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
}

extern "C" HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    auto* key = const_cast<void*>(pMem);
    // Only the exact start of a block is found; a pointer into its middle is an invalid handle.
    if (auto it = g.movableByData.find(key); it != g.movableByData.end()) {
        return it->second;
    }
    if (g.movable.count(key) || g.fixed.count(key)) {
        return key;
    }
    return fail(ERROR_INVALID_HANDLE);
}

extern "C" LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    return cb > kLargestBlock ? nullptr : std::malloc(cb ? cb : 1);
}

extern "C" LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    // A null pv allocates, and size 0 keeps a one-byte block rather than freeing. When the result
    // is null the old block is still valid and still belongs to the caller.
    return cb > kLargestBlock ? nullptr : std::realloc(pv, cb ? cb : 1);
}

extern "C" void WINAPI CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

namespace win32test {

void failGlobalAlloc(int nth) {
    // 1 fails the next counted call, 3 the third from now. The failure happens once, and 0 or less
    // cancels it.
    heap().allocFault.arm(nth);
}
void failGlobalReAlloc(int nth) {
    heap().reallocFault.arm(nth);
}
void failGlobalLock(int nth) {
    heap().lockFault.arm(nth);
}

GlobalMemoryCalls globalMemoryCalls() {
    const GlobalHeap& g = heap();
    return {g.allocFault.calls(), g.reallocFault.calls(), g.lockFault.calls()};
}

std::size_t liveGlobalBlocks() {
    GlobalHeap& g = heap();
    std::lock_guard lock(g.mutex);
    // Discarded blocks count too, since their handles still have to be freed.
    return g.movable.size() + g.fixed.size();
}

} // namespace win32test

namespace win32 {

// Only armed failures are cleared; the call counts and the live blocks carry on, so tests compare
// counts before and after.
void resetGlobalMemoryHooks() {
    GlobalHeap& g = heap();
    g.allocFault.disarm();
    g.reallocFault.disarm();
    g.lockFault.disarm();
}

} // namespace win32
