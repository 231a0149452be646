// The instance's life as the host drives it: sessions, the option block, reports, calls out of order.
#include <algorithm>
#include <functional>
#include <optional>

#include "HostFixture.h"

namespace hosttest {
namespace {

using kqmapi::faults::callCount;

// Adds up the calls that begin or end a MAPI session. An unchanged sum between two points means
// that none of the four was made there.
std::size_t ownSessionCalls() {
    return callCount("MAPIInitialize") + callCount("MAPILogonEx") + callCount("IMAPISession::Logoff") +
           callCount("MAPIUninitialize");
}

using LifecycleTest = HostTest;

TEST_F(LifecycleTest, OptionBlockTakesTheInitialValuesAndTheDuplicateSetting) {
    convhost::ConversionOptions options;
    // Two different values, one of them negative, so that swapped arguments or a lost sign would
    // show.
    options.initArg3 = -7;
    options.initArg4 = 1234;
    convhost::Conversion conversion(module(), options);
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    EXPECT_EQ(conversion.optionBlock().lockCount(), 1) << "locked for the instance's life";

    // The duplicate setting arrives later than the other two values, through putMapInfo, and must
    // not disturb them.
    ASSERT_EQ(conversion.putMapInfo(3), KRM_OK);

    const OptionBlockDef block = conversion.options();
    EXPECT_EQ(block.nInitArg1, -7);
    EXPECT_EQ(block.nInitArg2, 1234);
    EXPECT_EQ(block.nDupMode, 3);
    EXPECT_EQ(block.lpService, nullptr);
    EXPECT_EQ(conversion.optionBlock().sizeHeader(), static_cast<std::int32_t>(sizeof(OptionBlockDef)));
}

TEST_F(LifecycleTest, DuplicateSettingKeepsItsLastValue) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    // Zero and a negative number are taken like the rest: the module stores what it is given and
    // checks no range.
    for (std::int16_t dup : {1, 3, 0, -2})
        ASSERT_EQ(conversion.putMapInfo(dup), KRM_OK);
    EXPECT_EQ(conversion.options().nDupMode, -2);
}

// terminateKRM and abortKRM end an instance the same way.
class InstanceEndTest : public HostTest, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter picks the way to end: true is abort, false is terminate. Each test of this
    // class runs once with each.
    KRMRESULT end(convhost::Conversion& c) { return GetParam() ? c.abort() : c.terminate(); }
};

TEST_P(InstanceEndTest, OwnLogonIsMadeAndEndedOnce) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    EXPECT_EQ(callCount("MAPIInitialize"), 1u);
    EXPECT_EQ(callCount("MAPILogonEx"), 1u);
    EXPECT_EQ(callCount("IMAPISession::OpenAddressBook"), 1u);

    // Ended by hand, not left to the destructor, so that the counts below can be read while the
    // option block still exists.
    EXPECT_EQ(end(conversion), KRM_OK);

    EXPECT_EQ(callCount("IMAPISession::Logoff"), 1u);
    EXPECT_EQ(callCount("MAPIUninitialize"), 1u);
    EXPECT_EQ(conversion.optionBlock().lockCount(), 0) << "the option block is unlocked";
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u) << "session and address book are released";
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_P(InstanceEndTest, HostSessionIsNeitherLoggedOnNorOff) {
    convhost::Session session;
    // Taken after the host's session has logged on, so its own calls are already in the sum and
    // only what the conversion adds would change it.
    const std::size_t before = ownSessionCalls();
    convhost::ConversionOptions options;
    options.session = session.get();
    {
        // The inner scope also destroys the conversion before the sum is compared, so a logoff
        // made on its way out would be caught too.
        convhost::Conversion conversion(module(), options);
        ASSERT_EQ(conversion.initResult(), KRM_OK);
        EXPECT_EQ(end(conversion), KRM_OK);
    }
    EXPECT_EQ(ownSessionCalls(), before);
    EXPECT_EQ(callCount("IMAPISession::OpenAddressBook"), 1u)
        << "the address book comes from the host's session";

    // Asking for the stores table needs a session that is still logged on, so this shows more than
    // the call counts do: the module gave back only its own references.
    LPMAPITABLE lpStores = nullptr;
    ASSERT_EQ(session.get()->GetMsgStoresTable(0, &lpStores), S_OK) << "the host's session still works";
    lpStores->Release();
}

