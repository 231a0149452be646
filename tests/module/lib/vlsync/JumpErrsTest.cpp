// The error layer against the recording test host: what reaches ERRORHANDLERCH, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "BoxRecorder.h"
#include "TestHostLink.h"
#include "jumperrs.h"

namespace {

using Words = std::array<std::uint32_t, 12>;

// Views the recorded bytes as twelve 32-bit words, 48 bytes in all, so that a whole record can be
// compared at once.
Words wordsOf(const RecordedErrReport& report) {
    Words words;
    std::memcpy(words.data(), report.abRecord.data(), sizeof words);
    return words;
}

// The record holds the file name's address in one 32-bit word, so the expected value is cut to the
// same width.
std::uint32_t addressOf(const char* lpsz) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lpsz));
}

class JumpErrsTest : public ::testing::Test {
protected:
    // One link serves all tests of the fixture: the static is built on first use and kept until
    // the process ends. Reports would pile up from test to test, hence the clear() in SetUp.
    static TestHostLink& host() {
        static TestHostLink link(KQ_TESTHOST_PATH);
        return link;
    }
    void SetUp() override {
        ASSERT_NE(host().module(), nullptr) << KQ_TESTHOST_PATH;
        // The error layer's host is found by this name, so the test library must already answer to
        // it. Were another module returned, the recorder would see none of the reports.
        ASSERT_EQ(LoadLibraryA("CONVHOST.DLL"), host().module())
            << "the loaded test host is found by its name";
        host().clear();
    }
    std::vector<RecordedErrReport> reports() const { return host().reports(); }

    BoxRecorderScope scope;
};

// Tests compare the address as well as the text, so the calls and the expected records must use
// this one array.
const char kFile[] = "KQJRNL";

TEST_F(JumpErrsTest, ReportHandsTheHostOneCategory3RecordByteForByte) {
    VLReportError(350, static_cast<LONG>(0x80040107), kFile, 1234);

    auto all = reports();
    ASSERT_EQ(all.size(), 1u);
    // Counting from 0, word 1 is the code, word 3 the category, word 4 the system value, word 9
    // the file name's address and word 10 the line.
    EXPECT_EQ(wordsOf(all[0]), (Words{1, 350, 2, 3, 0x80040107, 0, 0, 0, 0, addressOf(kFile), 1234, 0}));
    EXPECT_EQ(all[0].strFile, "KQJRNL");
    EXPECT_TRUE(win32test::messageBoxes().empty());
}

TEST_F(JumpErrsTest, CodeAndLineAreSignExtended) {
    struct Case {
        short nCode;
        short nLine;
    };
    // Code -43 must arrive as 0xFFFFFFD5. Zero extension would give 0x0000FFD5, which reads as
    // 65493 and fails.
    for (Case c : {Case{-43, 1}, Case{-108, -1}, Case{32767, -32768}, Case{-32768, 32767}}) {
        // Cleared on each round, because all[0] would otherwise stay the first case's report.
        host().clear();
        VLReportError(c.nCode, 5, kFile, c.nLine);
        auto all = reports();
        ASSERT_EQ(all.size(), 1u);
        Words w = wordsOf(all[0]);
        EXPECT_EQ(static_cast<std::int32_t>(w[1]), c.nCode);
        EXPECT_EQ(static_cast<std::int32_t>(w[10]), c.nLine);
    }
}

TEST_F(JumpErrsTest, CodeZeroSendsNothing) {
    VLReportError(0, static_cast<LONG>(0x80004005), kFile, 1);
    // The code is the second argument here; the category 3 and the other nonzero values do not
    // cause a report by themselves.
    VLPostError(3, 0, 5, 1, 2, 3, kFile, 1);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(win32test::messageBoxes().empty());
}

