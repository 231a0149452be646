#include "formats/ICalendarJournalParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// strcasecmp's equality, as libical compares property names.
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 2166136261u;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 16777619u;
        return h;
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return values::equalNoCase(a, b); }
};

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
        const auto at = names_.find(name);
        return at == names_.end() ? ICAL_NO_PROPERTY : at->second;
    }
    icalvalue_kind defaultValue(icalproperty_kind kind) const {
        return static_cast<std::size_t>(kind) < defaults_.size() ? defaults_[kind]
                                                                 : icalproperty_kind_to_value_kind(kind);
    }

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
            if (const char* name = icalproperty_kind_to_string(kind); name != nullptr && *name != '\0')
                names_.emplace(name, icalproperty_string_to_kind(name));
            defaults_.push_back(icalproperty_kind_to_value_kind(kind));
        }
    }

    std::unordered_map<std::string, icalproperty_kind, NoCaseHash, NoCaseEqual> names_;
    std::vector<icalvalue_kind> defaults_; // by kind
};

// The steps below are libical's parser's own (icalparser.c), on the same C strings, so that they cut the
// same pieces of a line in the same odd cases.

// The first a or b from str's second character on that follows no backslash, outside quotes when quoted:
// libical's parser_get_next_char, for either of two characters at once.
const char* nextOf(char a, char b, const char* str, bool quoted) {
    if (*str == '\0')
        return nullptr;
    const char stops[] = {a, b, quoted ? '"' : '\0', '\0'};
    bool inQuotes = false;
    for (const char* p = str + 1; (p = std::strpbrk(p, stops)) != nullptr; ++p) {
        if (p[-1] == '\\')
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
std::string segment(const char* start, const char* end) {
    std::string out(start, end);
    while (!out.empty() && std::iswspace(static_cast<wint_t>(out.back())))
        out.pop_back();
    return out;
}

void stripBlanks(std::string& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::size_t lead = 0;
    while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead])))
        ++lead;
    text.erase(0, lead);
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
    out = segment(line, next);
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
    value = decodedParameter(value); // as libical's parser undoes them
    return true;
}

