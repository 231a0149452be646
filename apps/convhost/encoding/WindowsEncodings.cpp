// The code pages of Windows, by the names iconv gives them: Windows has no iconv.
#include <windows.h>

#include <vector>

#include "encoding/Encodings.h"

namespace convhost::cli::encoding {
namespace {

// A row of the name table; a name that is not folded would not be found, as the lookup folds what
// it is given.
struct Named {
    const char* name; // folded
    UINT codePage;
};

// Windows-1252 has no row because decoderFor and encoderFor answer it themselves. Several names
// may share a page, as "gbk" and "gb2312" do.
constexpr Named CODE_PAGES[] = {
    {"windows1250", 1250}, {"windows1251", 1251}, {"windows1253", 1253}, {"windows1254", 1254},
    {"windows1255", 1255}, {"windows1256", 1256}, {"windows1257", 1257}, {"windows1258", 1258},
    {"cp1250", 1250},      {"cp1251", 1251},      {"cp1253", 1253},      {"cp1254", 1254},
    {"cp1255", 1255},      {"cp1256", 1256},      {"cp1257", 1257},      {"cp1258", 1258},
    {"iso88592", 28592},   {"iso88593", 28593},   {"iso88594", 28594},   {"iso88595", 28595},
    {"iso88596", 28596},   {"iso88597", 28597},   {"iso88598", 28598},   {"iso88599", 28599},
    {"iso885913", 28603},  {"iso885915", 28605},  {"latin9", 28605},     {"koi8r", 20866},
    {"koi8u", 21866},      {"usascii", 20127},    {"ascii", 20127},      {"cp437", 437},
    {"cp850", 850},        {"cp866", 866},        {"ibm437", 437},       {"ibm850", 850},
    {"shiftjis", 932},     {"sjis", 932},         {"cp932", 932},        {"gbk", 936},
    {"cp936", 936},        {"gb2312", 936},       {"big5", 950},         {"cp950", 950},
    {"euckr", 949},        {"cp949", 949},        {"eucjp", 20932},      {"macintosh", 10000},
};

// The code page for a name, or 0 when there is none. The table comes first, then "cp" with a
// number: "CP-1361" folds to "cp1361" and gives 1361, while "cp" alone or "cp12x" gives 0.
UINT codePageOf(std::string_view name) {
    const std::string folded = foldedName(name);
    for (const Named& n : CODE_PAGES)
        if (folded == n.name)
            return n.codePage;
    // Code pages have at most five digits; more would overflow stoul, which throws.
    if (folded.rfind("cp", 0) == 0 && folded.size() > 2 && folded.size() <= 7 &&
        folded.find_first_not_of("0123456789", 2) == std::string::npos)
        return static_cast<UINT>(std::stoul(folded.substr(2)));
    return 0;
}

// The first call measures and the second writes into the room made at the end of out. For no units
// both calls return 0 and out stays as it was.
void appendWide(std::string& out, const std::vector<WCHAR>& units) {
    const int size = static_cast<int>(units.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), size, nullptr, 0, nullptr, nullptr);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, units.data(), size, out.data() + at, n, nullptr, nullptr);
}

// An empty result stands for empty input as well as for a failed conversion, so a caller that must
// tell them apart looks at its input too. With MB_ERR_INVALID_CHARS in flags, bytes without a
// meaning make the conversion fail instead of being replaced.
std::vector<WCHAR> wide(UINT codePage, std::string_view bytes, DWORD flags) {
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    std::vector<WCHAR> units(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0)
        MultiByteToWideChar(codePage, flags, bytes.data(), size, units.data(), n);
    return units;
}