TEST_P(InstanceEndTest, SecondEndFindsNoInstance) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_EQ(end(conversion), KRM_OK);
    // The first end cleared the instance, so the second has nothing to release and must not
    // uninitialise MAPI again. A host may therefore call terminateKRM after abortKRM without
    // upsetting the balance.
    EXPECT_EQ(end(conversion), KRM_ERR_NO_INSTANCE);
    EXPECT_EQ(callCount("MAPIUninitialize"), 1u);
}

// Bool() yields false and then true, which the lambda turns into readable test names.
INSTANTIATE_TEST_SUITE_P(TerminateOrAbort, InstanceEndTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Abort" : "Terminate"; });

// A call of the MAPI call log, by its first or its last entry.
struct LoggedCall {
    const char* name;
    // Needed for Release, which can be logged several times for one interface: only the final one
    // gives the object up for good.
    bool last = false;
};

// Each call is in the log, and each (by the entry named) comes before the next.
void expectCallOrder(const std::vector<std::string>& log, std::initializer_list<LoggedCall> calls) {
    // Position in the log of the call checked before; it has no meaning until any is set.
    std::size_t previous = 0;
    bool any = false;
    for (const LoggedCall& call : calls) {
        const auto first = std::find(log.begin(), log.end(), call.name);
        // A fatal check leaves only this helper, not the test that called it, but it does keep the
        // code below from using the end of the log as a position.
        ASSERT_NE(first, log.end()) << call.name << " was not called";
        std::size_t at = static_cast<std::size_t>(first - log.begin());
        // Turns the distance from the end into an index from the start. In a log of 5 entries with
        // the last match at index 3, the reverse search finds it at distance 1, and 5 - 1 - 1
        // gives 3.
        if (call.last)
            at = log.size() - 1 -
                 static_cast<std::size_t>(std::find(log.rbegin(), log.rend(), call.name) - log.rbegin());
        // The first call has nothing before it. Without this test a first call at index 0 would be
        // compared with the initial 0 and fail.
        if (any) {
            EXPECT_LT(previous, at) << call.name << " comes too early";
        }
        previous = at;
        any = true;
    }
}

TEST_F(LifecycleTest, InitializeLogsOnBeforeItOpensTheAddressBook) {
    // The constructor runs initializeKRM, so the log is complete as soon as the conversion exists.
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    expectCallOrder(kqmapi::faults::callLog(),
                    {{"MAPIInitialize"}, {"MAPILogonEx"}, {"IMAPISession::OpenAddressBook"}});
}

// The address book and the folder go before the session, and MAPI is uninitialised last.
TEST_F(LifecycleTest, TerminateReleasesEverythingBeforeTheSessionEnds) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_EQ(conversion.open("Mailbox\\Journal"), KRM_OK);
    // Opening the folder releases objects of its own, so the log is emptied to leave only what
    // terminateKRM does.
    kqmapi::faults::clearCallLog();

    ASSERT_EQ(conversion.terminate(), KRM_OK);

    const std::vector<std::string> log = kqmapi::faults::callLog();
    // Releases are taken at their last entry and the logoff at its first, the strictest reading:
    // no address book or folder reference may outlive the start of the logoff.
    expectCallOrder(log, {{"IAddrBook::Release", true},
                          {"IMAPIFolder::Release", true},
                          {"IMAPISession::Logoff"},
                          {"IMAPISession::Release", true},
                          {"MAPIUninitialize"}});
    // Checked in a list of its own, because the store's place relative to the address book and the
    // folder isn't prescribed, only that it goes before the logoff.
    expectCallOrder(log, {{"IMsgStore::Release", true}, {"IMAPISession::Logoff"}});
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "MAPIUninitialize");
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
}

