// Contents tables: columns, cursor, FindRow, restrictions, liveness, and the cost counters.
#include <cstring>

#include "mapi_fixture.h"

namespace mapitest {
namespace {

// The restriction holds the address of value, not a copy of it, so the caller's SPropValue must
// outlive every use of the result. A test may change the value afterwards and search again with
// the same restriction; the tag, though, is copied here and must be set before the call.
SRestriction propertyIs(ULONG relop, SPropValue& value) {
    SRestriction r{};
    r.rt = RES_PROPERTY;
    r.res.resProperty = {relop, value.ulPropTag, &value};
    return r;
}

// Ten messages, s0 to s9, with importance i % 3: 0 on s0, s3, s6 and s9, 1 on s1, s4 and s7, 2 on
// s2, s5 and s8. The rows the tests below expect follow from this pattern, so a change to it
// changes nearly all of them.
class TableTest : public BackendTest {
protected:
    void SetUp() override {
        MapiTest::SetUp();
        for (int i = 0; i < 10; ++i)
            store.folder("Journal").addMessage(
                {{PR_SUBJECT, "s" + std::to_string(i)}, {PR_IMPORTANCE, i % 3}});
        journal = openFolder("Journal");
        table = contents(journal.get());
    }
    // The table goes first, then its folder, and both before the base class takes down what they
    // were opened from. Left to the destructors, they would be released only after TearDown had
    // run.
    void TearDown() override {
        table.reset();
        journal.reset();
        MapiTest::TearDown();
    }
    // Tells which row the cursor is on without moving it, since TBL_NOADVANCE leaves it in place.
    // It reads the value at index 1, so a test that sets its own columns and then calls this must
    // keep PR_SUBJECT second. Past the last row it gives "<end>".
    std::string current() {
        Rows rows;
        EXPECT_EQ(table->QueryRows(1, TBL_NOADVANCE, rows.out()), S_OK);
        return rows.count() ? rows.at(0, 1).Value.lpszA : "<end>";
    }

    // Gives the k-th message of the journal a new subject through MAPI and saves it.
    void renameMessage(std::size_t k, const char* subject) {
        // k is the place in the folder at the time of the call, counted from 0. A rename keeps the
        // message's entry id and place, so several calls in a row can use the positions of the
        // start; a deletion in between shifts those after it.
        admin::Binary id = store.folder("Journal").messages().at(k).entryId;
        Ref<IMessage> message;
        ULONG type = 0;
        // A failed ASSERT leaves just this helper, not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(journal->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                                     message.unknown()),
                  S_OK);
        ASSERT_EQ(setText(message.get(), PR_SUBJECT, subject), S_OK);
        // The table shows the new subject from here on; a property set on an open message stays
        // out of the table until the save.
        ASSERT_EQ(message->SaveChanges(0), S_OK);
    }

    Ref<IMAPIFolder> journal;
    Ref<IMAPITable> table;
};
KQ_ON_BOTH_BACKENDS(TableTest);

// A row has as many values as there are columns, in the order asked for. A property the message
// lacks keeps its place with the type in its tag changed to PT_ERROR and the reason as its value,
// so the entry id is still at index 2 behind the missing body.
TEST_P(TableTest, MissingColumnsComeBackAsNotFoundErrors) {
    setColumns(table.get(), {PR_SUBJECT, PR_BODY, PR_ENTRYID});
    Rows rows;
    ASSERT_EQ(table->QueryRows(1, 0, rows.out()), S_OK);
    ASSERT_EQ(rows.count(), 1u);
    EXPECT_STREQ(rows.at(0, 0).Value.lpszA, "s0");
    EXPECT_EQ(rows.at(0, 1).ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    EXPECT_EQ(rows.at(0, 1).Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(rows.at(0, 2).ulPropTag, PR_ENTRYID);
}

// The threshold is the longest text a row still carries: with 16, a body of 17 characters becomes
// an error value and one of 16 comes back whole. The error belongs to the one column, and
// QueryRows itself still answers S_OK with both rows.
TEST_P(TableTest, ALargeTextColumnComesBackAsNotEnoughMemory) {
    admin::setLargeTextThreshold(16);
    store.folder("Journal").addMessage({{PR_SUBJECT, "long"}, {PR_BODY, std::string(17, 'x')}});
    store.folder("Journal").addMessage({{PR_SUBJECT, "short"}, {PR_BODY, std::string(16, 'x')}});
    setColumns(table.get(), {PR_SUBJECT, PR_BODY});
    // Skips the fixture's ten rows, so that row 0 of the answer is "long" and row 1 is "short".
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 10, nullptr), S_OK);
    Rows rows;
    ASSERT_EQ(table->QueryRows(2, 0, rows.out()), S_OK);
    ASSERT_EQ(rows.count(), 2u);
    EXPECT_EQ(rows.at(0, 1).ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    EXPECT_EQ(rows.at(0, 1).Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(rows.at(1, 1).ulPropTag, PR_BODY);
}

TEST_P(TableTest, SeekRowMovesFromEachBookmarkAndStopsAtTheEnds) {
    struct Case {
        BOOKMARK origin;
        LONG by;
        LONG sought;
        const char* row;
    };
    // The order of the cases matters, as they share one cursor and BOOKMARK_CURRENT goes on from
    // the case before: 3 from the start is s3, 2 more is s5, 1 back is s4. A move past an end
    // stops there and reports the rows really passed: 25 from the start gives 10, and 5 from the
    // end gives 0.
    const Case cases[] = {
        {BOOKMARK_BEGINNING, 3, 3, "s3"},      {BOOKMARK_CURRENT, 2, 2, "s5"},
        {BOOKMARK_CURRENT, -1, -1, "s4"},      {BOOKMARK_END, -1, -1, "s9"},
        {BOOKMARK_END, 5, 0, "<end>"},         {BOOKMARK_BEGINNING, -4, 0, "s0"},
        {BOOKMARK_BEGINNING, 25, 10, "<end>"},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that leaves the count unwritten fails the comparison.
        LONG sought = 99;
        ASSERT_EQ(table->SeekRow(c.origin, c.by, &sought), S_OK);
        EXPECT_EQ(sought, c.sought) << c.origin << " by " << c.by;
        EXPECT_EQ(current(), c.row) << c.origin << " by " << c.by;
    }
    // This test creates no bookmark, so 77 names none and the seek is refused.
    EXPECT_EQ(table->SeekRow(77, 0, nullptr), MAPI_E_INVALID_BOOKMARK);
}

// From row 8 two rows are left, so asking for five gives two. The first call leaves the cursor at
// row 8, the second takes the same two and moves past them, and the third finds nothing, which is
// an S_OK with an empty row set and not an error.
TEST_P(TableTest, QueryRowsAdvancesUnlessAskedNotToAndGivesNoRowsAtTheEnd) {
    Rows rows;
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 8, nullptr), S_OK);
    ASSERT_EQ(table->QueryRows(5, TBL_NOADVANCE, rows.out()), S_OK);
    EXPECT_EQ(rows.count(), 2u);
    ASSERT_EQ(table->QueryRows(5, 0, rows.out()), S_OK);
    EXPECT_EQ(rows.count(), 2u);
    ASSERT_EQ(table->QueryRows(5, 0, rows.out()), S_OK);
    EXPECT_EQ(rows.count(), 0u);
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    ASSERT_EQ(table->QueryRows(0, 0, rows.out()), S_OK); // as a client that counted an empty table asks
    EXPECT_EQ(rows.count(), 0u);
    EXPECT_EQ(current(), "s0");
}

// A search looks at the row it starts from as well, so a caller who wants the next match has to
// step past the one found. Importance 2 is on s2, s5 and s8, and the searches walk through them in
// that order.
TEST_P(TableTest, FindRowMovesTheCursorToTheRowFoundAndLeavesItWhenNoneMatches) {
    SPropValue importance{PR_IMPORTANCE, 0, {}};
    importance.Value.l = 2;
    SRestriction r = propertyIs(RELOP_EQ, importance);
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), S_OK);
    EXPECT_EQ(current(), "s2");
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_CURRENT, 0), S_OK); // the current row itself matches
    EXPECT_EQ(current(), "s2");
    // Moves to s3; without this step the next search would find s2 again.
    ASSERT_EQ(table->SeekRow(BOOKMARK_CURRENT, 1, nullptr), S_OK);
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_CURRENT, 0), S_OK);
    EXPECT_EQ(current(), "s5");
    // Backwards from the end the first match is the last one in the table, s8. Forwards from the
    // same place no row is left to look at, hence the not-found answer below.
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_END, DIR_BACKWARD), S_OK);
    EXPECT_EQ(current(), "s8");
    EXPECT_EQ(table->FindRow(&r, BOOKMARK_END, 0), MAPI_E_NOT_FOUND);
    // The restriction points at this variable, so the new number changes what r looks for. No row
    // has importance 7, and the cursor has to stay on s8 through both failed searches.
    importance.Value.l = 7;
    EXPECT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), MAPI_E_NOT_FOUND);
    EXPECT_EQ(current(), "s8");
}

