#include "Sweep.h"

#include "JournalItems.h"

#include <optional>
#include <sstream>

#include <kqmapi_faults.h>
#include <win32_testing.h>

namespace sweep {
namespace {

namespace admin = kqmapi::admin;
namespace faults = kqmapi::faults;

// runSweep and summary go through this list, so a kind missing here is neither swept nor shown.
constexpr Fault kFaults[] = {Fault::mapiFailure, Fault::mapiWarning,   Fault::mapiAllocation,
                             Fault::globalAlloc, Fault::globalReAlloc, Fault::globalLock};

const char* faultName(Fault fault) {
    // Indexed by the enumerator's value, so the order has to follow Fault.
    static constexpr const char* names[] = {"MAPI call failing", "MAPI call warning", "MAPI allocation",
                                            "GlobalAlloc",       "GlobalReAlloc",     "GlobalLock"};
    return names[static_cast<int>(fault)];
}

// runOnce looks for assertion boxes only at points for which this is false.
bool isWin32(Fault fault) {
    return fault == Fault::globalAlloc || fault == Fault::globalReAlloc || fault == Fault::globalLock;
}

// The calls each kind of fault counts, so far.
struct Counts {
    // One slot per enumerator of Fault; another kind needs a larger array here and in SweepResult,
    // and a higher bound in runOnce's loop.
    std::size_t n[6] = {};
};

// These are running totals, so only the difference between two snapshots tells what the steps did.
// Failure and warning share one count because both strike MAPI calls: 40 calls give 40 points of
// each kind.
Counts countsNow() {
    const win32test::GlobalMemoryCalls global = win32test::globalMemoryCalls();
    Counts c;
    c.n[static_cast<int>(Fault::mapiFailure)] = faults::callCount(faults::kAnyMethod);
    c.n[static_cast<int>(Fault::mapiWarning)] = faults::callCount(faults::kAnyMethod);
    c.n[static_cast<int>(Fault::mapiAllocation)] = faults::allocationCount();
    c.n[static_cast<int>(Fault::globalAlloc)] = global.alloc;
    c.n[static_cast<int>(Fault::globalReAlloc)] = global.reAlloc;
    c.n[static_cast<int>(Fault::globalLock)] = global.lock;
    return c;
}

// What the stand-ins hold for clients; all of it must be back where it was once the world is gone.
struct Held {
    // The initializers read the counters, so constructing a Held is what takes the snapshot.
    std::size_t buffers = faults::liveBuffers();
    std::size_t objects = faults::liveObjects();
    std::size_t globalBlocks = win32test::liveGlobalBlocks();
    int initialized = admin::initializeCount();
    std::size_t sessions = admin::openSessions();

