// The call log and injected faults, as seen from inside the provider: every interface method and flat
// function opens a call record first, which logs it and tells whether a fault was injected.
#pragma once

#include <string_view>

#include "kqmapi.h"

namespace kqmapi::detail {

// A call of `iface`::`method` (`declaring` is the interface that declares the slot, or null when it is
// `iface` itself). failed(): a failure was injected and the method must return result() at once.
// Logging never fails the call: without memory for the log the entry is dropped.
class MethodCall {
public:
    MethodCall(const char* iface, const char* declaring, const char* method) noexcept;
    bool failed() const { return injected_ < 0; }
    HRESULT result() const { return injected_; }
    // The method's own result, replaced by an injected warning when it succeeded.
    HRESULT done(HRESULT hr) const { return (injected_ > 0 && hr == S_OK) ? injected_ : hr; }
    // Throws the exception a test injected, from inside the method as a fault in its work would.
    void throwIfInjected() const;

private:
    enum class Throw { none, outOfMemory, other };
    HRESULT injected_ = S_OK;
    Throw throw_ = Throw::none;
};

class FlatCall : public MethodCall {
public:
    explicit FlatCall(const char* name) : MethodCall(name, nullptr, nullptr) {}
};

// Opens the call record `kqCall` of a method or flat function; an injected failure returns at once.
#define KQ_OPEN_CALL(iface, declaring, method)                                                               \
    ::kqmapi::detail::MethodCall kqCall(iface, declaring, method);                                           \
    kqCall.throwIfInjected();                                                                                \
    if (kqCall.failed())                                                                                     \
    return kqCall.result()
#define KQ_FLAT_CALL(name) KQ_OPEN_CALL(name, nullptr, nullptr)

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