// The bookmark is on s4, whose importance of 1 does not match. From there the nearest match
// forwards is s5 and backwards s2. Importance goes no higher than 2, so "equal to 2" and "at least
// 2" name the same rows and both ways of searching must agree.
TEST_P(TableTest, FindRowStartsAtABookmarkWithOrWithoutTheIndex) {
    SPropValue importance{PR_IMPORTANCE, 0, {}};
    importance.Value.l = 2;
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 4, nullptr), S_OK);
    BOOKMARK atS4 = 0;
    ASSERT_EQ(table->CreateBookmark(&atS4), S_OK);
    for (ULONG relop : {RELOP_EQ, RELOP_GE}) { // the index answers the first, a scan the second
        SCOPED_TRACE(relop);
        SRestriction r = propertyIs(relop, importance);
        // Puts the cursor away from the bookmark, so that a search starting at the cursor by
        // mistake would find s2 instead of s5.
        ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
        ASSERT_EQ(table->FindRow(&r, atS4, 0), S_OK);
        EXPECT_EQ(current(), "s5");
        ASSERT_EQ(table->FindRow(&r, atS4, DIR_BACKWARD), S_OK);
        EXPECT_EQ(current(), "s2");
    }
    ASSERT_EQ(table->FreeBookmark(atS4), S_OK);
    // A freed bookmark is refused as a start, and the refusal leaves the cursor on s2, where the
    // last backward search put it.
    SRestriction r = propertyIs(RELOP_EQ, importance);
    EXPECT_EQ(table->FindRow(&r, atS4, 0), MAPI_E_INVALID_BOOKMARK);
    EXPECT_EQ(current(), "s2");
}

// QueryRows can answer S_OK with no rows although the cursor is on one. The injection counts
// QueryRows calls, and current() makes one too, so current() must not be called between arming the
// fault and the call meant to meet it.
TEST_P(TableTest, AnInjectedEmptyAnswerGivesNoRowsAndLeavesTheCursorOnTheRowFound) {
    SPropValue importance{PR_IMPORTANCE, 0, {}};
    importance.Value.l = 2;
    SRestriction r = propertyIs(RELOP_EQ, importance);
    faults::emptyQueryRows(2);
    Rows rows;
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), S_OK);
    ASSERT_EQ(table->QueryRows(1, 0, rows.out()), S_OK); // the first call is not the one
    ASSERT_EQ(rows.count(), 1u);
    EXPECT_STREQ(rows.at(0, 1).Value.lpszA, "s2");
    // The read before moved the cursor on to s3, so this search finds s5 as the next match. The
    // empty answer after it must leave the cursor there.
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_CURRENT, 0), S_OK);
    ASSERT_EQ(table->QueryRows(1, 0, rows.out()), S_OK);
    // An empty answer is still a row set to be freed, with a count of 0, and not a null pointer.
    ASSERT_NE(rows.p, nullptr);
    EXPECT_EQ(rows.count(), 0u);
    EXPECT_EQ(current(), "s5");

    faults::emptyQueryRows(); // backwards too, and the cursor does not move back
    ASSERT_EQ(table->QueryRows(-3, 0, rows.out()), S_OK);
    EXPECT_EQ(rows.count(), 0u);
    EXPECT_EQ(current(), "s5");
}

// Rows stand in order of creation, not of saving. The draft is created before "late" but saved
// after it, so its save puts a row in at index 10 and pushes "late" to 11. The cursor has to
// follow its row, not keep the number 10.
TEST_P(TableTest, TheCursorStaysOnItsRowWhenARowIsSavedInFrontOfIt) {
    Ref<IMessage> draft; // created now, so it comes before every message added later
    ASSERT_EQ(journal->CreateMessage(nullptr, 0, draft.out()), S_OK);
    ASSERT_EQ(setText(draft.get(), PR_SUBJECT, "draft"), S_OK);
    store.folder("Journal").addMessage({{PR_SUBJECT, "late"}});
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 10, nullptr), S_OK);
    ASSERT_EQ(current(), "late");
    ASSERT_EQ(draft->SaveChanges(0), S_OK);
    EXPECT_EQ(current(), "late");
    EXPECT_EQ(subjects(table.get()).at(10), "draft");

    // A cursor past the last row reads a row added at the end next.
    ASSERT_EQ(table->SeekRow(BOOKMARK_END, 0, nullptr), S_OK);
    // The cursor stood behind twelve rows, on none of them. The new row is the thirteenth and
    // takes just that place, so the next read gives it rather than the end.
    store.folder("Journal").addMessage({{PR_SUBJECT, "last"}});
    EXPECT_EQ(current(), "last");
}