TEST_F(JumpErrsTest, SystemValueOfOneReportsTheSystemErrorOfTheMoment) {
    // Set directly before the report, since other system calls in between may change the last
    // error.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    VLReportError(350, 1, kFile, 10);
    SetLastError(0);
    VLReportError(350, 1, kFile, 11);
    VLReportError(350, 2, kFile, 12); // only exactly 1 stands for the system error

    auto all = reports();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(wordsOf(all[0])[4], static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(wordsOf(all[1])[4], 0u);
    EXPECT_EQ(wordsOf(all[2])[4], 2u);
}

TEST_F(JumpErrsTest, PostCarriesTheCategoryAndExtraValues) {
    VLPostError(5, 370, 9, 11, 22, 33, kFile, 40);
    // The extra values land in words 6 to 8 in call order. Word 2 also differs between the two
    // records: 2 for the first, 1 for this one.
    VLPostError(1001, 1001, 0, 44, 55, 66, kFile, 41);

    auto all = reports();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(wordsOf(all[0]), (Words{1, 370, 2, 5, 9, 0, 11, 22, 33, addressOf(kFile), 40, 0}));
    EXPECT_EQ(wordsOf(all[1]), (Words{1, 1001, 1, 1001, 0, 0, 44, 55, 66, addressOf(kFile), 41, 0}));
}

TEST_F(JumpErrsTest, ACaughtErrorReportsItsCodeAndHresult) {
    try {
        VLThrowIfFailed(static_cast<HRESULT>(0x8004010F));
        FAIL() << "a failed result raises";
    } catch (const CKQError& e) {
        // Passing on both members of the caught error gives the record a direct report would give,
        // with 350 as the code the helper put in.
        VLReportError(e.nCode, e.hr, kFile, 77);
    }
    auto all = reports();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(wordsOf(all[0]), (Words{1, 350, 2, 3, 0x8004010F, 0, 0, 0, 0, addressOf(kFile), 77, 0}));
}

struct RaiseCase {
    HRESULT hr;
    bool bRaisedIfFailed;
    bool bRaisedIfNotOk;
};

TEST(CKQErrorTest, RaisingHelpersRaiseCode350WithTheResult) {
    // A result counts as failed when its top bit is set. 1 and 0x00040380 have it clear, so only
    // the stricter helper raises for them.
    const RaiseCase cases[] = {
        {0, false, false},                              // S_OK
        {1, false, true},                               // S_FALSE
        {0x00040380, false, true},                      // a warning
        {static_cast<HRESULT>(0x80004005), true, true}, // E_FAIL
        {static_cast<HRESULT>(0x8007000E), true, true}, // E_OUTOFMEMORY
    };
    for (const RaiseCase& c : cases) {
        // Turns a raise into a value: the caught error, or nothing if the helper returned. Both
        // helpers can then be judged by the same checks.
        auto raised = [&](auto raise) -> std::optional<CKQError> {
            try {
                raise(c.hr);
            } catch (const CKQError& e) {
                return e;
            }
            return std::nullopt;
        };
        auto ifFailed = raised(VLThrowIfFailed);
        auto ifNotOk = raised(VLThrowIfNotOk);
        EXPECT_EQ(ifFailed.has_value(), c.bRaisedIfFailed) << std::hex << c.hr;
        EXPECT_EQ(ifNotOk.has_value(), c.bRaisedIfNotOk) << std::hex << c.hr;
        for (const auto& e : {ifFailed, ifNotOk}) {
            if (e) {
                EXPECT_EQ(e->hr, c.hr);
                EXPECT_EQ(e->nCode, 350);
            }
        }
    }
    // A code given to the constructor is kept; 350 is what the raising helpers supply.
    CKQError eExplicit(static_cast<HRESULT>(0x80004005), -43);
    EXPECT_EQ(eExplicit.nCode, -43);
}

TEST(VLMapSystemErrorTest, MapsKnownErrorsAndPassesTheLow16BitsOfOthers) {
    struct Case {
        DWORD ulSysErr;
        short nExpected;
    };
    // Known errors are matched on the full 32 bits: 2 gives -43, but 0x10002 gives 2. Unmatched
    // values keep their low 16 bits, read as signed, so 0x8000 becomes -32768 and 0x1FFFF becomes
    // -1.
    const Case cases[] = {
        {0, 0},        {2, -43},     {3, -43},         {5, -54},         {12, -54},     {8, -108},
        {14, -108},    {19, -45},    {32, -45},        {33, -45},        {108, -45},    {29, -36},
        {30, -36},     {110, -36},   {39, -34},        {112, -34},       {87, -50},     {1, 1},
        {4, 4},        {1234, 1234}, {0x7FFF, 0x7FFF}, {0x8000, -32768}, {0xFFD5, -43}, {0x12345, 0x2345},
        {0x1FFFF, -1}, {0x10002, 2}, {0xFFFFFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLMapSystemError(c.ulSysErr), c.nExpected) << c.ulSysErr;
}

TEST(VLLastErrorCodeTest, MapsTheSystemErrorAndLeavesItInPlace) {
    struct Case {
        DWORD dwErr;
        short nExpected;
    };
    for (Case c : {Case{0, 0}, Case{112, -34}, Case{2, -43}, Case{1234, 1234}}) {
        SetLastError(c.dwErr);
        EXPECT_EQ(VLLastErrorCode(), c.nExpected) << c.dwErr;
        // Callers may still need the system error after mapping it, so the call must not clear or
        // replace it.
        EXPECT_EQ(GetLastError(), c.dwErr);
    }
}

} // namespace
