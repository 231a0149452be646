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
// multi-valued tag), kept as a 64-bit hash (FNV-1a) of the tag and the value's bytes; strings compare
// case-insensitively, so theirs are folded first.
struct IndexKey {
    ULONG tag;
    std::uint64_t hash;
    bool operator==(const IndexKey&) const = default;
};
std::optional<std::uint64_t> valueHash(ULONG tag, const Value& value); // nullopt: a value not indexed
std::vector<std::uint64_t> elementHashes(const Prop& prop); // of a multi-valued property's elements
template <class Each> void forEachIndexHash(const Prop& prop, Each&& each) {
    if (!isMultiValued(prop.tag)) {
        if (const std::optional<std::uint64_t> hash = valueHash(prop.tag, prop.value))
            each(*hash);
        return;
    }
    for (std::uint64_t hash : elementHashes(prop))
        each(hash);
}
// Equality terms that every row matching the restriction satisfies, answerable by an index.
std::vector<IndexKey> indexProbes(const Restriction& restriction);

// Case-insensitive 8-bit text comparison (ANSI code page 1252 letters), as MAPI compares strings.
int compareText(std::string_view a, std::string_view b);

} // namespace kqmapi::detail
