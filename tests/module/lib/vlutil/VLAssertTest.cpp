// The assertion boxes: texts and captions byte for byte, and what each button does.
#include <gtest/gtest.h>

#include <string>

#include "BoxRecorder.h"
#include "vlmemw32.h"

namespace {

const char kTail[] = "\r\rRetry breaks to the Debugger";

class VLAssertTest : public ::testing::Test {
protected:
    static void answerWith(int nButton) {
        win32test::setMessageBoxResponder([nButton](const win32test::MessageBoxRecord&) { return nButton; });
    }
    // A wrong count is reported by EXPECT, which lets the test go on, so the empty record stands
    // in to keep front() off an empty list.
    static win32test::MessageBoxRecord onlyBox() {
        auto all = win32test::messageBoxes();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? win32test::MessageBoxRecord{} : all.front();
    }

    BoxRecorderScope scope;
};

struct AssertText {
    const char* name;
    const char* lpszMsg;
    std::string strExpected;
};

void PrintTo(const AssertText& c, std::ostream* os) {
    *os << c.name;
}

class VLAssertTextTest : public VLAssertTest, public ::testing::WithParamInterface<AssertText> {};

TEST_P(VLAssertTextTest, ShowsTheTextUnderTheAssertCaption) {
    VLAssertFailed("lSize >= 0", GetParam().lpszMsg, "LIB\\VLUTIL\\vlmemw32", 42);
    auto box = onlyBox();
    EXPECT_EQ(box.text, GetParam().strExpected);
    EXPECT_EQ(box.caption, "Vorelin VL ASSERT:");
    EXPECT_EQ(box.type, kAssertBoxType);
}

const std::string kBody =
    std::string("Expression  < lSize >= 0 >  is FALSE\r\rin File:  LIB\\VLUTIL\\vlmemw32\r@ Line:  42") +
    kTail;
// The cut at 255 falls exactly where the letter changes: one character too many would show an x,
// one too few would lose an m. The parameter keeps just the c_str() pointer, so this string has to
// outlive the tests.
const std::string k300 = std::string(255, 'm') + std::string(45, 'x');

// A null message adds nothing in front of the body, while an empty one still brings its "\r\r"
// separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, VLAssertTextTest,
    ::testing::Values(AssertText{"NoMessage", nullptr, kBody}, AssertText{"EmptyMessage", "", "\r\r" + kBody},
                      AssertText{"Message", "Can not do it", "Can not do it\r\r" + kBody},
                      AssertText{"LongMessageIsCutTo255", k300.c_str(),
                                 std::string(255, 'm') + "\r\r" + kBody}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VLAssertTest, ShowsNegativeLinesAsSigned16BitNumbers) {
    VLAssertFailed("0", nullptr, "F", -1);
    EXPECT_EQ(onlyBox().text, std::string("Expression  < 0 >  is FALSE\r\rin File:  F\r@ Line:  -1") + kTail);
}

TEST_F(VLAssertTest, ErrorCodeBoxHasItsOwnTextAndCaption) {
    VLAssertErrorCode("hr", -2147221233L, "KQJRNL", 7);
    auto box = onlyBox();
    EXPECT_EQ(box.text, std::string("Error Code:  hr = -2147221233\r\rin File:  KQJRNL\r@ Line:  7") + kTail);
    EXPECT_EQ(box.caption, "Vorelin VL ASSERT ERROR CODE:");
    EXPECT_EQ(box.type, kAssertBoxType);
}

TEST_F(VLAssertTest, IgnoreReturnsWithoutBreakingAndKeepsTheSystemError) {
    // A real box may leave its own system error behind; the assertion's caller must not see it.
    win32test::setMessageBoxResponder([](const win32test::MessageBoxRecord&) {
        SetLastError(ERROR_INVALID_HANDLE);
        return IDIGNORE;
    });
    int nBreaks = win32test::debugBreakCount();
    // Set before the boxes, then overwritten by the responder while each box is up; the old value
    // can come back only if the assertion saves and restores it.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    VLAssertFailed("p != NULL", nullptr, "F", 1);
    VLAssertErrorCode("n", 1, "F", 2);
    EXPECT_EQ(win32test::debugBreakCount(), nBreaks);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY))
        << "the failure's reason outlives its box";
}

TEST_F(VLAssertTest, RetryBreaksIntoTheDebuggerThenReturns) {
    answerWith(IDRETRY);
    int nBreaks = win32test::debugBreakCount();
    VLAssertFailed("p != NULL", nullptr, "F", 1);
    EXPECT_EQ(win32test::debugBreakCount(), nBreaks + 1);
    VLAssertErrorCode("n", 1, "F", 2);
    EXPECT_EQ(win32test::debugBreakCount(), nBreaks + 2);
}

TEST_F(VLAssertTest, AbortEndsTheProcessWithExitCode3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the death test's child process. If the box call returned, exit code 0 would differ
    // from the expected 3 and fail the test.
    auto abortOn = [](auto show) {
        win32test::setMessageBoxEcho(false);
        answerWith(IDABORT);
        show();
        std::_Exit(0); // not reached when Abort works
    };
    EXPECT_EXIT(abortOn([] { VLAssertFailed("p != NULL", nullptr, "F", 1); }), ::testing::ExitedWithCode(3),
                "");
    EXPECT_EXIT(abortOn([] { VLAssertErrorCode("n", 1, "F", 1); }), ::testing::ExitedWithCode(3), "");
}

TEST_F(VLAssertTest, AssertMacroEvaluatesOnceAndReportsItsTextSourceAndLine) {
    int nEvaluations = 0;
    // The counter goes from 0 to 1, so the comparison holds; the second use makes it 2 and fails.
    // A macro that evaluated its argument again for the report would leave a count above 2.
    bool bHolds = VL_ASSERT_AT("TESTSRC", ++nEvaluations == 1);
    EXPECT_TRUE(bHolds);
    EXPECT_TRUE(win32test::messageBoxes().empty());

    // Has to stay directly above the assertion, because the expected line number is counted from
    // here.
    const int nLine = __LINE__ + 1;
    bool bFails = VL_ASSERT_AT("TESTSRC", ++nEvaluations == 1);
    EXPECT_FALSE(bFails);
    EXPECT_EQ(nEvaluations, 2);
    EXPECT_EQ(onlyBox().text,
              "Expression  < ++nEvaluations == 1 >  is FALSE\r\rin File:  TESTSRC\r@ Line:  " +
                  std::to_string(nLine) + kTail);
}

} // namespace
