// Our own encodings: UTF-8 checked, UTF-16 of either byte order, Windows-1252 and ISO-8859-1; the rest
// are the platform's.
#include "encoding/Encodings.h"

#include "CodePage.h"

namespace convhost::cli::encoding {
namespace {

// Goes by the lead byte alone: 0xE2 gives 3, and a continuation byte such as 0x82 gives 1. It
// checks nothing, so soundness is left to invalidUtf8At.
std::size_t lengthOf(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// UTF-8 taken a piece at a time: the sound characters of what came so far, the rest kept for the next.
class Utf8Pieces {
public:
    // The text to convert now; false with out holding the sound part when it holds a broken sequence.
    std::string_view take(std::string_view utf8, bool last) {
        // The view returned points into pending_, so it holds until taken() or the next take(). A
        // caller hands back the length of the view once it is converted; the incomplete tail then
        // stands at the front for the next piece.
        pending_.append(utf8);
        const std::size_t keep = last ? 0 : incompleteTail(pending_);
        return std::string_view(pending_).substr(0, pending_.size() - keep);
    }
    void taken(std::size_t bytes) { pending_.erase(0, bytes); }

private:
    std::string pending_;
};

class Utf8Decoder : public Decoder {
public:
    bool decode(std::string_view bytes, bool last, std::string& out) override {
        const std::string_view whole = pieces_.take(bytes, last);
        // npos means no fault, and substr(0, npos) then takes the whole text. After a fault the
        // bytes stay pending, so a decoder that returned false should not be called again.
        const std::size_t bad = invalidUtf8At(whole);
        out.append(whole.substr(0, bad));
        if (bad != std::string_view::npos)
            return false;
        pieces_.taken(whole.size());
        return true;
    }

private:
    Utf8Pieces pieces_;
};

// Turns sound UTF-8 into another encoding a character at a time.
template <class Unit> class CharacterEncoder : public Encoder {
public:
    bool encode(std::string_view utf8, bool last, std::string& out, std::string& unmapped) override {
        const std::string_view whole = pieces_.take(utf8, last);
        const std::size_t bad = invalidUtf8At(whole);
        for (std::size_t at = 0; at < whole.size();) {
            const std::size_t start = at;
            // The test against bad comes first, so nextUtf8 is not run on a broken sequence.
            // nextUtf8 moves at past the character, which is why start keeps its place for
            // unmapped. What was converted before it stays in out.
            if (at == bad || !unit_(nextUtf8(whole, at), out)) {
                unmapped = characterAt(whole, start);
                return false;
            }
        }
        pieces_.taken(whole.size());
        return true;
    }

    explicit CharacterEncoder(Unit unit) : unit_(unit) {}

private:
    Unit unit_;
    Utf8Pieces pieces_;
};

// Windows-1252 (its five undefined bytes as the C1 controls, as Windows reads them) and ISO-8859-1.
constexpr char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// One byte is one character here, so nothing waits between pieces, last does not matter and
// decoding cannot fail.
class WesternDecoder : public Decoder {
public:
    explicit WesternDecoder(bool windows) : windows_(windows) {}
    bool decode(std::string_view bytes, bool, std::string& out) override {
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // Outside 0x80 to 0x9F a byte is its own code point in both sets. Within it, 0x80
            // becomes U+20AC for Windows-1252 but U+0080 for ISO-8859-1.
            appendUtf8(out, windows_ && b >= 0x80 && b < 0xA0 ? WINDOWS_1252_HIGH[b - 0x80] : b);
        }
        return true;
    }

private:
    bool windows_;
};

// The inverse of WesternDecoder for one character; false when the set has no byte for it.
struct WesternByte {
    bool windows;
    bool operator()(char32_t c, std::string& out) const {
        // For Windows-1252 the range U+0080 to U+009F is left to the table search, because most of
        // those bytes mean something else there.
        if (c < 0x80 || (c >= 0xA0 && c < 0x100) || (!windows && c < 0x100)) {
            out += static_cast<char>(c);
            return true;
        }
        // The index gives the byte: U+2022 stands at 21, so it becomes 0x80 + 21 = 0x95. For
        // ISO-8859-1 the loop does not run and the character is refused.
        for (int i = 0; windows && i < 32; ++i)
            if (WINDOWS_1252_HIGH[i] == c) {
                out += static_cast<char>(0x80 + i);
                return true;
            }
        return false;
    }
};

struct Utf16Units {
    bool bigEndian;
    void unit(char32_t u, std::string& out) const {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    bool operator()(char32_t c, std::string& out) const {
        // Beyond U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600; its upper
        // bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10), out);
            unit(0xDC00 + ((c - 0x10000) & 0x3FF), out);
        } else {
            unit(c, out);
        }
        return true;
    }
};

// Writes the character back as UTF-8; run through CharacterEncoder, this still stops at a broken
// sequence.
struct Utf8Bytes {
    bool operator()(char32_t c, std::string& out) const {
        appendUtf8(out, c);
        return true;
    }
};

// Keeps in pending_ what does not yet make a character: an odd byte, or the first half of a
// surrogate pair with whatever follows it.
class Utf16Decoder : public Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}
    bool decode(std::string_view bytes, bool last, std::string& out) override {
        pending_.append(bytes);
        std::size_t at = 0;
        for (; at + 2 <= pending_.size(); at += 2) {
            const char32_t unit = unitAt(at);
            // A low half is reached here only without a high half before it, since a sound pair is
            // consumed as a whole below.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return false;
            if (unit < 0xD800 || unit > 0xDBFF) {
                appendUtf8(out, unit);
                continue;
            }
            // at still points to the high half, so the erase after the loop keeps it.
            if (at + 4 > pending_.size())
                break; // the other half comes in the next piece
            const char32_t low = unitAt(at + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // The reverse of Utf16Units: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // With the loop's own step this makes the four bytes of the pair.
            at += 2;
        }
        pending_.erase(0, at);
        // Left-over bytes are normal between pieces but a fault at the end of the input.
        return !last || pending_.empty();
    }

private:
    char32_t unitAt(std::size_t at) const {
        const auto a = static_cast<unsigned char>(pending_[at]),
                   b = static_cast<unsigned char>(pending_[at + 1]);
        return bigEndian_ ? a << 8 | b : b << 8 | a;
    }

    bool bigEndian_;
    std::string pending_;
};

enum class Own { None, Utf8, Utf16Le, Utf16Be, Windows1252, Latin1 };

// Compares folded names, so "UTF-16LE" and "utf_16le" are one. "utf-16" without a byte order is
// not among them and goes to the platform.
Own ownEncoding(std::string_view name) {
    const std::string n = foldedName(name);
    if (n == "utf8")
        return Own::Utf8;
    if (n == "utf16le")
        return Own::Utf16Le;
    if (n == "utf16be")
        return Own::Utf16Be;
    if (n == "windows1252" || n == "cp1252")
        return Own::Windows1252;
    if (n == "iso88591" || n == "latin1")
        return Own::Latin1;
    return Own::None;
}

} // namespace

