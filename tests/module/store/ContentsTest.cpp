// The contents table of the journal folder: its class restriction and the record cursor over it.
#include "StoreFixture.h"

#include <string>
#include <vector>

namespace storetest {
namespace {

// 777 lies outside the percent values the tables expect, 0 to 90, so a percent that still reads
// 777 shows that moveTo never wrote it.
constexpr SHORT UNTOUCHED = 777;
constexpr int NO_ROW = -1;

// One move of the cursor and what it must lead to.
struct Move {
    // A code of 0 or more is a row index, -1 goes to the last row, -2 to the next and -3 to the
    // previous one. The case with -7 expects a lower code to be taken as a position that has no
    // row.
    LONG lCode;
    SHORT nResult;
    // The position is kept even where it has no row: code 12 among ten rows leaves 12, and three
    // steps back from there reach row 9. A step forward past the last row, or back from -1, leaves
    // the position as it was.
    LONG lCurrent;
    // The percent is row * 100 / row count with the fraction dropped, so among three rows row 1
    // gives 33 and row 2 gives 66.
    SHORT nPercent; // UNTOUCHED when the move answers before seeking
    int nRow;       // the item opened, NO_ROW when none
};

struct CursorCase {
    const char* lpszName;
    int nItems;
    std::vector<Move> moves;
};

std::string subjectOf(LPMESSAGE lpMessage) {
    // MAPI reports a property it can't read as a value of type PT_ERROR, whose union holds an
    // error code. The type test keeps that code from being read as a string pointer.
    const PropPtr value = getProp(lpMessage, PR_SUBJECT);
    return value && PROP_TYPE(value->ulPropTag) == PT_STRING8 ? value->Value.lpszA : "";
}

class CursorTest : public StoreTest, public ::testing::WithParamInterface<CursorCase> {};

// One folder object serves all moves of a case, so each move starts from the position the one
// before it left. The order of the moves is part of the case.
TEST_P(CursorTest, EachMoveReachesItsRowOrAnswers501) {
    const CursorCase& c = GetParam();
    admin::Folder target = journal();
    for (int i = 0; i < c.nItems; ++i)
        target.addMessage({{PR_SUBJECT, "Item " + std::to_string(i)}, {PR_MESSAGE_CLASS, "IPM.Activity"}});
    // The items must exist before the folder is opened, because opening takes the row count that
    // later moves are checked against.
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    ASSERT_EQ(folder->getRowCount(), c.nItems);

    int nStep = 0;
    for (const Move& move : c.moves) {
        SCOPED_TRACE("move " + std::to_string(nStep++) + " code " + std::to_string(move.lCode));
        LPMESSAGE lpMessage = nullptr;
        // Both outputs are reset for each move, so a value left by an earlier move can't pass for
        // one written by this move.
        SHORT nPercent = UNTOUCHED;
        EXPECT_EQ(folder->moveTo(move.lCode, &lpMessage, &nPercent), move.nResult);
        EXPECT_EQ(folder->getCurrent(), move.lCurrent);
        EXPECT_EQ(nPercent, move.nPercent);
        if (move.nRow == NO_ROW) {
            EXPECT_EQ(lpMessage, nullptr);
            continue;
        }
        ASSERT_NE(lpMessage, nullptr);
        EXPECT_EQ(subjectOf(lpMessage), "Item " + std::to_string(move.nRow));
        // A message that moveTo hands out carries a reference that the caller must release.
        lpMessage->Release();
    }
}

// Row i of ten gives i * 10 percent. The step past row 9 answers 501 and stays at 9, which is why
// the following step back opens row 8 and not row 9.
std::vector<Move> forwardThroughTen() {
    std::vector<Move> moves{{0, 0, 0, 0, 0}};
    for (int i = 1; i < 10; ++i)
        moves.push_back({-2, 0, i, static_cast<SHORT>(i * 10), i});
    moves.push_back({-2, 501, 9, UNTOUCHED, NO_ROW});
    moves.push_back({-3, 0, 8, 80, 8});
    return moves;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CursorTest,
    ::testing::Values(
        CursorCase{"ForwardThroughTen", 10, forwardThroughTen()},
        CursorCase{"PastTheEndAndBack",
                   10,
                   {{12, 501, 12, UNTOUCHED, NO_ROW},
                    {-2, 501, 12, UNTOUCHED, NO_ROW},
                    {-3, 501, 11, UNTOUCHED, NO_ROW},
                    {-3, 501, 10, UNTOUCHED, NO_ROW},
                    {-3, 0, 9, 90, 9}}},
        CursorCase{"PreviousFirstThenNext", 10, {{-3, 501, -1, UNTOUCHED, NO_ROW}, {-2, 0, 0, 0, 0}}},
        CursorCase{"LastThenIndex", 10, {{-1, 0, 9, 90, 9}, {4, 0, 4, 40, 4}, {-3, 0, 3, 30, 3}}},
        CursorCase{"NegativeCodeBelowPrevious", 3, {{-7, 501, -7, UNTOUCHED, NO_ROW}}},
        CursorCase{"ThreeRowsPercent", 3, {{1, 0, 1, 33, 1}, {-2, 0, 2, 66, 2}}},
        CursorCase{"EmptyFolder",
                   0,
                   {{0, 501, 0, UNTOUCHED, NO_ROW},
                    {-1, 501, -1, UNTOUCHED, NO_ROW},
                    {-2, 501, -1, UNTOUCHED, NO_ROW},
                    {-3, 501, -1, UNTOUCHED, NO_ROW}}}),
    [](const auto& info) { return std::string(info.param.lpszName); });

class ContentsTest : public StoreTest {
protected:
    // Items "Item 0" to "Item n-1" in the journal, then the journal opened by path.
    bool openWithItems(int nItems) {
        for (int i = 0; i < nItems; ++i)
            journal().addMessage({{PR_SUBJECT, "Item " + std::to_string(i)}});
        return openPath("Mailbox\\Journal") != nullptr;
    }
};

// The second item arrives after the opening and stays unseen: the last row is still row 0, and a
// step forward from it answers 501.
TEST_F(ContentsTest, TheRowCountIsFixedWhenTheFolderOpens) {
    journal().addMessage({{PR_SUBJECT, "Item 0"}});
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    journal().addMessage({{PR_SUBJECT, "Item 1"}});

    LPMESSAGE lpMessage = nullptr;
    SHORT nPercent = UNTOUCHED;
    EXPECT_EQ(folder->moveTo(-1, &lpMessage, &nPercent), 0);
    ASSERT_NE(lpMessage, nullptr);
    EXPECT_EQ(subjectOf(lpMessage), "Item 0");
    lpMessage->Release();
    // The released pointer is cleared before it is passed in again.
    lpMessage = nullptr;
    EXPECT_EQ(folder->moveTo(-2, &lpMessage, &nPercent), 501);
    EXPECT_EQ(folder->getRowCount(), 1);
}

TEST_F(ContentsTest, EachMoveSeeksFromTheBeginningWithOneRow) {
    ASSERT_TRUE(openWithItems(5));
    // Opening by path also reads rows, from the stores and hierarchy tables, so the log is emptied
    // to count the calls of the move alone.
    faults::clearCallLog();
    LPMESSAGE lpMessage = nullptr;
    SHORT nPercent = 0;
    ASSERT_EQ(folder->moveTo(3, &lpMessage, &nPercent), 0);
    lpMessage->Release();
    EXPECT_EQ(faults::callCount("IMAPITable::SeekRow"), 1u);
    EXPECT_EQ(faults::callCount("IMAPITable::QueryRows"), 1u);
    EXPECT_EQ(faults::callCount("IMAPIContainer::OpenEntry"), 1u);
}

TEST_F(ContentsTest, MovesAreTheSameAfterASearchChangedColumnsAndPosition) {
    ASSERT_TRUE(openWithItems(4));
    LPMESSAGE lpMessage = nullptr;
    SHORT nPercent = 0;
    ASSERT_EQ(folder->moveTo(1, &lpMessage, &nPercent), 0);
    lpMessage->Release();

    // The duplicate search keeps PR_ENTRYID first but reads other columns and leaves the table elsewhere.
    SizedSPropTagArray(3, cols) = {3, {PR_ENTRYID, PR_SUBJECT, PR_MESSAGE_CLASS}};
    // This is the table the cursor itself uses. Since its position now lies at the end, a move
    // must seek by the position the folder keeps: from row 1, next is 2, previous is 1 again, then
    // come 0 and the last row, 3.
    LPMAPITABLE lpTable = folder->getContents();
    ASSERT_EQ(lpTable->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0), S_OK);
    ASSERT_EQ(lpTable->SeekRow(BOOKMARK_END, 0, nullptr), S_OK);

