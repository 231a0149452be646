// Global memory: movable handles with lock counts, reallocation that moves, freeing, fault injection.
#include <cstring>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

using Win32GlobalMemory = Win32Test;

// Preset as the last error so that a call that leaves it alone can be told from one that sets it
// to NO_ERROR.
constexpr DWORD kSentinel = 0xBADC0DE;

TEST_F(Win32GlobalMemory, LockCountsNestAndUnlockAnswersAsWindowsDoes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(h, nullptr);
    struct Step {
        const char* what;
        bool lock;
        // Read only for unlock steps; the lock rows carry a 0 that is not checked.
        BOOL unlockAnswer;
        DWORD error; // the last error after the step (kSentinel: untouched)
        UINT lockCount;
    };
    // The rows depend on their order, since each starts from the count the previous one left: 0,
    // 1, 2, 1, 0, 0. GlobalUnlock answers FALSE both on reaching zero and when nothing was locked;
    // only the last error separates the two.
    const Step steps[] = {
        {"unlock while unlocked", false, FALSE, ERROR_NOT_LOCKED, 0},
        {"first lock", true, 0, kSentinel, 1},
        {"second lock", true, 0, kSentinel, 2},
        {"unlock, still locked", false, TRUE, kSentinel, 1},
        {"unlock to zero", false, FALSE, NO_ERROR, 0},
        {"unlock again", false, FALSE, ERROR_NOT_LOCKED, 0},
    };
    void* first = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SetLastError(kSentinel);
        if (step.lock) {
            void* p = GlobalLock(h);
            ASSERT_NE(p, nullptr);
            // There is nothing to compare on the first lock; the second must return the same
            // address.
            if (first) {
                EXPECT_EQ(p, first) << "the data does not move while locked";
            }
            first = p;
        } else {
            EXPECT_EQ(GlobalUnlock(h), step.unlockAnswer);
        }
        EXPECT_EQ(GetLastError(), step.error);
        EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, step.lockCount);
    }
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(Win32GlobalMemory, MovableHandleIsNotTheDataAddress) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    void* p = GlobalLock(h);
    EXPECT_NE(p, h);
    EXPECT_EQ(GlobalHandle(p), h);
    // The write runs in a child process, so the fault ends only that child and this process goes
    // on to unlock and free the block. The volatile access keeps the compiler from dropping the
    // write.
    EXPECT_DEATH(*static_cast<volatile char*>(h) = 1, "") << "a handle used as a pointer must fault";
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(Win32GlobalMemory, ReAllocKeepsTheDataAndMovesIt) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    std::memcpy(p, "abcd", 4);
    // The block has to be unlocked here, because the reallocation below does not pass
    // GMEM_MOVEABLE and a locked block could then not move.
    GlobalUnlock(h);

    HGLOBAL grown = GlobalReAlloc(h, 4096, GMEM_ZEROINIT);
    ASSERT_EQ(grown, h) << "a movable block keeps its handle";
    EXPECT_EQ(GlobalSize(grown), 4096u);
    auto* q = static_cast<BYTE*>(GlobalLock(grown));
    // The old pointer serves only for this comparison; after the reallocation it must not be read
    // through.
    EXPECT_NE(q, p) << "an unlocked block moves, so a stale data pointer shows";
    EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
    for (int i = 4; i < 4096; ++i) {
        ASSERT_EQ(q[i], 0) << "GMEM_ZEROINIT clears the new bytes, at " << i;
    }
    GlobalUnlock(grown);

    // Shrinking from 4096 to 2 bytes keeps the first two of the original four.
    HGLOBAL shrunk = GlobalReAlloc(grown, 2, 0);
    EXPECT_EQ(GlobalSize(shrunk), 2u);
    EXPECT_EQ(std::memcmp(GlobalLock(shrunk), "ab", 2), 0);
    GlobalUnlock(shrunk);
    EXPECT_EQ(GlobalFree(shrunk), nullptr);
}