class CodePageDecoder : public Decoder {
public:
    explicit CodePageDecoder(UINT codePage) : codePage_(codePage) {}
    bool decode(std::string_view bytes, bool last, std::string& out) override {
        pending_.append(bytes);
        // Whole characters only: a lead byte at the end waits for its trail byte.
        std::size_t end = 0;
        // Walks from the front because a trail byte can have the value of a lead byte, so the last
        // byte alone does not tell whether it is one. In code page 932, 0x82 0xA0 is one
        // character; if the piece ends after 0x82, end stops before it.
        while (end < pending_.size()) {
            const std::size_t length = IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(pending_[end])) ? 2 : 1;
            if (end + length > pending_.size())
                break;
            end += length;
        }
        const std::string_view whole = std::string_view(pending_).substr(0, end);
        // The whole piece is converted in one go, and the slower path below runs when that fails.
        const std::vector<WCHAR> units = wide(codePage_, whole, MB_ERR_INVALID_CHARS);
        if (!whole.empty() && units.empty()) {
            // Character by character, so the text before the bad one is kept.
            for (std::size_t at = 0; at < end;) {
                // The same steps as in the first loop, so no character reaches past end.
                const std::size_t length = IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(whole[at])) ? 2 : 1;
                const std::vector<WCHAR> one =
                    wide(codePage_, whole.substr(at, length), MB_ERR_INVALID_CHARS);
                if (one.empty())
                    return false;
                appendWide(out, one);
                at += length;
            }
        }
        // After the loop above units is empty, so no text is appended twice.
        appendWide(out, units);
        pending_.erase(0, end);
        // A lead byte still waiting at the end of the input has lost its trail byte, which is a
        // fault.
        return !last || pending_.empty();
    }

private:
    UINT codePage_;
    std::string pending_;
};

class CodePageEncoder : public Encoder {
public:
    explicit CodePageEncoder(UINT codePage) : codePage_(codePage) {}
    bool encode(std::string_view piece, bool last, std::string& out, std::string& unmapped) override {
        pending_.append(piece);
        // The last piece is taken whole, as nothing can complete its tail any more.
        const std::size_t end = pending_.size() - (last ? 0 : incompleteTail(pending_));
        const std::string_view utf8 = std::string_view(pending_).substr(0, end);
        // Character by character, so the first one the code page lacks is found where it stands.
        for (std::size_t at = 0; at < utf8.size();) {
            const std::string character = characterAt(utf8, at);
            // A character beyond U+FFFF gives two units, a surrogate pair, which must be converted
            // together; this is why the loop goes by characters and not by units.
            const std::vector<WCHAR> units = wide(CP_UTF8, character, 0);
            BOOL usedDefault = FALSE;
            char bytes[8];
            // Without WC_NO_BEST_FIT_CHARS Windows may put a similar character in place of one the
            // page lacks. With it the default character is used and usedDefault reports that, so
            // the loss is noticed.
            const int n = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, units.data(),
                                              static_cast<int>(units.size()), bytes, sizeof bytes, nullptr,
                                              &usedDefault);
            // The characters before this one are already in out, so the caller can still write
            // them.
            if (n <= 0 || usedDefault) {
                unmapped = character;
                return false;
            }
            out.append(bytes, static_cast<std::size_t>(n));
            at += character.size();
        }
        pending_.erase(0, end);
        return true;
    }

private:
    UINT codePage_;
    std::string pending_;
};

// GetCPInfo fails for a page that is invalid or not installed. 0 is refused beforehand because
// Windows takes it as the system's default page, not as an unknown one.
bool known(UINT codePage) {
    CPINFO info;
    return codePage != 0 && GetCPInfo(codePage, &info);
}

} // namespace

// Both directions look the name up in the same way, so a name has either both halves or neither.
std::unique_ptr<Decoder> platformDecoder(std::string_view name) {
    const UINT codePage = codePageOf(name);
    return known(codePage) ? std::make_unique<CodePageDecoder>(codePage) : nullptr;
}

std::unique_ptr<Encoder> platformEncoder(std::string_view name) {
    const UINT codePage = codePageOf(name);
    return known(codePage) ? std::make_unique<CodePageEncoder>(codePage) : nullptr;
}

} // namespace convhost::cli::encoding
