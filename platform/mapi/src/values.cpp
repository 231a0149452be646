// Conversions between SPropValue and the stored values.
#include "values.h"

#include <cstring>

#include "alloc.h"
#include "settings.h"

namespace kqmapi::detail {

// The map is keyed by property id alone, so the type in the tag is checked after the lookup: an id
// stored under another type counts as missing. The result points into the map and lasts no longer
// than that entry.
const Prop* findProp(const PropMap& props, ULONG tag) {
    auto it = props.find(PROP_ID(tag));
    if (it == props.end())
        return nullptr;
    // MV_INSTANCE is masked off so that a column asking for single instances of a multi-valued
    // property still finds it: type 0x301E is compared as 0x101E. PT_UNSPECIFIED accepts whatever
    // type is stored.
    ULONG type = PROP_TYPE(tag) & ~MV_INSTANCE;
    if (type != PT_UNSPECIFIED && type != PROP_TYPE(it->second.tag))
        return nullptr;
    return &it->second;
}

// An id holds one value, so putting a property under a new type replaces the one of the old type
// instead of sitting beside it.
void putProp(PropMap& props, Prop prop) {
    ULONG id = PROP_ID(prop.tag);
    props.insert_or_assign(id, std::move(prop));
}

// A missing property reads as empty text. The tag has to name a PT_STRING8 property, because
// std::get throws when the value found holds another alternative, as PT_UNSPECIFIED could let
// through.
std::string textOf(const PropMap& props, ULONG tag) {
    const Prop* prop = findProp(props, tag);
    return prop ? std::get<std::string>(prop->value) : std::string();
}

bool isMultiValued(ULONG tag) {
    return (PROP_TYPE(tag) & MV_FLAG) != 0;
}

namespace {

// A null pointer gives empty bytes whatever cb says, so the range below is never built from null.
Binary bytesOf(const SBinary& bin) {
    if (!bin.lpb)
        return {};
    return Binary(bin.lpb, bin.lpb + bin.cb);
}

// The elements are not initialized, and `out` is written on failure too, so callers look at the
// code before they touch the memory. The functions here release nothing themselves when a later
// step fails: the pieces are left to `parent`.
template <class T> SCODE allocArray(std::size_t count, void* parent, T** out) {
    void* block = nullptr;
    SCODE sc = allocMore(static_cast<ULONG>(count * sizeof(T)), parent, &block);
    *out = static_cast<T*>(block);
    return sc;
}

// The length comes from size(), not from a search for the terminator, so a NUL inside the text is
// copied along with what follows it.
SCODE copyText(const std::string& text, void* parent, LPSTR* out) {
    SCODE sc = allocArray(text.size() + 1, parent, out);
    if (sc == S_OK)
        std::memcpy(*out, text.c_str(), text.size() + 1);
    return sc;
}

SCODE copyBinary(const Binary& bytes, void* parent, SBinary& out) {
    out.cb = static_cast<ULONG>(bytes.size());
    out.lpb = nullptr;
    SCODE sc = allocArray(bytes.size(), parent, &out.lpb);
    // The copy is skipped for an empty value, whose data() may be null, which memcpy does not
    // allow even for zero bytes.
    if (sc == S_OK && !bytes.empty())
        std::memcpy(out.lpb, bytes.data(), bytes.size());
    return sc;
}

} // namespace

// Null reads as empty text. Units are converted one by one, since WCHAR and char16_t are distinct
// types, and no character is interpreted on the way.
std::u16string wideText(const WCHAR* text) {
    std::u16string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char16_t>(*text));
    return out;
}

SCODE copyWide(const std::u16string& text, void* parent, LPWSTR* out) {
    SCODE sc = allocArray(text.size() + 1, parent, out);
    if (sc != S_OK)
        return sc;
    for (std::size_t i = 0; i < text.size(); ++i)
        (*out)[i] = static_cast<WCHAR>(text[i]);
    (*out)[text.size()] = 0;
    return S_OK;
}

