// Restriction evaluation. Strings compare case-insensitively under every relation; a restriction on a
// multi-valued property with a single value matches when any element does; a missing property never
// matches (RELOP_NE included).
#include "restriction.h"

#include <array>
#include <cstring>
#include <regex>

namespace kqmapi::detail {
namespace {

// The root is parsed at depth 0, so a node at depth 64 is still accepted and one at 65 is refused.
// The same bound limits the recursion of matches and indexProbes over a parsed tree.
constexpr int kMaxDepth = 64;
// Applies to a row's values and to probes alike through valueHash: a longer value has no key, and
// an equality against one yields no probe rather than a probe that finds nothing.
constexpr std::size_t kMaxIndexedBytes = 1024;

// Maps an upper-case letter of code page 1252 to its lower-case byte. Most pairs lie 0x20 apart,
// so 0xC9 becomes 0xE9; 0xD7 is the multiplication sign, and folding it would make it equal to the
// division sign at 0xF7.
constexpr unsigned char foldOf(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    // The letters between 0x80 and 0x9F break the 0x20 pattern: three have their lower case 0x10
    // further on (0x8A to 0x9A), and 0x9F pairs with 0xFF.
    switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
        return static_cast<unsigned char>(c + 0x10);
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

// Looked up: every byte of an indexed string is folded, as it is hashed.
constexpr std::array<unsigned char, 256> kFolds = [] {
    std::array<unsigned char, 256> folds{};
    // The counter is wider than a byte because an unsigned char could never reach 256 and the loop
    // would not end.
    for (unsigned c = 0; c < folds.size(); ++c)
        folds[c] = foldOf(static_cast<unsigned char>(c));
    return folds;
}();

// Comparison, content search and hashing all fold through here. They must keep sharing one
// folding, or strings that compare equal would get different hashes and index lookups would miss
// rows.
unsigned char fold(unsigned char c) {
    return kFolds[c];
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    return out;
}

// Needs only operator< and gives exactly -1, 0 or 1, the sign that relate reads.
template <class T> int three(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders by the first differing byte, taken as unsigned, and then by length, so a proper prefix
// sorts before the longer value.
int compareBytes(const Binary& a, const Binary& b) {
    std::size_t n = std::min(a.size(), b.size());
    // With either side empty, data() may be null, which memcmp must not be given even for a length
    // of zero; the lengths then decide.
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return three(a.size(), b.size());
}

// Compares two single values of one kind; nullopt when they cannot be compared.
std::optional<int> compareSingle(const Value& a, const Value& b) {
    // Values of different kinds are never converted: a LONG 5 and a LONGLONG 5 can't be compared,
    // and the relation then fails whichever it is, RELOP_NE included.
    if (a.index() != b.index())
        return std::nullopt;
    return std::visit(
        [&](const auto& x) -> std::optional<int> {
            using T = std::decay_t<decltype(x)>;
            // Can't throw, because the index check above has established that b holds the same
            // alternative as a.
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::string>)
                return compareText(x, y);
            else if constexpr (std::is_same_v<T, std::u16string>) {
                // Folding works on copies, as both values are const. Only units below 0x100 go
                // through the byte table; the others are compared as they are.
                std::u16string fx = x, fy = y;
                for (auto* s : {&fx, &fy})
                    for (auto& c : *s)
                        if (c < 0x100)
                            c = fold(static_cast<unsigned char>(c));
                return three(fx, fy);
            } else if constexpr (std::is_same_v<T, Binary>)
                return compareBytes(x, y);
            else if constexpr (std::is_same_v<T, FILETIME>)
                return three(admin::fileTicks(x), admin::fileTicks(y));
            else if constexpr (std::is_same_v<T, GUID>) {
                // The order is that of the bytes in memory, not of the GUID's numeric fields;
                // equality is exact either way.
                int c = std::memcmp(&x, &y, sizeof(GUID));
                return c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, bool> ||
                                 std::is_same_v<T, double> || std::is_same_v<T, LONGLONG>)
                return three(x, y);
            else
                return std::nullopt; // arrays are compared element by element by the caller
        },
        a);
}

// Copies an array's elements into single Values so that the code for single values can serve them
// too. A value that is no array gives an empty vector, so callers check isMultiValued first.
std::vector<Value> elements(const Value& value) {
    std::vector<Value> out;
    if (const auto* s = std::get_if<admin::Strings>(&value))
        out.assign(s->begin(), s->end());
    else if (const auto* l = std::get_if<admin::Longs>(&value))
        out.assign(l->begin(), l->end());
    else if (const auto* t = std::get_if<admin::Times>(&value))
        out.assign(t->begin(), t->end());
    else if (const auto* b = std::get_if<admin::Binaries>(&value))
        out.assign(b->begin(), b->end());
    return out;
}

// Turns the sign of a comparison into the answer for a relation. RELOP_RE has no meaning for a
// sign and falls to the default, so a regular expression between two whole arrays matches nothing.
bool relate(ULONG relop, int c) {
    switch (relop) {
    case RELOP_LT:
        return c < 0;
    case RELOP_LE:
        return c <= 0;
    case RELOP_GT:
        return c > 0;
    case RELOP_GE:
        return c >= 0;
    case RELOP_EQ:
        return c == 0;
    case RELOP_NE:
        return c != 0;
    default:
        return false;
    }
}

bool relateSingle(ULONG relop, const Value& stored, const Value& probe) {
    if (relop == RELOP_RE) {
        // A regular expression needs 8-bit text on both sides; any other kind is no match.
        const auto* text = std::get_if<std::string>(&stored);
        const auto* pattern = std::get_if<std::string>(&probe);
        if (!text || !pattern)
            return false;
        try {
            // The pattern may match anywhere in the text unless it anchors itself. It is compiled
            // anew on each call, hence once per element tested of a multi-valued property.
            return std::regex_search(*text, std::regex(*pattern, std::regex::icase));
        } catch (const std::regex_error&) {
            // A malformed pattern is found only here, since parsing doesn't compile it; it makes
            // the term false instead of letting the exception reach the caller.
            return false;
        }
    }
    auto c = compareSingle(stored, probe);
    return c && relate(relop, *c);
}

// Lexicographic comparison of two arrays of one kind.
std::optional<int> compareArrays(const Value& a, const Value& b) {
    if (a.index() != b.index())
        return std::nullopt;
    auto x = elements(a), y = elements(b);
    // The first differing pair decides, then the count: {1, 2} sorts before {1, 2, 3}, while {2}
    // sorts after {1, 9}.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        auto c = compareSingle(x[i], y[i]);
        if (!c)
            return std::nullopt;
        if (*c != 0)
            return c;
    }
    return three(x.size(), y.size());
}

bool propertyMatches(const Restriction& r, const PropMap& row) {
    // The instance bit only marks how a column is presented, so it is cleared to look up the
    // property under its plain tag.
    const Prop* stored = findProp(row, r.tag & ~MV_INSTANCE);
    if (!stored || !r.value)
        return false;
    const Value& probe = r.value->value;
    if (!isMultiValued(stored->tag))
        return relateSingle(r.relop, stored->value, probe);
    // An array as the probe is compared with the stored array as a whole; a single probe goes on
    // to the element loop.
    if (isMultiValued(r.value->tag)) {
        auto c = compareArrays(stored->value, probe);
        return c && relate(r.relop, *c);
    }
    // Any one element is enough, also for RELOP_NE: {1, 2} matches "not equal to 1" because of the
    // 2.
    for (const Value& element : elements(stored->value))
        if (relateSingle(r.relop, element, probe))
            return true;
    return false;
}

bool contentMatches(const Restriction& r, const PropMap& row) {
    const Prop* stored = findProp(row, r.tag & ~MV_INSTANCE);
    if (!stored || !r.value)
        return false;
    // Unlike the property relations, a content search respects case unless one of these flags is
    // set. The flags sit in the high half of the fuzzy level, the kind of match in the low 16
    // bits.
    const bool ignoreCase = (r.relop & (FL_IGNORECASE | FL_LOOSE)) != 0;
    const ULONG how = r.relop & 0xFFFF;
    // Texts and binaries are searched as bytes; any other value holds no content.
    auto content = [&](const Value& v) -> std::optional<std::string> {
        std::string bytes;
        if (const auto* s = std::get_if<std::string>(&v))
            bytes = *s;
        else if (const auto* b = std::get_if<Binary>(&v))
            bytes.assign(b->begin(), b->end());
        else
            return std::nullopt;
        return ignoreCase ? folded(bytes) : bytes;
    };
    // Prepared once, before the elements are gone through. An array or a number as the needle has
    // no content and ends the search here.
    const std::optional<std::string> needleContent = content(r.value->value);
    if (!needleContent)
        return false;
    const std::string& needle = *needleContent;
    auto test = [&](const Value& v) {
        const std::optional<std::string> hayContent = content(v);
        if (!hayContent)
            return false;
        const std::string& hay = *hayContent;
        // An empty needle is found in every text or binary, as a substring and as a prefix, while
        // a full match requires the stored content to be empty too.
        if (how == FL_SUBSTRING)
            return hay.find(needle) != std::string::npos;
        // When the stored content is shorter than the needle, compare sees only what is there and
        // gives a non-zero result, so no length check is needed.
        if (how == FL_PREFIX)
            return hay.compare(0, needle.size(), needle) == 0;
        return hay == needle;
    };
    if (!isMultiValued(stored->tag))
        return test(stored->value);
    for (const Value& element : elements(stored->value))
        if (test(element))
            return true;
    return false;
}

// Copies one node and, through copyChildren, everything below it. On failure out is left partly
// filled, so callers must drop it unless S_OK comes back.
SCODE parse(const SRestriction& in, Restriction& out, int depth) {
    if (depth > kMaxDepth)
        return MAPI_E_TOO_COMPLEX;
    out.rt = in.rt;
    auto copyValue = [&](const SPropValue* value) -> SCODE {
        if (!value)
            return MAPI_E_INVALID_PARAMETER;
        // Every failure to convert a value is reported as an invalid parameter, whatever
        // propFromValue returned.
        SCODE sc = propFromValue(*value, out.value);
        return sc == S_OK ? S_OK : MAPI_E_INVALID_PARAMETER;
    };
    auto copyChildren = [&](ULONG count, const SRestriction* children) -> SCODE {
        if (count && !children)
            return MAPI_E_INVALID_PARAMETER;
        // Sized before the recursion, so that the references handed to parse stay valid while the
        // children are filled.
        out.children.resize(count);
        for (ULONG i = 0; i < count; ++i)
            if (SCODE sc = parse(children[i], out.children[i], depth + 1); sc != S_OK)
                return sc;
        return S_OK;
    };
    switch (in.rt) {
    // The AND and OR structures of MAPI have the same layout, a count and a pointer, so reading
    // the resAnd member serves both. A count of zero is accepted: an empty AND then matches every
    // row and an empty OR none.
    case RES_AND:
    case RES_OR:
        return copyChildren(in.res.resAnd.cRes, in.res.resAnd.lpRes);
    case RES_NOT:
        // Checked here because matches takes the only child of a RES_NOT without looking whether
        // there is one.
        if (!in.res.resNot.lpRes)
            return MAPI_E_INVALID_PARAMETER;
        return copyChildren(1, in.res.resNot.lpRes);
    case RES_CONTENT:
        out.relop = in.res.resContent.ulFuzzyLevel;
        out.tag = in.res.resContent.ulPropTag;
        return copyValue(in.res.resContent.lpProp);
    case RES_PROPERTY:
        // The relations are numbered from zero and unsigned, so one upper bound covers the range.
        // Comparing two properties, below, stops at RELOP_NE and so admits no regular expressions.
        if (in.res.resProperty.relop > RELOP_RE)
            return MAPI_E_INVALID_PARAMETER;
        out.relop = in.res.resProperty.relop;
        out.tag = in.res.resProperty.ulPropTag;
        return copyValue(in.res.resProperty.lpProp);
    case RES_COMPAREPROPS:
        if (in.res.resCompareProps.relop > RELOP_NE)
            return MAPI_E_INVALID_PARAMETER;
        out.relop = in.res.resCompareProps.relop;
        out.tag = in.res.resCompareProps.ulPropTag1;
        out.tag2 = in.res.resCompareProps.ulPropTag2;
        return S_OK;
    case RES_BITMASK:
        out.relop = in.res.resBitMask.relBMR;
        out.tag = in.res.resBitMask.ulPropTag;
        out.number = in.res.resBitMask.ulMask;
        return S_OK;
    case RES_SIZE:
        out.relop = in.res.resSize.relop;
        out.tag = in.res.resSize.ulPropTag;
        out.number = in.res.resSize.cb;
        return S_OK;
    case RES_EXIST:
        out.tag = in.res.resExist.ulPropTag;
        return S_OK;
    case RES_COMMENT:
        // Without an inner restriction this stays an AND with no children, which matches every
        // row.
        out.rt = RES_AND; // a comment restricts by its inner restriction only
        if (!in.res.resComment.lpRes)
            return S_OK;
        return copyChildren(1, in.res.resComment.lpRes);
    case RES_SUBRESTRICTION:
        return MAPI_E_TOO_COMPLEX;
    default:
        return MAPI_E_INVALID_PARAMETER;
    }
}

// Only kinds whose equal values also have equal bytes, after folding for strings, can be hashed. A
// double would break that rule: 0.0 and -0.0 compare equal but differ in their bytes.
bool indexable(const Value& value) {
    return std::holds_alternative<std::string>(value) || std::holds_alternative<Binary>(value) ||
           std::holds_alternative<bool>(value) || std::holds_alternative<LONG>(value) ||
           std::holds_alternative<LONGLONG>(value) || std::holds_alternative<FILETIME>(value) ||
           std::holds_alternative<GUID>(value);
}

} // namespace

int compareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The bytes are made unsigned before comparing; as plain char, which may be signed,
        // accented letters could sort before the ASCII ones.
        unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return three(a.size(), b.size());
}

