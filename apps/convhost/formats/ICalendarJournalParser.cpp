#include "formats/ICalendarJournalParser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/ICalendarProperties.h"
#include "values/Texts.h"

namespace convhost::cli {
namespace {

// libical's parser gives up on more than these, and reads a parameter name or value this long another way.
constexpr int MAX_PARAMETERS = 100;
constexpr int MAX_VALUES = 500;
constexpr std::size_t MAX_PARAMETER_TEXT = 78;
// libical's property kinds, past ICAL_NO_PROPERTY too: the range of the enumeration (up to 125 in 3.0).
constexpr int KINDS_ASKED = 128;

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same for two names strcasecmp finds equal, of a few of their letters (names of one length are told
// apart by their first, middle and last).
std::uint32_t foldedHash(std::string_view s) {
    if (s.empty())
        return 0;
    const auto letter = [&](std::size_t i) { return static_cast<unsigned char>(upperAscii(s[i])); };
    return (letter(0) << 16) ^ (letter(s.size() / 2) << 8) ^ letter(s.size() - 1);
}

// Printable ASCII but the space: no white space to isspace or iswspace, asked without a call.
bool visibleAscii(char c) {
    return c > ' ' && c < '\x7F';
}

// What libical's parser knows of the property kinds: their names (each giving the kind its own search
// gives) and default value kinds, asked once; which take several values, and which parse their value as
// another kind, as its table has them (libical keeps these to itself; the differential test checks every
// name of the table).
class Kinds {
public:
    static Kinds& get() {
        static Kinds kinds;
        return kinds;
    }

    // The kind of a name in libical's table, or ICAL_NO_PROPERTY.
    icalproperty_kind find(std::string_view name) const {
        if (name.size() >= byLength_.size())
            return ICAL_NO_PROPERTY;
        const std::uint32_t hash = foldedHash(name);
        for (const Named& n : byLength_[name.size()]) // strcasecmp's equality, as libical compares them
            if (n.hash == hash && (name == n.name || values::equalNoCase(name, n.name)))
                return n.kind;
        return ICAL_NO_PROPERTY;
    }
    icalvalue_kind defaultValue(icalproperty_kind kind) const {
        return asked(kind) ? kinds_[kind].value : icalproperty_kind_to_value_kind(kind);
    }
    // Whether libical makes a property of the kind, and the name it gives it.
    bool made(icalproperty_kind kind) const { return asked(kind) && kinds_[kind].made; }
    const std::string& name(icalproperty_kind kind) const { return kinds_[kind].name; }

    // Properties whose value libical parses as another kind than their default.
    static bool structured(icalproperty_kind kind) {
        return kind == ICAL_ATTACH_PROPERTY || kind == ICAL_GEO_PROPERTY || kind == ICAL_IMAGE_PROPERTY;
    }
    // Whether libical's parser splits the value at commas.
    static bool multivalued(icalproperty_kind kind, icalvalue_kind value) {
        switch (kind) {
        case ICAL_CATEGORIES_PROPERTY:
        case ICAL_RESOURCES_PROPERTY:
        case ICAL_FREEBUSY_PROPERTY:
        case ICAL_EXDATE_PROPERTY:
        case ICAL_RDATE_PROPERTY:
        case ICAL_X_PROPERTY:
        case ICAL_ACCEPTRESPONSE_PROPERTY:
        case ICAL_POLLPROPERTIES_PROPERTY:
            break;
        default:
            return false;
        }
        switch (value) {
        case ICAL_DATE_VALUE:
        case ICAL_DATETIME_VALUE:
        case ICAL_DATETIMEDATE_VALUE:
        case ICAL_DATETIMEPERIOD_VALUE:
        case ICAL_DURATION_VALUE:
        case ICAL_FLOAT_VALUE:
        case ICAL_INTEGER_VALUE:
        case ICAL_PERIOD_VALUE:
        case ICAL_TEXT_VALUE:
        case ICAL_X_VALUE:
            return true;
        default:
            return false;
        }
    }

private:
    Kinds() {
        // Kinds not in the table have no name.
        for (int k = ICAL_ANY_PROPERTY; k < KINDS_ASKED; ++k) {
            const auto kind = static_cast<icalproperty_kind>(k);
            const char* name = icalproperty_kind_to_string(kind);
            if (name != nullptr && *name != '\0') {
                const std::size_t length = std::strlen(name);
                if (byLength_.size() <= length)
                    byLength_.resize(length + 1);
                byLength_[length].push_back({foldedHash(name), name, icalproperty_string_to_kind(name)});
            }
            const Property made(icalproperty_new(kind));
            kinds_.push_back({icalproperty_kind_to_value_kind(kind), made != nullptr, name ? name : ""});
        }
    }
    bool asked(icalproperty_kind kind) const { return static_cast<std::size_t>(kind) < kinds_.size(); }

    struct Kind {
        icalvalue_kind value;
        bool made;
        std::string name;
    };
    struct Named {
        std::uint32_t hash; // foldedHash
        std::string name;
        icalproperty_kind kind;
    };
    std::vector<std::vector<Named>> byLength_; // the names of each length
    std::vector<Kind> kinds_;                  // by kind
};

// The steps below are libical's parser's own (icalparser.c), on the same C strings, so that they cut the
// same pieces of a line in the same odd cases.

// The characters nextOf is asked for (no other), and the end of a line.
struct Separators {
    bool table[256] = {};
    constexpr Separators() {
        for (const char c : {';', ':', '=', ',', '"', '\0'})
            table[static_cast<unsigned char>(c)] = true;
    }
    bool of(char c) const { return table[static_cast<unsigned char>(c)]; }
};
constexpr Separators SEPARATORS;

// The first a or b from str's second character on that follows no backslash, outside quotes when quoted:
// libical's parser_get_next_char, for either of two characters at once.
const char* nextOf(char a, char b, const char* str, bool quoted) {
    if (*str == '\0')
        return nullptr;
    const char quote = quoted ? '"' : '\0'; // no character of the line
    bool inQuotes = false;
    for (const char* p = str + 1;; ++p) {
        while (!SEPARATORS.of(*p))
            ++p;
        if (*p == '\0')
            return nullptr;
        if ((*p != a && *p != b && *p != quote) || p[-1] == '\\')
            continue;
        if (quoted && *p == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes)
            return p;
    }
    return nullptr;
}

const char* nextChar(char c, const char* str, bool quoted) {
    return nextOf(c, c, str, quoted);
}

// start to end, without the white space at its end.
std::string_view segment(const char* start, const char* end) {
    while (end > start && !visibleAscii(end[-1]) && std::iswspace(static_cast<wint_t>(end[-1])))
        --end;
    return {start, static_cast<std::size_t>(end - start)};
}

void segment(const char* start, const char* end, std::string& out) {
    out = segment(start, end);
}

void stripBlanks(std::string_view& text) {
    while (!text.empty() && !visibleAscii(text.back()) &&
           std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    while (!text.empty() && !visibleAscii(text.front()) &&
           std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
}

void stripBlanks(std::string& text) {
    std::string_view stripped = text;
    stripBlanks(stripped);
    text.resize(static_cast<std::size_t>(stripped.data() - text.data()) + stripped.size());
    text.erase(0, static_cast<std::size_t>(stripped.data() - text.data()));
}

bool isBlank(const char* line) {
    for (const char* p = line; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\n' && *p != '\t')
            return false;
    return true;
}

// The next parameter, up to a ';' before the ':' of the value or up to that ':'; none without a ':'.
bool nextParameter(const char* line, const char*& end, std::string& out) {
    const char* next = nextOf(';', ':', line, true);
    if (next == nullptr || (*next == ';' && nextChar(':', line, true) == nullptr))
        return false;
    segment(line, next, out);
    end = next + 1;
    return true;
}

// A parameter's name and value (dequoted, RFC 6868 undone); false where libical's parser would take
// another path: a long name or value, or none.
bool nameAndValue(const std::string& parameter, std::string& name, std::string& value) {
    const char* text = parameter.c_str();
    const char* next = nextChar('=', text, true);
    if (next == nullptr)
        return false;
    const std::size_t nameLength = static_cast<std::size_t>(next - text);
    ++next;
    std::size_t valueLength = 0;
    if (*next == '"') {
        ++next;
        const char* endQuote = *next == '"' ? next : nextChar('"', next, false);
        if (endQuote == nullptr)
            return false;
        valueLength = static_cast<std::size_t>(endQuote - next);
    } else {
        valueLength = std::strlen(next);
    }
    if (nameLength >= MAX_PARAMETER_TEXT || valueLength >= MAX_PARAMETER_TEXT)
        return false;
    name.assign(text, nameLength);
    value.assign(next, valueLength);
    if (value.find('^') != std::string::npos)
        value = decodedParameter(value); // as libical's parser undoes them
    return true;
}

// The next of several values, split at commas as libical's parser splits them; false at the end. whole is
// the line, as libical looks three characters behind a comma.
bool nextValue(const char* whole, const char* line, const char* lineEnd, const char*& end,
               icalvalue_kind kind, std::string_view& out, bool& odd) {
    const auto length = static_cast<std::size_t>(lineEnd - line);
    const bool quoted = line[0] == '"' && line[length - 1] == '"';
    const char* next = nullptr;
    for (const char* p = line; !quoted;) {
        next = nextChar(',', p, true);
        if (kind == ICAL_RECUR_VALUE || kind == ICAL_QUERY_VALUE || kind == ICAL_X_VALUE) {
            // No comma parts a recurrence (none can be followed by FREQ: it is a comma), a query or an X
            // value.
            if (next == nullptr)
                break;
            p = next + 1;
            next = nullptr;
            continue;
        }
        if (next != nullptr && next - 3 < whole) {
            odd = true;
            return false;
        }
        if (next != nullptr && (next[-1] == '\\' || next[-3] == '\\'))
            p = next + 1;
        else
            break;
    }
    if (next == nullptr)
        end = next = line + length;
    else
        end = next + 1;
    if (next == line)
        return false;
    out = segment(line, next);
    return true;
}

// The value after the ':' whole.
bool wholeValue(const char* line, const char* lineEnd, const char*& end, std::string_view& out) {
    const auto length = static_cast<std::size_t>(lineEnd - line);
    if (length == 0)
        return false;
    end = line + length;
    out = segment(line, end);
    return true;
}

// icaltime_from_string's reading of its strict shapes (YYYYMMDD, YYYYMMDDTHHMMSS, the same with Z), which
// its sscanf reads digit for digit; nothing for any other text.
std::optional<icaltimetype> strictTime(std::string_view text) {
    const std::size_t size = text.size();
    if (size != 8 && size != 15 && !(size == 16 && text[15] == 'Z'))
        return std::nullopt;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 15); ++i)
        if (i == 8 ? text[i] != 'T' : text[i] < '0' || text[i] > '9')
            return std::nullopt;
    auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    icaltimetype t = icaltime_null_time();
    t.year = number(0, 4);
    t.month = number(4, 2);
    t.day = number(6, 2);
    t.is_date = size == 8;
    if (size > 8) {
        t.hour = number(9, 2);
        t.minute = number(11, 2);
        t.second = number(13, 2);
    }
    if (size == 16)
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

} // namespace

// What the reader's parser learns of libical's as it goes: which VALUE kinds a property takes, and the
// kinds and classes of texts that come again and again, found once.
struct DirectJournals::Memory {
    // Whether libical's parser takes "NAME;VALUE=value" (its kind, asked) without noting an error.
    bool validValue(icalproperty_kind kind, std::string_view name, const std::string& value,
                    icalvalue_kind asked) {
        for (char c : value)
            if (c == '"' || c == ';' || c == ':' || c == ',' || c == '^')
                return false; // asked another way, for a probe line to say no more than it
        const auto key = std::make_pair(kind, asked);
        if (key == lastValid.first)
            return lastValid.second;
        if (const auto at = valid.find(key); at != valid.end()) {
            lastValid = *at;
            return at->second;
        }
        const std::vector<ContentLine> probe = {
            {"BEGIN:VJOURNAL", 1}, {std::string(name) + ";VALUE=" + value + ":x", 2}, {"END:VJOURNAL", 3}};
        bool taken = false;
        if (const Component c = libicalComponent(probe)) {
            taken = true;
            for (icalproperty* e = icalcomponent_get_first_property(c.get(), ICAL_XLICERROR_PROPERTY);
                 e != nullptr; e = icalcomponent_get_next_property(c.get(), ICAL_XLICERROR_PROPERTY)) {
                icalparameter* type = icalproperty_get_first_parameter(e, ICAL_XLICERRORTYPE_PARAMETER);
                taken = taken && (type == nullptr || icalparameter_get_xlicerrortype(type) !=
                                                         ICAL_XLICERRORTYPE_PARAMETERVALUEPARSEERROR);
            }
        }
        valid.emplace(key, taken);
        return taken;
    }

    // icalparameter_string_to_kind, of a name found before where it was one of libical's or an X- one.
    icalparameter_kind parameterKind(const std::string& name) {
        if (const auto at = parameterKinds.find(name); at != parameterKinds.end())
            return at->second;
        const icalparameter_kind kind = icalparameter_string_to_kind(name.c_str());
        // Whether an unknown name is an error is libical's setting of the moment: those are asked each time.
        if (parameterKinds.size() < KEPT && kind != ICAL_IANA_PARAMETER && kind != ICAL_NO_PARAMETER)
            parameterKinds.emplace(name, kind);
        return kind;
    }

    // The value kind a VALUE parameter's text asks for, by libical's table of words.
    icalvalue_kind valueKind(const std::string& text) {
        if (const auto at = valueKinds.find(text); at != valueKinds.end())
            return at->second;
        icalvalue_kind kind = ICAL_NO_VALUE;
        if (icalparameter* p = icalparameter_new_from_value_string(ICAL_VALUE_PARAMETER, text.c_str())) {
            kind = static_cast<icalvalue_kind>(icalparameter_value_to_value_kind(icalparameter_get_value(p)));
            icalparameter_free(p);
        }
        if (valueKinds.size() < KEPT)
            valueKinds.emplace(text, kind);
        return kind;
    }

    // The class libical makes of a CLASS text: one of its words, else its own X class.
    icalproperty_class classOf(std::string_view text) {
        if (const auto at = classes.find(text); at != classes.end())
            return at->second;
        const int e = icalproperty_kind_and_string_to_enum(ICAL_CLASS_VALUE, std::string(text).c_str());
        const icalproperty_class c = e != 0 && icalproperty_enum_belongs_to_property(ICAL_CLASS_PROPERTY, e)
                                         ? static_cast<icalproperty_class>(e)
                                         : ICAL_CLASS_X;
        if (classes.size() < KEPT)
            classes.emplace(text, c);
        return c;
    }

    // Only so many texts are kept, as a file may have a new one on every line.
    static constexpr std::size_t KEPT = 64;
    std::map<std::pair<icalproperty_kind, icalvalue_kind>, bool> valid;
    std::pair<std::pair<icalproperty_kind, icalvalue_kind>, bool> lastValid{{ICAL_NO_PROPERTY, ICAL_NO_VALUE},
                                                                            false};
    std::unordered_map<std::string, icalparameter_kind> parameterKinds;
    // The pieces of a line, kept from line to line and entry to entry for their room.
    std::string parameter, parameterName, parameterValue, text;
    std::map<std::string, icalvalue_kind, std::less<>> valueKinds;
    std::map<std::string, icalproperty_class, std::less<>> classes;
};

namespace {

// A TEXT or X value's escapes undone as libical undoes them: an escape it doesn't know is a space, even
// before a byte of a multi-byte character, and a backslash at the end ends the text.
void unescape(std::string_view text, std::string& out) {
    out.resize(text.size()); // never longer than the text
    char* o = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto* escape = static_cast<const char*>(std::memchr(text.data() + i, '\\', text.size() - i));
        const std::size_t plain =
            escape ? static_cast<std::size_t>(escape - text.data()) - i : text.size() - i;
        std::memcpy(o, text.data() + i, plain);
        o += plain;
        i += plain + 1;
        if (i >= text.size())
            break;
        switch (const char e = text[i]) {
        case 'n':
        case 'N':
            *o++ = '\n';
            break;
        case 't':
        case 'T':
            *o++ = '\t';
            break;
        case 'r':
        case 'R':
            *o++ = '\r';
            break;
        case 'b':
        case 'B':
            *o++ = '\b';
            break;
        case 'f':
        case 'F':
            *o++ = '\f';
            break;
        case ';':
        case ',':
        case '"':
        case '\\':
            *o++ = e;
            break;
        default:
            *o++ = ' ';
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

// Whether libical makes a value of every text of the kind: those it copies, reads by its words or by atoi
// and the like.
bool takesEveryText(icalvalue_kind kind) {
    switch (kind) {
    case ICAL_TEXT_VALUE:
    case ICAL_X_VALUE:
    case ICAL_STRING_VALUE:
    case ICAL_CALADDRESS_VALUE:
    case ICAL_URI_VALUE:
    case ICAL_QUERY_VALUE:
    case ICAL_INTEGER_VALUE:
    case ICAL_FLOAT_VALUE:
    case ICAL_UTCOFFSET_VALUE:
    case ICAL_TRANSP_VALUE:
    case ICAL_METHOD_VALUE:
    case ICAL_STATUS_VALUE:
    case ICAL_ACTION_VALUE:
    case ICAL_CLASS_VALUE:
    case ICAL_CMD_VALUE:
    case ICAL_QUERYLEVEL_VALUE:
    case ICAL_CARLEVEL_VALUE:
    case ICAL_BUSYTYPE_VALUE:
    case ICAL_POLLMODE_VALUE:
    case ICAL_POLLCOMPLETION_VALUE:
        return true;
    default:
        return false;
    }
}

// The value libical makes of a text; null when it makes none. A kind it reads from no text is not asked:
// libical's parser, which reads the block then, says so.
Value libicalValue(icalvalue_kind kind, const std::string& text) {
    switch (kind) {
    case ICAL_ATTACH_VALUE:
    case ICAL_BINARY_VALUE:
    case ICAL_BOOLEAN_VALUE:
    case ICAL_GEO_VALUE:
    case ICAL_RECUR_VALUE:
    case ICAL_DATE_VALUE:
    case ICAL_DATETIME_VALUE:
    case ICAL_DATETIMEPERIOD_VALUE:
    case ICAL_DURATION_VALUE:
    case ICAL_PERIOD_VALUE:
    case ICAL_TRIGGER_VALUE:
    case ICAL_REQUESTSTATUS_VALUE:
        break;
    default:
        if (!takesEveryText(kind))
            return nullptr;
    }
    return Value(icalvalue_new_from_string(kind, text.c_str()));
}

// The time libical makes of a DATE or DATE-TIME text; nothing where it makes no value of it.
std::optional<icaltimetype> timeOf(icalvalue_kind kind, std::string_view text) {
    if (const std::optional<icaltimetype> t = strictTime(text))
        if (icaltime_is_valid_time(*t) && !icaltime_is_null_time(*t))
            return t;
    const Value value = libicalValue(kind, std::string(text));
    if (value == nullptr)
        return std::nullopt;
    return icalvalue_get_datetime(value.get());
}

class Lines {
public:
    Lines(JournalProperties& properties, DirectJournals::Memory& memory)
        : properties_(properties), memory_(memory), parameter_(memory.parameter),
          parameterName_(memory.parameterName), parameterValue_(memory.parameterValue), text_(memory.text) {}

    // One property line's properties; false where libical's parser would take another path.
    bool add(const std::string& text) {
        const char* line = text.c_str();
        lineEnd_ = line + text.size();
        if (isBlank(line))
            return true;
        const char* end = nullptr;
        if (!propertyName(line, name_, end) || name_.empty() || isBeginOrEnd(name_))
            return false;
        icalproperty_kind kind = Kinds::get().find(name_);
        if (kind == ICAL_NO_PROPERTY) {
            if (name_.substr(0, 2) != "X-")
                return false;
            kind = ICAL_X_PROPERTY;
        }
        if (Kinds::structured(kind) || !Kinds::get().made(kind))
            return false;
        JournalProperty& p = properties_.emplace_back();
        p.kind = kind;
        if (kind == ICAL_X_PROPERTY)
            p.name.emplace(name_);
        else
            p.name = Kinds::get().name(kind);
        icalvalue_kind valueKind = Kinds::get().defaultValue(kind);
        return parameters(p, name_, end, valueKind) && values(line, end, valueKind);
    }

private:
    static bool isBeginOrEnd(std::string_view name) {
        return (name.size() == 5 && values::equalNoCase(name, "BEGIN")) ||
               (name.size() == 3 && values::equalNoCase(name, "END"));
    }

    static bool propertyName(const char* line, std::string_view& name, const char*& end) {
        const char* at = nextOf(';', ':', line, true); // whichever comes first
        if (at == nullptr)
            return false;
        name = segment(line, at);
        end = at + 1;
        return true;
    }

    bool parameters(JournalProperty& p, std::string_view property, const char*& end,
                    icalvalue_kind& valueKind) {
        const Reading reading = readingOf(p.kind);
        for (int count = 0;; ++count) {
            if (end[-1] == ':')
                return true;
            if (count == MAX_PARAMETERS || !nextParameter(end, end, parameter_))
                return false;
            stripBlanks(parameter_);
            if (!nameAndValue(parameter_, parameterName_, parameterValue_))
                return false;
            const icalparameter_kind kind = memory_.parameterKind(parameterName_);
            if (kind == ICAL_X_PARAMETER) {
                if (reading == Reading::Contact &&
                    values::equalNoCase(parameterName_, ADDRESS_TYPE_PARAMETER))
                    p.addressType = parameterValue_;
                continue;
            }
            if (kind == ICAL_IANA_PARAMETER || kind == ICAL_NO_PARAMETER)
                return false; // kept, dropped or an error, as libical is built and set
            if (kind == ICAL_TZID_PARAMETER) {
                // libical reads a last TZID up to the value's last colon ("TZID=GMT+05:30:2012..."):
                // only where the value has none is that the same.
                if (end[-1] != ';' && tzidReadsOn(end))
                    return false;
                if (reading == Reading::Time && !p.tzid)
                    p.tzid = parameterValue_;
            } else if (kind == ICAL_CN_PARAMETER) {
                if (reading == Reading::Contact && !p.cn)
                    p.cn = parameterValue_;
            } else if (kind == ICAL_VALUE_PARAMETER) {
                const icalvalue_kind asked = memory_.valueKind(parameterValue_);
                if (!memory_.validValue(p.kind, property, parameterValue_, asked))
                    return false;
                valueKind = asked;
            }
            // libical makes a parameter of every other known kind of any text.
        }
    }

    static bool tzidReadsOn(const char* end) {
        const char* lastColon = nullptr;
        for (const char* c = nextChar(':', end, true); c != nullptr; c = nextChar(':', c, true))
            lastColon = c;
        const char* semicolon = nextChar(';', end, true);
        if (lastColon != nullptr && semicolon != nullptr && semicolon < lastColon)
            lastColon = semicolon;
        return lastColon != nullptr && lastColon[1] != '\0';
    }

    bool values(const char* line, const char* end, icalvalue_kind valueKind) {
        const std::size_t first = properties_.size() - 1;
        const Reading reading = readingOf(properties_[first].kind);
        for (int count = 0; count < MAX_VALUES; ++count) {
            bool odd = false;
            const bool got = Kinds::multivalued(properties_[first].kind, valueKind)
                                 ? nextValue(line, end, lineEnd_, end, valueKind, value_, odd)
                                 : wholeValue(end, lineEnd_, end, value_);
            if (odd)
                return false;
            if (!got)
                return count > 0; // no value at all is libical's error
            stripBlanks(value_);
            if (count > 0) // a property of its own for each value, with the same parameters
                properties_.push_back(properties_[first]);
            if (!value(properties_.back(), reading, valueKind))
                return false;
        }
        return false;
    }

    // The value as the entry code reads it, decoded as libical decodes it; false where libical makes no
    // value of it, or one of another kind than the entry code reads of the property.
    bool value(JournalProperty& p, Reading reading, icalvalue_kind kind) {
        switch (reading) {
        case Reading::Nothing:
            return takesEveryText(kind) || libicalValue(kind, copied()) != nullptr;
        case Reading::Text:
            if (kind != ICAL_TEXT_VALUE)
                return false;
            unescape(value_, p.text.emplace());
            return true;
        case Reading::Time:
            if (kind != ICAL_DATE_VALUE && kind != ICAL_DATETIME_VALUE)
                return false;
            if (const std::optional<icaltimetype> t = timeOf(kind, value_)) {
                p.time = *t;
                return true;
            }
            return false;
        case Reading::Duration: {
            if (kind != ICAL_DURATION_VALUE)
                return false;
            const icaldurationtype d = icaldurationtype_from_string(copied().c_str());
            p.seconds = icaldurationtype_as_int(d);
            return !icaldurationtype_is_bad_duration(d);
        }
        case Reading::Class:
            if (kind != ICAL_CLASS_VALUE)
                return false;
            p.classValue = memory_.classOf(value_);
            return true;
        case Reading::Contact:
            if (kind != ICAL_CALADDRESS_VALUE)
                return false;
            p.text.emplace(value_);
            return true;
        case Reading::Integer:
            if (kind != ICAL_INTEGER_VALUE)
                return false;
            p.integer = std::atoi(copied().c_str());
            return true;
        case Reading::XText:
            return xText(p, kind);
        case Reading::Error:
            return false; // an X-LIC-ERROR line of the input
        }
        return false;
    }

    // An X- property's text: its TEXT or X value unescaped, else the value as libical writes it.
    bool xText(JournalProperty& p, icalvalue_kind kind) {
        if (kind == ICAL_TEXT_VALUE || kind == ICAL_X_VALUE) {
            unescape(value_, p.text.emplace());
            return true;
        }
        if (kind == ICAL_INTEGER_VALUE) {
            p.text = std::to_string(std::atoi(copied().c_str()));
            return true;
        }
        const Value value = libicalValue(kind, copied());
        if (value == nullptr)
            return false;
        const Text written(icalvalue_as_ical_string_r(value.get()));
        p.text = written ? written.get() : "";
        return true;
    }

    const std::string& copied() {
        text_ = value_;
        return text_;
    }

    JournalProperties& properties_;
    DirectJournals::Memory& memory_;
    std::string &parameter_, &parameterName_, &parameterValue_;
    std::string& text_;             // the value's text, where libical or the C library read it
    std::string_view name_, value_; // of the line
    const char* lineEnd_ = nullptr;
};

} // namespace

DirectJournals::DirectJournals() : memory_(std::make_unique<Memory>()) {}
DirectJournals::~DirectJournals() = default;

bool DirectJournals::read(const std::vector<ContentLine>& lines, JournalProperties& out) {
    out.clear();
    if (lines.size() < 2 || lines.front().text != "BEGIN:VJOURNAL")
        return false;
    for (const ContentLine& l : lines)
        if (l.text.find('\0') != std::string::npos)
            return false; // libical's parser reads a line only to its first zero
    Lines properties(out, *memory_);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        if (!properties.add(lines[i].text))
            return false;
    return true;
}

Component libicalComponent(const std::vector<ContentLine>& lines) {
    std::unique_ptr<icalparser, void (*)(icalparser*)> parser(icalparser_new(), icalparser_free);
    icalcomponent* c = nullptr;
    for (const ContentLine& l : lines)
        if (icalcomponent* done = icalparser_add_line(parser.get(), const_cast<char*>(l.text.c_str())))
            c = done;
    return Component(c);
}

} // namespace convhost::cli
