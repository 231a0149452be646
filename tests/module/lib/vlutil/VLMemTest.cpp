// Handle memory against the Win32 stand-in's global memory, with its fault injection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "BoxRecorder.h"
#include "vlmemw32.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks handle memory whose blocks begin with a four-byte LONG naming the data size, followed by
// the data. Results are read from the raw block with GlobalLock and GlobalSize as well as through
// the VLMem calls, so a wrong header can't hide behind its own reader. Faults are armed just
// before the call under test, and the expressions of the boxes shown tell which checks failed and
// in what order. Blocks listed in owned are freed in TearDown. A second fixture makes blocks with
// plain GlobalAlloc whose header disagrees with their size.
const std::string kSource = "LIB\\VLUTIL\\vlmemw32";
// Any nonzero value does that differs from the errors expected here: it shows whether a call
// cleared the last error or left it alone.
constexpr DWORD kUnrelatedError = 1234;

std::vector<std::string> boxes() {
    return assertedExpressions(kSource);
}

// The header and data of a block as the raw memory holds them.
struct BlockContents {
    LONG lHeader;
    std::vector<BYTE> data;
};

// Needs a block of at least four bytes. The data runs to GlobalSize, not to the size the header
// names, so surplus bytes show up in a comparison. It takes a lock of its own, so an armed lock
// fault has to be used up before it is called.
BlockContents contentsOf(HGLOBAL h) {
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    BlockContents contents{};
    std::memcpy(&contents.lHeader, p, sizeof(LONG));
    contents.data.assign(p + sizeof(LONG), p + GlobalSize(h));
    GlobalUnlock(h);
    return contents;
}