SCODE parseRestriction(const SRestriction& in, Restriction& out) {
    // Clears what an earlier use left in out, since parse sets only the fields its kind of node
    // needs.
    out = Restriction{};
    return parse(in, out, 0);
}

// Walks the tree and stops at the first child that decides an AND or OR. A term that can't be
// evaluated, for want of the property or of a comparable kind, counts as false and not as an
// error.
bool matches(const Restriction& r, const PropMap& row) {
    switch (r.rt) {
    case RES_AND:
        for (const auto& child : r.children)
            if (!matches(child, row))
                return false;
        return true;
    case RES_OR:
        for (const auto& child : r.children)
            if (matches(child, row))
                return true;
        return false;
    case RES_NOT:
        // Negation also turns the false of a missing property into true: NOT (p == 5) matches a
        // row without p, whereas p != 5 does not.
        return !matches(r.children.front(), row);
    case RES_CONTENT:
        return contentMatches(r, row);
    case RES_PROPERTY:
        return propertyMatches(r, row);
    case RES_COMPAREPROPS: {
        const Prop* a = findProp(row, r.tag);
        const Prop* b = findProp(row, r.tag2);
        if (!a || !b)
            return false;
        // Yields nothing for two properties of different kinds, and the term is then false.
        auto c = compareSingle(a->value, b->value);
        return c && relate(r.relop, *c);
    }
    case RES_BITMASK: {
        const Prop* p = findProp(row, r.tag);
        const auto* l = p ? std::get_if<LONG>(&p->value) : nullptr;
        if (!l)
            return false;
        // Only a LONG can be tested. For a stored 6 and a mask of 4, 6 & 4 is 4, so BMR_EQZ fails
        // and the opposite relation holds.
        bool zero = (static_cast<ULONG>(*l) & r.number) == 0;
        return r.relop == BMR_EQZ ? zero : !zero;
    }
    case RES_SIZE: {
        const Prop* p = findProp(row, r.tag);
        // The stored size is the left side: RELOP_GT asks for values larger than the given number.
        // The relation isn't checked when parsed; an unknown one is false in relate.
        return p && relate(r.relop, three<std::size_t>(valueSize(p->value), r.number));
    }
    case RES_EXIST:
        return findProp(row, r.tag) != nullptr;
    default:
        return false;
    }
}