// Builds a stored property that owns copies of everything `value` points to, so the caller's
// memory may go afterwards. `out` is set just before S_OK is returned; on an error it keeps what
// it had.
SCODE propFromValue(const SPropValue& value, std::optional<Prop>& out) {
    const ULONG tag = value.ulPropTag;
    const __UPV& v = value.Value;
    switch (PROP_TYPE(tag)) {
    case PT_I2:
        out.emplace(tag, static_cast<long long>(v.i));
        return S_OK;
    case PT_LONG:
        out.emplace(tag, static_cast<long long>(v.l));
        return S_OK;
    case PT_BOOLEAN:
        out.emplace(tag, v.b != 0);
        return S_OK;
    case PT_DOUBLE:
        out.emplace(tag, v.dbl);
        return S_OK;
    case PT_I8:
        // The Value is built explicitly from a LONGLONG to hold the 64-bit alternative:
        // valueFromProp picks the union member by the alternative held, and a LONG would come back
        // through v.l.
        out.emplace(tag, Value(static_cast<LONGLONG>(v.li.QuadPart)));
        return S_OK;
    case PT_SYSTIME:
        out.emplace(tag, v.ft);
        return S_OK;
    case PT_STRING8:
        if (!v.lpszA)
            return MAPI_E_BAD_VALUE;
        out.emplace(tag, std::string(v.lpszA));
        return S_OK;
    case PT_UNICODE:
        if (!v.lpszW)
            return MAPI_E_BAD_VALUE;
        out.emplace(tag, wideText(v.lpszW));
        return S_OK;
    case PT_BINARY:
        // Null is accepted with a count of zero, which is an empty value; a count without data is
        // refused. The multi-valued cases below treat their arrays the same way.
        if (v.bin.cb && !v.bin.lpb)
            return MAPI_E_BAD_VALUE;
        out.emplace(tag, bytesOf(v.bin));
        return S_OK;
    case PT_CLSID:
        if (!v.lpguid)
            return MAPI_E_BAD_VALUE;
        out.emplace(tag, *v.lpguid);
        return S_OK;
    case PT_MV_STRING8: {
        if (v.MVszA.cValues && !v.MVszA.lppszA)
            return MAPI_E_BAD_VALUE;
        admin::Strings texts;
        for (ULONG i = 0; i < v.MVszA.cValues; ++i) {
            // One null string refuses the whole value. The texts gathered so far are in a local,
            // so none of them reaches `out`.
            if (!v.MVszA.lppszA[i])
                return MAPI_E_BAD_VALUE;
            texts.emplace_back(v.MVszA.lppszA[i]);
        }
        out.emplace(tag, std::move(texts));
        return S_OK;
    }
    case PT_MV_LONG: {
        if (v.MVl.cValues && !v.MVl.lpl)
            return MAPI_E_BAD_VALUE;
        out.emplace(tag, admin::Longs(v.MVl.lpl, v.MVl.lpl + v.MVl.cValues));
        return S_OK;
    }
    case PT_MV_SYSTIME: {
        if (v.MVft.cValues && !v.MVft.lpft)
            return MAPI_E_BAD_VALUE;
        out.emplace(tag, admin::Times(v.MVft.lpft, v.MVft.lpft + v.MVft.cValues));
        return S_OK;
    }
    case PT_MV_BINARY: {
        if (v.MVbin.cValues && !v.MVbin.lpbin)
            return MAPI_E_BAD_VALUE;
        admin::Binaries values;
        for (ULONG i = 0; i < v.MVbin.cValues; ++i)
            values.push_back(bytesOf(v.MVbin.lpbin[i]));
        out.emplace(tag, std::move(values));
        return S_OK;
    }
    // PROP_TYPE keeps the MV_INSTANCE bit, so an instance tag ends here as well, unlike in
    // findProp.
    default:
        return MAPI_E_INVALID_TYPE;
    }
}