// Looks back for the last lead byte and keeps its character if that is cut short. A text ending in
// E2 82 keeps 2 bytes, as E2 asks for 3; ending in E2 82 AC it keeps none. Three bytes are enough,
// since a cut character has at most three of its four. With no lead byte among them the result is
// 0, and the validity check decides.
std::size_t incompleteTail(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto b = static_cast<unsigned char>(text[text.size() - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        return lengthOf(b) > back ? back : 0;
    }
    return 0;
}

// at must lie within the text; a character cut off by its end comes back shortened.
std::string characterAt(std::string_view utf8, std::size_t at) {
    return std::string(utf8.substr(at, lengthOf(static_cast<unsigned char>(utf8[at]))));
}

// Folds ASCII letters by hand, so the locale plays no part: "ISO-8859-1" becomes "iso88591". Other
// signs, such as dots and spaces, stay.
std::string foldedName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '-' && c != '_')
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Our own encodings are tried first, so their names give the same result on every platform; null
// can come only from platformDecoder.
std::unique_ptr<Decoder> decoderFor(std::string_view name) {
    switch (ownEncoding(name)) {
    case Own::Utf8:
        return std::make_unique<Utf8Decoder>();
    case Own::Utf16Le:
        return std::make_unique<Utf16Decoder>(false);
    case Own::Utf16Be:
        return std::make_unique<Utf16Decoder>(true);
    case Own::Windows1252:
        return std::make_unique<WesternDecoder>(true);
    case Own::Latin1:
        return std::make_unique<WesternDecoder>(false);
    case Own::None:
        break;
    }
    return platformDecoder(name);
}

std::unique_ptr<Encoder> encoderFor(std::string_view name) {
    switch (ownEncoding(name)) {
    case Own::Utf8:
        return std::make_unique<CharacterEncoder<Utf8Bytes>>(Utf8Bytes{});
    case Own::Utf16Le:
        return std::make_unique<CharacterEncoder<Utf16Units>>(Utf16Units{false});
    case Own::Utf16Be:
        return std::make_unique<CharacterEncoder<Utf16Units>>(Utf16Units{true});
    case Own::Windows1252:
        return std::make_unique<CharacterEncoder<WesternByte>>(WesternByte{true});
    case Own::Latin1:
        return std::make_unique<CharacterEncoder<WesternByte>>(WesternByte{false});
    case Own::None:
        break;
    }
    return platformEncoder(name);
}

// The views point to string literals and so stay valid; no mark holds a zero byte, so its length
// is measured rightly.
std::string_view byteOrderMark(std::string_view name) {
    switch (ownEncoding(name)) {
    case Own::Utf8:
        return "\xEF\xBB\xBF";
    case Own::Utf16Le:
        return "\xFF\xFE";
    case Own::Utf16Be:
        return "\xFE\xFF";
    default:
        return "";
    }
}

} // namespace convhost::cli::encoding