// The report of a CKQError as ERRORHANDLERCH receives it: twelve words, category 3, the HRESULT.
void expectOneReport(HRESULT hr) {
    const std::vector<convhost::Report> got = convhost::reports();
    ASSERT_EQ(got.size(), 1u);
    const convhost::Report& report = got[0];
    // Words not set below must be zero in the record.
    std::vector<std::uint8_t> expected(sizeof(ErrRecordDef), 0);
    put<std::int32_t>(expected, 0, 1);
    put<std::int32_t>(expected, 4, 350);
    put<std::int32_t>(expected, 8, 2);
    put<std::int32_t>(expected, 12, 3);
    put<std::int32_t>(expected, 16, hr);
    // File pointer and line number vary with the module's build, so they are copied from the
    // record received and can't make the comparison fail. The checks after it test them by content
    // instead: the file's name, and a line above zero.
    put<const char*>(expected, 36, report.record.lpszFile);
    put<std::int32_t>(expected, 40, report.record.nLine);
    EXPECT_EQ(std::memcmp(&report.record, expected.data(), expected.size()), 0)
        << differences(&report.record, expected);
    EXPECT_EQ(report.file, "KQJRNL");
    EXPECT_GT(report.record.nLine, 0);
}

// A failed initialisation leaves no instance behind: what it obtained is given back before it answers,
// a later terminateKRM finds nothing to end, and the next initializeKRM starts afresh even without one.
TEST_F(LifecycleTest, FailedLogonIsReportedOnceAndLeavesNoInstance) {
    // Set before the conversion is made, since its constructor already logs on.
    kqmapi::faults::failCall("MAPILogonEx", MAPI_E_USER_CANCEL);
    convhost::Conversion conversion(module());

    EXPECT_EQ(conversion.initResult(), KRM_ERR_MAPI);
    expectOneReport(MAPI_E_USER_CANCEL);
    // These counts trace how far initialisation got: MAPI was started and is stopped again, but
    // with no session there is nothing to log off and no address book to ask for.
    EXPECT_EQ(callCount("IMAPISession::OpenAddressBook"), 0u);
    EXPECT_EQ(callCount("IMAPISession::Logoff"), 0u) << "there was no session";
    EXPECT_EQ(callCount("MAPIUninitialize"), 1u) << "MAPIInitialize had succeeded";
    EXPECT_EQ(kqmapi::admin::initializeCount(), 0);
    EXPECT_EQ(conversion.optionBlock().lockCount(), 0);

    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    // The field map must not be reachable after the failure, even though this conversion's option
    // block and instance structure still exist on the host's side.
    EXPECT_EQ(conversion.mapInfo(fields, info), KRM_ERR_NO_INSTANCE) << "no half-built field map to hand out";
    EXPECT_TRUE(fields.empty());

    // Started while the failed conversion is still around and has not been terminated, so the
    // module can't be relying on the host to clean up first.
    convhost::Conversion next(module());
    EXPECT_EQ(next.initResult(), KRM_OK) << "the next instance starts afresh";
    ASSERT_EQ(next.terminate(), KRM_OK);

    // By now the next instance has ended too, so this finds none and adds no further call: the
    // count of 2 is one from the failed start and one from the next instance.
    EXPECT_EQ(conversion.terminate(), KRM_ERR_NO_INSTANCE);
    EXPECT_EQ(callCount("MAPIUninitialize"), 2u) << "one for each MAPIInitialize";
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
}

