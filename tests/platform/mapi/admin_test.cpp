// The admin API as the host and tests use it: paths, folders, the profile, settings and reset.
#include <cstdlib>

#include "mapi_fixture.h"
#include "test_env.h"

namespace mapitest {
namespace {

// Exercises the admin calls through what they return and, in some tests, through the MAPI
// functions that read the same stores and profile. That state belongs to the process, not to a
// test, so the fixture resets it both before and after each one. Tests that start MAPI themselves
// release every table, folder and session before MAPIUninitialize; left to the end of the scope,
// the references would be released after it.
class AdminTest : public ::testing::Test {
protected:
    void SetUp() override { admin::reset(); }
    // This also runs when an ASSERT leaves a test early. The variable goes too, since otherwise a
    // later test's default store could be named "Team".
    void TearDown() override {
        kqtest::unsetEnv("KQMAPI_PROFILE");
        admin::reset();
    }
};

TEST_F(AdminTest, PathsIgnoreRepeatedAndOuterBackslashesAndCaseOfNames) {
    auto store = admin::createStore("Mailbox");
    // Only the last name of a path is created. Journal is there in a new store, while
    // "Nope\\Child" below throws because its parent is missing.
    auto projects = store.createFolder("Journal\\Projects", "IPF.Journal");
    EXPECT_EQ(store.folder("\\\\journal\\\\PROJECTS\\"), projects);
    EXPECT_EQ(store.folder(""), store.ipmSubtree());
    // A missing folder is an empty answer from findFolder but an exception from folder.
    EXPECT_FALSE(store.findFolder("Journal\\Nope"));
    EXPECT_THROW(store.folder("Nope"), std::out_of_range);
    EXPECT_THROW(store.createFolder("Nope\\Child"), std::out_of_range);
    EXPECT_THROW(store.createFolder("Journal\\Projects"), std::invalid_argument);
    EXPECT_EQ(store.folderById(projects.entryId()), projects);
    EXPECT_EQ(projects.containerClass(), "IPF.Journal");
}

TEST_F(AdminTest, AddedMessagesAreListedWithTheirPropertiesAndRecipients) {
    auto folder = admin::createStore("S").folder("Journal");
    admin::Binary id =
        folder.addMessage({{PR_SUBJECT, "x"}, {PR_SENSITIVITY, 2}},
                          {admin::recipient("Ann", "ann@example.com"), admin::recipient("Bob")});
    auto messages = folder.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].entryId, id);
    // The message was added without a class, so this is the default that addMessage fills in.
    EXPECT_EQ(messages[0].text(PR_MESSAGE_CLASS), "IPM.Note");
    EXPECT_EQ(messages[0].number(PR_SENSITIVITY), 2);
    ASSERT_EQ(messages[0].recipients.size(), 2u);
    EXPECT_EQ(messages[0].recipients[1].size(), 4u); // type, name, address type and its row id; no address
    // A property that was not set throws instead of reading as an empty text.
    EXPECT_THROW(messages[0].text(PR_BODY), std::out_of_range);
    folder.deleteMessage(id);
    EXPECT_EQ(folder.messageCount(), 0u);
    EXPECT_THROW(folder.deleteMessage(id), std::out_of_range);
}

TEST_F(AdminTest, PropsRefuseValuesOfTheWrongType) {
    EXPECT_THROW(admin::Prop(PR_SUBJECT, 5), std::invalid_argument);
    EXPECT_THROW(admin::Prop(PR_IMPORTANCE, "high"), std::invalid_argument);
    EXPECT_THROW(admin::Prop(PR_BODY, admin::Strings{"a"}), std::invalid_argument);
    // The number 1 is stored as a bool for a boolean property; std::get<bool> would throw if it
    // had stayed an integer.
    EXPECT_EQ(std::get<bool>(admin::Prop(PR_DEFAULT_STORE, 1).value), true);
    auto folder = admin::createStore("S").folder("Journal");
    // The value has the right type here, but addMessage does not let its caller choose the entry
    // id.
    EXPECT_THROW(folder.addMessage({{PR_ENTRYID, admin::Binary{1}}}), std::invalid_argument);
}