// The reverse of propFromValue: the stored alternative, not the tag's type, decides which union
// member is filled. Text, bytes, GUIDs and arrays are copied into memory taken under `parent`. On
// failure `out` may be half filled and must not be used.
SCODE valueFromProp(const Prop& prop, SPropValue& out, void* parent) {
    out.ulPropTag = prop.tag;
    out.dwAlignPad = 0;
    // Small members cover part of the union, a boolean for instance; clearing it first leaves no
    // stale bytes in the rest.
    std::memset(&out.Value, 0, sizeof(out.Value));
    __UPV& v = out.Value;
    return std::visit(
        [&](const auto& value) -> SCODE {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, LONG>) {
                // 16-bit and 32-bit integers share the LONG alternative, so here the tag has to
                // tell them apart: a 5 tagged PT_I2 goes to v.i, and tagged PT_LONG to v.l.
                if (PROP_TYPE(prop.tag) == PT_I2)
                    v.i = static_cast<short>(value);
                else
                    v.l = value;
                return S_OK;
            } else if constexpr (std::is_same_v<T, bool>) {
                v.b = value ? 1 : 0;
                return S_OK;
            } else if constexpr (std::is_same_v<T, double>) {
                v.dbl = value;
                return S_OK;
            } else if constexpr (std::is_same_v<T, LONGLONG>) {
                v.li.QuadPart = value;
                return S_OK;
            } else if constexpr (std::is_same_v<T, FILETIME>) {
                v.ft = value;
                return S_OK;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return copyText(value, parent, &v.lpszA);
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                return copyWide(value, parent, &v.lpszW);
            } else if constexpr (std::is_same_v<T, Binary>) {
                return copyBinary(value, parent, v.bin);
            } else if constexpr (std::is_same_v<T, GUID>) {
                SCODE sc = allocArray(1, parent, &v.lpguid);
                if (sc == S_OK)
                    *v.lpguid = value;
                return sc;
            } else if constexpr (std::is_same_v<T, admin::Strings>) {
                v.MVszA.cValues = static_cast<ULONG>(value.size());
                SCODE sc = allocArray(value.size(), parent, &v.MVszA.lppszA);
                // The array of pointers comes first, then each string in a block of its own. The
                // loop condition stops at the first failed allocation, and that code is returned.
                for (std::size_t i = 0; sc == S_OK && i < value.size(); ++i)
                    sc = copyText(value[i], parent, &v.MVszA.lppszA[i]);
                return sc;
            } else if constexpr (std::is_same_v<T, admin::Longs>) {
                v.MVl.cValues = static_cast<ULONG>(value.size());
                SCODE sc = allocArray(value.size(), parent, &v.MVl.lpl);
                if (sc == S_OK && !value.empty())
                    std::memcpy(v.MVl.lpl, value.data(), value.size() * sizeof(LONG));
                return sc;
            } else if constexpr (std::is_same_v<T, admin::Times>) {
                v.MVft.cValues = static_cast<ULONG>(value.size());
                SCODE sc = allocArray(value.size(), parent, &v.MVft.lpft);
                if (sc == S_OK && !value.empty())
                    std::memcpy(v.MVft.lpft, value.data(), value.size() * sizeof(FILETIME));
                return sc;
            } else {
                // An alternative added to Value without a branch above fails to compile here
                // instead of being treated as binaries.
                static_assert(std::is_same_v<T, admin::Binaries>);
                v.MVbin.cValues = static_cast<ULONG>(value.size());
                SCODE sc = allocArray(value.size(), parent, &v.MVbin.lpbin);
                for (std::size_t i = 0; sc == S_OK && i < value.size(); ++i)
                    sc = copyBinary(value[i], parent, v.MVbin.lpbin[i]);
                return sc;
            }
        },
        prop.value);
}

// The content as a stream carries it, without a terminator: wide text gives two bytes per unit in
// the machine's byte order, so two units make four bytes. Values other than text and binary give
// nothing.
Binary streamBytes(const Prop& prop) {
    if (const auto* text = std::get_if<std::string>(&prop.value))
        return Binary(text->begin(), text->end());
    if (const auto* wide = std::get_if<std::u16string>(&prop.value))
        return Binary(reinterpret_cast<const BYTE*>(wide->data()),
                      reinterpret_cast<const BYTE*>(wide->data() + wide->size()));
    if (const auto* bytes = std::get_if<Binary>(&prop.value))
        return *bytes;
    return {};
}

// Takes back what streamBytes gives, with the type read from the tag. For wide text an odd last
// byte is dropped: five bytes make two units. Any other type keeps the bytes as they are.
Prop propFromStream(ULONG tag, const Binary& bytes) {
    switch (PROP_TYPE(tag)) {
    case PT_STRING8:
        return Prop(tag, std::string(bytes.begin(), bytes.end()));
    case PT_UNICODE:
        return Prop(tag, std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
    default:
        return Prop(tag, bytes);
    }
}

// Text counts its terminator, so "abc" is 4 as narrow text and 8 as wide. Arrays count their
// contents but not their pointers or counts: the strings "a" and "bc" come to 2 + 3 = 5.
std::size_t valueSize(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return v.size() + 1;
            else if constexpr (std::is_same_v<T, std::u16string>)
                return (v.size() + 1) * 2;
            else if constexpr (std::is_same_v<T, Binary>)
                return v.size();
            else if constexpr (std::is_same_v<T, admin::Strings>) {
                std::size_t n = 0;
                for (const auto& s : v)
                    n += s.size() + 1;
                return n;
            } else if constexpr (std::is_same_v<T, admin::Binaries>) {
                std::size_t n = 0;
                for (const auto& b : v)
                    n += b.size();
                return n;
            } else if constexpr (std::is_same_v<T, admin::Longs> || std::is_same_v<T, admin::Times>)
                return v.size() * sizeof(typename T::value_type);
            else
                return sizeof(T);
        },
        value);
}

