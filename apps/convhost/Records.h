// Between the module's records (ANSI texts, host value layouts) and convhost's entries (UTF-8).
#pragma once

#include <optional>
#include <vector>

#include "CodePage.h"
#include "Fields.h"
#include "Problems.h"
#include "convhost/FieldValues.h"

namespace convhost::cli {

// The record the module delivered; a value of another kind than its field's is left out.
Entry entryOf(const std::vector<DeliveredValue>& delivered, const AnsiCodePage& codePage);

// The record to hand the module; empty, with the reasons in problems, when a text can't be held by the
// code page or a list holds an empty item (a packed list can't).
std::optional<Record> recordOf(const Entry& entry, const AnsiCodePage& codePage, Problems& problems);

} // namespace convhost::cli