TEST_F(LifecycleTest, FailedMapiInitializeIsNotUninitialized) {
    // Fails one step earlier than a failed logon: with MAPI never started, a call to
    // MAPIUninitialize would be one too many.
    kqmapi::faults::failCall("MAPIInitialize", MAPI_E_NOT_ENOUGH_MEMORY);
    convhost::Conversion conversion(module());

    EXPECT_EQ(conversion.initResult(), KRM_ERR_MAPI);
    expectOneReport(MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(callCount("MAPILogonEx"), 0u);

    EXPECT_EQ(conversion.terminate(), KRM_ERR_NO_INSTANCE);
    EXPECT_EQ(callCount("MAPIUninitialize"), 0u);
}

// A MAPI call to make fail and the error it returns; the call's name also becomes the test's name.
struct FailedStart {
    const char* call;
    HRESULT hr;
};

void PrintTo(const FailedStart& c, std::ostream* os) {
    *os << c.call;
}

class FailedStartTest : public HostTest, public ::testing::WithParamInterface<FailedStart> {};

// A Conversion whose initializeKRM failed has no instance of its own: when it goes, it leaves alone the
// instance another Conversion started after it.
TEST_P(FailedStartTest, GoingLeavesTheNextInstanceAlone) {
    kqmapi::faults::failCall(GetParam().call, GetParam().hr);
    // Held in an optional so that it can be destroyed at a chosen moment, while the next instance
    // is alive. As a plain local it would be destroyed after the next one and prove nothing.
    std::optional<convhost::Conversion> failed(std::in_place, module());
    ASSERT_NE(failed->initResult(), KRM_OK);
    // A failed start must show as not alive, since the conversion has no instance of its own to
    // end.
    EXPECT_FALSE(failed->alive());
    kqmapi::faults::reset();

    convhost::Conversion next(module());
    ASSERT_EQ(next.initResult(), KRM_OK);
    // The module holds one instance at a time, so a terminateKRM sent from here would end the next
    // conversion's.
    failed.reset();
    EXPECT_EQ(callCount("IMAPISession::Logoff"), 0u) << "the next instance was ended";
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    // Besides the missing logoff, the survivor must still work: it hands out its field map and
    // ends normally.
    EXPECT_EQ(next.mapInfo(fields, info), KRM_OK);
    EXPECT_EQ(next.terminate(), KRM_OK);
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedStartTest,
                         ::testing::Values(FailedStart{"MAPIInitialize", MAPI_E_NOT_ENOUGH_MEMORY},
                                           FailedStart{"MAPILogonEx", MAPI_E_USER_CANCEL}),
                         [](const auto& info) { return std::string(info.param.call); });

TEST_F(LifecycleTest, FailedAddressBookIsNoFailure) {
    // The address book is the one part of initialisation that may be missing: the module goes on
    // without it, reports nothing, and still has to release everything else at the end.
    kqmapi::faults::failCall("IMAPISession::OpenAddressBook", MAPI_E_NO_SUPPORT);
    convhost::Conversion conversion(module());
    EXPECT_EQ(conversion.initResult(), KRM_OK);
    EXPECT_TRUE(convhost::reports().empty());
    EXPECT_EQ(conversion.terminate(), KRM_OK);
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
}

// Every entry point that needs an instance, called when there is none.
struct NoInstanceCall {
    const char* name;
    // Takes the instance as a parameter, so that the same call can be made both on a structure
    // never initialised and on one already terminated.
    std::function<KRMRESULT(samINSTDef*)> call;
};

// Being called at all is the failure; the return value only satisfies the signature.
std::int32_t KRM_CALL countingMapCallback(const FieldInfoDef*) {
    ADD_FAILURE() << "map callback called without an instance";
    return 0;
}

// Given to putRecord in place of a real field source. It answers that there is no value, so that a
// module calling it by mistake gets nothing to write.
std::int16_t KRM_CALL failingGetField(const FieldValueDef**, std::int16_t, std::int32_t, std::int32_t) {
    ADD_FAILURE() << "field asked for without an instance";
    return KRM_NO_FIELD_VALUE;
}

// The format queries and recognize are left out because they work without an instance. Each entry
// passes arguments that would be valid with one, so the refusal can come only from the missing
// instance.
const NoInstanceCall NO_INSTANCE_CALLS[] = {
    {"openFileForMap",
     [](samINSTDef* i) {
         FileSpecDef spec{};
         spec.lpszFileName = "Mailbox\\Journal";
         return module().entry().openFileForMap(i, &spec);
     }},
    {"getMapInfo",
     [](samINSTDef* i) {
         MapInfoDef info{};
         return module().entry().getMapInfo(i, &countingMapCallback, &info);
     }},
    {"putMapInfo",
     [](samINSTDef* i) {
         MapInfoDef info{};
         info.nDupMode = 3;
         return module().entry().putMapInfo(i, nullptr, &info);
     }},
    {"openFile",
     [](samINSTDef* i) {
         FileSpecDef spec{};
         spec.lpszFileName = "Mailbox\\Journal";
         return module().entry().openFile(i, &spec, nullptr);
     }},
    {"getRecord",
     [](samINSTDef* i) {
         RecordRequestDef request{};
         request.nRequest = REQ_FIRST;
         // An arbitrary mark that the module must leave as it is: a refused read may not write
         // into the host's request.
         request.nPercent = 77;
         const KRMRESULT n = module().entry().getRecord(i, &request);
         EXPECT_EQ(request.nPercent, 77);
         return n;
     }},
    {"putRecord",
     [](samINSTDef* i) { return module().entry().putRecord(i, reinterpret_cast<void*>(&failingGetField)); }},
    {"closeFile", [](samINSTDef* i) { return module().entry().closeFile(i, nullptr, nullptr); }},
    {"terminate", [](samINSTDef* i) { return module().entry().terminate(i); }},
    {"abort", [](samINSTDef* i) { return module().entry().abort(i); }},
};

// Test listings name the parameter instead of dumping its bytes.
void PrintTo(const NoInstanceCall& c, std::ostream* os) {
    *os << c.name;
}

class NoInstanceTest : public HostTest, public ::testing::WithParamInterface<NoInstanceCall> {};

TEST_P(NoInstanceTest, BeforeInitializeAnswersNonzeroAndTouchesNothing) {
    convhost::HandleBlock options(sizeof(OptionBlockDef));
    samINSTDef inst{};
    inst.hOptions = options.handle();
    // A copy of the block before the call, so that any write to it can be seen afterwards.
    const std::vector<std::uint8_t> before = options.data();

    EXPECT_EQ(GetParam().call(&inst), KRM_ERR_NO_INSTANCE);

    EXPECT_EQ(options.data(), before);
    EXPECT_EQ(options.lockCount(), 0);
    // No MAPI call of any kind: the instance is checked before anything else is done.
    EXPECT_EQ(kqmapi::faults::callCount(kqmapi::faults::kAnyMethod), 0u);
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_P(NoInstanceTest, AfterTerminateAnswersNonzeroAndTouchesNothing) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_EQ(conversion.terminate(), KRM_OK);
    // Taken after terminateKRM, so that only changes made by the late call count and not those of
    // the instance's normal life.
    const std::vector<std::uint8_t> before = conversion.optionBlock().data();
    // Clears the calls made by the start and the end just before, as the check below expects a
    // count of zero.
    kqmapi::faults::clearCallLog();

    EXPECT_EQ(GetParam().call(&conversion.instance()), KRM_ERR_NO_INSTANCE);

    EXPECT_EQ(conversion.optionBlock().data(), before);
    EXPECT_EQ(kqmapi::faults::callCount(kqmapi::faults::kAnyMethod), 0u);
    EXPECT_TRUE(convhost::reports().empty());
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, NoInstanceTest, ::testing::ValuesIn(NO_INSTANCE_CALLS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, SecondInitializeIsRefusedAndTheFirstInstanceGoesOn) {
    convhost::Conversion first(module());
    ASSERT_EQ(first.initResult(), KRM_OK);
    {
        // In an inner scope, so that the refused conversion is destroyed while the first is still
        // alive; its going must not end the first.
        convhost::Conversion second(module());
        // The code is the same one given when no instance exists, so a host can't tell the two
        // cases apart by the number.
        EXPECT_EQ(second.initResult(), KRM_ERR_NO_INSTANCE);
        EXPECT_EQ(second.optionBlock().lockCount(), 0);
    }
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    EXPECT_EQ(first.mapInfo(fields, info), KRM_OK);
    EXPECT_EQ(fields.size(), 16u);
    // The refusal comes before the logon: the single call belongs to the first instance.
    EXPECT_EQ(callCount("MAPILogonEx"), 1u);
}

struct NameLength {
    std::size_t length;
    KRMRESULT expected;
};

// Found by GoogleTest through the argument's type; it puts the length and the expected answer into
// the listing.
void PrintTo(const NameLength& c, std::ostream* os) {
    *os << "a name of " << c.length << " bytes, answer " << c.expected;
}

class MapFileNameTest : public HostTest, public ::testing::WithParamInterface<NameLength> {};

// The remembered name has room for 259 characters; a longer one is refused, not cut.
TEST_P(MapFileNameTest, NameFitsOrIsRefused) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    // No folder of this name exists, which doesn't matter: openFileForMap only remembers the name
    // and opens nothing.
    EXPECT_EQ(conversion.openForMap(std::string(GetParam().length, 'j')), GetParam().expected);
    EXPECT_TRUE(convhost::reports().empty());
}

// 259 is the longest that fits and 260 the first refused. 70000 lies above 65535: kept in 16 bits
// it would become 4464, still too long, so the length must be refused at any size and not only
// near the limit.
INSTANTIATE_TEST_SUITE_P(Lengths, MapFileNameTest,
                         ::testing::Values(NameLength{259, KRM_OK}, NameLength{260, KRM_ERR_PARAMETER},
                                           NameLength{70000, KRM_ERR_PARAMETER}),
                         [](const auto& info) { return "Length" + std::to_string(info.param.length); });

TEST_F(LifecycleTest, PutRecordWithoutOpenFolderAsksNothing) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    convhost::Record record;
    // The record does hold a value, so the empty list of asked fields below means the module never
    // asked, not that there was nothing to give.
    record.fields.push_back(convhost::FieldValue::date(8, DateValueDef{2000, 1, 15}));

    EXPECT_EQ(conversion.writeRecord(record), KRM_ERR_NOT_OPEN);
    EXPECT_TRUE(conversion.askedFields().empty());
}