namespace {

// A text or binary value above the large-value threshold `limit`.
bool isLarge(const Prop& prop, std::size_t limit) {
    if (const auto* text = std::get_if<std::string>(&prop.value))
        return text->size() > limit;
    // Measured in bytes without the terminator, unlike valueSize. With a limit of 8, four units
    // are still returned and five are large.
    if (const auto* wide = std::get_if<std::u16string>(&prop.value))
        return wide->size() * 2 > limit;
    if (const auto* bytes = std::get_if<Binary>(&prop.value))
        return bytes->size() > limit;
    // Multi-valued and fixed-size values are never large, whatever they add up to.
    return false;
}

// One column/GetProps slot: S_OK with the value; MAPI_W_ERRORS_RETURNED with PT_ERROR/MAPI_E_NOT_FOUND
// when missing or PT_ERROR/E_OUTOFMEMORY when too large; MAPI_E_NOT_ENOUGH_MEMORY when memory ran out.
HRESULT fillSlot(ULONG tag, const Prop* prop, SPropValue& out, void* parent, std::size_t largeLimit) {
    auto error = [&](SCODE sc) {
        // The id stays and the type alone changes, so the caller can still tell which property the
        // error belongs to.
        out.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
        out.dwAlignPad = 0;
        std::memset(&out.Value, 0, sizeof(out.Value));
        out.Value.err = sc;
        return MAPI_W_ERRORS_RETURNED;
    };
    if (!prop)
        return error(MAPI_E_NOT_FOUND);
    // Checked before the conversion, so nothing is allocated for a value that will not be
    // returned.
    if (isLarge(*prop, largeLimit))
        return error(MAPI_E_NOT_ENOUGH_MEMORY);
    if (valueFromProp(*prop, out, parent) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    return S_OK;
}

} // namespace

// Gives one slot per tag, in the order of `tags`, with the values' own memory hanging from the
// array's block. The output pointers are written on success alone, warnings included.
HRESULT buildValueArray(std::span<const ULONG> tags, PropLookup lookup, ULONG* lpcValues,
                        LPSPropValue* lppValues) {
    void* block = nullptr;
    std::size_t count = tags.size();
    // Room for at least one slot is requested, so an empty tag list still yields a block to
    // return, with a count of zero.
    if (allocBuffer(static_cast<ULONG>(std::max<std::size_t>(count, 1) * sizeof(SPropValue)), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    // The guard holds the block during the loop, so an early return gives it up; release() hands
    // it to the caller at the end.
    BufferGuard guard(block);
    auto* values = static_cast<LPSPropValue>(block);
    const std::size_t largeLimit = settings().largeTextThreshold;
    bool errors = false;
    for (std::size_t i = 0; i < count; ++i) {
        HRESULT hr = fillSlot(tags[i], lookup(tags[i]), values[i], block, largeLimit);
        // MAPI_W_ERRORS_RETURNED is a warning, which FAILED lets through: a missing or large
        // property marks its own slot and the rest are still filled. Running out of memory ends
        // the whole call.
        if (FAILED(hr))
            return hr;
        errors = errors || hr != S_OK;
    }
    *lpcValues = static_cast<ULONG>(count);
    *lppValues = static_cast<LPSPropValue>(guard.release());
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// An empty list gives an array with a count of zero, not null. The caller owns the block.
HRESULT buildTagArray(const std::vector<ULONG>& tags, LPSPropTagArray* lppTags) {
    void* block = nullptr;
    if (allocBuffer(static_cast<ULONG>(CbNewSPropTagArray(tags.size())), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* array = static_cast<LPSPropTagArray>(block);
    array->cValues = static_cast<ULONG>(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        array->aulPropTag[i] = tags[i];
    *lppTags = array;
    return S_OK;
}

// Null and an empty array both give an empty list, so a caller to whom they differ has to test the
// pointer itself.
std::vector<ULONG> tagsOf(const SPropTagArray* tags) {
    if (!tags)
        return {};
    return std::vector<ULONG>(tags->aulPropTag, tags->aulPropTag + tags->cValues);
}

HRESULT buildProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* lppProblems) {
    // A null `lppProblems` means the caller does not want the details, and the problems are
    // dropped without an error.
    if (!lppProblems)
        return S_OK;
    *lppProblems = nullptr;
    // No problems is reported as a null array. The pointer was cleared beforehand, so it is null
    // after a failed allocation too.
    if (problems.empty())
        return S_OK;
    void* block = nullptr;
    if (allocBuffer(static_cast<ULONG>(CbNewSPropProblemArray(problems.size())), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* array = static_cast<LPSPropProblemArray>(block);
    array->cProblem = static_cast<ULONG>(problems.size());
    for (std::size_t i = 0; i < problems.size(); ++i)
        array->aProblem[i] = problems[i];
    *lppProblems = array;
    return S_OK;
}

} // namespace kqmapi::detail