// Here the rename is saved before this test first searches for a subject; the next test has the
// index in use already when the save comes. Text compares without regard to case, so "RENAMED"
// finds "renamed".
TEST_P(TableTest, SavingAMessageKeepsTheValueIndexCurrent) {
    ASSERT_NO_FATAL_FAILURE(renameMessage(3, "renamed"));

    SPropValue subject{PR_SUBJECT, 0, {}};
    subject.Value.lpszA = const_cast<LPSTR>("RENAMED");
    SRestriction r = propertyIs(RELOP_EQ, subject);
    // The counter runs on across calls, so it is set back right before the search it is to
    // measure.
    faults::resetCounters();
    ASSERT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), S_OK);
    EXPECT_EQ(faults::rowsExamined(), 1u); // the index named the one row
    EXPECT_EQ(current(), "renamed");
    subject.Value.lpszA = const_cast<LPSTR>("s3");
    faults::resetCounters();
    // No row looked at means that the index has no entry left for the old subject. A stale entry
    // would show as a row examined and then turned down, though the answer would be the same.
    EXPECT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), MAPI_E_NOT_FOUND);
    EXPECT_EQ(faults::rowsExamined(), 0u);
}

// Once a lookup has asked for a column, its index follows every later save and deletion.
TEST_P(TableTest, AnIndexedColumnFollowsLaterSavesAndDeletions) {
    // The value is still empty here; findSubject fills it in before each search, and r sees it
    // because it points at this variable.
    SPropValue subject{PR_SUBJECT, 0, {}};
    SRestriction r = propertyIs(RELOP_EQ, subject);
    auto findSubject = [&](const char* text) {
        subject.Value.lpszA = const_cast<LPSTR>(text);
        faults::resetCounters();
        return table->FindRow(&r, BOOKMARK_BEGINNING, 0);
    };
    ASSERT_EQ(findSubject("s3"), S_OK); // the subject column is indexed from here on

    admin::Folder folder = store.folder("Journal");
    // Taken before the rename and used after it for the deletion: saving a changed message keeps
    // its entry id.
    const admin::Binary id = folder.messages().at(3).entryId;
    ASSERT_NO_FATAL_FAILURE(renameMessage(3, "renamed"));
    EXPECT_EQ(findSubject("s3"), MAPI_E_NOT_FOUND);
    EXPECT_EQ(faults::rowsExamined(), 0u);
    EXPECT_EQ(findSubject("renamed"), S_OK);
    EXPECT_EQ(faults::rowsExamined(), 1u);

    folder.deleteMessage(id);
    EXPECT_EQ(findSubject("renamed"), MAPI_E_NOT_FOUND);
    EXPECT_EQ(faults::rowsExamined(), 0u);
    // The subject's one row has just been deleted. The same text must be found again once a new
    // message brings it back.
    folder.addMessage({{PR_SUBJECT, "renamed"}});
    EXPECT_EQ(findSubject("renamed"), S_OK);
    EXPECT_EQ(faults::rowsExamined(), 1u);
}

// The first search of two terms, whose first term no row holds, never looks up the second: its column is
// indexed all the same and follows the saves, renames and deletions after it.
TEST_P(TableTest, BothTermsOfASearchFollowTheChangesAfterTheFirstSearch) {
    // Both keys stay as they are for the whole test, so the second call of found() repeats the
    // first search exactly and what differs is the rows.
    SPropValue keys[2] = {{PR_SUBJECT, 0, {}}, {PR_IMPORTANCE, 0, {}}};
    keys[0].Value.lpszA = const_cast<LPSTR>("later");
    keys[1].Value.l = 2;
    SRestriction terms[2] = {propertyIs(RELOP_EQ, keys[0]), propertyIs(RELOP_EQ, keys[1])};
    SRestriction both{RES_AND, {}};
    both.res.resAnd = {2, terms};
    setColumns(table.get(), {PR_IMPORTANCE, PR_SUBJECT});
    // Gathers the matches from the top as importance and subject run together, such as "2later".
    // QueryRows takes the row found and moves past it, which lets the next FindRow start at the
    // current row without finding the same one again.
    auto found = [&] {
        std::vector<std::string> subjects;
        EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
        while (table->FindRow(&both, BOOKMARK_CURRENT, 0) == S_OK) {
            Rows rows;
            EXPECT_EQ(table->QueryRows(1, 0, rows.out()), S_OK);
            // With no row read the cursor has not moved, and the loop would find the same match
            // for ever.
            if (rows.count() == 0)
                break;
            subjects.push_back(std::to_string(rows.at(0, 0).Value.l) + rows.at(0, 1).Value.lpszA);
        }
        return subjects;
    };
    ASSERT_TRUE(found().empty());

    admin::Folder folder = store.folder("Journal");
    // A copy from before the changes, so that at(5) still names the message that started as s5
    // when it is deleted below.
    const std::vector<admin::MessageData> before = folder.messages();
    ASSERT_NO_FATAL_FAILURE(renameMessage(2, "later")); // importance 2
    ASSERT_NO_FATAL_FAILURE(renameMessage(5, "LATER")); // importance 2, then deleted
    ASSERT_NO_FATAL_FAILURE(renameMessage(7, "later")); // importance 1
    folder.deleteMessage(before.at(5).entryId);
    folder.addMessage({{PR_SUBJECT, "Later"}, {PR_IMPORTANCE, 2}});
    // Six rows now have the subject in some spelling (s2, s7, "Later" and these three), but four
    // have importance 2: s2, s8, "Later" and "sooner". The rarer term changes from the subject to
    // the importance.
    for (int i = 0; i < 3; ++i) // the subject the commoner term: the rows come from the importance's index
        folder.addMessage({{PR_SUBJECT, "later"}, {PR_IMPORTANCE, 0}});
    folder.addMessage({{PR_SUBJECT, "sooner"}, {PR_IMPORTANCE, 2}});
    // Both conditions hold for the renamed s2 and the added "Later" alone: s5 is deleted, s7 has
    // importance 1, the three copies have 0 and "sooner" has another subject. The spelling comes
    // back as stored.
    EXPECT_EQ(found(), (std::vector<std::string>{"2later", "2Later"}));
}

