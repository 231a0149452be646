// Message boxes answered by a responder, and DebugBreak without a debugger.
#include "win32_fixture.h"
#include "winapi.h"

namespace {

using Win32MessageBoxes = Win32Test;

// No responder is installed in this test, so the answers come from the type alone. MB_YESNO has no
// cancel button and gives IDNO, while MB_YESNOCANCEL gives IDCANCEL.
TEST_F(Win32MessageBoxes, HeadlessAnswersIgnoreOrTheClosingButton) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_SETFOREGROUND, IDIGNORE},
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer);
    }
    // Boxes are recorded even when no responder sees them. The count of six holds only if the list
    // was empty when the test began.
    EXPECT_EQ(win32test::messageBoxes().size(), std::size(cases));
}

TEST_F(Win32MessageBoxes, ResponderSeesEveryBoxAndChoosesTheAnswer) {
    std::vector<win32test::MessageBoxRecord> seen;
    win32test::setMessageBoxResponder([&](const win32test::MessageBoxRecord& box) {
        seen.push_back(box);
        // The box is stored before the size is looked at, so the first call sees 1 and answers
        // IDRETRY, and the second sees 2 and answers IDABORT.
        return seen.size() == 1 ? IDRETRY : IDABORT;
    });
    UINT type = MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_SETFOREGROUND;
    EXPECT_EQ(MessageBoxA(nullptr, "Expression  < p >  is FALSE", "ASSERT:", type), IDRETRY);
    // An MB_OK box has no abort button, yet IDABORT comes back: the responder's answer is passed
    // on without being matched against the type.
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDABORT);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Expression  < p >  is FALSE");
    EXPECT_EQ(seen[0].caption, "ASSERT:");
    EXPECT_EQ(seen[0].type, type);
    EXPECT_EQ(seen[1].text, "");
    EXPECT_EQ(seen[1].caption, "Error") << "the caption Windows shows when none is given";

    // The list is copied, so it can still be compared whatever clearMessageBoxes does to the
    // original.
    auto recorded = win32test::messageBoxes();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].text, seen[0].text);
    win32test::clearMessageBoxes();
    EXPECT_TRUE(win32test::messageBoxes().empty());

    // Removing the responder brings the headless answers back, and drops the lambda that refers to
    // the local vector.
    win32test::setMessageBoxResponder(nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_ABORTRETRYIGNORE), IDIGNORE);
}

TEST_F(Win32MessageBoxes, EchoesCaptionAndTextToStderr) {
    win32test::setMessageBoxEcho(true);
    testing::internal::CaptureStderr();
    // The lone carriage return has to reach stderr as a line feed.
    MessageBoxA(nullptr, "first line\rsecond line", "The Caption", MB_OK);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("The Caption"), std::string::npos);
    EXPECT_NE(out.find("first line\nsecond line"), std::string::npos) << out;
}

TEST_F(Win32MessageBoxes, DebugBreakWithoutADebuggerIsCounted) {
    EXPECT_EQ(win32test::debugBreakCount(), 0);
    DebugBreak();
    DebugBreak();
    EXPECT_EQ(win32test::debugBreakCount(), 2);
    win32test::resetAll();
    EXPECT_EQ(win32test::debugBreakCount(), 0);
}

} // namespace
