// Property maps as bytes, for a backend that keeps them outside the process: each value with its tag and
// the alternative it holds, little-endian, lengths before texts and arrays.
#pragma once

#include <vector>

#include "values.h"

namespace kqmapi::detail {

Binary encodeProps(const PropMap& props);
// Throws StoreError (MAPI_E_CORRUPT_STORE) when the bytes are not a property map; the values not wanted
// are passed over (their lengths checked, not their contents).
PropMap decodeProps(const BYTE* bytes, std::size_t size, const WantedTags& wanted = {});
// A list of property maps (a message's recipients) as bytes and back.
Binary encodePropsList(const std::vector<PropMap>& list);
std::vector<PropMap> decodePropsList(const BYTE* bytes, std::size_t size);

} // namespace kqmapi::detail