// Thousands of values, most of them on one row and some on several, with rows deleted and renamed all over
// them: every value left is found by the index alone, and none that went.
TEST_P(TableTest, TheValueIndexKeepsEveryValueThroughManyDeletions) {
    // The new rows follow the fixture's ten, so "v" and a number i is at 10 + i and the three
    // "shared" rows are at 3010 to 3012.
    admin::Folder folder = store.folder("Journal");
    constexpr int kValues = 3000;
    for (int i = 0; i < kValues; ++i)
        folder.addMessage({{PR_SUBJECT, "v" + std::to_string(i)}});
    for (int copy = 0; copy < 3; ++copy)
        folder.addMessage({{PR_SUBJECT, "shared"}});
    SPropValue subject{PR_SUBJECT, 0, {}};
    SRestriction r = propertyIs(RELOP_EQ, subject);
    // Counts the rows with this subject by finding one and stepping past it until none is left.
    // The counter must equal the number found: a match costs one row, and neither the steps nor
    // the last, failing search may look at any.
    auto rowsFound = [&](const std::string& text) {
        subject.Value.lpszA = const_cast<LPSTR>(text.c_str());
        faults::resetCounters();
        int found = 0;
        EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
        while (table->FindRow(&r, BOOKMARK_CURRENT, 0) == S_OK) {
            ++found;
            EXPECT_EQ(table->SeekRow(BOOKMARK_CURRENT, 1, nullptr), S_OK);
        }
        EXPECT_EQ(faults::rowsExamined(), static_cast<std::size_t>(found)) << text;
        return found;
    };
    ASSERT_EQ(rowsFound("v0"), 1); // the subject column is indexed from here on

    // The positions used below refer to this copy and stay right while the folder shrinks; places
    // in the live folder would shift with each deletion.
    const std::vector<admin::MessageData> messages = folder.messages();
    std::vector<bool> kept(kValues, true);
    // Keeps the numbers 1, 4, 7 and so on and deletes the rest, so 2000 entries leave the index
    // from places all over it and 1000 remain.
    for (int i = 0; i < kValues; ++i)
        if (i % 3 != 1) {
            folder.deleteMessage(messages.at(10 + i).entryId);
            kept[i] = false;
        }
    for (int i = 0; i < kValues; ++i)
        ASSERT_EQ(rowsFound("v" + std::to_string(i)), kept[i] ? 1 : 0) << i;
    // A table opened now has the rows left, in their order.
    Ref<IMAPITable> fresh = contents(journal.get());
    ULONG count = 0;
    ASSERT_EQ(fresh->GetRowCount(0, &count), S_OK);
    // The fixture's 10, the 1000 numbers kept and the 3 shared rows: 1013.
    EXPECT_EQ(count, 10u + kValues / 3 + 3);
    std::vector<std::string> left = subjects(fresh.get());
    // With v0, v2 and v3 gone, v1 and v4 move up to directly behind the fixture's rows.
    EXPECT_EQ(left.at(10), "v1");
    EXPECT_EQ(left.at(11), "v4");
    EXPECT_EQ(left.back(), "v2968");

    // A value of several rows goes down to one row, then to none.
    EXPECT_EQ(rowsFound("shared"), 3);
    folder.deleteMessage(messages.at(10 + kValues).entryId);
    folder.deleteMessage(messages.at(10 + kValues + 1).entryId);
    EXPECT_EQ(rowsFound("shared"), 1);
    folder.deleteMessage(messages.at(10 + kValues + 2).entryId);
    EXPECT_EQ(rowsFound("shared"), 0);
    // v0 was among the deleted, so this brings back a value the index had dropped.
    folder.addMessage({{PR_SUBJECT, "v0"}});
    EXPECT_EQ(rowsFound("v0"), 1);
}

// A null restriction lifts the one in force instead of being refused, and the same open table goes
// from four rows back to ten.
TEST_P(TableTest, RemovingTheRestrictionRestoresEveryRow) {
    SPropValue importance{PR_IMPORTANCE, 0, {}};
    importance.Value.l = 0;
    SRestriction r = propertyIs(RELOP_EQ, importance);
    ASSERT_EQ(table->Restrict(&r, 0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"s0", "s3", "s6", "s9"}));
    ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 10u);
}

// Both tables are opened before the changes and not reopened, so what they show afterwards comes
// from following the store.
TEST_P(TableTest, ContentsAreLiveForSavedAndMovedMessages) {
    auto waste = openFolder("Deleted Items");
    auto wasteTable = contents(waste.get());
    store.folder("Journal").addMessage({{PR_SUBJECT, "late"}});
    EXPECT_EQ(subjects(table.get()).back(), "late");

    auto first = store.folder("Journal").messages().front();
    // The SBinary points into first, which therefore has to live as long as the list is used.
    SBinary bin{static_cast<ULONG>(first.entryId.size()), first.entryId.data()};
    ENTRYLIST list{1, &bin};
    // The move takes s0 out of one open table and puts it in the other.
    ASSERT_EQ(journal->CopyMessages(&list, nullptr, waste.get(), 0, nullptr, MESSAGE_MOVE), S_OK);
    EXPECT_EQ(subjects(table.get()).front(), "s1");
    EXPECT_EQ(subjects(wasteTable.get()), (std::vector<std::string>{"s0"}));
    // The old id names nothing any more.
    EXPECT_EQ(journal->CopyMessages(&list, nullptr, waste.get(), 0, nullptr, MESSAGE_MOVE),
              MAPI_W_PARTIAL_COMPLETION);

    auto second = store.folder("Journal").messages().front();
    SBinary bin2{static_cast<ULONG>(second.entryId.size()), second.entryId.data()};
    ENTRYLIST list2{1, &bin2};
    // Deleting does not pass through Deleted Items: s1 leaves the journal, and that folder still
    // holds just the s0 moved there before.
    ASSERT_EQ(journal->DeleteMessages(&list2, 0, nullptr, 0), S_OK);
    EXPECT_EQ(subjects(table.get()).front(), "s2");
    EXPECT_EQ(store.folder("Deleted Items").messageCount(), 1u);
}

// The first mention moves the message, and the second then finds nothing under that id in the
// journal. The answer is a warning, which SUCCEEDED accepts, so a caller has to compare the code
// to notice it.
TEST_P(TableTest, AMessageListedTwiceIsMovedOnce) {
    auto waste = openFolder("Deleted Items");
    auto first = store.folder("Journal").messages().front();
    SBinary twice[2] = {{static_cast<ULONG>(first.entryId.size()), first.entryId.data()},
                        {static_cast<ULONG>(first.entryId.size()), first.entryId.data()}};
    ENTRYLIST list{2, twice};
    EXPECT_EQ(journal->CopyMessages(&list, nullptr, waste.get(), 0, nullptr, MESSAGE_MOVE),
              MAPI_W_PARTIAL_COMPLETION);
    EXPECT_EQ(store.folder("Deleted Items").messageCount(), 1u);
    EXPECT_EQ(store.folder("Journal").messageCount(), 9u);
}

// Without MESSAGE_MOVE in the flags the source keeps its ten messages. The copy has the same
// subject but an entry id of its own, so the two can be told apart afterwards.
TEST_P(TableTest, ACopyStaysInItsSourceAndIsANewMessage) {
    auto inbox = openFolder("Inbox");
    auto first = store.folder("Journal").messages().front();
    SBinary bin{static_cast<ULONG>(first.entryId.size()), first.entryId.data()};
    ENTRYLIST list{1, &bin};
    ASSERT_EQ(journal->CopyMessages(&list, nullptr, inbox.get(), 0, nullptr, 0), S_OK);
    EXPECT_EQ(store.folder("Journal").messageCount(), 10u);
    auto copies = store.folder("Inbox").messages();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].text(PR_SUBJECT), "s0");
    EXPECT_NE(copies[0].entryId, first.entryId);
}