TEST_F(Win32GlobalMemory, LockedBlockGrowsOnlyWhenAllowedToMove) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    std::memcpy(p, "wxyz", 4);

    SetLastError(0);
    // The block has one lock and the flags give no leave to move it, so growing from 4 to 64 bytes
    // is refused. The handle, size and contents stay usable for the second attempt.
    EXPECT_EQ(GlobalReAlloc(h, 64, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(h), 4u);
    EXPECT_EQ(std::memcmp(p, "wxyz", 4), 0) << "a failed reallocation leaves the block as it was";

    // GMEM_MOVEABLE permits the move in spite of the lock, so p may be stale from here on and the
    // data is read through a new lock.
    EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE), h);
    auto* q = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(q, "wxyz", 4), 0);
    // One lock from before the move and one from after it make 2.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u) << "the lock count survives the move";
    GlobalFree(h);
}

TEST_F(Win32GlobalMemory, FreeAnswersNullOnSuccessAndTheHandleOnFailure) {
    // Blocks are counted relative to this value, so any that were alive before the test do not
    // disturb the result.
    std::size_t before = win32test::liveGlobalBlocks();
    HGLOBAL movable = GlobalAlloc(GHND, 10);
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 10);
    EXPECT_EQ(win32test::liveGlobalBlocks(), before + 2);
    GlobalLock(movable);
    EXPECT_EQ(GlobalFree(movable), nullptr) << "a locked block is freed too";
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(win32test::liveGlobalBlocks(), before);

    // Both handles have just been freed. A failed free hands back its argument, the opposite of
    // the null that means success.
    for (HGLOBAL stale : {movable, fixed}) {
        SetLastError(0);
        EXPECT_EQ(GlobalFree(stale), stale);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // Null in gives null out, which reads as success.
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST_F(Win32GlobalMemory, InvalidHandlesAreRefusedByEveryCall) {
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalFree(freed);
    int local = 0;
    // Two kinds of bad handle: one that was valid until it was freed, and the address of a local
    // variable that was never allocated. Each call reports them with its own failure value, such
    // as 0 from GlobalSize and GMEM_INVALID_HANDLE from GlobalFlags.
    for (HGLOBAL bad : {freed, static_cast<HGLOBAL>(&local)}) {
        SetLastError(0);
        EXPECT_EQ(GlobalLock(bad), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(GlobalUnlock(bad));
        // The FALSE alone could also mean that the count reached zero or that the block was not
        // locked; the error code settles it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GlobalSize(bad), 0u);
        EXPECT_EQ(GlobalFlags(bad), static_cast<UINT>(GMEM_INVALID_HANDLE));
        EXPECT_EQ(GlobalReAlloc(bad, 8, 0), nullptr);
    }
}

TEST_F(Win32GlobalMemory, FixedBlocksAreTheirOwnAddress) {
    HGLOBAL h = GlobalAlloc(GPTR, 12);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalFlags(h), 0u) << "fixed blocks have no lock count";
    // For a fixed block the answer is TRUE even though no lock is counted, unlike a movable block
    // whose last lock goes.
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalSize(h), 12u);
    // The last of the 12 bytes is zero because GPTR includes GMEM_ZEROINIT.
    EXPECT_EQ(static_cast<BYTE*>(h)[11], 0);
    // The refusal leaves the block alive, so the same handle can be used for the next attempt,
    // which allows a move.
    EXPECT_EQ(GlobalReAlloc(h, 100, 0), nullptr) << "a fixed block grows in place only";
    HGLOBAL moved = GlobalReAlloc(h, 100, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalSize(moved), 100u);
    EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST_F(Win32GlobalMemory, ModifyChangesAttributesOnly) {
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 6);
    // Six bytes are the five letters and their terminator, which the string comparison below
    // relies on.
    std::memcpy(fixed, "fixed", 6);
    // With GMEM_MODIFY the 999 is no new size: the block still has its 6 bytes afterwards. Only
    // the returned handle is used from here on.
    HGLOBAL movable = GlobalReAlloc(fixed, 999, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(movable, nullptr);
    EXPECT_NE(movable, fixed) << "a fixed block made movable gets a handle";
    EXPECT_EQ(GlobalSize(movable), 6u) << "GMEM_MODIFY ignores the size";
    EXPECT_STREQ(static_cast<char*>(GlobalLock(movable)), "fixed");
    GlobalUnlock(movable);
    // The size of 0 is ignored as well, so the data is not discarded, and a block that is already
    // movable keeps its handle.
    EXPECT_EQ(GlobalReAlloc(movable, 0, GMEM_MODIFY | GMEM_DISCARDABLE), movable);
    EXPECT_TRUE(GlobalFlags(movable) & GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalFree(movable), nullptr);
}

TEST_F(Win32GlobalMemory, LockCountStopsAtItsMaximum) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    // The count has only the eight bits of GMEM_LOCKCOUNT, at most 255. If it wrapped, 300 locks
    // would read as 44 and the block would seem nearly free.
    for (int i = 0; i < 300; ++i) {
        GlobalLock(h);
    }
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, static_cast<UINT>(GMEM_LOCKCOUNT));
    GlobalFree(h);
}

