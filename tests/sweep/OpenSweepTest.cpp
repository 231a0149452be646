// Opening the journal folder under every fault: a whole conversion (initializeKRM, openFileKRM,
// closeFileKRM, terminateKRM) by store path with the host's session or the module's own, and by entry
// identifier with the host's message service.
#include <gtest/gtest.h>

#include <iostream>

#include <kqmapi_admin.h>

#include "HostFixture.h"
#include "Sweep.h"

namespace sweep {
namespace {

namespace admin = kqmapi::admin;

void seedJournal(World& world) {
    admin::Folder journal = world.store.folder("Journal");
    for (const char* subject : {"First call", "Second call"})
        journal.addMessage({{PR_SUBJECT, subject}, {PR_MESSAGE_CLASS, "IPM.Activity"}});
    // A second store in the profile gives the stores table more than one row to search.
    admin::Store archive = admin::createStore("Archive");
    admin::addToProfile(archive);
}

// initializeKRM answers -108 without a report when it gets no instance state; a conversion without a
// session or without an instance answers -43 or -50 to every later call, quietly.
std::vector<Step> conversionSteps() {
    return {
        {"initializeKRM",
         [](World& w) {
             w.conversion = std::make_unique<convhost::Conversion>(hosttest::module(), w.options);
             return w.conversion->initResult();
         },
         {KRM_ERR_NO_MEMORY}},
        {"openFileKRM",
         [](World& w) { return w.conversion->open(w.folderName); },
         {KRM_ERR_NOT_OPEN, KRM_ERR_NO_INSTANCE}},
        {"closeFileKRM", [](World& w) { return w.conversion->close(); }, {KRM_ERR_NO_INSTANCE}},
        {"terminateKRM", [](World& w) { return w.conversion->terminate(); }, {KRM_ERR_NO_INSTANCE}},
    };
}

// A new conversion opens and closes the folder: the module kept nothing broken from the faulted one.
std::string openAgain(World& w, const World*) {
    convhost::Conversion conversion(hosttest::module(), w.options);
    std::ostringstream out;
    if (KRMRESULT n = conversion.initResult(); n != 0)
        out << "initializeKRM answered " << n << " ";
    if (KRMRESULT n = conversion.open(w.folderName); n != 0)
        out << "openFileKRM answered " << n << " ";
    if (KRMRESULT n = conversion.close(); n != 0)
        out << "closeFileKRM answered " << n << " ";
    if (!convhost::reports().empty())
        out << convhost::reports().size() << " report(s)";
    return out.str();
}

struct OpenCase {
    const char* name;
    bool bHostSession;
    bool bService;

    friend std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.name; }
};

class OpenSweepTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenSweepTest, EveryFaultEndsInADocumentedAnswer) {
    const OpenCase& c = GetParam();
    Scenario scenario;
    scenario.name = c.name;
    scenario.seed = seedJournal;
    scenario.arrange = [&c](World& w) {
        if (c.bHostSession)
            logOn(w, c.bService);
        w.folderName = journalName(w, c.bService);
    };
    scenario.steps = conversionSteps();
    scenario.probe = openAgain;
    const SweepResult result = runSweep(scenario);
    std::cout << c.name << ": " << result.summary() << std::endl;
    EXPECT_GT(result.points[static_cast<int>(Fault::mapiFailure)], 0u);
    EXPECT_TRUE(result.faults.empty()) << result.firstFaults();
}

INSTANTIATE_TEST_SUITE_P(Forms, OpenSweepTest,
                         ::testing::Values(OpenCase{"PathWithTheHostsSession", true, false},
                                           OpenCase{"PathWithTheModulesOwnSession", false, false},
                                           OpenCase{"IdentifierWithTheMessageService", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sweep
