// The sweep itself must catch the faults it is there for: steps of plain MAPI calls with a fault of their
// own make it report the points where they go wrong, and only those.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include <kqmapi.h>

#include "Sweep.h"

namespace sweep {
namespace {

// The buffers the leaking step kept, freed once its sweep is over.
std::vector<LPVOID> leaked;

// Takes a buffer and a block chained to it; when the chained one fails, "forgets" to free the first.
KRMRESULT leakOnChainFailure(World&) {
    LPVOID lpBuffer = nullptr;
    LPVOID lpMore = nullptr;
    if (FAILED(MAPIAllocateBuffer(16, &lpBuffer)))
        return KRM_OK;
    if (FAILED(MAPIAllocateMore(16, lpBuffer, &lpMore))) {
        leaked.push_back(lpBuffer);
        return KRM_OK;
    }
    MAPIFreeBuffer(lpBuffer);
    return KRM_OK;
}

// A failed chained allocation leaves the step broken for good: every later call fails.
bool bBroken = false;
KRMRESULT breakOnChainFailure(World&) {
    LPVOID lpBuffer = nullptr;
    LPVOID lpMore = nullptr;
    if (bBroken || FAILED(MAPIAllocateBuffer(16, &lpBuffer)))
        return KRM_OK;
    bBroken = FAILED(MAPIAllocateMore(16, lpBuffer, &lpMore));
    MAPIFreeBuffer(lpBuffer);
    return KRM_OK;
}

// Answers a failure without reporting it to the host.
KRMRESULT failSilently(World&) {
    LPVOID lpBuffer = nullptr;
    if (FAILED(MAPIAllocateBuffer(16, &lpBuffer)))
        return KRM_ERR_MAPI;
    MAPIFreeBuffer(lpBuffer);
    return KRM_OK;
}

struct HarnessCase {
    const char* name;
    KRMRESULT (*step)(World&);
    const char* expected; // what the sweep must report for the chained allocation's point

    friend std::ostream& operator<<(std::ostream& out, const HarnessCase& c) { return out << c.name; }
};

class SweepHarnessTest : public ::testing::TestWithParam<HarnessCase> {};

TEST_P(SweepHarnessTest, ReportsThePointsWhereAStepGoesWrong) {
    bBroken = false;
    Scenario scenario;
    scenario.name = GetParam().name;
    scenario.arrange = [](World&) {};
    scenario.steps = {{"step", GetParam().step}};
    scenario.probe = [](World&, const World*) { return bBroken ? std::string("broken") : std::string(); };
    const SweepResult result = runSweep(scenario);
    for (LPVOID lpBuffer : leaked)
        MAPIFreeBuffer(lpBuffer);
    leaked.clear();
    EXPECT_GT(result.points[static_cast<int>(Fault::mapiAllocation)], 0u);
    ASSERT_FALSE(result.faults.empty());
    for (const std::string& fault : result.faults)
        EXPECT_NE(fault.find(GetParam().expected), std::string::npos) << fault;
    bBroken = false;
}

INSTANTIATE_TEST_SUITE_P(
    FaultySteps, SweepHarnessTest,
    ::testing::Values(HarnessCase{"Leak", leakOnChainFailure, "left over: MAPI buffers"},
                      HarnessCase{"BrokenState", breakOnChainFailure, "the next call failed: broken"},
                      HarnessCase{"SilentFailure", failSilently, "step answered 350 with 0 report(s)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sweep