// A size of zero yields a valid handle with no memory behind it, so locking gives null until a
// reallocation supplies bytes under the same handle.
TEST_F(Win32GlobalMemory, ZeroSizedMovableBlockIsDiscardedUntilReallocated) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
    EXPECT_EQ(GlobalReAlloc(h, 8, GMEM_MOVEABLE), h);
    EXPECT_NE(GlobalLock(h), nullptr);
    EXPECT_FALSE(GlobalFlags(h) & GMEM_DISCARDED);
    GlobalFree(h);
}

TEST_F(Win32GlobalMemory, RefusesUnknownFlagsAndImpossibleSizes) {
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(0x0001, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // A size above 2 GB is reported as a lack of memory, not as a bad parameter.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0x80000003u), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(Win32GlobalMemory, InjectedAllocationFailureHitsTheNthCallOnly) {
    // The argument counts calls from this point: the first succeeds, the second fails, and the
    // third succeeds again because the fault fires once.
    win32test::failGlobalAlloc(2);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
    SetLastError(0);
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 4);
    // Read before the third allocation, so that the error belongs to the second call.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    GlobalFree(first);
    GlobalFree(third);
}

TEST_F(Win32GlobalMemory, InjectedReAllocFailureLeavesTheBlockIntact) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(h), "keep", 4);
    GlobalUnlock(h);
    // Without an argument the hook applies to the very next call.
    win32test::failGlobalReAlloc();
    SetLastError(0);
    EXPECT_EQ(GlobalReAlloc(h, 400, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(h), 4u);
    EXPECT_EQ(std::memcmp(GlobalLock(h), "keep", 4), 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalReAlloc(h, 400, 0), h) << "only the armed call fails";
    GlobalFree(h);
}

TEST_F(Win32GlobalMemory, InjectedLockFailureAnswersNullAndKeepsTheCount) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    win32test::failGlobalLock();
    SetLastError(0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // A failed lock must not be counted, or the caller would owe an unlock for a pointer it never
    // received.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalFree(h);
}

TEST_F(Win32GlobalMemory, CallCountsNumberTheCallsTheFaultHooksCount) {
    const win32test::GlobalMemoryCalls start = win32test::globalMemoryCalls();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalLock(h);
    GlobalUnlock(h);
    // The fault counts from its arming, not from the start of the test: the lock above is not
    // included, so the second lock after this line fails.
    win32test::failGlobalLock(2);
    EXPECT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr) << "the armed call is counted like any other";
    // A single unlock balances the one lock that succeeded since arming. The count is back at
    // zero, so the reallocation below may move the block.
    GlobalUnlock(h);
    GlobalReAlloc(h, 8, 0);
    GlobalFree(h);
    const win32test::GlobalMemoryCalls end = win32test::globalMemoryCalls();
    EXPECT_EQ(end.alloc - start.alloc, 1u);
    EXPECT_EQ(end.reAlloc - start.reAlloc, 1u);
    // One lock before arming and two after it, the failed one included.
    EXPECT_EQ(end.lock - start.lock, 3u);
}

TEST_F(Win32GlobalMemory, ResetDisarmsPendingFaults) {
    win32test::failGlobalAlloc();
    win32test::failGlobalReAlloc();
    win32test::failGlobalLock();
    // Each hook is armed for its next call, so any that survived the reset would make the matching
    // call below fail.
    win32test::resetAll();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalFree(h);
}

} // namespace
