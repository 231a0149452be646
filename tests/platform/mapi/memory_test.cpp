// MAPI memory chains, row sets, hexadecimal text, and the fault hooks that drive failures.
#include <cstdint>
#include <cstring>
#include <vector>

#include "mapi_fixture.h"

namespace mapitest {
namespace {

// Derives from the plain gtest fixture, not MapiTest, so no session is open and the tests can
// compare liveBuffers with absolute numbers. A test that needs a session logs on and off itself.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { admin::reset(); }
    void TearDown() override { admin::reset(); }
};

TEST_F(MemoryTest, OneFreeReleasesTheWholeChainAndChainingOntoAChildJoinsTheRoot) {
    LPVOID root = nullptr, child = nullptr, grandchild = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(64, &root), S_OK);
    ASSERT_EQ(MAPIAllocateMore(128, root, &child), S_OK);
    // Chained onto the child, not the root, yet the one free of the root has to release it.
    ASSERT_EQ(MAPIAllocateMore(16, child, &grandchild), S_OK);
    std::memset(child, 0xAB, 128);
    std::memset(grandchild, 0xCD, 16);
    // A chain counts as one live buffer however many blocks hang on it: three blocks here, count
    // 1.
    EXPECT_EQ(faults::liveBuffers(), 1u);
    EXPECT_EQ(MAPIFreeBuffer(root), 0u);
    EXPECT_EQ(faults::liveBuffers(), 0u); // LeakSanitizer checks the chained blocks went too
}

TEST_F(MemoryTest, FreeingAChainedBlockOrNullOrTwiceChangesNothing) {
    LPVOID root = nullptr, child = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(8, &root), S_OK);
    ASSERT_EQ(MAPIAllocateMore(8, root, &child), S_OK);
    // A chained block goes only with its root, so this call leaves the count at 1.
    MAPIFreeBuffer(child);
    MAPIFreeBuffer(nullptr);
    EXPECT_EQ(faults::liveBuffers(), 1u);
    MAPIFreeBuffer(root);
    // The second free must find the root no longer known and leave the count at 0, not take it
    // below.
    MAPIFreeBuffer(root);
    EXPECT_EQ(faults::liveBuffers(), 0u);
}