    for (const auto& [lCode, nRow] : {std::pair<LONG, int>{-2, 2}, {-3, 1}, {0, 0}, {-1, 3}}) {
        lpMessage = nullptr;
        ASSERT_EQ(folder->moveTo(lCode, &lpMessage, &nPercent), 0) << lCode;
        EXPECT_EQ(subjectOf(lpMessage), "Item " + std::to_string(nRow));
        lpMessage->Release();
    }
}

TEST_F(ContentsTest, ARowThatIsGoneWhenReadAnswers501) {
    ASSERT_TRUE(openWithItems(4));
    // The fault is set after the opening, which needs QueryRows itself. It is used up by one move,
    // so the next one reads its row.
    faults::emptyQueryRows();
    LPMESSAGE lpMessage = nullptr;
    SHORT nPercent = UNTOUCHED;
    EXPECT_EQ(folder->moveTo(2, &lpMessage, &nPercent), 501);
    EXPECT_EQ(lpMessage, nullptr);
    // The position moves to 2 although no row was read, so the next step opens Item 3 and doesn't
    // try row 2 again.
    EXPECT_EQ(folder->getCurrent(), 2);
    EXPECT_EQ(nPercent, 50) << "the table was asked, so the percent value is set";
    EXPECT_EQ(folder->moveTo(-2, &lpMessage, &nPercent), 0);
    ASSERT_NE(lpMessage, nullptr);
    EXPECT_EQ(subjectOf(lpMessage), "Item 3");
    lpMessage->Release();
}

// The folder's container class decides which message class the rows are restricted to.
struct ClassCase {
    const char* lpszContainerClass; // null: the folder has none
    std::vector<const char*> messageClasses;
    // Row i of the table is compared with entry i of this list, so the indexes must stand in the
    // order the items were added.
    std::vector<int> rows; // indexes into messageClasses that are rows
};

class ClassRestrictionTest : public StoreTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassRestrictionTest, OnlyItemsOfTheSelectedClassAreRows) {
    const ClassCase& c = GetParam();
    admin::Folder target =
        mailbox->createFolder("Target", c.lpszContainerClass ? c.lpszContainerClass : "IPF.Note");
    // The folder is created with a class in either case, so the null case has to delete the
    // property afterwards.
    if (c.lpszContainerClass == nullptr)
        target.deleteProp(PR_CONTAINER_CLASS);
    for (size_t i = 0; i < c.messageClasses.size(); ++i)
        target.addMessage(
            {{PR_SUBJECT, "Item " + std::to_string(i)}, {PR_MESSAGE_CLASS, c.messageClasses[i]}});