// A value as text, whatever its type, so that a row's value and a message's compare.
std::string render(const SPropValue& v) {
    // Takes the length from cb, so zero bytes inside the value are kept and compared.
    auto bytes = [](const SBinary& b) { return std::string(reinterpret_cast<const char*>(b.lpb), b.cb); };
    auto ticks = [](const FILETIME& ft) { return std::to_string(admin::fileTicks(ft)); };
    // The tag goes in front, so equal numbers in different columns or types do not pass for the
    // same value, and a missing property differs from a present one.
    std::string out = std::to_string(v.ulPropTag) + ":";
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_LONG:
        return out + std::to_string(v.Value.l);
    case PT_BOOLEAN:
        return out + std::to_string(v.Value.b);
    case PT_DOUBLE:
        return out + std::to_string(v.Value.dbl);
    case PT_I8:
        return out + std::to_string(v.Value.li.QuadPart);
    case PT_SYSTIME:
        return out + ticks(v.Value.ft);
    case PT_STRING8:
        return out + v.Value.lpszA;
    case PT_UNICODE:
        // Written as numbers with a comma after each unit, so no conversion of the text can hide a
        // difference.
        for (const WCHAR* w = v.Value.lpszW; *w; ++w)
            out += std::to_string(*w) + ",";
        return out;
    case PT_BINARY:
        return out + bytes(v.Value.bin);
    case PT_CLSID:
        return out + std::string(reinterpret_cast<const char*>(v.Value.lpguid), sizeof(GUID));
    case PT_ERROR:
        return out + std::to_string(v.Value.err);
    case PT_MV_STRING8:
        // The comma after each element keeps empty ones visible: {"a", "", "bc"} becomes "a,,bc,".
        for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i)
            out += std::string(v.Value.MVszA.lppszA[i]) + ",";
        return out;
    case PT_MV_LONG:
        for (ULONG i = 0; i < v.Value.MVl.cValues; ++i)
            out += std::to_string(v.Value.MVl.lpl[i]) + ",";
        return out;
    case PT_MV_SYSTIME:
        for (ULONG i = 0; i < v.Value.MVft.cValues; ++i)
            out += ticks(v.Value.MVft.lpft[i]) + ",";
        return out;
    case PT_MV_BINARY:
        for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i)
            out += bytes(v.Value.MVbin.lpbin[i]) + ",";
        return out;
    // A type without a case above is compared by its tag alone.
    default:
        return out + "?";
    }
}

// A row read for some of its columns gives each as the opened message does, whatever else the row holds
// (a value of every kind before and after it), and whether the column is stored, follows from the
// message's contents or from its place; a restriction on a value of either kind finds the row.
TEST_P(TableTest, ColumnsReadAloneOrTogetherAreTheOpenedMessagesValues) {
    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // One property of each type that render can show as a value. The message below fills them by
    // index, so the two lists must stay in the same order.
    const std::vector<ULONG> stored = {PR_SUBJECT,
                                       PR_IMPORTANCE,
                                       PROP_TAG(PT_BOOLEAN, 0x6601),
                                       PROP_TAG(PT_DOUBLE, 0x6602),
                                       PROP_TAG(PT_I8, 0x6603),
                                       PROP_TAG(PT_SYSTIME, 0x6604),
                                       PROP_TAG(PT_UNICODE, 0x6605),
                                       PROP_TAG(PT_BINARY, 0x6606),
                                       PROP_TAG(PT_CLSID, 0x6607),
                                       PROP_TAG(PT_MV_STRING8, 0x6608),
                                       PROP_TAG(PT_MV_LONG, 0x6609),
                                       PROP_TAG(PT_MV_SYSTIME, 0x660A),
                                       PROP_TAG(PT_MV_BINARY, 0x660B)};
    admin::Binary id = store.folder("Journal").addMessage(
        {{stored[0], "every kind"},
         {stored[1], 2},
         {stored[2], true},
         {stored[3], 2.5},
         {stored[4], 1LL << 40},
         {stored[5], admin::fileTime(2024, 5, 1, 9, 30)},
         {stored[6], std::u16string(u"Gr\u00fc\u00dfe")},
         {stored[7], admin::Binary{0, 1, 2, 255}},
         {stored[8], guid},
         {stored[9], admin::Strings{"a", "", "bc"}},
         {stored[10], admin::Longs{-1, 7}},
         {stored[11], admin::Times{admin::fileTime(2000, 1, 1), admin::fileTime(2030, 12, 31)}},
         {stored[12], admin::Binaries{{9}, {}, {8, 7}}}},
        {admin::recipient("Ann", "ann@example.com"), admin::recipient("Bob", "bob@example.com")});
    std::vector<ULONG> columns = stored;
    // These the test does not store. PR_DISPLAY_TO, for one, comes from the recipients. PR_BODY is
    // left out of the message on purpose or not present at all, so row and message must also agree
    // on how an absent value looks.
    for (ULONG tag :
         {PR_ENTRYID, PR_RECORD_KEY, PR_INSTANCE_KEY, PR_OBJECT_TYPE, PR_STORE_ENTRYID, PR_PARENT_ENTRYID,
          PR_HASATTACH, PR_MESSAGE_SIZE, PR_DISPLAY_TO, PR_DISPLAY_CC, PR_BODY})
        columns.push_back(tag);

    Ref<IMessage> message;
    ULONG type = 0;
    ASSERT_EQ(
        journal->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, 0, &type, message.unknown()),
        S_OK);
    auto fromMessage = [&](const std::vector<ULONG>& tags) {
        // An SPropTagArray is a count followed by its tags, all ULONG, so a plain vector can stand
        // for it: one tag gives {1, tag}.
        std::vector<ULONG> raw{static_cast<ULONG>(tags.size())};
        raw.insert(raw.end(), tags.begin(), tags.end());
        ULONG count = 0;
        Buffer<SPropValue> values;
        // Success rather than S_OK, because GetProps answers with a warning when one of the values
        // comes back as an error, as the absent body does.
        EXPECT_TRUE(SUCCEEDED(
            message->GetProps(reinterpret_cast<LPSPropTagArray>(raw.data()), 0, &count, values.out())));
        std::vector<std::string> out;
        for (ULONG i = 0; i < count; ++i)
            out.push_back(render(values.p[i]));
        return out;
    };
    // Reads the message through the table instead. It was added last, so one row back from the end
    // is the one wanted.
    auto fromLastRow = [&](const std::vector<ULONG>& tags) {
        setColumns(table.get(), tags);
        EXPECT_EQ(table->SeekRow(BOOKMARK_END, -1, nullptr), S_OK);
        Rows rows;
        EXPECT_EQ(table->QueryRows(1, 0, rows.out()), S_OK);
        std::vector<std::string> out;
        // Tests the count first, since an empty answer has no aRow[0] to read. The result is then
        // empty and the comparison with the message fails.
        for (ULONG i = 0; rows.count() == 1 && i < rows.p->aRow[0].cValues; ++i)
            out.push_back(render(rows.at(0, i)));
        return out;
    };
    // One column at a time first, then all of them at once, so that a value which depends on its
    // neighbours being read as well shows up.
    for (ULONG tag : columns) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(fromLastRow({tag}), fromMessage({tag}));
    }
    EXPECT_EQ(fromLastRow(columns), fromMessage(columns));
    // A fixed expectation beside the comparisons above, which would not notice the row and the
    // message being wrong in the same way.
    EXPECT_EQ(fromLastRow({PR_DISPLAY_TO}),
              (std::vector<std::string>{
                  render(SPropValue{PR_DISPLAY_TO, 0, {.lpszA = const_cast<LPSTR>("Ann; Bob")}})}));

    SPropValue entryId{};
    entryId.ulPropTag = PR_ENTRYID;
    entryId.Value.bin = {static_cast<ULONG>(id.size()), id.data()};
    SRestriction byEntryId = propertyIs(RELOP_EQ, entryId);
    setColumns(table.get(), {PR_ENTRYID, PR_SUBJECT});
    ASSERT_EQ(table->Restrict(&byEntryId, 0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"every kind"}));
    // The other messages are of one size, smaller than this one.
    setColumns(table.get(), {PR_MESSAGE_SIZE, PR_SUBJECT});
    ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
    Rows first;
    ASSERT_EQ(table->QueryRows(1, 0, first.out()), S_OK);
    // A copy of the first row's size. It is a plain number inside the SPropValue, so it needs no
    // memory of the row set.
    SPropValue size = first.at(0, 0);
    SRestriction bigger = propertyIs(RELOP_GT, size);
    ASSERT_EQ(table->Restrict(&bigger, 0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"every kind"}));
    ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
    // The entry id is no longer among the columns here; a search can use a property that the table
    // does not return.
    ASSERT_EQ(table->FindRow(&byEntryId, BOOKMARK_BEGINNING, 0), S_OK);
    EXPECT_EQ(current(), "every kind");
}

