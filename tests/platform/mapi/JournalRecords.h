// The sample journal as host records, the fields putRecordKRM asks the host for.
#pragma once

#include "JournalSample.h"
#include "convhost/FieldValues.h"

namespace mapitest {

// The index-th item of the sample as a record: start (in UTC, so TZ=UTC), duration, texts, lists, contacts.
convhost::Record journalRecord(std::uint32_t seed, std::uint32_t index);

} // namespace mapitest
