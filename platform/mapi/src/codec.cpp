// Property maps as bytes and back.
#include "codec.h"

#include <cstring>
#include <type_traits>

#include "model.h"

namespace kqmapi::detail {
namespace {

// Turns property maps into counted binary records and back. encodeProps writes a property count,
// then for each property its tag, the index of its Value alternative and the value; decodeProps
// reads the same order, passing over unwanted values. Writer and Reader copy numbers in the
// machine's own byte order, and Reader checks the space left before it reads. The list functions
// put a size before each encoded map. writeValue, readValue and skipValue must agree on the layout
// of every alternative, or whatever follows a value is misread.
class Writer {
public:
    explicit Writer(Binary& out) : out_(out) {}
    template <class T> void raw(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const BYTE*>(&value);
        out_.insert(out_.end(), bytes, bytes + sizeof(T));
    }
    void count(std::size_t n) { raw(static_cast<std::uint32_t>(n)); }
    // The count is in characters, not bytes: u"ab" writes 2 and then four bytes.
    template <class Char> void text(const std::basic_string<Char>& text) {
        count(text.size());
        const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
        out_.insert(out_.end(), bytes, bytes + text.size() * sizeof(Char));
    }
    void bytes(const Binary& value) {
        count(value.size());
        out_.insert(out_.end(), value.begin(), value.end());
    }

private:
    Binary& out_;
};

// Reads forward through bytes it doesn't own, which must outlive it. Whatever would run past the
// end throws StoreError.
class Reader {
public:
    Reader(const BYTE* bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
    template <class T> T raw() {
        need(sizeof(T));
        T value;
        // Copied rather than read through a cast pointer, because values follow one-byte fields
        // and texts and may lie unaligned.
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    // `unit` is the least number of bytes one element takes. A count of 1000 with unit 4 needs
    // 4000 bytes left, so a damaged count throws before the caller allocates for it.
    std::size_t count(std::size_t unit) {
        auto n = raw<std::uint32_t>();
        need(static_cast<std::size_t>(n) * unit); // a count the bytes cannot hold is damage, not a size
        return n;
    }
    template <class Char> std::basic_string<Char> text() {
        std::size_t n = count(sizeof(Char));
        std::basic_string<Char> out(n, Char());
        std::memcpy(out.data(), at_, n * sizeof(Char));
        at_ += n * sizeof(Char);
        return out;
    }
    Binary bytes() {
        std::size_t n = count(1);
        Binary out(at_, at_ + n);
        at_ += n;
        return out;
    }
    // Passes over `n` values of `unit` bytes each, or over a value with its count first.
    void skip(std::size_t n) {
        need(n);
        at_ += n;
    }
    void skipCounted(std::size_t unit) { skip(count(unit) * unit); }
    bool atEnd() const { return at_ == end_; }

    [[noreturn]] static void damaged() { throw StoreError(MAPI_E_CORRUPT_STORE, "damaged property values"); }

private:
    void need(std::size_t n) const {
        // Compares with the bytes left instead of moving the pointer by n, which could pass the
        // end of the buffer.
        if (static_cast<std::size_t>(end_ - at_) < n)
            damaged();
    }
    const BYTE* at_;
    const BYTE* end_;
};

void writeValue(Writer& out, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>)
                out.text(v);
            else if constexpr (std::is_same_v<T, Binary>)
                out.bytes(v);
            else if constexpr (std::is_same_v<T, admin::Strings>) {
                out.count(v.size());
                for (const auto& s : v)
                    out.text(s);
            } else if constexpr (std::is_same_v<T, admin::Binaries>) {
                out.count(v.size());
                for (const auto& b : v)
                    out.bytes(b);
            } else if constexpr (std::is_same_v<T, admin::Longs> || std::is_same_v<T, admin::Times>) {
                out.count(v.size());
                for (const auto& x : v)
                    out.raw(x);
            } else if constexpr (std::is_same_v<T, bool>)
                out.raw(static_cast<BYTE>(v));
            else
                out.raw(v);
        },
        value);
}

template <class T> T readArray(Reader& in) {
    // Parentheses make n elements to be filled below; braces could make a list holding the count
    // as its one element.
    T out(in.count(sizeof(typename T::value_type)));
    for (auto& x : out)
        x = in.raw<typename T::value_type>();
    return out;
}

// The alternative numbered `index` of Value, read from the bytes.
Value readValue(Reader& in, std::size_t index) {
    // The numbers are the positions of the alternatives in Value, and encoded data holds them.
    // Reordering Value would give old bytes another meaning, and the size assertion below wouldn't
    // notice.
    switch (index) {
    case 0:
        return in.raw<LONG>();
    case 1:
        return in.raw<BYTE>() != 0;
    case 2:
        return in.raw<double>();
    case 3:
        return in.raw<LONGLONG>();
    case 4:
        return in.raw<FILETIME>();
    case 5:
        return in.text<char>();
    case 6:
        return in.text<char16_t>();
    case 7:
        return in.bytes();
    case 8:
        return in.raw<GUID>();
    case 9: {
        // An element takes at least the four bytes of its own length, even when empty, so four is
        // the unit to check against.
        admin::Strings out(in.count(4));
        for (auto& s : out)
            s = in.text<char>();
        return out;
    }
    case 10:
        return readArray<admin::Longs>(in);
    case 11:
        return readArray<admin::Times>(in);
    case 12: {
        admin::Binaries out(in.count(4));
        for (auto& b : out)
            b = in.bytes();
        return out;
    }
    default:
        Reader::damaged();
    }
}
static_assert(std::variant_size_v<Value> == 13, "every alternative of Value has its case in readValue");

// Passes over a value of the alternative numbered `index` that the reader does not want.
void skipValue(Reader& in, std::size_t index) {
    // Indexed by alternative. The zeros hold the places of 5, 6 and 7, which have a count and are
    // handled by their own cases.
    static constexpr std::size_t kFixedSize[] = {
        sizeof(LONG), 1, sizeof(double), sizeof(LONGLONG), sizeof(FILETIME), 0, 0, 0, sizeof(GUID)};
    switch (index) {
    case 5:
    case 7:
        return in.skipCounted(1);
    case 6:
        return in.skipCounted(sizeof(char16_t));
    case 10:
        return in.skipCounted(sizeof(LONG));
    case 11:
        return in.skipCounted(sizeof(FILETIME));
    case 9:
    case 12: // texts or byte strings, each with its length
        for (std::size_t n = in.count(4); n > 0; --n)
            in.skipCounted(1);
        return;
    default:
        // Also catches an index beyond the last alternative, which would otherwise read past the
        // table.
        if (index >= std::size(kFixedSize))
            Reader::damaged();
        in.skip(kFixedSize[index]);
    }
}

} // namespace

