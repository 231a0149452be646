/*
 * Exercises the life of the module's instance: what initialization captures, what opening a folder
 * or a name changes, and what remains after a failure. The fixture supplies a host record with a
 * cleared option block, and the tests drive the entry points through it and then inspect the state
 * from getCurrentState. That state and the registry values outlive a single call, so each test
 * starts from a reset and ends its instance. The last group checks the registry texts that the
 * daylight setting is read with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <kqmapi_admin.h>

#include "JrnlItem.h"
#include "JrnlZone.h"
#include "KQJRNL.h"
#include "KQJRNLModule.h"
#include "ResourceIds.h"
#include "vlmemw32.h"
#include "win32_hooks.h"

namespace {

constexpr char DAYLIGHT_KEY[] = "System\\CurrentControlSet\\Control\\TimeZoneInformation";
constexpr char DAYLIGHT_VALUE[] = "DisableAutoDaylightTimeSet";

// A host's instance record with its option block; the module's instance ends with the fixture.
class InstanceStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::resetAll();
        win32test::setMessageBoxEcho(false);
        win32test::clearRegistry();
        kqmapi::admin::reset();
        hOptions = VLMemAlloc(sizeof(OptionBlockDef));
        ASSERT_NE(hOptions, nullptr);
        std::memset(VLMemLock(hOptions), 0, sizeof(OptionBlockDef));
        VLMemUnlock(hOptions);
        inst.hOptions = hOptions;
    }
    void TearDown() override {
        // A test may end without an instance, for example after terminating it itself. A live one
        // is ended before its option block is freed, because inst still holds that handle.
        if (getCurrentState() != nullptr)
            terminateKRM(&inst);
        VLMemFree(hOptions);
        // On Windows this takes the values back out of the platform's registry.
        win32test::clearRegistry();
        win32test::resetAll();
    }

    // Returns the result instead of asserting it, so that tests can also expect a failure.
    KRMRESULT initialize() { return initializeKRM(&inst, &fileSpec, 0, 0); }

    HGLOBAL hOptions = nullptr;
    samINSTDef inst{};
    FileSpecDef fileSpec{};
};

struct DaylightCase {
    const char* name;
    // Runs inside the test body, after SetUp has cleared the registry. Values written while the
    // cases were being built would be wiped before they were read.
    std::function<void()> seed;
    DWORD expected;
};

// Test listings name the parameter instead of dumping its bytes.
void PrintTo(const DaylightCase& c, std::ostream* os) {
    *os << c.name << ", expecting " << c.expected;
}

class DaylightSettingTest : public InstanceStateTest, public ::testing::WithParamInterface<DaylightCase> {};

TEST_P(DaylightSettingTest, ReadsTheFirstFourBytesWhateverTheirType) {
    GetParam().seed();
    EXPECT_EQ(readDaylightSetting(), GetParam().expected);
}

void setValue(DWORD type, std::vector<BYTE> data) {
    win32test::setRegistryValue(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE, type, std::move(data));
}

// Anything that cannot be read as a value of at most four bytes gives 0. The single byte 0x02
// gives 2, so the bytes a short value does not supply count as zero.
INSTANTIATE_TEST_SUITE_P(
    Registry, DaylightSettingTest,
    ::testing::Values(
        DaylightCase{"NoKey", [] {}, 0},
        DaylightCase{"ValueMissing",
                     [] { win32test::setRegistryDword(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, "Other", 1); }, 0},
        DaylightCase{"DwordOne",
                     [] { win32test::setRegistryDword(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE, 1); },
                     1},
        DaylightCase{"DwordZero",
                     [] { win32test::setRegistryDword(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE, 0); },
                     0},
        DaylightCase{"ShortBinary", [] { setValue(REG_BINARY, {0x02}); }, 2},
        DaylightCase{"TooLong",
                     [] {
                         // Five bytes do not fit a DWORD, so the answer is 0 although the first
                         // four bytes alone would give 1.
                         setValue(REG_BINARY, {1, 0, 0, 0, 0});
                     },
                     0},
        DaylightCase{"TextIsReadAsBytes",
                     [] {
                         // The character 7 is byte 0x37 and the closing zero follows it, so the
                         // low byte of the result is 0x37 and the number is not 7.
                         setValue(REG_SZ, {'7', 0});
                     },
                     0x37}),
    [](const auto& info) { return std::string(info.param.name); });

// Biases are minutes to add to local time to reach UTC: 300 in standard time, 300 - 60 = 240 in
// daylight time. With year 0 the dates are recurring rules: the first Sunday of November and the
// second Sunday of March, both at 2:00.
TIME_ZONE_INFORMATION zoneWithDaylight() {
    TIME_ZONE_INFORMATION tzi{};
    tzi.Bias = 300;
    tzi.StandardBias = 0;
    tzi.StandardDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    tzi.DaylightBias = -60;
    tzi.DaylightDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    return tzi;
}

// A standard bias that is not zero tells a copy of it from a cleared daylight bias.
TEST_F(InstanceStateTest, NonzeroDaylightSettingMakesDaylightShiftLikeStandard) {
    TIME_ZONE_INFORMATION tzi = zoneWithDaylight();
    tzi.StandardBias = 15;
    KQ_WIN32_HOOK(win32test::setTimeZoneInformation(tzi, TIME_ZONE_ID_DAYLIGHT));
    // The value 5 shows that any nonzero setting counts, not just 1.
    win32test::setRegistryDword(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE, 5);

    ASSERT_EQ(initialize(), KRM_OK);

    // Starting from a full copy of the system's record makes memcmp cover the names and dates too,
    // so a change to any other member fails the test.
    TIME_ZONE_INFORMATION expected = tzi;
    expected.DaylightBias = 15;
    EXPECT_EQ(std::memcmp(&zoneRecord(), &expected, sizeof(expected)), 0) << "only the daylight bias changes";
}

TEST_F(InstanceStateTest, WithoutDaylightSettingTheZoneRecordIsTheSystems) {
    const TIME_ZONE_INFORMATION tzi = zoneWithDaylight();
    KQ_WIN32_HOOK(win32test::setTimeZoneInformation(tzi, TIME_ZONE_ID_DAYLIGHT));

    ASSERT_EQ(initialize(), KRM_OK);

    EXPECT_EQ(std::memcmp(&zoneRecord(), &tzi, sizeof(tzi)), 0);
}

// The first run has the setting and the second does not. The daylight bias would be 0, the
// standard bias, if the first capture were kept; -60 shows that the zone was read again.
TEST_F(InstanceStateTest, EachInitializationCapturesTheZoneAgain) {
    KQ_WIN32_HOOK(win32test::setTimeZoneInformation(zoneWithDaylight(), TIME_ZONE_ID_DAYLIGHT));
    win32test::setRegistryDword(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE, 1);
    ASSERT_EQ(initialize(), KRM_OK);
    ASSERT_EQ(terminateKRM(&inst), KRM_OK);

    win32test::deleteRegistryValue(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE);
    ASSERT_EQ(initialize(), KRM_OK);

    EXPECT_EQ(zoneRecord().DaylightBias, -60);
}

struct NameCase {
    std::size_t length;
    KRMRESULT expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << "a name of " << c.length << " bytes, answer " << c.expected;
}

class FileNameTest : public InstanceStateTest, public ::testing::WithParamInterface<NameCase> {};

// szFileName holds 259 characters and the zero; what follows it in the state must never change.
TEST_P(FileNameTest, NameIsKeptWhenItFitsAndRefusedOtherwise) {
    ASSERT_EQ(initialize(), KRM_OK);
    JrnlStateDef* lpState = getCurrentState();
    // A name is already in place, so the refused cases can show that it gets cleared and not
    // merely left unset.
    std::strcpy(lpState->szFileName, "Mailbox\\Journal");
    const CJournalItem* lpItemBefore = lpState->lpItem;
    // A copy is needed here, since a pointer into the state would compare the descriptor with
    // itself after an overrun.
    FieldInfoDef firstBefore = lpState->aFieldMap[0];

    // The specification only points at this string, so it has to live until the call returns.
    const std::string name(GetParam().length, 'n');
    FileSpecDef spec{};
    spec.lpszFileName = name.c_str();
    EXPECT_EQ(openFileForMapKRM(&inst, &spec), GetParam().expected);

    if (GetParam().expected == KRM_OK)
        EXPECT_EQ(std::string(lpState->szFileName), name);
    else
        EXPECT_STREQ(lpState->szFileName, "") << "a refused name must not leave the previous one to open";
    EXPECT_EQ(lpState->lpItem, lpItemBefore);
    EXPECT_EQ(std::memcmp(&lpState->aFieldMap[0], &firstBefore, sizeof(FieldInfoDef)), 0);
}

// 259 characters and the zero fill the buffer exactly, 260 is the first length refused, and 4000
// lies far beyond it. The empty name is accepted.
INSTANTIATE_TEST_SUITE_P(Lengths, FileNameTest,
                         ::testing::Values(NameCase{0, KRM_OK}, NameCase{259, KRM_OK},
                                           NameCase{260, KRM_ERR_PARAMETER},
                                           NameCase{4000, KRM_ERR_PARAMETER}),
                         [](const auto& info) { return "Length" + std::to_string(info.param.length); });

// Opening again closes the folder still open; when the new name opens nothing, the item must not be left
// bound to the folder just released.
TEST_F(InstanceStateTest, FailedReopenLeavesTheItemUnbound) {
    ASSERT_EQ(initialize(), KRM_OK);
    // The same item object is examined before and after the reopen, so the pointer is taken once
    // here.
    const CJournalItem* lpItem = getCurrentState()->lpItem;
    ASSERT_NE(lpItem, nullptr);
    FileSpecDef spec{};
    spec.lpszFileName = "Mailbox\\Journal";
    ASSERT_EQ(openFileKRM(&inst, &spec, nullptr), KRM_OK);
    // The item must be bound first; otherwise the null checks at the end would pass without
    // anything having been released.
    ASSERT_NE(lpItem->getFolder(), nullptr);

    spec.lpszFileName = "Mailbox\\No Such Folder";
    // The failed call must still have closed the first folder, so both the state and the item are
    // checked for leftovers.
    EXPECT_EQ(openFileKRM(&inst, &spec, nullptr), KRM_ERR_MAPI);

    EXPECT_EQ(getCurrentState()->lpFolder, nullptr);
    EXPECT_EQ(lpItem->getFolder(), nullptr);
    EXPECT_EQ(lpItem->getService(), nullptr);
}

// Linux only: the stand-in injects the allocation and lock failures.
#if KQ_HAS_WIN32_HOOKS
struct AllocFailure {
    const char* name;
    std::function<void()> inject;
};

void PrintTo(const AllocFailure& c, std::ostream* os) {
    *os << c.name;
}

class StateAllocationTest : public InstanceStateTest, public ::testing::WithParamInterface<AllocFailure> {};

// Each injected failure must leave nothing behind: no current state, and nothing for terminateKRM
// to end. The second initialization runs without a reset between, so it also needs the injected
// failure to be used up by the first.
TEST_P(StateAllocationTest, FailureLeavesNoInstanceAndTheNextInitializationWorks) {
    GetParam().inject();
    EXPECT_NE(initialize(), KRM_OK);
    EXPECT_EQ(getCurrentState(), nullptr);
    EXPECT_EQ(terminateKRM(&inst), KRM_ERR_NO_INSTANCE);

    EXPECT_EQ(initialize(), KRM_OK);
    EXPECT_NE(getCurrentState(), nullptr);
}

// The argument selects which call fails, counted from the moment of injection. The two lock cases
// therefore stop initialization at different points, the second after one lock has already
// succeeded.
INSTANTIATE_TEST_SUITE_P(Injected, StateAllocationTest,
                         ::testing::Values(AllocFailure{"Alloc", [] { win32test::failGlobalAlloc(1); }},
                                           AllocFailure{"HeaderLock", [] { win32test::failGlobalLock(1); }},
                                           AllocFailure{"StateLock", [] { win32test::failGlobalLock(2); }}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace

namespace {

class ModuleStartTest : public ::testing::Test {
protected:
    void SetUp() override { win32test::resetAll(); }
    void TearDown() override {
        // The hooks are removed before the module is started again, so that this start does not
        // run with strings a test made unavailable.
        win32test::resetAll();
        startModule(nullptr);
    }
};

TEST_F(ModuleStartTest, RegistryTextsComeFromTheStringTable) {
    startModule(GetModuleHandleA(nullptr));
    EXPECT_EQ(getModuleInstance(), GetModuleHandleA(nullptr));
    EXPECT_STREQ(getDaylightKeyPath(), DAYLIGHT_KEY);
    EXPECT_STREQ(getDaylightValueName(), DAYLIGHT_VALUE);
}

// A string the table lacks keeps the built-in text: the setting is still found.
TEST_F(ModuleStartTest, MissingStringsKeepTheBuiltInTexts) {
    // Both strings are hidden before the module starts; in the other order the start could already
    // have taken them from the table.
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_DAYLIGHT_KEY));
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_DAYLIGHT_VALUE));
    startModule(GetModuleHandleA(nullptr));
    EXPECT_STREQ(getDaylightKeyPath(), DAYLIGHT_KEY);
    EXPECT_STREQ(getDaylightValueName(), DAYLIGHT_VALUE);

    win32test::setRegistryDword(HKEY_LOCAL_MACHINE, DAYLIGHT_KEY, DAYLIGHT_VALUE, 1);
    EXPECT_EQ(readDaylightSetting(), 1u);
}

} // namespace
