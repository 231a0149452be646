// Restrictions: a client's SRestriction copied into an owned tree, evaluated against a row's values, and
// the equality term an index can answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "values.h"

namespace kqmapi::detail {

struct Restriction {
    ULONG rt = RES_AND;
    ULONG relop = 0; // relation, fuzzy level or bitmask relation
    ULONG tag = 0;
    ULONG tag2 = 0;   // RES_COMPAREPROPS
    ULONG number = 0; // RES_BITMASK mask, RES_SIZE size
    std::optional<Prop> value;
    std::vector<Restriction> children;
};

// MAPI_E_INVALID_PARAMETER for a malformed restriction, MAPI_E_TOO_COMPLEX for one this store cannot
// evaluate (RES_SUBRESTRICTION, nesting deeper than 64).
SCODE parseRestriction(const SRestriction& in, Restriction& out);
bool matches(const Restriction& restriction, const PropMap& row);

// Index entries: each value of a property under its tag (a multi-valued property's elements under its
// multi-valued tag), as a normalised key; strings compare case-insensitively, so their keys are folded.
struct IndexKey {
    ULONG tag;
    std::string key;
    bool operator==(const IndexKey&) const = default;
};
// A 64-bit hash of the key (FNV-1a over its tag and bytes), what an index keeps in its place.
std::uint64_t indexHash(const IndexKey& key);
std::vector<IndexKey> indexKeys(const Prop& prop);
// Equality terms that every row matching the restriction satisfies, answerable by an index.
std::vector<IndexKey> indexProbes(const Restriction& restriction);

// Case-insensitive 8-bit text comparison (ANSI code page 1252 letters), as MAPI compares strings.
int compareText(std::string_view a, std::string_view b);

} // namespace kqmapi::detail
