// Writing a record under every fault, in each duplicate setting, through MAPI and through the host's
// message service: replace with two equal items present, skip with an equal item present and without
// one, and add. The store must hold its state from before the record or the faultless run's after it.
#include <gtest/gtest.h>

#include <iostream>

#include "HostFixture.h"
#include "JournalItems.h"
#include "Sweep.h"

namespace sweep {
namespace {

namespace admin = kqmapi::admin;

constexpr std::int16_t DUP_REPLACE = 1;
constexpr std::int16_t DUP_SKIP = 3;
constexpr std::int16_t DUP_ADD = 0;

// Two items equal to the record written (same subject and start), and one that is not.
void seedEqualItems(World& w) {
    admin::Folder journal = w.store.folder("Journal");
    addFullItem(w.store, journal, 0);
    addFullItem(w.store, journal, 0);
    addFullItem(w.store, journal, 1);
}

std::size_t countSubject(const admin::Folder& folder, const std::string& subject) {
    std::size_t n = 0;
    for (const admin::MessageData& message : folder.messages())
        n += message.has(PR_SUBJECT) && message.text(PR_SUBJECT) == subject ? 1 : 0;
    return n;
}

struct WriteCase {
    const char* name;
    std::int16_t nDupMode;
    bool bService;
    int nEqualTo; // the item the record equals, -1 for none

    friend std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.name; }
};

class WriteSweepTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteSweepTest, EveryFaultLeavesTheStoreBeforeOrAfterTheRecord) {
    const WriteCase& c = GetParam();
    const convhost::Record record =
        c.nEqualTo >= 0 ? fullRecord(itemSubject(c.nEqualTo), c.nEqualTo) : fullRecord("A new call", 5);
    Scenario scenario;
    scenario.name = c.name;
    scenario.seed = seedEqualItems;
    scenario.arrange = [&c](World& w) {
        logOn(w, c.bService);
        w.folderName = journalName(w, c.bService);
        w.conversion = std::make_unique<convhost::Conversion>(hosttest::module(), w.options);
        if (w.conversion->initResult() != 0 || w.conversion->putMapInfo(c.nDupMode) != 0 ||
            w.conversion->open(w.folderName) != 0)
            throw std::runtime_error("the journal did not open");
    };
    // A recipient the message refuses is left out without notice; the item is saved without it.
    scenario.documentedState = [](const Hit& hit, const StoreState& state, const StoreState& after) {
        return hit.method == "IMessage::ModifyRecipients" &&
               state.withoutRecipients() == after.withoutRecipients();
    };
    scenario.steps = {{"putRecordKRM", [&record](World& w) { return w.conversion->writeRecord(record); }}};
    // Another record, equal to nothing, is saved once.
    scenario.probe = [](World& w, const World*) {
        const KRMRESULT n = w.conversion->writeRecord(fullRecord("The probe", 9));
        const std::size_t nSaved = countSubject(w.store.folder("Journal"), "The probe");
        if (n == 0 && convhost::reports().empty() && nSaved == 1)
            return std::string();
        return "putRecordKRM answered " + std::to_string(n) + " with " +
               std::to_string(convhost::reports().size()) + " report(s), " + std::to_string(nSaved) +
               " item(s) saved";
    };
    const SweepResult result = runSweep(scenario);
    std::cout << c.name << ": " << result.summary() << std::endl;
    EXPECT_GT(result.points[static_cast<int>(Fault::mapiFailure)], 0u);
    EXPECT_TRUE(result.faults.empty()) << result.firstFaults();
}

INSTANTIATE_TEST_SUITE_P(DuplicateSettings, WriteSweepTest,
                         ::testing::Values(WriteCase{"ReplaceTwoEqualItems", DUP_REPLACE, false, 0},
                                           WriteCase{"SkipAnEqualItem", DUP_SKIP, false, 0},
                                           WriteCase{"SkipWithoutAnEqualItem", DUP_SKIP, false, -1},
                                           WriteCase{"Add", DUP_ADD, false, 0},
                                           WriteCase{"ReplaceThroughTheService", DUP_REPLACE, true, 0},
                                           WriteCase{"SkipThroughTheService", DUP_SKIP, true, -1},
                                           WriteCase{"AddThroughTheService", DUP_ADD, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sweep