// The next of several values, split at commas as libical's parser splits them; false at the end. whole is
// the line, as libical looks three characters behind a comma.
bool nextValue(const char* whole, const char* line, const char*& end, icalvalue_kind kind, std::string& out,
               bool& odd) {
    const std::size_t length = std::strlen(line);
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
bool wholeValue(const char* line, const char*& end, std::string& out) {
    const std::size_t length = std::strlen(line);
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

// The value icalvalue_new_from_string makes of a DATE or DATE-TIME text of a strict shape, or null.
icalvalue* strictTimeValue(icalvalue_kind kind, std::string_view text) {
    const std::optional<icaltimetype> t = strictTime(text);
    if (!t || !icaltime_is_valid_time(*t) || icaltime_is_null_time(*t))
        return nullptr;
    icalvalue* value = icalvalue_new(kind);
    icalvalue_set_datetimedate(value, *t); // as libical's parser sets it, and the value's kind after it
    return value;
}

} // namespace

// What the quick parser learns of libical's parser as it goes: which VALUE kinds a property takes, and
// the parameters and values it makes of texts that come again and again, made once and copied.
struct QuickJournals::Memory {
    // Whether libical's parser takes "NAME;VALUE=value" (its kind, asked) without noting an error.
    bool validValue(icalproperty_kind kind, const std::string& name, const std::string& value,
                    icalvalue_kind asked) {
        if (value.find_first_of("\";:,^") != std::string::npos)
            return false; // asked another way, for a probe line to say no more than it
        const auto key = std::make_pair(kind, asked);
        if (const auto at = valid.find(key); at != valid.end())
            return at->second;
        const std::vector<ContentLine> probe = {
            {"BEGIN:VJOURNAL", 1}, {name + ";VALUE=" + value + ":x", 2}, {"END:VJOURNAL", 3}};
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

    // icalparameter_new_from_value_string, searching libical's table of words once for each VALUE text.
    icalparameter* parameter(icalparameter_kind kind, const std::string& value) {
        if (kind != ICAL_VALUE_PARAMETER)
            return icalparameter_new_from_value_string(kind, value.c_str());
        if (const auto at = valueParameters.find(value); at != valueParameters.end())
            return at->second ? icalparameter_new_clone(at->second.get()) : nullptr;
        icalparameter* made = icalparameter_new_from_value_string(kind, value.c_str());
        if (valueParameters.size() < KEPT)
            valueParameters.emplace(value, made ? icalparameter_new_clone(made) : nullptr);
        return made;
    }

    // icalvalue_new_from_string, with a quicker way for the values most properties have.
    icalvalue* value(icalvalue_kind kind, const std::string& text) {
        if (kind == ICAL_DATE_VALUE || kind == ICAL_DATETIME_VALUE)
            if (icalvalue* v = strictTimeValue(kind, text))
                return v;
        if (kind != ICAL_CLASS_VALUE)
            return icalvalue_new_from_string(kind, text.c_str());
        // A copy of a class of another program's own would lose its word: those are made each time.
        if (const auto at = classes.find(text); at != classes.end())
            return icalvalue_new_clone(at->second.get());
        icalvalue* made = icalvalue_new_from_string(kind, text.c_str());
        if (made != nullptr && icalvalue_get_class(made) != ICAL_CLASS_X && classes.size() < KEPT)
            classes.emplace(text, icalvalue_new_clone(made));
        return made;
    }

    struct ParameterFree {
        void operator()(icalparameter* p) const { icalparameter_free(p); }
    };
    struct ValueFree {
        void operator()(icalvalue* v) const { icalvalue_free(v); }
    };
    // Only so many texts are kept, as a file may have a new one on every line.
    static constexpr std::size_t KEPT = 64;
    std::map<std::pair<icalproperty_kind, icalvalue_kind>, bool> valid;
    std::map<std::string, std::unique_ptr<icalparameter, ParameterFree>, std::less<>> valueParameters;
    std::map<std::string, std::unique_ptr<icalvalue, ValueFree>, std::less<>> classes;
};

namespace {

class Lines {
public:
    Lines(icalcomponent* journal, QuickJournals::Memory& memory) : journal_(journal), memory_(memory) {}

    // One property line into the journal; false where libical's parser would take another path.
    bool add(const char* line) {
        if (isBlank(line))
            return true;
        const char* end = nullptr;
        std::string name;
        if (!propertyName(line, name, end) || name.empty() || values::equalNoCase(name, "BEGIN") ||
            values::equalNoCase(name, "END"))
            return false;
        icalproperty_kind kind = Kinds::get().find(name);
        if (kind == ICAL_NO_PROPERTY) {
            if (name.compare(0, 2, "X-") != 0)
                return false;
            kind = ICAL_X_PROPERTY;
        }
        if (Kinds::structured(kind))
            return false;
        icalproperty* p = icalproperty_new(kind);
        if (p == nullptr)
            return false;
        if (kind == ICAL_X_PROPERTY)
            icalproperty_set_x_name(p, name.c_str());
        icalcomponent_add_property(journal_, p);
        icalvalue_kind valueKind = Kinds::get().defaultValue(kind);
        return parameters(p, kind, name, end, valueKind) && values(p, kind, line, end, valueKind);
    }

private:
    static bool propertyName(const char* line, std::string& name, const char*& end) {
        const char* at = nextOf(';', ':', line, true); // whichever comes first
        if (at == nullptr)
            return false;
        name = segment(line, at);
        end = at + 1;
        return true;
    }

    bool parameters(icalproperty* p, icalproperty_kind kind, const std::string& property, const char*& end,
                    icalvalue_kind& valueKind) {
        std::string text, name, value;
        for (int count = 0;; ++count) {
            if (end[-1] == ':')
                return true;
            if (count == MAX_PARAMETERS || !nextParameter(end, end, text))
                return false;
            stripBlanks(text);
            if (!nameAndValue(text, name, value))
                return false;
            const icalparameter_kind parameterKind = icalparameter_string_to_kind(name.c_str());
            icalparameter* parameter = nullptr;
            if (parameterKind == ICAL_X_PARAMETER) {
                parameter = icalparameter_new(ICAL_X_PARAMETER);
                if (parameter != nullptr) {
                    icalparameter_set_xname(parameter, name.c_str());
                    icalparameter_set_xvalue(parameter, value.c_str());
                }
            } else if (parameterKind == ICAL_IANA_PARAMETER || parameterKind == ICAL_NO_PARAMETER) {
                return false; // kept, dropped or an error, as libical is built and set
            } else {
                // libical reads a last TZID up to the value's last colon ("TZID=GMT+05:30:2012..."):
                // only where the value has none is that the same.
                if (parameterKind == ICAL_TZID_PARAMETER && end[-1] != ';' && tzidReadsOn(end))
                    return false;
                parameter = memory_.parameter(parameterKind, value);
            }
            if (parameter == nullptr)
                return false;
            if (icalparameter_isa(parameter) == ICAL_VALUE_PARAMETER) {
                const auto asked = static_cast<icalvalue_kind>(
                    icalparameter_value_to_value_kind(icalparameter_get_value(parameter)));
                if (!memory_.validValue(kind, property, value, asked)) {
                    icalparameter_free(parameter);
                    return false;
                }
                valueKind = asked;
            }
            icalproperty_add_parameter(p, parameter);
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

    bool values(icalproperty* p, icalproperty_kind kind, const char* line, const char* end,
                icalvalue_kind valueKind) {
        std::string text;
        for (int count = 0; count < MAX_VALUES; ++count) {
            bool odd = false;
            const bool got = Kinds::multivalued(kind, valueKind)
                                 ? nextValue(line, end, end, valueKind, text, odd)
                                 : wholeValue(end, end, text);
            if (odd)
                return false;
            if (!got)
                return count > 0; // no value at all is libical's error
            stripBlanks(text);
            if (count > 0) {
                p = icalproperty_new_clone(p);
                icalcomponent_add_property(journal_, p);
            }
            icalvalue* value = memory_.value(valueKind, text);
            if (value == nullptr)
                return false;
            icalproperty_set_value(p, value);
        }
        return false;
    }

    icalcomponent* journal_;
    QuickJournals::Memory& memory_;
};

} // namespace

QuickJournals::QuickJournals() : memory_(std::make_unique<Memory>()) {}
QuickJournals::~QuickJournals() = default;

Component QuickJournals::parse(const std::vector<ContentLine>& lines) {
    if (lines.size() < 2 || lines.front().text != "BEGIN:VJOURNAL")
        return nullptr;
    for (const ContentLine& l : lines)
        if (l.text.find('\0') != std::string::npos)
            return nullptr; // libical's parser reads a line only to its first zero
    Component journal(icalcomponent_new(ICAL_VJOURNAL_COMPONENT));
    Lines properties(journal.get(), *memory_);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        if (!properties.add(lines[i].text.c_str()))
            return nullptr;
    return journal;
}

Component libicalComponent(const std::vector<ContentLine>& lines) {
    std::unique_ptr<icalparser, void (*)(icalparser*)> parser(icalparser_new(), icalparser_free);
    icalcomponent* c = nullptr;
    for (const ContentLine& l : lines)
        if (icalcomponent* done = icalparser_add_line(parser.get(), const_cast<char*>(l.text.c_str())))
            c = done;
    return Component(c);
}

namespace {

std::string ownedText(char* text) {
    const Text owned(text);
    return owned ? owned.get() : "(null)";
}

std::string rawValue(icalvalue* v) {
    const char* text = icalvalue_isa(v) == ICAL_TEXT_VALUE ? icalvalue_get_text(v)
                       : icalvalue_isa(v) == ICAL_X_VALUE  ? icalvalue_get_x(v)
                                                           : nullptr;
    return text ? text : "";
}

} // namespace

std::string propertiesText(icalcomponent* component) {
    std::string out;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const char* name = icalproperty_get_property_name(p);
        out += std::to_string(icalproperty_isa(p)) + ' ' + (name ? name : "(null)");
        if (icalvalue* v = icalproperty_get_value(p))
            out += " value " + std::to_string(icalvalue_isa(v)) + " [" + rawValue(v) + "] [" +
                   ownedText(icalvalue_as_ical_string_r(v)) + ']';
        for (icalparameter* a = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); a != nullptr;
             a = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER))
            out += " ; " + std::to_string(icalparameter_isa(a)) + ' ' +
                   ownedText(icalparameter_as_ical_string_r(a));
        out += '\n';
    }
    return out;
}

} // namespace convhost::cli