TEST_F(MemoryTest, AllocateMoreNeedsALiveParent) {
    // Starts as a non-null value so that the check for null proves the failing call cleared it.
    LPVOID block = reinterpret_cast<LPVOID>(0x1);
    EXPECT_EQ(MAPIAllocateMore(8, nullptr, &block), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(block, nullptr);
}

// Many chains alive at once and freed out of order: every live block stays known (it may be chained
// onto), and none that was freed is.
TEST_F(MemoryTest, ChainsFreedOutOfOrderLeaveTheOthersUsable) {
    constexpr std::size_t kChains = 3000;
    std::vector<LPVOID> roots(kChains), children(kChains);
    for (std::size_t i = 0; i < kChains; ++i) {
        ASSERT_EQ(MAPIAllocateBuffer(8, &roots[i]), S_OK);
        ASSERT_EQ(MAPIAllocateMore(8, roots[i], &children[i]), S_OK);
    }
    // Frees 9 of every 21 chains, in uneven gaps: 0, 2, 3, 6, 9, 12, 15, 16 and 18 of the first
    // 21.
    auto freedFirst = [](std::size_t i) { return i % 3 == 0 || i % 7 == 2; };
    // Counts down from 2999 to 0, against the order of allocation. The decrement sits in the
    // condition because an unsigned index can't go below zero.
    for (std::size_t i = kChains; i-- > 0;)
        if (freedFirst(i))
            MAPIFreeBuffer(roots[i]);
    // The freed ones first: a new block could take a freed one's address.
    std::size_t alive = 0;
    for (std::size_t i = 0; i < kChains; ++i) {
        LPVOID more = nullptr;
        alive += freedFirst(i) ? 0 : 1;
        if (freedFirst(i)) {
            EXPECT_EQ(MAPIAllocateMore(4, roots[i], &more), MAPI_E_INVALID_PARAMETER) << i;
            // A child dies with its root, so it is refused as a parent although it was never freed
            // by itself.
            EXPECT_EQ(MAPIAllocateMore(4, children[i], &more), MAPI_E_INVALID_PARAMETER) << i;
        }
    }
    // Also shows that the refused calls above left no buffer behind.
    EXPECT_EQ(faults::liveBuffers(), alive);
    for (std::size_t i = 0; i < kChains; ++i) {
        if (freedFirst(i))
            continue;
        LPVOID more = nullptr;
        EXPECT_EQ(MAPIAllocateMore(4, roots[i], &more), S_OK) << i;
        // Both additions join the root's chain, so the single free below takes all four blocks.
        EXPECT_EQ(MAPIAllocateMore(4, children[i], &more), S_OK) << i;
        MAPIFreeBuffer(roots[i]);
    }
    EXPECT_EQ(faults::liveBuffers(), 0u);
}

// Buffers of every size, given out again after others of their sizes were freed: each is 8-byte aligned
// for the values it holds and all of it is its own, so filling one leaves every other live one whole.
TEST_F(MemoryTest, BuffersGivenOutAgainAfterFreesAreAlignedAndWhole) {
    struct Block {
        LPVOID root = nullptr;
        LPVOID child = nullptr;
        ULONG cb = 0;
        BYTE fill = 0;
    };
    // Every size from 0 to 300 and nine larger ones, 310 in all.
    std::vector<ULONG> sizes;
    for (ULONG cb = 0; cb <= 300; ++cb)
        sizes.push_back(cb);
    for (ULONG cb : {511u, 512u, 1000u, 2048u, 4080u, 5120u, 8176u, 8177u, 9000u})
        sizes.push_back(cb);
    std::vector<Block> blocks;
    // Root and child get the same size and fill, and both are written to their full length, so an
    // overlap with another block's memory shows up later in whole().
    auto allocate = [&](ULONG cb, BYTE fill) {
        Block b{nullptr, nullptr, cb, fill};
        EXPECT_EQ(MAPIAllocateBuffer(cb, &b.root), S_OK) << cb;
        EXPECT_EQ(MAPIAllocateMore(cb, b.root, &b.child), S_OK) << cb;
        for (LPVOID p : {b.root, b.child}) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << cb;
            std::memset(p, fill, cb);
        }
        blocks.push_back(b);
    };
    auto whole = [](const Block& b) {
        for (LPVOID p : {b.root, b.child})
            for (ULONG i = 0; i < b.cb; ++i)
                if (static_cast<const BYTE*>(p)[i] != b.fill)
                    return false;
        return true;
    };
    for (std::size_t round = 0; round < 3; ++round) {
        // The fill follows the block's index: 1, 8, 15 and so on, wrapping at 256. As 7 and 256
        // share no factor, a fill repeats only after 256 blocks, so neighbours in the list differ.
        for (ULONG cb : sizes)
            allocate(cb, static_cast<BYTE>(blocks.size() * 7 + 1));
        // Every other block goes, so the next round reuses what it freed beside blocks still alive.
        std::vector<Block> kept;
        // Blocks at even indices stay. The rounds start with 0, 155 and 233 live blocks, add 310
        // each, and the last leaves 272 for the final check.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i % 2 == 0) {
                kept.push_back(blocks[i]);
                continue;
            }
            // Checked before the free, since the bytes may not be read afterwards.
            EXPECT_TRUE(whole(blocks[i])) << blocks[i].cb;
            MAPIFreeBuffer(blocks[i].root);
        }
        blocks = kept;
    }
    for (const Block& b : blocks) {
        EXPECT_TRUE(whole(b)) << b.cb;
        MAPIFreeBuffer(b.root);
    }
    EXPECT_EQ(faults::liveBuffers(), 0u);
}