// A host that opens again without closing gets the new folder; the old one is closed, not leaked.
TEST_F(LifecycleTest, OpeningAgainClosesTheFolderStillOpen) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_EQ(conversion.open("Mailbox\\Journal"), KRM_OK);
    // The baseline covers the session, the address book and one open folder; a folder left open by
    // the second call would raise it.
    const std::size_t objectsWithOneFolder = kqmapi::faults::liveObjects();

    ASSERT_EQ(conversion.open("Mailbox\\Journal"), KRM_OK);
    EXPECT_EQ(kqmapi::faults::liveObjects(), objectsWithOneFolder);

    ASSERT_EQ(conversion.close(), KRM_OK);
    ASSERT_EQ(conversion.terminate(), KRM_OK);
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
}

TEST_F(LifecycleTest, FailedOpenAfterAnOpenOneLeavesNoFolder) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_EQ(conversion.open("Mailbox\\Journal"), KRM_OK);

    // The old folder is closed before the new one is looked up, so a failed open can't fall back
    // to it. Records meant for the new folder therefore never land in the old one.
    EXPECT_EQ(conversion.open("Mailbox\\No Such Folder"), KRM_ERR_MAPI);
    EXPECT_EQ(convhost::reports().size(), 1u);

    convhost::Record record;
    record.fields.push_back(convhost::FieldValue::date(8, DateValueDef{2000, 1, 15}));
    EXPECT_EQ(conversion.writeRecord(record), KRM_ERR_NOT_OPEN) << "no folder is open any more";
    ASSERT_EQ(conversion.terminate(), KRM_OK);
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
}

