// The module's string resources loaded into a text buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32_hooks.h"

#include "KQJRNLModule.h"
#include "LoadText.h"
#include "ResourceIds.h"

namespace {

class LoadTextTest : public ::testing::Test {
protected:
    void TearDown() override { win32test::resetAll(); }
    char szBuffer[LOAD_TEXT_SIZE];
};

TEST_F(LoadTextTest, CopiesTheStringAndAnswersItsLength) {
    std::memset(szBuffer, 'x', sizeof(szBuffer));
    EXPECT_EQ(loadText(szBuffer, IDS_SENS_CONFIDENTIAL), 12);
    EXPECT_STREQ(szBuffer, "Confidential");
}

TEST_F(LoadTextTest, AStringThatCantBeLoadedIsTheEmptyText) {
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_PRIO_HIGH));
    std::memset(szBuffer, 'x', sizeof(szBuffer));
    EXPECT_EQ(loadText(szBuffer, IDS_PRIO_HIGH), 0);
    EXPECT_STREQ(szBuffer, "");
    EXPECT_EQ(loadText(szBuffer, 4242), 0) << "no such string";
    EXPECT_STREQ(szBuffer, "");
}

// A word is loaded once a start of the module: the next start loads it again, as the table then has it.
TEST_F(LoadTextTest, ALoadedWordHoldsUntilTheModuleStartsAgain) {
    startModule(GetModuleHandleA(nullptr));
    EXPECT_STREQ(loadedText(IDS_PRIO_HIGH), "High");
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_PRIO_HIGH));
    EXPECT_STREQ(loadedText(IDS_PRIO_HIGH), "High");
    EXPECT_STREQ(loadedText(IDS_SENS_CONFIDENTIAL), "Confidential");
    startModule(GetModuleHandleA(nullptr));
    EXPECT_STREQ(loadedText(IDS_PRIO_HIGH), "");
    EXPECT_STREQ(loadedText(4242), "") << "no such string";
    // More words than are kept: each still comes whole.
    for (UINT nID = 5000; nID < 5040; ++nID)
        EXPECT_STREQ(loadedText(nID), "");
    EXPECT_STREQ(loadedText(IDS_SENS_CONFIDENTIAL), "Confidential");
}

} // namespace