TEST_F(MemoryTest, TheNthAllocationFailsAndTheOthersDoNot) {
    // Counting starts at 1 with the next allocation: a is the first, b the second and fails, c the
    // third and succeeds, so the failure strikes once.
    faults::failAllocation(2);
    LPVOID a = nullptr, b = nullptr, c = nullptr;
    EXPECT_EQ(MAPIAllocateBuffer(8, &a), S_OK);
    EXPECT_EQ(MAPIAllocateMore(8, a, &b), MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(MAPIAllocateMore(8, a, &c), S_OK);
    MAPIFreeBuffer(a);
}

TEST_F(MemoryTest, TheAllocationCountNumbersTheAllocationsFailAllocationCounts) {
    // A property read allocates inside the provider too; the count takes those as failAllocation does.
    LPMAPISESSION session = nullptr;
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session), S_OK);
    // Makes the same allocations on each run and cleans up after a failure at any point, so runs
    // can be compared by allocation number. The result tells which of the three steps succeeded.
    auto run = [&] {
        LPVOID a = nullptr, b = nullptr;
        const bool bufferOk = MAPIAllocateBuffer(8, &a) == S_OK;
        const bool moreOk = bufferOk && MAPIAllocateMore(8, a, &b) == S_OK;
        LPMAPITABLE table = nullptr;
        const bool tableOk = session->GetMsgStoresTable(0, &table) == S_OK;
        LPSRowSet rows = nullptr;
        const bool rowsOk = tableOk && table->QueryRows(1, 0, &rows) == S_OK;
        FreeProws(rows);
        if (table != nullptr)
            table->Release();
        MAPIFreeBuffer(a);
        return std::vector<bool>{bufferOk, moreOk, rowsOk};
    };
    // A run without faults measures how many allocations there are; the loop then fails each of
    // them in turn.
    faults::resetCounters();
    run();
    const std::size_t n = faults::allocationCount();
    EXPECT_GT(n, 2u) << "the rows were allocated by the provider";
    for (unsigned k = 1; k <= n; ++k) {
        faults::failAllocation(k);
        const std::vector<bool> ok = run();
        EXPECT_EQ(ok[0], k != 1) << k;
        // With k = 1 the buffer fails and the chained allocation is not even tried, with k = 2 it
        // fails itself; from 3 on both succeed.
        EXPECT_EQ(ok[1], k > 2) << k;
        // Numbers 3 to n belong to the table and its rows, so failing any one of them must make
        // the row read fail.
        EXPECT_FALSE(ok[2] && k > 2) << "allocation " << k << " is one of the row read's";
    }
    // Clears the faults before the counters and the logoff, so no armed failure reaches the calls
    // that follow.
    faults::clearFaults();
    faults::resetCounters();
    EXPECT_EQ(faults::allocationCount(), 0u);
    session->Logoff(0, 0, 0);
    session->Release();
    MAPIUninitialize();
}

TEST_F(MemoryTest, FreeProwsFreesEveryRowsValuesAndTheSet) {
    LPVOID set = nullptr;
    // CbNewSRowSet gives the size of the set with room for two rows.
    ASSERT_EQ(MAPIAllocateBuffer(CbNewSRowSet(2), &set), S_OK);
    auto* rows = static_cast<LPSRowSet>(set);
    rows->cRows = 2;
    for (ULONG i = 0; i < 2; ++i) {
        LPVOID values = nullptr, text = nullptr;
        ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), &values), S_OK);
        ASSERT_EQ(MAPIAllocateMore(6, values, &text), S_OK);
        rows->aRow[i] = {0, 1, static_cast<LPSPropValue>(values)};
    }
    // The set and the values of two rows make three; each text is chained to its row's values and
    // adds nothing.
    EXPECT_EQ(faults::liveBuffers(), 3u);
    FreeProws(rows);
    EXPECT_EQ(faults::liveBuffers(), 0u);
    FreeProws(nullptr);
}

// For refused text, bytes stays empty, because the test then compares no output.
struct HexCase {
    const char* text;
    bool accepted;
    std::vector<BYTE> bytes;
};