    // Any difference counts, so releasing too much shows up as well as releasing too little.
    std::string leftOver(const Held& start) const {
        std::ostringstream out;
        if (buffers != start.buffers)
            out << " MAPI buffers " << start.buffers << "->" << buffers;
        if (objects != start.objects)
            out << " provider objects " << start.objects << "->" << objects;
        if (globalBlocks != start.globalBlocks)
            out << " global blocks " << start.globalBlocks << "->" << globalBlocks;
        if (initialized != start.initialized)
            out << " MAPIInitialize " << start.initialized << "->" << initialized;
        if (sessions != start.sessions)
            out << " sessions " << start.sessions << "->" << sessions;
        return out.str();
    }
};

// k counts from 1, as in "the k-th call".
struct Point {
    Fault fault;
    unsigned k;
};

void arm(const Point& point) {
    switch (point.fault) {
    case Fault::mapiFailure:
        faults::failCall(faults::kAnyMethod, MAPI_E_CALL_FAILED, point.k);
        break;
    case Fault::mapiWarning:
        // This is a success code: FAILED is false for it, so it reaches code that doesn't look
        // beyond that test.
        faults::failCall(faults::kAnyMethod, MAPI_W_ERRORS_RETURNED, point.k);
        break;
    case Fault::mapiAllocation:
        faults::failAllocation(point.k);
        break;
    case Fault::globalAlloc:
        win32test::failGlobalAlloc(static_cast<int>(point.k));
        break;
    case Fault::globalReAlloc:
        win32test::failGlobalReAlloc(static_cast<int>(point.k));
        break;
    case Fault::globalLock:
        win32test::failGlobalLock(static_cast<int>(point.k));
        break;
    }
}

// Points start at 1, which leaves 0 to mean no fault. Calling this again with nothing armed does
// no harm.
void disarm() {
    faults::clearFaults();
    win32test::failGlobalAlloc(0);
    win32test::failGlobalReAlloc(0);
    win32test::failGlobalLock(0);
}

// A step's answer is documented: 0 or a quiet code without a report, 350 or -108 with exactly one
// report of that code.
std::string judgeAnswer(const Step& step, KRMRESULT nCode, const std::vector<convhost::Report>& reports) {
    bool bQuiet = nCode == KRM_OK;
    for (KRMRESULT nQuiet : step.quietCodes)
        bQuiet = bQuiet || nCode == nQuiet;
    // A quiet code that comes with a report isn't accepted here. 0 with one report ends as a
    // problem, while -108 with one report still passes the next test.
    if (bQuiet && reports.empty())
        return {};
    if ((nCode == KRM_ERR_MAPI || nCode == KRM_ERR_NO_MEMORY) && reports.size() == 1 &&
        reports[0].record.nCode == nCode)
        return {};
    std::ostringstream out;
    out << step.name << " answered " << nCode << " with " << reports.size() << " report(s)";
    for (const convhost::Report& report : reports)
        out << " [" << report.record.nCode << " " << report.file << "]";
    return out.str();
}

// The faultless Run is kept for the whole sweep as the measure for the others. Its session and
// conversion are already gone by then, so a compare or probe may use only the data in its world,
// such as the delivered records.
struct Run {
    World world;
    bool bHostFailed = false;
    Counts counted;
    StoreState after;
    std::vector<std::string> problems;
};

void freshStandIns() {
    // Disarmed first, so that no fault of an earlier run can strike during the resets.
    disarm();
    admin::reset();
    win32test::resetAll();
    win32test::setMessageBoxEcho(false);
    win32test::clearMessageBoxes();
    useZoneWithoutOffset();
    convhost::clearReports();
}

// One run of the scenario, with the fault of `point` armed for the swept steps (none for the faultless
// run, which `faultless` is then null for).
Run runOnce(const Scenario& scenario, std::optional<Point> point, const Run* faultless) {
    freshStandIns();
    Run run;
    World& world = run.world;
    world.store = admin::defaultStore();
    if (scenario.seed)
        scenario.seed(world);
    // Taken once the store and its seed exist, because world.store is still alive when the
    // leftovers are counted.
    const Held start;
    Hit hit{point ? point->fault : Fault::mapiFailure, {}};
    try {
        scenario.arrange(world);
        // Taken after arrange, so what arrange itself changes belongs to the state before.
        const StoreState before = storeState(world.store);
        convhost::clearReports();
        // Log, counts and fault start together, so that number k means the same call in all three.
        faults::clearCallLog();
        const Counts counts0 = countsNow();
        if (point)
            arm(*point);
        for (const Step& step : scenario.steps) {
            // Reports pile up over the steps; those past this index belong to the current step. A
            // step that fails doesn't end the loop, so the later ones are judged after it too.
            const std::size_t nReports = convhost::reports().size();
            const KRMRESULT nCode = step.call(world);
            const std::vector<convhost::Report> all = convhost::reports();
            const std::vector<convhost::Report> stepReports(all.begin() + static_cast<long>(nReports),
                                                            all.end());
            if (std::string problem = judgeAnswer(step, nCode, stepReports); !problem.empty())
                run.problems.push_back(problem);
        }
        // Read before storeState and the probe, whose own calls must not add points.
        const Counts counts1 = countsNow();
        disarm();
        for (int i = 0; i < 6; ++i)
            run.counted.n[i] = counts1.n[i] - counts0.n[i];
        if (point && (point->fault == Fault::mapiFailure || point->fault == Fault::mapiWarning)) {
            const std::vector<std::string> log = faults::callLog();
            // The log counts from 0 and k from 1, so point 3 is log[2]. The size test covers a
            // replay that made fewer calls.
            if (point->k <= log.size())
                hit.method = log[point->k - 1];
        }
        run.after = storeState(world.store);
        // A fault may leave the store untouched or the work finished; anything between needs the
        // scenario's documentedState to accept it.
        if (faultless != nullptr && run.after != before && run.after != faultless->after &&
            !(scenario.documentedState && scenario.documentedState(hit, run.after, faultless->after)))
            run.problems.push_back("the store is neither as before nor as after:\n" +
                                   differences(run.after, faultless->after));
        if (point && !isWin32(point->fault) && !win32test::messageBoxes().empty())
            run.problems.push_back("an assertion box showed: " + win32test::messageBoxes()[0].text);
        if (faultless != nullptr && scenario.compare)
            if (std::string problem = scenario.compare(world, faultless->world, hit); !problem.empty())
                run.problems.push_back(problem);
        // The probe must see only reports of its own, not those the fault caused.
        convhost::clearReports();
        if (std::string problem = scenario.probe(world, faultless != nullptr ? &faultless->world : nullptr);
            !problem.empty())
            run.problems.push_back("the next call failed: " + problem);
    } catch (const convhost::HostError& error) {
        // The host's own allocation met the fault before the module was called.
        disarm();
        // At a fault point this is only counted, and the checks skipped above are not made up for;
        // the leftovers below are still checked. In the faultless run it is a problem.
        run.bHostFailed = point.has_value();
        if (!point)
            run.problems.push_back(std::string("the host failed: ") + error.what());
    }
    // The conversion may have been given the session through its options, so it goes first. Both
    // must be gone before the second snapshot.
    world.conversion.reset();
    world.session.reset();
    if (std::string leftOver = Held().leftOver(start); !leftOver.empty())
        run.problems.push_back("left over:" + leftOver);
    // Puts the point in front, as in "MAPI allocation #2: left over: MAPI buffers 0->1".
    for (std::string& problem : run.problems)
        problem = (point ? std::string(faultName(point->fault)) + " #" + std::to_string(point->k) +
                               (hit.method.empty() ? std::string() : " (" + hit.method + ")")
                         : std::string("faultless run")) +
                  ": " + problem;
    return run;
}

} // namespace

// Points met by the host are part of the total too, not added to it.
std::string SweepResult::summary() const {
    std::ostringstream out;
    std::size_t total = 0;
    for (std::size_t n : points)
        total += n;
    out << "sweep covered " << total << " fault points:";
    for (Fault fault : kFaults)
        out << " " << faultName(fault) << " " << points[static_cast<int>(fault)] << ";";
    out << " of them met by the host before the module ran: " << hostPoints;
    return out.str();
}

std::string SweepResult::firstFaults(std::size_t n) const {
    std::ostringstream out;
    out << faults.size() << " point(s) failed";
    for (std::size_t i = 0; i < faults.size() && i < n; ++i)
        out << "\n  " << faults[i];
    return out.str();
}

SweepResult runSweep(const Scenario& scenario) {
    SweepResult result;
    const Run faultless = runOnce(scenario, std::nullopt, nullptr);
    result.faults = faultless.problems;
    for (Fault fault : kFaults) {
        // The faultless count is the limit: 3 allocations give k = 1, 2 and 3, and a kind that was
        // never called gives no points.
        const std::size_t n = faultless.counted.n[static_cast<int>(fault)];
        for (unsigned k = 1; k <= n; ++k) {
            const Run run = runOnce(scenario, Point{fault, k}, &faultless);
            ++result.points[static_cast<int>(fault)];
            result.hostPoints += run.bHostFailed ? 1 : 0;
            result.faults.insert(result.faults.end(), run.problems.begin(), run.problems.end());
        }
    }
    // Leaves no fault or store content of the last run to whatever test comes next.
    freshStandIns();
    return result;
}

// Call this before making the conversion, which takes the session from world.options. The World
// has to keep the session as long as the conversion uses it.
void logOn(World& world, bool messageService) {
    world.session = std::make_unique<convhost::Session>();
    world.options.session = world.session->get();
    world.options.messageService = messageService;
}

std::string journalName(const World& world, bool messageService) {
    if (!messageService)
        return "Mailbox\\Journal";
    const admin::Binary id = world.store.folder("Journal").entryId();
    // HexFromBin writes two digits per byte and a terminator, which the return cuts off: 24 bytes
    // need 49 characters and give a name of 48.
    std::string text(id.size() * 2 + 1, '\0');
    HexFromBin(const_cast<LPBYTE>(id.data()), static_cast<int>(id.size()), text.data());
    return text.substr(0, id.size() * 2);
}

} // namespace sweep
