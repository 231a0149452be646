// The module's string resources loaded into a text buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32_hooks.h"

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

} // namespace
