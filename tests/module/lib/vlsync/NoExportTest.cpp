// The error layer when CONVHOST.DLL is loaded but has no ERRORHANDLERCH: no report, no box.
#include <gtest/gtest.h>

#include "BoxRecorder.h"
#include "jumperrs.h"

namespace {

TEST(NoExportTest, ReportsGoNowhereSilently) {
    BoxRecorderScope scope;
    HMODULE hStub = LoadLibraryA(KQ_TESTHOST_PATH);
    ASSERT_NE(hStub, nullptr) << KQ_TESTHOST_PATH;
    ASSERT_EQ(LoadLibraryA("CONVHOST.DLL"), hStub) << "the loaded stub is found by its name";
    ASSERT_EQ(GetProcAddress(hStub, "ERRORHANDLERCH"), nullptr);

    VLReportError(350, static_cast<LONG>(0x80004005), "KQJRNL", 10);
    VLPostError(3, 350, 1, 0, 0, 0, "KQJRNL", 11);
    EXPECT_TRUE(win32test::messageBoxes().empty());
}

} // namespace
