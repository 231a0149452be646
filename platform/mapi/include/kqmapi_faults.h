// Fault injection, call log and cost counters of the MAPI provider, for tests and the host (never the
// module). Method names are "Interface::Method" or a flat function's name; see platform/mapi/README.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kqmapi.h"

namespace kqmapi::faults {

// Name that matches every interface method and flat function.
inline constexpr std::string_view kAnyMethod = "*";

// The nth next call of `method` (1 = the very next, counted from now) answers `result`; `times` calls in a
// row from there. A failure (negative result) does nothing and leaves the outputs null; a warning
// (positive result) does the call's work and answers the warning instead of S_OK.
void failCall(std::string_view method, HRESULT result, unsigned nth = 1, unsigned times = 1);

// The nth next call of `method` throws inside the provider (std::bad_alloc when `outOfMemory`, else
// std::runtime_error), as a fault deep in its work would. Nothing unwinds into the caller: the call
// answers MAPI_E_NOT_ENOUGH_MEMORY or MAPI_E_CALL_FAILED. Methods that answer HRESULT or SCODE only.
void throwInCall(std::string_view method, bool outOfMemory = true, unsigned nth = 1);

// The nth next IMAPITable::QueryRows that runs (of any table; 1 = the very next) answers S_OK with an
// empty row set and leaves the cursor where it was, `times` calls in a row: a row that FindRow found and
// that is gone when it is read.
void emptyQueryRows(unsigned nth = 1, unsigned times = 1);

// The nth next MAPI allocation (MAPIAllocateBuffer, MAPIAllocateMore, and the provider's own allocations
// of the values it hands out) fails with MAPI_E_NOT_ENOUGH_MEMORY; `times` in a row from there.
void failAllocation(unsigned nth = 1, unsigned times = 1);

// GetIDsFromNames leaves these names unmapped (PT_ERROR tag, MAPI_W_ERRORS_RETURNED), MAPI_CREATE or not.
void refuseName(const GUID& propertySet, LONG lid);
void refuseName(const GUID& propertySet, std::string_view name);
// GetIDsFromNames maps only the first `count` names of each call and refuses the rest.
void mapOnlyFirstNames(unsigned count);

// ModifyRecipients refuses a recipient whose display name or e-mail address equals `match` (exactly):
// the call answers `result` and the message's recipients stay unchanged.
void refuseRecipient(std::string_view match, HRESULT result = MAPI_E_INVALID_PARAMETER);

// The nth next commit of a store file's change (a SaveChanges, a move, a deletion ...) fails with `result`
// after the change's statements ran, as a full disk or an I/O error would: the change is rolled back and
// the call answers `result`; `times` commits in a row from there.
void failStoreCommit(HRESULT result = MAPI_E_DISK_ERROR, unsigned nth = 1, unsigned times = 1);

// Every injected fault and refusal off; the call log and the counters are left alone.
void clearFaults();

// Call log: one entry per interface method or flat function called from outside the provider, under the
// name of the object's interface ("IMessage::GetProps"). callCount also accepts the declaring interface
// ("IMAPIProp::GetProps" counts GetProps of every property object) and kAnyMethod.
std::size_t callCount(std::string_view method);
std::vector<std::string> callLog(); // oldest first
void clearCallLog();

// Cost counters. rowsExamined counts table rows whose values an operation looked at (a restriction
// evaluated, a row built); SeekRow never adds to it.
std::size_t rowsExamined();
// MAPI allocations tried (the ones failAllocation counts), failed ones included.
std::size_t allocationCount();
void resetCounters();

// Leak checks: MAPI buffers allocated and not freed (a chain counts once), and provider objects alive.
std::size_t liveBuffers();
std::size_t liveObjects();

// clearFaults, clearCallLog and resetCounters together.
void reset();

} // namespace kqmapi::faults
