// The fault sweep: a scenario's entry point calls run once without a fault, which counts its MAPI calls,
// MAPI allocations and Win32 allocations and locks; then once per point with exactly that call failing
// (and each MAPI call once more answering a warning), each time in a fresh store. After every point the
// entry points must have answered documented codes, the store must hold its state from before the calls
// or the one the faultless run left, nothing the stand-ins count may be left over, and the next call
// without a fault must work.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kqmapi_admin.h>

#include "StoreState.h"
#include "convhost/Host.h"

namespace sweep {

// What one run of a scenario holds; made fresh for every point.
struct World {
    kqmapi::admin::Store store{nullptr};
    std::unique_ptr<convhost::Session> session;
    std::unique_ptr<convhost::Conversion> conversion;
    convhost::ConversionOptions options;
    std::string folderName;
    std::vector<std::vector<convhost::DeliveredValue>> delivered; // the records each read step received
};

// One entry point call of the swept part. Besides 0, and 350 or -108 with exactly one report, a step
// may answer its quiet codes, without a report.
struct Step {
    std::string name;
    std::function<KRMRESULT(World&)> call;
    std::vector<KRMRESULT> quietCodes = {};
};

enum class Fault { mapiFailure, mapiWarning, mapiAllocation, globalAlloc, globalReAlloc, globalLock };

// Where a point's fault struck: its kind, and for a MAPI call the method's name ("IMessage::GetProps").
struct Hit {
    Fault fault;
    std::string method;
};

struct Scenario {
    std::string name;
    std::function<void(World&)> seed;    // fills the store before anything is logged on
    std::function<void(World&)> arrange; // the conversion and the calls before the swept ones
    std::vector<Step> steps;
    // The next call without a fault, after the swept steps: empty when it worked, else what went wrong.
    // `faultless` is the faultless run's world, null while that run itself is probed.
    std::function<std::string(World&, const World* faultless)> probe;
    // What the swept steps delivered, against the faultless run: empty when acceptable.
    std::function<std::string(const World& faulted, const World& faultless, const Hit& hit)> compare = {};
    // A store state besides the one before and the faultless one after that the module answers for a
    // fault at `hit` by design.
    std::function<bool(const Hit& hit, const StoreState& state, const StoreState& after)> documentedState =
        {};
};

struct SweepResult {
    std::size_t points[6] = {};      // by Fault
    std::size_t hostPoints = 0;      // faults the host itself met before the module ran (not checked)
    std::vector<std::string> faults; // what went wrong, one line per point
    std::string summary() const;
    std::string firstFaults(std::size_t n = 20) const; // for a failing expectation
};

SweepResult runSweep(const Scenario& scenario);

// The host's own session, offered to the module (with the message service when asked).
void logOn(World& world, bool messageService);
// The journal folder's name for openFileKRM: "Mailbox\\Journal", or with the message service its entry
// identifier in hexadecimal.
std::string journalName(const World& world, bool messageService);

} // namespace sweep