// The values wrap after 255: pattern(184, 100) counts from 100 to 255 and then from 0 to 27.
// Different starts keep two records distinguishable after they are joined.
std::vector<BYTE> pattern(size_t n, BYTE first) {
    std::vector<BYTE> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class VLMemTest : public ::testing::Test {
protected:
    // Tests compare against this count instead of zero, so blocks that were alive earlier don't
    // disturb them.
    void SetUp() override { blocksBefore = win32test::liveGlobalBlocks(); }
    // Also runs after an ASSERT has ended a test early, so the blocks listed so far are still
    // given back.
    void TearDown() override {
        for (HGLOBAL h : owned)
            GlobalFree(h);
    }
    // A block made with VLMemAlloc and given back at the end of the test.
    HGLOBAL alloc(LONG lSize) {
        HGLOBAL h = VLMemAlloc(lSize);
        // A refused allocation is not listed, which keeps null away from GlobalFree in TearDown.
        if (h)
            owned.push_back(h);
        return h;
    }
    // The lock's answer is not checked before the copy, so faults have to be armed after this
    // helper, not before it.
    HGLOBAL withData(const std::vector<BYTE>& bytes) {
        HGLOBAL h = alloc(static_cast<LONG>(bytes.size()));
        auto* lpData = static_cast<BYTE*>(VLMemLock(h));
        std::copy(bytes.begin(), bytes.end(), lpData);
        VLMemUnlock(h);
        return h;
    }

    BoxRecorderScope scope;
    size_t blocksBefore = 0;
    std::vector<HGLOBAL> owned;
};

TEST_F(VLMemTest, AllocWritesTheSizeHeaderAndClearsTheSystemError) {
    // Size 0 still makes a block of four bytes for the header alone, and 65536 no longer fits in
    // 16 bits, so a size cut to a word would show.
    for (LONG lSize : {0L, 1L, 184L, 65536L}) {
        SetLastError(kUnrelatedError);
        HGLOBAL h = alloc(lSize);
        ASSERT_NE(h, nullptr) << lSize;
        EXPECT_EQ(GetLastError(), 0u) << lSize;
        EXPECT_EQ(GlobalSize(h), static_cast<SIZE_T>(lSize) + 4) << lSize;
        EXPECT_EQ(contentsOf(h).lHeader, lSize);
        EXPECT_EQ(VLMemGetSize(h), lSize);
        EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "left unlocked";
    }
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(VLMemTest, AllocOfANegativeSizeShowsTheBoxAndAllocatesNothing) {
    SetLastError(kUnrelatedError);
    // The last value is the most negative LONG, which has no positive counterpart, so a check that
    // negated the size first would miss it.
    for (LONG lSize : {-1L, -184L, static_cast<LONG>(0x80000000)})
        EXPECT_EQ(VLMemAlloc(lSize), nullptr) << lSize;
    EXPECT_THAT(boxes(), ElementsAre("lSize >= 0", "lSize >= 0", "lSize >= 0"));
    EXPECT_EQ(win32test::liveGlobalBlocks(), blocksBefore);
    EXPECT_EQ(GetLastError(), kUnrelatedError) << "cleared on success only";
}

TEST_F(VLMemTest, AllocThatTheSystemRefusesAnswersNullWithTheSystemsReason) {
    win32test::failGlobalAlloc();
    // Starting from 0 proves that the reason read below was set by the refused allocation.
    SetLastError(0);
    EXPECT_EQ(VLMemAlloc(16), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_THAT(boxes(), IsEmpty());

    // The largest data size passes the range checks but can't be had with its header.
    EXPECT_EQ(VLMemAlloc(VLMAXBLOCK), nullptr);
    EXPECT_THAT(boxes(), IsEmpty());
    EXPECT_EQ(win32test::liveGlobalBlocks(), blocksBefore);
}

TEST_F(VLMemTest, AllocWhoseNewBlockCantBeLockedGivesItBackAndAnswersNull) {
    // The allocation itself succeeds and the lock for writing the header fails. The block then has
    // to be freed, and neither that nor the box may replace the last error.
    win32test::failGlobalLock();
    EXPECT_EQ(VLMemAlloc(16), nullptr);
    EXPECT_THAT(boxes(), ElementsAre("p != NULL"));
    EXPECT_EQ(win32test::liveGlobalBlocks(), blocksBefore) << "a block without its header is not kept";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << "the lock's reason survives";
}

TEST_F(VLMemTest, LockAnswersTheDataPastTheHeaderAndLocksNest) {
    HGLOBAL h = alloc(8);
    auto* lpData = static_cast<BYTE*>(VLMemLock(h));
    ASSERT_NE(lpData, nullptr);
    // This raw lock adds to the block's lock count and is undone on the next line; otherwise the
    // count of 2 expected below would be 3.
    EXPECT_EQ(lpData, static_cast<BYTE*>(GlobalLock(h)) + 4);
    GlobalUnlock(h);
    std::memcpy(lpData, "ABCDEFGH", 8);

    EXPECT_EQ(VLMemLock(h), lpData);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_TRUE(VLMemUnlock(h)) << "still locked once";
    // GlobalUnlock answers false both when the count reaches zero and when it fails. The last
    // error of 0 checked next tells the regular end from a failure.
    EXPECT_FALSE(VLMemUnlock(h)) << "the last unlock";
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(contentsOf(h).data, (std::vector<BYTE>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
    EXPECT_EQ(VLMemGetSize(h), 8);
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(VLMemTest, LockFailuresShowTheirBoxesAndAnswerNull) {
    // Two boxes come from one call: after the handle check fails, the lock is still tried and its
    // null answer is reported too.
    EXPECT_EQ(VLMemLock(nullptr), nullptr);
    EXPECT_THAT(boxes(), ElementsAre("h != NULL", "p != NULL"));

    win32test::clearMessageBoxes();
    HGLOBAL h = alloc(8);
    win32test::failGlobalLock();
    EXPECT_EQ(VLMemLock(h), nullptr);
    EXPECT_THAT(boxes(), ElementsAre("p != NULL"));
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
}

TEST_F(VLMemTest, UnlockOfANullHandleShowsTheBoxAndPassesGlobalUnlocksAnswer) {
    EXPECT_FALSE(VLMemUnlock(nullptr));
    EXPECT_THAT(boxes(), ElementsAre("h != NULL"));
}

TEST_F(VLMemTest, FreeGivesTheBlockBackAndComplainsAboutAnythingElse) {
    // Made with VLMemAlloc directly, not with alloc, because the test frees the block itself and
    // TearDown must not free it again.
    HGLOBAL h = VLMemAlloc(8);
    ASSERT_EQ(win32test::liveGlobalBlocks(), blocksBefore + 1);
    VLMemFree(h);
    EXPECT_EQ(win32test::liveGlobalBlocks(), blocksBefore);
    EXPECT_THAT(boxes(), IsEmpty());

    VLMemFree(h); // no longer a block: GlobalFree answers the handle back
    VLMemFree(nullptr);
    EXPECT_THAT(boxes(), ElementsAre("hFreeSuccess == NULL", "h != NULL"));
}

TEST_F(VLMemTest, GetSizeOfABlockThatCantBeLockedAnswersZeroAndKeepsTheReason) {
    HGLOBAL h = alloc(184);
    win32test::failGlobalLock();
    // An empty block also has size 0, so the answer alone doesn't tell a failed inquiry. Clearing
    // the last error first makes the lock's reason the proof.
    SetLastError(0);
    EXPECT_EQ(VLMemGetSize(h), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_THAT(boxes(), ElementsAre("pb != NULL"));

    win32test::clearMessageBoxes();
    EXPECT_EQ(VLMemGetSize(nullptr), 0);
    EXPECT_THAT(boxes(), ElementsAre("h != NULL", "pb != NULL"));
}

TEST_F(VLMemTest, TwoAppendsOfARecordEachGrowTheBlockAndKeepWhatWasThere) {
    const auto first = pattern(184, 0);
    const auto second = pattern(184, 100);
    // Starts as a bare header of 4 bytes. The first append makes 4 + 184 = 188 bytes, the second 4
    // + 368 = 372, with the second record starting at byte 188.
    HGLOBAL h = alloc(0);

    SetLastError(kUnrelatedError);
    HGLOBAL hOne = VLMemAppend(first.data(), h, 184);
    ASSERT_NE(hOne, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(contentsOf(hOne).lHeader, 184);
    EXPECT_EQ(contentsOf(hOne).data, first);

    HGLOBAL hTwo = VLMemAppend(second.data(), hOne, 184);
    ASSERT_NE(hTwo, nullptr);
    BlockContents both = contentsOf(hTwo);
    EXPECT_EQ(both.lHeader, 368);
    EXPECT_EQ(VLMemGetSize(hTwo), 368);
    EXPECT_EQ(std::vector<BYTE>(both.data.begin(), both.data.begin() + 184), first);
    EXPECT_EQ(std::vector<BYTE>(both.data.begin() + 184, both.data.end()), second);
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(VLMemTest, AppendOfNothingKeepsTheBlock) {
    HGLOBAL h = withData(pattern(10, 1));
    // One byte of real data is passed so that the null data check plays no part; the count of 0
    // alone decides the outcome.
    EXPECT_EQ(VLMemAppend(pattern(1, 0).data(), h, 0), h);
    EXPECT_EQ(contentsOf(h).lHeader, 10);
    EXPECT_EQ(contentsOf(h).data, pattern(10, 1));
    EXPECT_THAT(boxes(), IsEmpty());
}

// Appends that must answer null and leave the block exactly as it was.
struct RefusedAppend {
    const char* name;
    LONG lStartSize;
    bool bNullData;
    LONG lCount;
    // Empty for the size limits, which refuse without a box. Bad arguments show one box for each
    // check that fails, the data check first.
    std::vector<std::string> expectedBoxes;
};

void PrintTo(const RefusedAppend& c, std::ostream* os) {
    *os << c.name;
}

class VLMemRefusedAppendTest : public VLMemTest, public ::testing::WithParamInterface<RefusedAppend> {};

TEST_P(VLMemRefusedAppendTest, AnswersNullAndLeavesTheBlockUnchanged) {
    const RefusedAppend& c = GetParam();
    const auto before = pattern(static_cast<size_t>(c.lStartSize), 7);
    HGLOBAL h = withData(before);
    // Sixteen bytes stand behind counts of up to 0x7FFFFFFF, so the refusal has to come before
    // anything is copied from here.
    const BYTE abSource[16] = {};

    EXPECT_EQ(VLMemAppend(c.bNullData ? nullptr : abSource, h, c.lCount), nullptr);
    EXPECT_EQ(boxes(), c.expectedBoxes);
    EXPECT_EQ(GlobalSize(h), before.size() + 4);
    EXPECT_EQ(contentsOf(h).lHeader, c.lStartSize);
    EXPECT_EQ(contentsOf(h).data, before);
}

// The limit counts the header: 0x7FFFFFFB + 4 is 0x7FFFFFFF, and starting from 184 bytes the count
// is lowered by 184 to meet the same sum. In the overflow case 184 + 0x7FFFFFFF gives 0x800000B7,
// which is negative as a LONG.
INSTANTIATE_TEST_SUITE_P(Cases, VLMemRefusedAppendTest,
                         ::testing::Values(
                             // The new size with its header would reach 0x7FFFFFFF.
                             RefusedAppend{"ReachesTheLimitWithItsHeader", 0, false, 0x7FFFFFFB, {}},
                             RefusedAppend{
                                 "ReachesTheLimitFromAFilledBlock", 184, false, 0x7FFFFFFB - 184, {}},
                             // The new size overflows into a negative number.
                             RefusedAppend{"OverflowsTheSize", 184, false, 0x7FFFFFFF, {}},
                             // No data to read: nothing is read through the null address.
                             RefusedAppend{"NullDataWithACount", 8, true, 16, {"d != NULL"}},
                             // A negative count would shrink the block.
                             RefusedAppend{"NegativeCount", 8, false, -4, {"l >= 0"}},
                             RefusedAppend{"NullDataAndNegativeCount", 8, true, -4, {"d != NULL", "l >= 0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLMemTest, AppendToANullHandleShowsEachFailedStepInOrder) {
    const auto bytes = pattern(184, 0);
    EXPECT_EQ(VLMemAppend(bytes.data(), nullptr, 184), nullptr);
    // The middle two are the boxes VLMemGetSize shows for a null handle; the last one reports that
    // growing failed.
    EXPECT_THAT(boxes(), ElementsAre("h != NULL", "h != NULL", "pb != NULL", "hNew != NULL"));
    EXPECT_EQ(win32test::liveGlobalBlocks(), blocksBefore);
}

TEST_F(VLMemTest, AppendThatCantGrowTheBlockLeavesItValidAndUnchanged) {
    const auto before = pattern(20, 3);
    HGLOBAL h = withData(before);
    // A failed GlobalReAlloc leaves the old block and its handle valid, so the caller still owns
    // the data after the null answer.
    win32test::failGlobalReAlloc();
    SetLastError(0);

    EXPECT_EQ(VLMemAppend(pattern(8, 0).data(), h, 8), nullptr);
    EXPECT_THAT(boxes(), ElementsAre("hNew != NULL"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(contentsOf(h).lHeader, 20);
    EXPECT_EQ(contentsOf(h).data, before);
}

TEST_F(VLMemTest, AppendToABlockWhoseSizeCantBeReadLeavesItUnchanged) {
    // Read as size 0, the block would be cut down to the appended bytes alone.
    const auto before = pattern(20, 3);
    HGLOBAL h = withData(before);
    win32test::failGlobalLock(); // the size inquiry's lock
    SetLastError(0);

    EXPECT_EQ(VLMemAppend(pattern(8, 0).data(), h, 8), nullptr);
    EXPECT_THAT(boxes(), ElementsAre("pb != NULL"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << "the lock's reason survives";
    // Still 24 bytes. Taken as size 0, the block would have been resized to 4 + 0 + 8 = 12.
    EXPECT_EQ(GlobalSize(h), before.size() + 4);
    EXPECT_EQ(contentsOf(h).lHeader, 20);
    EXPECT_EQ(contentsOf(h).data, before);
}

TEST_F(VLMemTest, AppendWhoseGrownBlockCantBeLockedWritesNothingAndAnswersNull) {
    const auto before = pattern(20, 3);
    HGLOBAL h = withData(before);
    win32test::failGlobalLock(2); // the size inquiry's lock succeeds, the one after growing fails

    EXPECT_EQ(VLMemAppend(pattern(8, 0).data(), h, 8), nullptr);
    EXPECT_THAT(boxes(), ElementsAre("pb != NULL"));
    // The block grew, but its header still names the old size, so it holds exactly the old data.
    EXPECT_EQ(VLMemGetSize(h), 20);
    // Reads just the 20 bytes the header names. contentsOf would run to the end of the grown block
    // and take in the bytes that were never written.
    auto* lpData = static_cast<BYTE*>(VLMemLock(h));
    ASSERT_NE(lpData, nullptr);
    EXPECT_EQ(std::vector<BYTE>(lpData, lpData + 20), before);
    VLMemUnlock(h);
}

} // namespace

namespace {

// A host's block whose size header lies about the block, or which is too short to hold one.
struct HostileBlock {
    const char* name;
    // Movable blocks are reached through a handle, while the handle of a fixed block is its
    // address; both kinds have to pass the same checks.
    UINT uFlags;
    // The whole block with its header, so 8 leaves room for 4 bytes of data.
    SIZE_T cbBlock;
    LONG lHeader; // written when the block holds four bytes
    const char* expectedBox;
};

void PrintTo(const HostileBlock& c, std::ostream* os) {
    *os << c.name;
}

// These two have to match the asserted expressions character for character, spaces included,
// because the box shows the source text of the check.
constexpr char kHeaderBox[] = "lOldSize >= 0 && lOldSize <= lRoom";
constexpr char kShortBox[] = "cbBlock >= sizeof(LONG)";

class VLMemHostileBlockTest : public VLMemTest, public ::testing::WithParamInterface<HostileBlock> {
protected:
    // The block with its header and a recognisable filling, as the host made it.
    HGLOBAL hostBlock() {
        // The filling goes in first and the header over it. A block under four bytes keeps the
        // filling alone, and its case's lHeader is unused.
        const HostileBlock& c = GetParam();
        HGLOBAL h = GlobalAlloc(c.uFlags, c.cbBlock);
        owned.push_back(h);
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        for (SIZE_T i = 0; i < c.cbBlock; ++i)
            p[i] = static_cast<BYTE>(0xA0 + i);
        if (c.cbBlock >= sizeof(LONG))
            std::memcpy(p, &c.lHeader, sizeof(LONG));
        GlobalUnlock(h);
        return h;
    }
    // Takes the block as plain bytes without reading a header, so unlike contentsOf it also works
    // on blocks of 0 to 3 bytes.
    static std::vector<BYTE> bytesOf(HGLOBAL h) {
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        std::vector<BYTE> bytes(p, p + GlobalSize(h));
        GlobalUnlock(h);
        return bytes;
    }
};

// The format list is appended to the host's block: a header that disagrees with the block would send
// the record in front of the block, over its header, past its end, or ask for gigabytes.
TEST_P(VLMemHostileBlockTest, AppendShowsTheBoxAndLeavesTheBlockUntouched) {
    HGLOBAL h = hostBlock();
    const std::vector<BYTE> before = bytesOf(h);
    // With a header of -184 this length brings the new size to exactly 0, so a check on the sum
    // alone would let it through.
    const auto record = pattern(184, 0);

    EXPECT_EQ(VLMemAppend(record.data(), h, 184), nullptr);

    EXPECT_THAT(boxes(), ElementsAre(GetParam().expectedBox));
    EXPECT_EQ(bytesOf(h), before);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "left unlocked";
}

// Data would start at 4 plus the header's value: -5 gives byte -1 in front of the block, -4 the
// header's start, -1 the header's last byte. A header of 5 in a block of 8 names one byte more
// than the 4 held. 0x7FFFFF00 + 184 + 4 is 0x7FFFFFBC, still below the size limit, so the
// comparison with the block's own room has to catch it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, VLMemHostileBlockTest,
    ::testing::Values(HostileBlock{"RecordWidthInFront", GMEM_MOVEABLE, 8, -184, kHeaderBox},
                      HostileBlock{"JustInFront", GMEM_MOVEABLE, 8, -5, kHeaderBox},
                      HostileBlock{"OverTheHeader", GMEM_MOVEABLE, 8, -1, kHeaderBox},
                      HostileBlock{"HeaderStart", GMEM_MOVEABLE, 8, -4, kHeaderBox},
                      HostileBlock{"MostNegative", GMEM_MOVEABLE, 8, static_cast<LONG>(0x80000000),
                                   kHeaderBox},
                      HostileBlock{"OneByteMoreThanHeld", GMEM_MOVEABLE, 8, 5, kHeaderBox},
                      HostileBlock{"AboutTwoGigabytes", GMEM_MOVEABLE, 4, 0x7FFFFF00, kHeaderBox},
                      HostileBlock{"FixedWithHeader", GMEM_FIXED, 8, -184, kHeaderBox},
                      HostileBlock{"FixedEmpty", GMEM_FIXED, 0, 0, kShortBox},
                      HostileBlock{"FixedOfThree", GMEM_FIXED, 3, 0, kShortBox},
                      HostileBlock{"MovableOfOne", GMEM_MOVEABLE, 1, 0, kShortBox},
                      HostileBlock{"MovableOfThree", GMEM_MOVEABLE, 3, 0, kShortBox}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLMemTest, GetSizeOfABlockTooShortForItsHeaderAnswersZero) {
    for (SIZE_T cb : {1u, 3u}) {
        // Boxes pile up across the loop, so the list is emptied to leave one expected box for each
        // size.
        win32test::clearMessageBoxes();
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, cb);
        owned.push_back(h);
        EXPECT_EQ(VLMemGetSize(h), 0) << cb;
        EXPECT_THAT(boxes(), ElementsAre(kShortBox)) << cb;
        EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "left unlocked";
    }
}

// A header that names less than the block holds is no lie: the block may be larger than asked for.
TEST_F(VLMemTest, AppendAfterAHeaderSmallerThanTheBlockGoesAfterTheNamedData) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4 + 16);
    owned.push_back(h);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    const LONG lHeader = 2;
    std::memcpy(p, &lHeader, sizeof lHeader);
    p[4] = 'a';
    p[5] = 'b';
    GlobalUnlock(h);

    // Two bytes go in, without the literal's closing zero. They land at offset 4 + 2, and the
    // block is resized from 20 bytes to 4 + 2 + 2 = 8, so the unused tail is gone from the data
    // compared below.
    HGLOBAL hGrown = VLMemAppend("cd", h, 2);
    ASSERT_NE(hGrown, nullptr);
    EXPECT_EQ(contentsOf(hGrown).lHeader, 4);
    EXPECT_EQ(contentsOf(hGrown).data, (std::vector<BYTE>{'a', 'b', 'c', 'd'}));
    EXPECT_THAT(boxes(), IsEmpty());
}

} // namespace