TEST_F(MemoryTest, FBinFromHexTakesEvenRunsOfDigitsInEitherCaseAndWritesNothingOtherwise) {
    const HexCase cases[] = {
        {"00ff7A", true, {0x00, 0xFF, 0x7A}},
        {"ABCDEF", true, {0xAB, 0xCD, 0xEF}},
        {"", true, {}},
        {"abc", false, {}},  // odd length
        {"0g", false, {}},   // not a digit
        {"12 4", false, {}}, // blank
        {"ff-1", false, {}}, // sign
        {"Mailbox\\Journal", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BYTE out[16];
        // The marker byte shows which positions were written; 16 bytes leave room behind the
        // longest result of three.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(FBinFromHex(const_cast<LPSTR>(c.text), out), c.accepted ? TRUE : FALSE);
        // For "00ff7A" n is 3 and out[3] must still hold the marker. For refused text n is 0, so
        // out[0] must be untouched even for "12 4", which starts with a valid pair: the text is
        // checked before anything is written.
        std::size_t n = c.accepted ? c.bytes.size() : 0;
        EXPECT_EQ(std::vector<BYTE>(out, out + n), c.bytes);
        EXPECT_EQ(out[n], 0x5A) << "wrote past what it converted";
    }
}

TEST_F(MemoryTest, AnInjectedFailureMakesFBinFromHexRefuseAndWriteNothing) {
    faults::failCall("FBinFromHex", MAPI_E_CALL_FAILED);
    BYTE out[2] = {0x5A, 0x5A};
    EXPECT_FALSE(FBinFromHex(const_cast<LPSTR>("00ff"), out));
    EXPECT_EQ(out[0], 0x5A);
    // The failure is used up by one call, so the same text now converts.
    EXPECT_TRUE(FBinFromHex(const_cast<LPSTR>("00ff"), out));
    EXPECT_EQ(out[1], 0xFF);
}

TEST_F(MemoryTest, HexFromBinRoundTripsThroughFBinFromHex) {
    BYTE bytes[] = {0x00, 0x10, 0xAB, 0xFF};
    // Two digits for each of the four bytes and the terminating null.
    char text[9];
    HexFromBin(bytes, 4, text);
    EXPECT_STREQ(text, "0010ABFF");
    BYTE back[4] = {};
    ASSERT_TRUE(FBinFromHex(text, back));
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
}

TEST_F(MemoryTest, FlatFunctionsAreLoggedAndCanBeFailed) {
    faults::failCall("MAPIInitialize", MAPI_E_CALL_FAILED);
    EXPECT_EQ(MAPIInitialize(nullptr), MAPI_E_CALL_FAILED);
    // A failed call does not count as an initialization, though it does enter the call count of 2
    // below.
    EXPECT_EQ(admin::initializeCount(), 0);
    EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
    EXPECT_EQ(faults::callCount("MAPIInitialize"), 2u);
    MAPIUninitialize();
    EXPECT_EQ(faults::callLog().back(), "MAPIUninitialize");
}

// The log keeps only the newest calls, oldest first, while the counts stay exact; clearing starts both
// afresh.
TEST_F(MemoryTest, TheCallLogKeepsTheNewestCallsInOrderAndTheCountsStayExact) {
    // The number of calls the log holds. The test makes 1 + 200000 + 1 + 1 = 200003 calls, three
    // more than fit.
    constexpr std::size_t kLimit = 200000;
    BYTE byte = 0;
    char text[3] = {};
    MAPIInitialize(nullptr);
    for (std::size_t i = 0; i < kLimit; ++i)
        HexFromBin(&byte, 1, text);
    // text holds "00" from the last HexFromBin, so this is valid input.
    FBinFromHex(text, &byte);
    MAPIUninitialize();

    const std::vector<std::string> log = faults::callLog();
    ASSERT_EQ(log.size(), kLimit);
    EXPECT_EQ(log.front(), "HexFromBin"); // MAPIInitialize and the first two HexFromBin fell out
    EXPECT_EQ(log[kLimit - 3], "HexFromBin");
    EXPECT_EQ(log[kLimit - 2], "FBinFromHex");
    EXPECT_EQ(log.back(), "MAPIUninitialize");
    EXPECT_EQ(faults::callCount("MAPIInitialize"), 1u);
    EXPECT_EQ(faults::callCount("HexFromBin"), kLimit);
    // kAnyMethod counts the calls of all names together, including those the log has dropped.
    EXPECT_EQ(faults::callCount(faults::kAnyMethod), kLimit + 3);

    faults::clearCallLog();
    EXPECT_TRUE(faults::callLog().empty());
    EXPECT_EQ(faults::callCount("HexFromBin"), 0u);
    EXPECT_EQ(faults::callCount(faults::kAnyMethod), 0u);
    // New calls after clearing must be logged from an empty start, with nothing of the earlier run
    // before them.
    MAPIInitialize(nullptr);
    MAPIUninitialize();
    EXPECT_EQ(faults::callLog(), (std::vector<std::string>{"MAPIInitialize", "MAPIUninitialize"}));
}

} // namespace
} // namespace mapitest
