// The call log and injected faults, as seen from inside the provider: every interface method and flat
// function opens a call record first, which logs it and tells whether a fault was injected.
#pragma once

#include <cstdint>
#include <string_view>

#include "kqmapi.h"

namespace kqmapi::detail {

// One place in the provider that opens call records: the names of its slot, and the call log's entry for
// the interface it was last called on, so that a call costs a comparison, a ring push and two counts
// rather than a lookup by names.
class CallSite {
public:
    // `declaring` is the interface that declares the slot, or null when it is the called one itself;
    // `method` is null for a flat function, whose name comes as the interface.
    constexpr CallSite(const char* declaring, const char* method) noexcept
        : declaring_(declaring), method_(method) {}
    CallSite(const CallSite&) = delete;
    CallSite& operator=(const CallSite&) = delete;
    // The log's entry for a call on `iface`; std::bad_alloc when a new one can't be made.
    std::uint32_t entry(const char* iface) { return iface == iface_ ? entry_ : lookUp(iface); }

private:
    std::uint32_t lookUp(const char* iface);
    const char* declaring_;
    const char* method_;
    const char* iface_ = nullptr;
    std::uint32_t entry_ = 0;
};

// A call of `iface`::`method` at `site`. failed(): a failure was injected and the method must return
// result() at once. Logging never fails the call: without memory for the log the entry is dropped.
class MethodCall {
public:
    MethodCall(CallSite& site, const char* iface) noexcept;
    bool failed() const { return injected_ < 0; }
    HRESULT result() const { return injected_; }
    // The method's own result, replaced by an injected warning when it succeeded.
    HRESULT done(HRESULT hr) const { return (injected_ > 0 && hr == S_OK) ? injected_ : hr; }
    // Throws the exception a test injected, from inside the method as a fault in its work would.
    void throwIfInjected() const {
        if (throw_ != Throw::none)
            throwInjected();
    }

private:
    enum class Throw { none, outOfMemory, other };
    [[noreturn]] void throwInjected() const;
    HRESULT injected_ = S_OK;
    Throw throw_ = Throw::none;
};

// Opens the call record `kqCall` of a method or flat function, at a site of its own made once.
#define KQ_RECORD_CALL(iface, declaring, method)                                                             \
    static constinit ::kqmapi::detail::CallSite kqSite(declaring, method);                                   \
    const ::kqmapi::detail::MethodCall kqCall(kqSite, iface)
// The same, and an injected failure returns at once.
#define KQ_OPEN_CALL(iface, declaring, method)                                                               \
    KQ_RECORD_CALL(iface, declaring, method);                                                                \
    kqCall.throwIfInjected();                                                                                \
    if (kqCall.failed())                                                                                     \
    return kqCall.result()
#define KQ_FLAT_CALL(name) KQ_OPEN_CALL(name, nullptr, nullptr)
// The record of a flat function that cannot fail, so has nothing to return at once.
#define KQ_RECORD_FLAT_CALL(name) KQ_RECORD_CALL(name, nullptr, nullptr)

// Closes the function-try-block of every method and flat function that answers a result code: an exception
// from inside the provider ends at its boundary as a result code and never unwinds into the caller.
#define KQ_GUARD                                                                                             \
    catch (...) {                                                                                            \
        return ::kqmapi::detail::resultOfException();                                                        \
    }

// What a provider method answers for an exception caught at its boundary (call only inside a catch
// block): MAPI_E_NOT_ENOUGH_MEMORY for std::bad_alloc, MAPI_E_CALL_FAILED for anything else.
HRESULT resultOfException() noexcept;

bool allocationShouldFail();
// Store file hook: the result an injected fault gives this commit (S_OK when none).
HRESULT storeCommitFault();
// QueryRows hook: does this call answer an empty row set?
bool queryRowsShouldBeEmpty();
void countRowsExamined(std::size_t rows);
void objectCreated();
void objectDestroyed();

// GetIDsFromNames hooks: is the `index`-th name of a call (0-based) refused?
bool nameRefused(const GUID& set, ULONG kind, LONG lid, std::u16string_view name, ULONG index);
// ModifyRecipients hook: the result for a recipient with these texts (S_OK when accepted).
HRESULT recipientRefusal(std::string_view displayName, std::string_view address);

} // namespace kqmapi::detail