// One relation on one property type: does the row with `stored` match the probe?
struct RelationCase {
    const char* name;
    admin::Prop stored;
    ULONG relop;
    admin::Prop probe;
    bool matches;
};

// The test library calls this to show the parameter in its messages; without it the case would
// appear as raw bytes.
void PrintTo(const RelationCase& c, std::ostream* os) {
    *os << c.name;
}

class RelationTest : public BackendCaseTest<RelationCase> {};

// Builds the MAPI form of a property. The value points into keep, ptrs and bytes, so the caller
// must leave all three alive and unchanged while using it. Pointers are added to ptrs without
// clearing it, so each value needs an empty one of its own.
SPropValue valueOf(const admin::Prop& prop, std::vector<std::string>& keep, std::vector<LPSTR>& ptrs,
                   admin::Binary& bytes) {
    SPropValue v{};
    v.ulPropTag = prop.tag;
    if (auto* l = std::get_if<LONG>(&prop.value))
        v.Value.l = *l;
    else if (auto* b = std::get_if<bool>(&prop.value))
        v.Value.b = *b;
    else if (auto* ft = std::get_if<FILETIME>(&prop.value))
        v.Value.ft = *ft;
    else if (auto* s = std::get_if<std::string>(&prop.value)) {
        keep = {*s};
        v.Value.lpszA = keep[0].data();
    } else if (auto* bin = std::get_if<admin::Binary>(&prop.value)) {
        bytes = *bin;
        v.Value.bin = {static_cast<ULONG>(bytes.size()), bytes.data()};
    } else if (auto* mv = std::get_if<admin::Strings>(&prop.value)) {
        // All the strings are in place before their addresses are taken; adding one later could
        // move the others and leave the pointers dangling.
        keep = *mv;
        for (auto& k : keep)
            ptrs.push_back(k.data());
        v.Value.MVszA = {static_cast<ULONG>(ptrs.size()), ptrs.data()};
    }
    return v;
}

// The row "other" lacks the property, and it must stay out whatever the relation is: in the case
// TextNe it does not count as different from "b", because a missing value matches nothing.
TEST_P(RelationTest, RestrictKeepsExactlyTheMatchingRow) {
    const auto& c = testCase();
    auto folder = store.folder("Journal");
    folder.addMessage({{PR_SUBJECT, "other"}});
    admin::Props props{{PR_SUBJECT, "target"}, c.stored};
    folder.addMessage(props);
    auto journal = openFolder("Journal");
    auto table = contents(journal.get());
    std::vector<std::string> keep;
    std::vector<LPSTR> ptrs;
    admin::Binary bytes;
    SPropValue probe = valueOf(c.probe, keep, ptrs, bytes);
    SRestriction r{};
    r.rt = RES_PROPERTY;
    // The column comes from the stored property and the probe brings its own tag. The two differ
    // when a single text is compared with a multi-valued column, as in MultiValuedAnyElement.
    r.res.resProperty = {c.relop, c.stored.tag, &probe};
    ASSERT_EQ(table->Restrict(&r, 0), S_OK);
    auto rows = subjects(table.get());
    EXPECT_EQ(rows, c.matches ? std::vector<std::string>{"target"} : std::vector<std::string>{});
    // FindRow answers the same question row by row.
    ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
    // The restriction was lifted first, so the search has both rows before it and must pass over
    // "other" by itself.
    EXPECT_EQ(table->FindRow(&r, BOOKMARK_BEGINNING, 0), c.matches ? S_OK : MAPI_E_NOT_FOUND);
}

const ULONG kFlag = PROP_TAG(PT_BOOLEAN, 0x6701);
const ULONG kKey = PROP_TAG(PT_BINARY, 0x6702);
// A multi-valued column. A probe with the same id but type PT_STRING8 asks whether any one element
// matches; a probe with this tag compares the whole array.
const ULONG kWords = PROP_TAG(PT_MV_STRING8, 0x6703);
const FILETIME kNoon = admin::fileTime(2024, 5, 1, 12, 0);
const FILETIME kNoonAndAMinute = admin::fileTime(2024, 5, 1, 12, 1);