    ASSERT_NE(openPath("Mailbox\\Target"), nullptr);
    ASSERT_EQ(folder->getRowCount(), static_cast<LONG>(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) {
        LPMESSAGE lpMessage = nullptr;
        SHORT nPercent = 0;
        ASSERT_EQ(folder->moveTo(static_cast<LONG>(i), &lpMessage, &nPercent), 0);
        EXPECT_EQ(subjectOf(lpMessage), "Item " + std::to_string(c.rows[i]));
        lpMessage->Release();
    }
}

// IPM.Contact.Own and IPM.Contactx both begin with IPM.Contact. They show that the restriction
// compares the whole class, since a prefix match would give IPF.Contact the rows 0, 4 and 7 where
// only 0 is expected.
const std::vector<const char*> aMixed = {"IPM.Contact",     "IPM.Appointment", "IPM.Task", "IPM.StickyNote",
                                         "IPM.Contact.Own", "IPM.Activity",    "IPM.Note", "IPM.Contactx"};

INSTANTIATE_TEST_SUITE_P(Classes, ClassRestrictionTest,
                         ::testing::Values(ClassCase{"IPF.Contact", aMixed, {0}},
                                           ClassCase{"IPF.Appointment", aMixed, {1}},
                                           ClassCase{"IPF.Task", aMixed, {2}},
                                           ClassCase{"IPF.StickyNote", aMixed, {3}},
                                           ClassCase{"IPF.Journal", aMixed, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           ClassCase{"ipf.contact", aMixed, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           ClassCase{"IPF.Contact.Own", aMixed, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           ClassCase{nullptr, aMixed, {0, 1, 2, 3, 4, 5, 6, 7}}));

// E_FAIL here means that no restriction was set, not that the folder is unusable: journal folders
// open with this same class and show every item.
TEST_F(ContentsTest, RestrictByClassAnswersFailForAClassThatSelectsNone) {
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    faults::clearCallLog();
    EXPECT_EQ(CJournalFolder::restrictByClass("IPF.Journal", folder->getContents()), E_FAIL);
    EXPECT_EQ(faults::callCount("IMAPITable::Restrict"), 0u);
    EXPECT_EQ(CJournalFolder::restrictByClass("IPF.Task", folder->getContents()), S_OK);
}

TEST_F(ContentsTest, AWarningForTheTableRequestStillOpensTheFolder) {
    journal().addMessage({{PR_SUBJECT, "Item 0"}});
    // MAPI_W_ERRORS_RETURNED is a warning, so FAILED is false for it and the table that came with
    // it is used.
    faults::failCall("IMAPIContainer::GetContentsTable", MAPI_W_ERRORS_RETURNED);
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    EXPECT_TRUE(folder->isOpen());
    EXPECT_EQ(folder->getRowCount(), 1);
}

// A failed count doesn't stop the opening. It counts as 0 rows, so even row 0 answers 501 although
// the item is there.
TEST_F(ContentsTest, AFailedRowCountLeavesNoRows) {
    journal().addMessage({{PR_SUBJECT, "Item 0"}});
    faults::failCall("IMAPITable::GetRowCount", MAPI_E_CALL_FAILED);
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    EXPECT_EQ(folder->getRowCount(), 0);
    LPMESSAGE lpMessage = nullptr;
    SHORT nPercent = UNTOUCHED;
    EXPECT_EQ(folder->moveTo(0, &lpMessage, &nPercent), 501);
}

} // namespace
} // namespace storetest
