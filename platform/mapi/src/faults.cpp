// Fault rules, the call log and the counters behind kqmapi_faults.h.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "alloc.h"
#include "calls.h"
#include "kqmapi_faults.h"
#include "model.h"
#include "settings.h"

namespace kqmapi::detail {
namespace {

struct Countdown {
    unsigned skip = 0;      // matching calls still to let through
    unsigned remaining = 0; // calls to fail after that
    bool fire() {
        if (remaining == 0)
            return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        --remaining;
        return true;
    }
};

struct CallRule {
    std::string name;
    HRESULT result;
    Countdown countdown;
    int throwKind = 0; // 0: answer `result`; 1: throw std::bad_alloc; 2: throw std::runtime_error
};

struct RefusedName {
    GUID set;
    ULONG kind;
    LONG lid;
    std::u16string name;
};

// A call site is known by the addresses of its names (string literals); its texts are made once, when it
// is first called on an interface, and the site keeps the entry found.
struct SiteKey {
    const char* iface;
    const char* declaring;
    const char* method;
    bool operator==(const SiteKey&) const = default;
};

struct Site {
    SiteKey key;
    std::string concrete; // "IMessage::GetProps", or a flat function's name
    std::string alias;    // "IMAPIProp::GetProps", or empty
    std::size_t calls = 0;
};

// The newest kLogLimit calls, oldest first from `start` once the ring is full.
class CallRing {
public:
    void push(std::uint32_t site);
    std::vector<std::uint32_t> oldestFirst() const;
    void clear() {
        sites_.clear();
        start_ = 0;
    }

private:
    std::vector<std::uint32_t> sites_;
    std::size_t start_ = 0;
};

struct State {
    std::vector<CallRule> rules;
    Countdown allocationFaults;
    Countdown emptyQueryRows;
    Countdown storeCommits;
    HRESULT storeCommitResult = MAPI_E_DISK_ERROR;
    std::vector<RefusedName> refusedNames;
    long mapOnlyFirst = -1;
    std::vector<std::pair<std::string, HRESULT>> refusedRecipients;
    // The log keeps the newest entries; the counts stay exact. A site is looked for here only when a
    // call site meets an interface for the first time, so a plain search serves. Never shrinks: call
    // sites keep their entries' numbers for the life of the process.
    std::vector<Site> sites;
    CallRing log;
    std::size_t anyCalls = 0;
    std::size_t rowsExamined = 0;
    std::size_t allocations = 0;
    std::size_t liveObjects = 0;
};

constexpr std::size_t kLogLimit = 200000;

void CallRing::push(std::uint32_t site) {
    if (sites_.size() < kLogLimit) {
        sites_.push_back(site);
        return;
    }
    sites_[start_] = site;
    if (++start_ == kLogLimit)
        start_ = 0;
}

std::vector<std::uint32_t> CallRing::oldestFirst() const {
    std::vector<std::uint32_t> out(sites_.begin() + static_cast<std::ptrdiff_t>(start_), sites_.end());
    out.insert(out.end(), sites_.begin(), sites_.begin() + static_cast<std::ptrdiff_t>(start_));
    return out;
}

// Made before any code runs, so that a call costs no check that it was, and destroyed after everything
// made later that might still call the provider while the process ends.
constinit State theState;

State& state() {
    return theState;
}

std::uint32_t siteOf(State& s, const char* iface, const char* declaring, const char* method) {
    const SiteKey key{iface, declaring, method};
    for (std::size_t id = 0; id < s.sites.size(); ++id)
        if (s.sites[id].key == key)
            return static_cast<std::uint32_t>(id);
    Site site{key, method ? std::string(iface) + "::" + method : std::string(iface), {}, 0};
    if (declaring && method)
        site.alias = std::string(declaring) + "::" + method;
    s.sites.push_back(std::move(site));
    return static_cast<std::uint32_t>(s.sites.size() - 1);
}

} // namespace

std::uint32_t CallSite::lookUp(const char* iface) {
    entry_ = siteOf(state(), iface, declaring_, method_);
    iface_ = iface;
    return entry_;
}

MethodCall::MethodCall(CallSite& callSite, const char* iface) noexcept {
    try {
        State& s = state();
        const std::uint32_t id = callSite.entry(iface);
        s.log.push(id);
        Site& site = s.sites[id];
        ++site.calls;
        ++s.anyCalls;
        for (CallRule& rule : s.rules) {
            bool matches = rule.name == site.concrete || (!site.alias.empty() && rule.name == site.alias) ||
                           rule.name == faults::kAnyMethod;
            if (!matches || !rule.countdown.fire() || injected_ != S_OK || throw_ != Throw::none)
                continue;
            if (rule.throwKind == 0)
                injected_ = rule.result;
            else
                throw_ = rule.throwKind == 1 ? Throw::outOfMemory : Throw::other;
        }
    } catch (...) {
        // Out of memory for the log: the call goes on unlogged.
    }
}

void MethodCall::throwInjected() const {
    if (throw_ == Throw::outOfMemory)
        throw std::bad_alloc();
    throw std::runtime_error("kqmapi: injected exception");
}

HRESULT resultOfException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return MAPI_E_NOT_ENOUGH_MEMORY;
    } catch (const StoreError& error) {
        settings().lastStoreError = error.what();
        return error.code;
    } catch (...) {
        return MAPI_E_CALL_FAILED;
    }
}