INSTANTIATE_TEST_SUITE_P(
    EveryRelationAndType, RelationTest,
    ::testing::Combine(
        KQ_BACKENDS,
        ::testing::Values(
            RelationCase{"TextEqIgnoresCase", {PR_BODY, "Hello"}, RELOP_EQ, {PR_BODY, "hELLO"}, true},
            RelationCase{"TextEqWholeText", {PR_BODY, "Hello world"}, RELOP_EQ, {PR_BODY, "Hello"}, false},
            RelationCase{"TextLt", {PR_BODY, "apple"}, RELOP_LT, {PR_BODY, "Banana"}, true},
            RelationCase{"TextGe", {PR_BODY, "apple"}, RELOP_GE, {PR_BODY, "Banana"}, false},
            RelationCase{"TextNe", {PR_BODY, "a"}, RELOP_NE, {PR_BODY, "b"}, true},
            RelationCase{"TextRegex", {PR_BODY, "call back at 5"}, RELOP_RE, {PR_BODY, "back.*[0-9]"}, true},
            RelationCase{"LongLe", {PR_PRIORITY, 1}, RELOP_LE, {PR_PRIORITY, 1}, true},
            RelationCase{"LongGt", {PR_PRIORITY, -1}, RELOP_GT, {PR_PRIORITY, 0}, false},
            RelationCase{
                "TimeEq", {PR_CLIENT_SUBMIT_TIME, kNoon}, RELOP_EQ, {PR_CLIENT_SUBMIT_TIME, kNoon}, true},
            RelationCase{"TimeEqAMinuteApart",
                         {PR_CLIENT_SUBMIT_TIME, kNoon},
                         RELOP_EQ,
                         {PR_CLIENT_SUBMIT_TIME, kNoonAndAMinute},
                         false},
            RelationCase{"TimeLt",
                         {PR_CLIENT_SUBMIT_TIME, kNoon},
                         RELOP_LT,
                         {PR_CLIENT_SUBMIT_TIME, kNoonAndAMinute},
                         true},
            RelationCase{
                "BinaryEq", {kKey, admin::Binary{1, 2, 3}}, RELOP_EQ, {kKey, admin::Binary{1, 2, 3}}, true},
            RelationCase{"BinaryPrefixIsLess",
                         {kKey, admin::Binary{1, 2}},
                         RELOP_LT,
                         {kKey, admin::Binary{1, 2, 3}},
                         true},
            RelationCase{"BooleanEq", {kFlag, true}, RELOP_EQ, {kFlag, true}, true},
            RelationCase{"BooleanNe", {kFlag, true}, RELOP_NE, {kFlag, true}, false},
            RelationCase{"MultiValuedAnyElement",
                         {kWords, admin::Strings{"red", "Blue"}},
                         RELOP_EQ,
                         {PROP_TAG(PT_STRING8, 0x6703), "blue"},
                         true},
            RelationCase{"MultiValuedNoElement",
                         {kWords, admin::Strings{"red"}},
                         RELOP_EQ,
                         {PROP_TAG(PT_STRING8, 0x6703), "blue"},
                         false},
            RelationCase{"MultiValuedWholeArray",
                         {kWords, admin::Strings{"a", "b"}},
                         RELOP_EQ,
                         {kWords, admin::Strings{"A", "B"}},
                         true})),
    [](const auto& info) {
        // The name must be unique within the suite, and each case runs once per backend, so the
        // backend's name is added to the case's.
        return std::string(std::get<1>(info.param).name) + "_" + backendName(std::get<0>(info.param));
    });

// The other restriction kinds, each against one stored row.
struct KindCase {
    // build is a plain function pointer, so the lambdas that fill it cannot capture anything. The
    // probe is handed in by the test because a content restriction keeps its address; the other
    // kinds ignore it.
    const char* name;
    SRestriction (*build)(SPropValue& probe);
    bool matches;
};

// Fills in the caller's probe and points the restriction at it, so the probe has to outlive the
// result.
SRestriction content(ULONG fuzzy, const char* text, SPropValue& probe) {
    probe.ulPropTag = PR_BODY;
    probe.Value.lpszA = const_cast<LPSTR>(text);
    SRestriction r{RES_CONTENT, {}};
    r.res.resContent = {fuzzy, PR_BODY, &probe};
    return r;
}

// Asks whether the flags and the mask have a bit in common. With flags 0x9 and mask 0x8 the result
// is 0x8, so BMR_NEZ matches and BMR_EQZ does not.
SRestriction bitmask(ULONG rel, ULONG mask) {
    SRestriction r{RES_BITMASK, {}};
    r.res.resBitMask = {rel, PR_MESSAGE_FLAGS, mask};
    return r;
}

// The size includes the terminating zero: "Call Bob 3" has 10 characters and counts as 11, so
// "equal to 11" matches and "less than 11" does not.
SRestriction size(ULONG relop, ULONG cb) {
    SRestriction r{RES_SIZE, {}};
    r.res.resSize = {relop, PR_BODY, cb};
    return r;
}

// The first property stands on the left of the relation: importance 2 against priority 1 is
// "greater".
SRestriction compare(ULONG relop) {
    SRestriction r{RES_COMPAREPROPS, {}};
    r.res.resCompareProps = {relop, PR_IMPORTANCE, PR_PRIORITY};
    return r;
}

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class KindTest : public BackendCaseTest<KindCase> {};

TEST_P(KindTest, RestrictKeepsTheRowExactlyWhenItMatches) {
    // PR_BODY is 11 bytes with its zero; flags 0x9; importance 2 above priority 1.
    store.folder("Journal").addMessage({{PR_SUBJECT, "target"},
                                        {PR_BODY, "Call Bob 3"},
                                        {PR_MESSAGE_FLAGS, 0x9},
                                        {PR_IMPORTANCE, 2},
                                        {PR_PRIORITY, 1}});
    auto journal = openFolder("Journal");
    auto table = contents(journal.get());
    SPropValue probe{};
    // The restriction may point into probe, so probe is declared before it and lives to the end of
    // the test.
    SRestriction r = testCase().build(probe);
    ASSERT_EQ(table->Restrict(&r, 0), S_OK);
    EXPECT_EQ(subjects(table.get()).size(), testCase().matches ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindTest,
    ::testing::Combine(
        KQ_BACKENDS,
        ::testing::Values(
            KindCase{"SubstringCaseSensitive", [](SPropValue& p) { return content(FL_SUBSTRING, "bob", p); },
                     false},
            KindCase{"SubstringIgnoringCase",
                     [](SPropValue& p) { return content(FL_SUBSTRING | FL_IGNORECASE, "bob", p); }, true},
            KindCase{"Prefix", [](SPropValue& p) { return content(FL_PREFIX, "Call", p); }, true},
            KindCase{"PrefixNotAtStart", [](SPropValue& p) { return content(FL_PREFIX, "Bob", p); }, false},
            KindCase{"FullString", [](SPropValue& p) { return content(FL_FULLSTRING, "Call Bob 3", p); },
                     true},
            KindCase{"BitmaskNonZero", [](SPropValue&) { return bitmask(BMR_NEZ, 0x8); }, true},
            KindCase{"BitmaskZero", [](SPropValue&) { return bitmask(BMR_EQZ, 0x8); }, false},
            KindCase{"SizeEq", [](SPropValue&) { return size(RELOP_EQ, 11); }, true},
            KindCase{"SizeLt", [](SPropValue&) { return size(RELOP_LT, 11); }, false},
            KindCase{"ComparePropsGt", [](SPropValue&) { return compare(RELOP_GT); }, true},
            KindCase{"ComparePropsEq", [](SPropValue&) { return compare(RELOP_EQ); }, false})),
    [](const auto& info) {
        return std::string(std::get<1>(info.param).name) + "_" + backendName(std::get<0>(info.param));
    });

// Takes over the ten messages and the open table. To the test library it is a suite of its own, so
// it has to be instantiated separately from TableTest.
class RestrictionShapeTest : public TableTest {};
KQ_ON_BOTH_BACKENDS(RestrictionShapeTest);

// The conditions nest by pointer, so each inner one must still exist when Restrict is called. Not
// (importance 0 or 2) leaves importance 1, which is s1, s4 and s7; joined with the subject "S4",
// in any case, that is s4.
TEST_P(RestrictionShapeTest, AndOrNotAndExistCombine) {
    SPropValue low{PR_IMPORTANCE, 0, {}}, high{PR_IMPORTANCE, 0, {}};
    low.Value.l = 0;
    high.Value.l = 2;
    SRestriction either[2] = {propertyIs(RELOP_EQ, low), propertyIs(RELOP_EQ, high)};
    SRestriction orR{RES_OR, {}};
    orR.res.resOr = {2, either};
    SRestriction notR{RES_NOT, {}};
    notR.res.resNot = {0, &orR};
    ASSERT_EQ(table->Restrict(&notR, 0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"s1", "s4", "s7"}));

    SPropValue name{PR_SUBJECT, 0, {}};
    name.Value.lpszA = const_cast<LPSTR>("S4");
    // notR is copied into the array, but the copy still points at orR.
    SRestriction both[2] = {notR, propertyIs(RELOP_EQ, name)};
    SRestriction andR{RES_AND, {}};
    andR.res.resAnd = {2, both};
    ASSERT_EQ(table->Restrict(&andR, 0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"s4"}));

    store.folder("Journal").addMessage({{PR_SUBJECT, "bodied"}, {PR_BODY, "text"}});
    SRestriction exist{RES_EXIST, {}};
    exist.res.resExist = {0, PR_BODY, 0};
    // A new restriction replaces the one in force rather than narrowing it: "bodied" would not
    // have passed the subject test before. The fixture's messages have no body, so it is the one
    // row left.
    ASSERT_EQ(table->Restrict(&exist, 0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"bodied"}));
}

