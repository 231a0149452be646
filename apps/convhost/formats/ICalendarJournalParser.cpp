#include "formats/ICalendarJournalParser.h"

#include <cctype>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <utility>

namespace convhost::cli {
namespace {

// libical's parser gives up on more than these, and reads a parameter name or value this long another way.
constexpr int MAX_PARAMETERS = 100;
constexpr int MAX_VALUES = 500;
constexpr std::size_t MAX_PARAMETER_TEXT = 78;
constexpr int KINDS_ASKED = 1024;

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
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (upperAscii(a[i]) != upperAscii(b[i]))
                return false;
        return true;
    }
};

// What libical's parser knows of the property kinds: their names (each giving the kind its own search
// gives) and default value kinds, asked once; whether a VALUE it is given is valid, asked of the parser
// itself the first time; which take several values, and which parse their value as another kind, as its
// table has them (libical keeps these to itself; the differential test checks every name of the table).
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

    // Whether libical's parser takes "NAME;VALUE=value" (its kind, asked) without noting an error.
    bool validValue(icalproperty_kind kind, const std::string& name, const std::string& value,
                    icalvalue_kind asked) {
        if (value.find_first_of("\";:,^") != std::string::npos)
            return false; // asked another way, for a probe line to say no more than it
        const std::lock_guard lock(mutex_);
        const auto key = std::make_pair(kind, asked);
        if (const auto at = valid_.find(key); at != valid_.end())
            return at->second;
        const std::vector<ContentLine> probe = {
            {"BEGIN:VJOURNAL", 1}, {name + ";VALUE=" + value + ":x", 2}, {"END:VJOURNAL", 3}};
        bool valid = false;
        if (const Component c = libicalComponent(probe)) {
            valid = true;
            for (icalproperty* e = icalcomponent_get_first_property(c.get(), ICAL_XLICERROR_PROPERTY);
                 e != nullptr; e = icalcomponent_get_next_property(c.get(), ICAL_XLICERROR_PROPERTY)) {
                icalparameter* type = icalproperty_get_first_parameter(e, ICAL_XLICERRORTYPE_PARAMETER);
                valid = valid && (type == nullptr || icalparameter_get_xlicerrortype(type) !=
                                                         ICAL_XLICERRORTYPE_PARAMETERVALUEPARSEERROR);
            }
        }
        valid_.emplace(key, valid);
        return valid;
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
        // The table's kinds go past ICAL_NO_PROPERTY; kinds not in it have no name.
        for (int k = ICAL_ANY_PROPERTY; k < KINDS_ASKED; ++k) {
            const auto kind = static_cast<icalproperty_kind>(k);
            if (const char* name = icalproperty_kind_to_string(kind); name != nullptr && *name != '\0')
                names_.emplace(name, icalproperty_string_to_kind(name));
            defaults_.push_back(icalproperty_kind_to_value_kind(kind));
        }
    }

    std::unordered_map<std::string, icalproperty_kind, NoCaseHash, NoCaseEqual> names_;
    std::vector<icalvalue_kind> defaults_; // by kind
    std::mutex mutex_;
    std::map<std::pair<icalproperty_kind, icalvalue_kind>, bool> valid_;
};

// The steps below are libical's parser's own (icalparser.c), on the same C strings, so that they cut the
// same pieces of a line in the same odd cases.

// The next c at or after str's second character not after a backslash; outside quotes when quoted.
const char* nextChar(char c, const char* str, bool quoted) {
    bool inQuotes = false;
    char previous = 0;
    for (const char* p = str; *p != '\0'; previous = *p, ++p) {
        if (previous == '\0' || previous == '\\')
            continue;
        if (quoted && *p == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && *p == c)
            return p;
    }
    return nullptr;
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

// RFC 6868's escapes in a parameter value, undone as libical's parser does.
void decodeParameterValue(std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '^' && i + 1 < value.size() &&
            (value[i + 1] == 'n' || value[i + 1] == '^' || value[i + 1] == '\'')) {
            const char e = value[++i];
            out += e == 'n' ? '\n' : e == '^' ? '^' : '"';
        } else {
            out += value[i];
        }
    }
    value = std::move(out);
}

// The next parameter, up to a ';' before the ':' of the value or up to that ':'.
bool nextParameter(const char* line, const char*& end, std::string& out) {
    const char* colon = nextChar(':', line, true);
    const char* next = nextChar(';', line, true);
    if (next == nullptr || next > colon)
        next = colon;
    if (next == nullptr)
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
    decodeParameterValue(value);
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

class Lines {
public:
    explicit Lines(icalcomponent* journal) : journal_(journal) {}

    // One property line into the journal; false where libical's parser would take another path.
    bool add(const char* line) {
        if (isBlank(line))
            return true;
        const char* end = nullptr;
        std::string name;
        if (!propertyName(line, name, end) || name.empty() || NoCaseEqual()(name, "BEGIN") ||
            NoCaseEqual()(name, "END"))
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
        const char* semicolon = nextChar(';', line, true);
        const char* colon = nextChar(':', line, true);
        if (semicolon == nullptr && colon == nullptr)
            return false;
        const char* at = colon != nullptr && (semicolon == nullptr || semicolon > colon) ? colon : semicolon;
        name = segment(line, at);
        end = at + 1;
        return true;
    }

    static bool parameters(icalproperty* p, icalproperty_kind kind, const std::string& property,
                           const char*& end, icalvalue_kind& valueKind) {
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
                parameter = icalparameter_new_from_value_string(parameterKind, value.c_str());
            }
            if (parameter == nullptr)
                return false;
            if (icalparameter_isa(parameter) == ICAL_VALUE_PARAMETER) {
                const auto asked = static_cast<icalvalue_kind>(
                    icalparameter_value_to_value_kind(icalparameter_get_value(parameter)));
                if (!Kinds::get().validValue(kind, property, value, asked)) {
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
            icalvalue* value = icalvalue_new_from_string(valueKind, text.c_str());
            if (value == nullptr)
                return false;
            icalproperty_set_value(p, value);
        }
        return false;
    }

    icalcomponent* journal_;
};

} // namespace

Component quickJournal(const std::vector<ContentLine>& lines) {
    if (lines.size() < 2 || lines.front().text != "BEGIN:VJOURNAL")
        return nullptr;
    for (const ContentLine& l : lines)
        if (l.text.find('\0') != std::string::npos)
            return nullptr; // libical's parser reads a line only to its first zero
    Component journal(icalcomponent_new(ICAL_VJOURNAL_COMPONENT));
    Lines properties(journal.get());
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

} // namespace convhost::cli