namespace {

// FNV-1a over a key's tag, then its bytes. The loops hash into a local: bytes read through a char
// pointer might be the hash itself, which would be stored and loaded again for every byte.
class KeyHash {
public:
    // Starting with the tag keeps equal values of different properties apart.
    explicit KeyHash(ULONG tag) { mix(&tag, sizeof(tag)); }
    // Continues from the current state, so the order of calls is part of the key, and rows and
    // probes must feed the same bytes in the same order.
    void mix(const void* bytes, std::size_t size) {
        std::uint64_t hash = hash_;
        for (std::size_t i = 0; i < size; ++i)
            hash = step(hash, static_cast<const unsigned char*>(bytes)[i]);
        hash_ = hash;
    }
    void mixFolded(std::string_view text) {
        std::uint64_t hash = hash_;
        for (char c : text)
            hash = step(hash, fold(static_cast<unsigned char>(c)));
        hash_ = hash;
    }
    std::uint64_t value() const { return hash_; }

private:
    // XOR comes before the multiplication, as FNV-1a requires; the product wraps modulo 2^64,
    // which is well defined for an unsigned type.
    static std::uint64_t step(std::uint64_t hash, unsigned char byte) {
        return (hash ^ byte) * 0x100000001B3ull;
    }
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

} // namespace

// The bytes that tell values apart: a string's folded, a number's as it is held.
std::optional<std::uint64_t> valueHash(ULONG tag, const Value& value) {
    // Both rows and probes get their hashes here, which keeps them consistent. Different values
    // may still share a hash, so a row found by one has yet to be tested with matches.
    if (!indexable(value) || valueSize(value) > kMaxIndexedBytes)
        return std::nullopt;
    KeyHash hash(tag);
    std::visit(
        [&hash](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // Follows compareText, so "ABC" and "abc" get one hash; binaries below are hashed
                // unfolded, as compareBytes tells their bytes apart.
                hash.mixFolded(v);
            } else if constexpr (std::is_same_v<T, Binary>) {
                hash.mix(v.data(), v.size());
            } else if constexpr (std::is_same_v<T, bool>) {
                // Written out as 1 or 0, so the key doesn't depend on how a bool is laid out in
                // memory.
                const unsigned char byte = v ? 1 : 0;
                hash.mix(&byte, 1);
            } else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, LONGLONG> ||
                                 std::is_same_v<T, FILETIME> || std::is_same_v<T, GUID>) {
                hash.mix(&v, sizeof(v));
            }
        },
        value);
    return hash.value();
}