TEST_F(AdminTest, FileTimeCountsTicksFrom1601) {
    EXPECT_EQ(admin::fileTicks(admin::fileTime(1601, 1, 1)), 0u);
    // From 1601 to 1970 there are 134774 days; times 86400 seconds and 10000000 ticks a second,
    // that gives this number.
    EXPECT_EQ(admin::fileTicks(admin::fileTime(1970, 1, 1)), 116444736000000000ULL);
    EXPECT_EQ(admin::fileTicks(admin::fileTime(2000, 3, 1, 0, 1)) -
                  admin::fileTicks(admin::fileTime(2000, 2, 28)),
              (2 * 86400ULL + 60) * 10000000ULL); // 2000 is a leap year
}

TEST_F(AdminTest, TheDefaultStoreTakesItsNameFromTheEnvironmentUnlessSet) {
    kqtest::setEnv("KQMAPI_PROFILE", "Team");
    EXPECT_EQ(admin::defaultStore().displayName(), "Team");
    // The reset drops the store named "Team" but leaves the variable set, so the next check shows
    // that a name set by call wins over it.
    admin::reset();
    admin::setDefaultStoreName("Own");
    EXPECT_EQ(admin::defaultStore().displayName(), "Own");
}

TEST_F(AdminTest, TheProfileListsItsStoresForEveryLaterLogonByNameOrDefault) {
    auto a = admin::createStore("A");
    auto b = admin::createStore("B");
    admin::addToProfile(a);
    admin::addToProfile(b, true);
    EXPECT_EQ(admin::defaultStore(), b);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    Ref<IMAPISession> session;
    admin::setDefaultStoreName("B");
    // The name differs from "B" in case alone, and the logon must still accept it.
    ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("b"), nullptr, MAPI_EXPLICIT_PROFILE, session.out()), S_OK);
    Ref<IMAPITable> table;
    ASSERT_EQ(session->GetMsgStoresTable(0, table.out()), S_OK);
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 2u);
    // Removing the default store hands that role to the one that is left, even while a session is
    // open.
    admin::removeFromProfile(b);
    EXPECT_EQ(admin::defaultStore(), a);
    table.reset();
    session.reset();
    MAPIUninitialize();
}

TEST_F(AdminTest, AFolderCreatedWhileItsParentsHierarchyTableIsOpenShowsAtOnce) {
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    Ref<IMAPISession> session;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, session.out()), S_OK);
    auto store = admin::defaultStore();
    admin::Binary id = store.ipmSubtree().entryId();
    Ref<IMAPIFolder> top;
    ULONG type = 0;
    ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                                 top.unknown()),
              S_OK);
    Ref<IMAPITable> hierarchy;
    // The table is opened before either folder is made and is not opened again, so the count at
    // the end shows that it follows changes.
    ASSERT_EQ(top->GetHierarchyTable(0, hierarchy.out()), S_OK);
    store.createFolder("Archive", "IPF.Journal");
    Ref<IMAPIFolder> made;
    ASSERT_EQ(top->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("Made"), nullptr, nullptr, 0, made.out()),
              S_OK);
    // The name differs from "Made" only in case. This refused call adds no row, which is why the
    // count stays at 7 + 2 = 9.
    EXPECT_EQ(top->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("made"), nullptr, nullptr, 0, made.out()),
              MAPI_E_COLLISION);
    ULONG count = 0;
    ASSERT_EQ(hierarchy->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 9u); // the seven standard folders and the two new ones
    hierarchy.reset();
    top.reset();
    made.reset();
    session.reset();
    MAPIUninitialize();
}

TEST_F(AdminTest, ResetForgetsStoresSettingsAndFaults) {
    auto store = admin::createStore("Gone");
    admin::addToProfile(store);
    admin::setLargeTextThreshold(10);
    // This fault would make the MAPIInitialize below answer E_FAIL if the reset did not clear it.
    faults::failCall(faults::kAnyMethod, E_FAIL);
    admin::reset();
    EXPECT_TRUE(admin::profileStores().empty());
    EXPECT_EQ(admin::largeTextThreshold(), 8192u);
    EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
    MAPIUninitialize();
    EXPECT_EQ(store.displayName(), "Gone"); // handles keep their data
}

} // namespace
} // namespace mapitest
