// Journal items for the sweep and the benchmarks: a stored item with every property the module reads
// (its body as long as asked, so that a long one is read through a stream), and a host record with
// every field.
#pragma once

#include <cstddef>
#include <string>

#include <kqmapi_admin.h>

#include "convhost/FieldValues.h"

namespace sweep {

// Adds to `folder` an item with every journal property and three recipients (two MAPI_TO, one MAPI_CC),
// numbered `n` in its subject and start.
kqmapi::admin::Binary addFullItem(kqmapi::admin::Store& store, kqmapi::admin::Folder& folder, int n,
                                  std::size_t cbBody = 100);

// The subject and the UTC start of item `n`: one day after another from 2024-01-01 12:00.
std::string itemSubject(int n);
FILETIME itemStart(int n);

// A host record with all sixteen fields, with `subject` and the start of item `n` (in a zone without
// offset, which the sweep and the benchmarks run in), so equal to item `n` when the subjects are the same.
convhost::Record fullRecord(const std::string& subject, int n);

// Makes the Win32 stand-in answer a zone without offset or daylight time.
void useZoneWithoutOffset();

} // namespace sweep