// The restriction is applied again as the folder changes, and not once when it is set: "new high"
// enters at the end, "new low" stays out, and s2 leaves when its importance is lowered and saved.
TEST_P(RestrictionShapeTest, ARestrictedTableAdmitsNewMatchingRowsAndDropsChangedOnes) {
    SPropValue high{PR_IMPORTANCE, 0, {}};
    high.Value.l = 2;
    SRestriction r = propertyIs(RELOP_EQ, high);
    ASSERT_EQ(table->Restrict(&r, 0), S_OK);
    store.folder("Journal").addMessage({{PR_SUBJECT, "new high"}, {PR_IMPORTANCE, 2}});
    store.folder("Journal").addMessage({{PR_SUBJECT, "new low"}, {PR_IMPORTANCE, 0}});
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"s2", "s5", "s8", "new high"}));

    admin::Binary id = store.folder("Journal").messages().at(2).entryId;
    Ref<IMessage> message;
    ULONG type = 0;
    ASSERT_EQ(journal->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_BEST_ACCESS, &type,
                                 message.unknown()),
              S_OK);
    SPropValue low{PR_IMPORTANCE, 0, {}};
    low.Value.l = 0;
    ASSERT_EQ(message->SetProps(1, &low, nullptr), S_OK);
    EXPECT_EQ(subjects(table.get()).front(), "s2"); // not saved yet
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    EXPECT_EQ(subjects(table.get()).front(), "s5");
}

// A property condition without a value is refused, and so is a search with no restriction at all,
// though Restrict takes a null to mean "no restriction". A subrestriction gets a different answer,
// too complex rather than invalid.
TEST_P(RestrictionShapeTest, AMalformedRestrictionIsRefused) {
    SRestriction r{RES_PROPERTY, {}};
    r.res.resProperty = {RELOP_EQ, PR_SUBJECT, nullptr};
    EXPECT_EQ(table->Restrict(&r, 0), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(table->FindRow(nullptr, BOOKMARK_BEGINNING, 0), MAPI_E_INVALID_PARAMETER);
    SRestriction sub{RES_SUBRESTRICTION, {}};
    EXPECT_EQ(table->Restrict(&sub, 0), MAPI_E_TOO_COMPLEX);
}

// The speed goals, counted in rows looked at rather than timed.
class LargeFolderTest : public BackendTest {
protected:
    static constexpr int kMessages = 100000;
    // The subjects repeat after 1000 messages, so each one is on 100 rows, and the minutes repeat
    // after 7. The test's expected counts are worked out from these two periods.
    void SetUp() override {
        MapiTest::SetUp();
        auto folder = store.folder("Journal");
        for (int i = 0; i < kMessages; ++i)
            folder.addMessage({{PR_SUBJECT, "item " + std::to_string(i % 1000)},
                               {PR_CLIENT_SUBMIT_TIME, admin::fileTime(2024, 1, 1, 0, i % 7)}});
    }
};
KQ_ON_BOTH_BACKENDS(LargeFolderTest);

TEST_P(LargeFolderTest, SeekRowCostsTheSameForAnyIndexAndFindRowLooksOnlyAtMatchingRows) {
    auto journal = openFolder("Journal");
    auto table = contents(journal.get(), {PR_ENTRYID, PR_SUBJECT, PR_CLIENT_SUBMIT_TIME});
    // The first, a middle and the last row: a seek goes straight to its place, so none of them may
    // cost a look at a row.
    for (LONG index : {0, 50000, kMessages - 1}) {
        faults::resetCounters();
        ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, index, nullptr), S_OK);
        EXPECT_EQ(faults::rowsExamined(), 0u) << index;
    }

    // Subject "item 42" is on 100 rows; of those, minute 0 is every seventh.
    SPropValue keys[2] = {};
    keys[0].ulPropTag = PR_SUBJECT;
    // In capitals, while the rows hold "item 42": the index too has to find text without regard to
    // case.
    keys[0].Value.lpszA = const_cast<LPSTR>("ITEM 42");
    keys[1].ulPropTag = PR_CLIENT_SUBMIT_TIME;
    keys[1].Value.ft = admin::fileTime(2024, 1, 1, 0, 0);
    SRestriction terms[2] = {propertyIs(RELOP_EQ, keys[0]), propertyIs(RELOP_EQ, keys[1])};
    SRestriction both{RES_AND, {}};
    both.res.resAnd = {2, terms};
    faults::resetCounters();
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    int found = 0;
    while (table->FindRow(&both, BOOKMARK_CURRENT, 0) == S_OK) {
        Rows rows;
        // Reads the match and moves past it, so the next search goes on behind it and the loop
        // comes to an end.
        ASSERT_EQ(table->QueryRows(1, 0, rows.out()), S_OK);
        ASSERT_EQ(rows.count(), 1u);
        EXPECT_STREQ(rows.at(0, 1).Value.lpszA, "item 42");
        ++found;
    }
    // 42 is divisible by 7 and 1000 is not, so k itself must be a multiple of 7. Of k = 0 to 99
    // these are 0, 7 and so on up to 98, which makes 15.
    EXPECT_EQ(found, 15); // i = 42 + 1000k with i % 7 == 0
    // FindRow looks only at the rows with that subject, each of them once from the cursor on, and each
    // QueryRows at its row: a search that went back to the first such row every time would count 1600.
    EXPECT_LE(faults::rowsExamined(), 100u + 15);
}

} // namespace
} // namespace mapitest
