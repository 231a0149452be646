// The error layer when no CONVHOST.DLL can be loaded: the assertion box says so, nothing else happens.
#include <gtest/gtest.h>

#include "BoxRecorder.h"
#include "jumperrs.h"

namespace {

// The box text is fixed except for the line number between these two parts, so the start and end
// are compared exactly and the number separately.
const std::string kTextStart = "Can not file ConvHost Error Control entry point (from JumpErrs)\r\r"
                               "Expression  < 0 >  is FALSE\r\rin File:  LIB\\VLSYNC\\jumperrs\r@ Line:  ";
const std::string kTextEnd = "\r\rRetry breaks to the Debugger";

TEST(NoHostTest, EveryReportShowsTheMissingHostBoxAndReturns) {
    BoxRecorderScope scope;
    // If a host library could be loaded, the reports would go there and the box would not be
    // tested.
    ASSERT_EQ(LoadLibraryA("CONVHOST.DLL"), nullptr) << "this process must not find a host library";

    VLReportError(350, static_cast<LONG>(0x80004005), "KQJRNL", 10);
    VLPostError(3, -43, 1, 0, 0, 0, "KQJRNL", 11);

    auto boxes = win32test::messageBoxes();
    ASSERT_EQ(boxes.size(), 2u) << "one box per report: the host is looked up afresh each time";
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "Vorelin VL ASSERT:");
        EXPECT_EQ(box.type, kAssertBoxType);
        // Ensures that something stands between the two parts and keeps the unsigned length
        // subtractions below from wrapping.
        ASSERT_GT(box.text.size(), kTextStart.size() + kTextEnd.size());
        EXPECT_EQ(box.text.substr(0, kTextStart.size()), kTextStart);
        EXPECT_EQ(box.text.substr(box.text.size() - kTextEnd.size()), kTextEnd);
        std::string strLine =
            box.text.substr(kTextStart.size(), box.text.size() - kTextStart.size() - kTextEnd.size());
        // Only a positive number is required, so moving code within the error layer does not break
        // the test.
        EXPECT_GT(std::stoi(strLine), 0) << strLine;
    }
}

// A zero code must return before the missing host is noticed.
TEST(NoHostTest, CodeZeroShowsNoBox) {
    BoxRecorderScope scope;
    VLReportError(0, 1, "KQJRNL", 10);
    EXPECT_TRUE(win32test::messageBoxes().empty());
}

} // namespace