bool allocationShouldFail() {
    State& s = state();
    ++s.allocations;
    return s.allocationFaults.fire();
}

bool queryRowsShouldBeEmpty() {
    return state().emptyQueryRows.fire();
}

HRESULT storeCommitFault() {
    return state().storeCommits.fire() ? state().storeCommitResult : S_OK;
}

void countRowsExamined(std::size_t rows) {
    state().rowsExamined += rows;
}

void objectCreated() {
    ++state().liveObjects;
}

void objectDestroyed() {
    --state().liveObjects;
}

bool nameRefused(const GUID& set, ULONG kind, LONG lid, std::u16string_view name, ULONG index) {
    const State& s = state();
    if (s.mapOnlyFirst >= 0 && index >= static_cast<ULONG>(s.mapOnlyFirst))
        return true;
    for (const RefusedName& refused : s.refusedNames) {
        if (!IsEqualGUID(refused.set, set) || refused.kind != kind)
            continue;
        if (kind == MNID_ID ? refused.lid == lid : refused.name == name)
            return true;
    }
    return false;
}

HRESULT recipientRefusal(std::string_view displayName, std::string_view address) {
    for (const auto& [match, result] : state().refusedRecipients)
        if (match == displayName || match == address)
            return result;
    return S_OK;
}

} // namespace kqmapi::detail

namespace kqmapi::faults {

using detail::state;

void failCall(std::string_view method, HRESULT result, unsigned nth, unsigned times) {
    detail::CallRule rule{std::string(method), result, {nth > 0 ? nth - 1 : 0, times}};
    state().rules.push_back(std::move(rule));
}

void throwInCall(std::string_view method, bool outOfMemory, unsigned nth) {
    detail::CallRule rule{std::string(method), S_OK, {nth > 0 ? nth - 1 : 0, 1}, outOfMemory ? 1 : 2};
    state().rules.push_back(std::move(rule));
}

void failAllocation(unsigned nth, unsigned times) {
    state().allocationFaults = {nth > 0 ? nth - 1 : 0, times};
}

void emptyQueryRows(unsigned nth, unsigned times) {
    state().emptyQueryRows = {nth > 0 ? nth - 1 : 0, times};
}

void failStoreCommit(HRESULT result, unsigned nth, unsigned times) {
    state().storeCommits = {nth > 0 ? nth - 1 : 0, times};
    state().storeCommitResult = result;
}

void refuseName(const GUID& propertySet, LONG lid) {
    state().refusedNames.push_back({propertySet, MNID_ID, lid, {}});
}

void refuseName(const GUID& propertySet, std::string_view name) {
    state().refusedNames.push_back({propertySet, MNID_STRING, 0, std::u16string(name.begin(), name.end())});
}

void mapOnlyFirstNames(unsigned count) {
    state().mapOnlyFirst = static_cast<long>(count);
}

void refuseRecipient(std::string_view match, HRESULT result) {
    state().refusedRecipients.emplace_back(std::string(match), result);
}

void clearFaults() {
    auto& s = state();
    s.rules.clear();
    s.allocationFaults = {};
    s.emptyQueryRows = {};
    s.storeCommits = {};
    s.refusedNames.clear();
    s.mapOnlyFirst = -1;
    s.refusedRecipients.clear();
}

std::size_t callCount(std::string_view method) {
    const auto& s = state();
    std::size_t calls = method == kAnyMethod ? s.anyCalls : 0;
    for (const detail::Site& site : s.sites) {
        if (site.concrete == method)
            calls += site.calls;
        if (!site.alias.empty() && site.alias == method)
            calls += site.calls;
    }
    return calls;
}

std::vector<std::string> callLog() {
    const auto& s = state();
    std::vector<std::string> log;
    for (std::uint32_t id : s.log.oldestFirst())
        log.push_back(s.sites[id].concrete);
    return log;
}

void clearCallLog() {
    auto& s = state();
    s.log.clear();
    s.anyCalls = 0;
    for (detail::Site& site : s.sites)
        site.calls = 0;
}

std::size_t rowsExamined() {
    return state().rowsExamined;
}

std::size_t allocationCount() {
    return state().allocations;
}

void resetCounters() {
    state().rowsExamined = 0;
    state().allocations = 0;
}

std::size_t liveBuffers() {
    return detail::liveBufferCount();
}

std::size_t liveObjects() {
    return state().liveObjects;
}

void reset() {
    clearFaults();
    clearCallLog();
    resetCounters();
}

} // namespace kqmapi::faults