TEST_F(LifecycleTest, CloseWithoutOpenFolderSucceedsEveryTime) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    // Closing is allowed at any time within an instance, unlike a write, which is refused when no
    // folder is open.
    EXPECT_EQ(conversion.close(), KRM_OK);
    EXPECT_EQ(conversion.close(), KRM_OK);
    EXPECT_TRUE(convhost::reports().empty());
}

// The name given for mapping opens the folder at the first read, and only then.
TEST_F(LifecycleTest, FirstReadOpensTheFolderNamedForMappingAndTheNextKeepsIt) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_EQ(conversion.openForMap("Mailbox\\Journal"), KRM_OK);
    EXPECT_EQ(callCount("IMAPISession::OpenMsgStore"), 0u) << "naming the folder opens nothing";

    std::vector<convhost::DeliveredValue> delivered;
    // The answer is ignored, as the journal may hold no records; what counts here is that asking
    // for one opens the store.
    conversion.readRecord(REQ_FIRST, 0, delivered);
    const std::size_t storesOpened = callCount("IMAPISession::OpenMsgStore");
    // Compared after the next read: a second opening would show here even if it went through a
    // store already open.
    const std::size_t objectsWithFolder = kqmapi::faults::liveObjects();
    EXPECT_EQ(storesOpened, 1u);
    conversion.readRecord(REQ_NEXT, 0, delivered);

    EXPECT_EQ(callCount("IMAPISession::OpenMsgStore"), storesOpened);
    EXPECT_EQ(kqmapi::faults::liveObjects(), objectsWithFolder);
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_F(LifecycleTest, ReadWithoutAnyFolderNameDeliversNothing) {
    convhost::Conversion conversion(module());
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    std::vector<convhost::DeliveredValue> delivered;
    // With neither openFile nor openFileForMap called there is no name to open. The test asks only
    // for a nonzero answer and doesn't fix which one.
    EXPECT_NE(conversion.readRecord(REQ_FIRST, 0, delivered), KRM_OK);
    EXPECT_TRUE(delivered.empty());
}

} // namespace
} // namespace hosttest
