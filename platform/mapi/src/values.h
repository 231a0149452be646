// Stored property values: a property map per object and the conversions to and from SPropValue.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "kqmapi.h"
#include "kqmapi_admin.h"

namespace kqmapi::detail {

using admin::Binary;
using admin::Prop;
using admin::Value;

// Properties by property id; each id holds one value of one type.
using PropMap = std::map<ULONG, Prop>;

// The values a reader asks for: every one, those of a few tags' property ids (a table's columns, what a
// restriction looks at) or those a test admits, so that a row or an object makes only those.
class WantedTags {
public:
    WantedTags() = default; // every value
    explicit WantedTags(std::span<const ULONG> tags) : tags_(tags), all_(false) {}
    explicit WantedTags(bool (*admits)(ULONG tag)) : admits_(admits), all_(false) {}
    bool operator()(ULONG tag) const {
        if (all_)
            return true;
        if (admits_)
            return admits_(tag);
        for (ULONG wanted : tags_)
            if (PROP_ID(wanted) == PROP_ID(tag))
                return true;
        return false;
    }
    bool all() const { return all_; }

private:
    std::span<const ULONG> tags_;
    bool (*admits_)(ULONG tag) = nullptr;
    bool all_ = true;
};

// The stored value for a tag: same id, and the same type unless the tag asks for PT_UNSPECIFIED.
const Prop* findProp(const PropMap& props, ULONG tag);
void putProp(PropMap& props, Prop prop);
// The 8-bit text stored for the tag; empty when there is none.
std::string textOf(const PropMap& props, ULONG tag);

bool isMultiValued(ULONG tag);

// A client's wide text as stored (empty for null), and a stored one as a zero-terminated copy chained
// onto `parent`.
std::u16string wideText(const WCHAR* text);
SCODE copyWide(const std::u16string& text, void* parent, LPWSTR* out);

// A client's value as a stored one; MAPI_E_INVALID_TYPE / MAPI_E_BAD_VALUE when it cannot be stored.
SCODE propFromValue(const SPropValue& value, std::optional<Prop>& out);
// A stored value into `out`, its texts and arrays chained onto `parent`; `tag` is the tag to report.
SCODE valueFromProp(const Prop& prop, SPropValue& out, void* parent);
// A text or binary value as the bytes of its stream, and the bytes written to a stream as the value of
// the tag (PT_STRING8, PT_UNICODE or PT_BINARY).
Binary streamBytes(const Prop& prop);
Prop propFromStream(ULONG tag, const Binary& bytes);
// Bytes a value takes, as RES_SIZE and the large-value threshold count them.
std::size_t valueSize(const Value& value);

// Where a property object or a row finds the value for one tag (null when it has none): a reference to
// the caller's callable, which outlives the call it is handed to, without a std::function's indirections.
class PropLookup {
public:
    template <class Find>
    requires(!std::is_same_v<Find, PropLookup> && std::is_invocable_r_v<const Prop*, const Find&, ULONG>)
        PropLookup(const Find& find) // implicit: made where it is passed
        : find_(&find), call_([](const void* find, ULONG tag) -> const Prop* {
              return (*static_cast<const Find*>(find))(tag);
          }) {}
    const Prop* operator()(ULONG tag) const { return call_(find_, tag); }

private:
    const void* find_;
    const Prop* (*call_)(const void* find, ULONG tag);
};

// A value array for `tags` in one MAPI buffer: S_OK, MAPI_W_ERRORS_RETURNED when a slot holds an error,
// MAPI_E_NOT_ENOUGH_MEMORY.
HRESULT buildValueArray(std::span<const ULONG> tags, PropLookup lookup, ULONG* lpcValues,
                        LPSPropValue* lppValues);

// A tag array in one MAPI buffer.
HRESULT buildTagArray(const std::vector<ULONG>& tags, LPSPropTagArray* lppTags);
std::vector<ULONG> tagsOf(const SPropTagArray* tags);
// The tags of a client's array where they are, without a copy.
inline std::span<const ULONG> tagSpan(const SPropTagArray& tags) {
    return {tags.aulPropTag, tags.cValues};
}

// A problem array for SetProps/DeleteProps, or null when there is none.
HRESULT buildProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* lppProblems);

} // namespace kqmapi::detail