// An empty map takes the four bytes of its count. One LONG property takes 13: count 4, tag 4,
// index 1, value 4.
Binary encodeProps(const PropMap& props) {
    Binary out;
    Writer writer(out);
    writer.count(props.size());
    for (const auto& [id, prop] : props) {
        writer.raw(prop.tag);
        writer.raw(static_cast<BYTE>(prop.value.index()));
        writeValue(writer, prop.value);
    }
    return out;
}

// Answers only the properties whose tag `wanted` accepts, but still walks over the others, so
// damage to their lengths is found too.
PropMap decodeProps(const BYTE* bytes, std::size_t size, const WantedTags& wanted) {
    Reader reader(bytes, size);
    PropMap props;
    // Five is the least a property takes before its value: four bytes of tag and one of index.
    for (std::size_t n = reader.count(5); n > 0; --n) {
        auto tag = reader.raw<ULONG>();
        auto index = reader.raw<BYTE>();
        if (!wanted(tag)) {
            // The value must be passed over even though it's unwanted, since the next tag starts
            // right after it.
            skipValue(reader, index);
            continue;
        }
        try {
            putProp(props, Prop(tag, readValue(reader, index)));
        } catch (const std::invalid_argument&) { // an alternative that does not fit the tag
            Reader::damaged();
        }
    }
    // Bytes left over mean that the count and the content disagree, so the whole map is refused.
    if (!reader.atEnd())
        Reader::damaged();
    return props;
}

// Writes the number of maps, then each map's size in bytes and its encoding. A list of one empty
// map takes 12 bytes: 4 for the number, 4 for the size and 4 for the map's own count.
Binary encodePropsList(const std::vector<PropMap>& list) {
    Binary out;
    auto count = static_cast<std::uint32_t>(list.size());
    out.insert(out.end(), reinterpret_cast<BYTE*>(&count), reinterpret_cast<BYTE*>(&count) + 4);
    for (const auto& props : list) {
        Binary one = encodeProps(props);
        auto size = static_cast<std::uint32_t>(one.size());
        out.insert(out.end(), reinterpret_cast<BYTE*>(&size), reinterpret_cast<BYTE*>(&size) + 4);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::vector<PropMap> decodePropsList(const BYTE* bytes, std::size_t size) {
    auto damaged = [] { throw StoreError(MAPI_E_CORRUPT_STORE, "damaged recipient list"); };
    std::vector<PropMap> out;
    std::uint32_t count = 0;
    if (size < 4)
        damaged();
    std::memcpy(&count, bytes, 4);
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t n = 0;
        // `at` never passes `size`, so the subtraction can't wrap. Testing at + 4 or at + n
        // against size instead could overflow.
        if (size - at < 4)
            damaged();
        std::memcpy(&n, bytes + at, 4);
        at += 4;
        if (size - at < n)
            damaged();
        // The map gets a reader limited to its n bytes: it can't run into the next map, and it
        // must use all of them.
        out.push_back(decodeProps(bytes + at, n));
        at += n;
    }
    if (at != size)
        damaged();
    return out;
}

} // namespace kqmapi::detail