// Elements that can't be indexed are left out, so the result may be shorter than the array. Equal
// elements give equal hashes, which are not removed here.
std::vector<std::uint64_t> elementHashes(const Prop& prop) {
    std::vector<std::uint64_t> hashes;
    for (const Value& element : elements(prop.value))
        if (const std::optional<std::uint64_t> hash = valueHash(prop.tag, element))
            hashes.push_back(*hash);
    return hashes;
}

// An empty result means that no index can help, not that no row matches; the caller must then go
// through the rows.
std::vector<IndexKey> indexProbes(const Restriction& r) {
    // Each child of an AND must hold, so any probe from any child is a necessary condition, and
    // children that give none merely add nothing. An OR gives no probes, since a row may match
    // through another branch.
    if (r.rt == RES_AND) {
        std::vector<IndexKey> probes;
        for (const auto& child : r.children)
            for (auto& probe : indexProbes(child))
                probes.push_back(std::move(probe));
        return probes;
    }
    if (r.rt != RES_PROPERTY || r.relop != RELOP_EQ || !r.value)
        return {};
    // Must equal the tag that rows are indexed under. For an array of LONG (type 0x1003) and a
    // LONG probe (0x0003), the key keeps the multi-valued tag, as elementHashes does, and only the
    // type check drops the flag.
    ULONG tag = r.tag & ~MV_INSTANCE;
    const Prop& probe = *r.value;
    // The stored type must be the probe's (for a multi-valued tag, its element type).
    if (isMultiValued(probe.tag) || (PROP_TYPE(tag) & ~MV_FLAG) != PROP_TYPE(probe.tag))
        return {};
    if (const std::optional<std::uint64_t> hash = valueHash(tag, probe.value))
        return {IndexKey{tag, *hash}};
    return {};
}

} // namespace kqmapi::detail
