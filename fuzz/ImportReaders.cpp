// The files convhost imports: CSV, JSON Lines, JSON arrays and iCalendar texts of any bytes, decoded as
// convhost decodes them (UTF-8 checked, UTF-16 told by its mark). Every record read holds values of its
// fields' kinds, in sound UTF-8, with dates and times in range (a zero character is refused later, when a
// record is made of it); and a file written from the records the reader found without a problem, whose
// texts the formats carry alike, reads back as the same records.
#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodePage.h"
#include "FuzzSupport.h"
#include "ZoneClock.h"
#include "formats/Format.h"

namespace {

using namespace convhost::cli;

constexpr Format aFormats[] = {Format::Csv, Format::JsonLines, Format::ICalendar, Format::Json};

bool isUtf8(const std::string& text) {
    return invalidUtf8At(text) == std::string_view::npos;
}

// A value of the kind its field has, in sound UTF-8, with dates and times that a calendar has.
void checkValue(int field, const FieldData& value) {
    switch (FIELDS[field].nDataKind) {
    case KIND_TEXT:
        FUZZ_CHECK(std::holds_alternative<std::string>(value) && isUtf8(std::get<std::string>(value)));
        break;
    case KIND_PACKED_LIST:
        FUZZ_CHECK(std::holds_alternative<std::vector<std::string>>(value));
        for (const std::string& text : std::get<std::vector<std::string>>(value))
            FUZZ_CHECK(isUtf8(text));
        break;
    case KIND_DATE: {
        FUZZ_CHECK(std::holds_alternative<DateValueDef>(value));
        const DateValueDef& d = std::get<DateValueDef>(value);
        FUZZ_CHECK(d.nMonth >= 1 && d.nMonth <= 12 && d.nDay >= 1 && d.nDay <= 31);
        break;
    }
    case KIND_TIME: {
        FUZZ_CHECK(std::holds_alternative<TimeValueDef>(value));
        const TimeValueDef& t = std::get<TimeValueDef>(value);
        FUZZ_CHECK(t.nHour >= 0 && t.nHour <= 23 && t.nMinute >= 0 && t.nMinute <= 59 && t.nSecond >= 0 &&
                   t.nSecond <= 59);
        break;
    }
    case KIND_LONG:
        FUZZ_CHECK(std::holds_alternative<std::int32_t>(value));
        break;
    case KIND_FLAG:
        FUZZ_CHECK(std::holds_alternative<bool>(value));
        break;
    default:
        FUZZ_CHECK(false);
    }
}

// Whether the entry holds a text that passes the test, in a text field or in a list.
template <class Test> bool anyText(const Entry& entry, Test test) {
    for (const auto& value : entry.values) {
        if (!value)
            continue;
        if (const auto* text = std::get_if<std::string>(&*value); text && test(*text))
            return true;
        if (const auto* list = std::get_if<std::vector<std::string>>(&*value))
            if (std::any_of(list->begin(), list->end(), test))
                return true;
    }
    return false;
}

// Whether every text of the entry is one the three formats carry alike: no control character but tabs,
// carriage returns and line feeds (iCalendar allows none in a text, and how each format writes the
// others is its own affair).
bool carriedAlike(const Entry& entry) {
    return !anyText(entry, [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
        });
    });
}

// Whether the entry has a text with a blank at its start or end, which iCalendar readers drop.
bool hasEdgeBlank(const Entry& entry) {
    return anyText(entry, [](const std::string& text) {
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        return !text.empty() && (blank(text.front()) || blank(text.back()));
    });
}

// A carriage return that ends no line break, which iCalendar can't carry: its writer refuses the record.
bool hasLoneCarriageReturn(const Entry& entry) {
    return anyText(entry, [](const std::string& text) {
        for (std::size_t i = text.find('\r'); i != std::string::npos; i = text.find('\r', i + 1))
            if (i + 1 == text.size() || text[i + 1] != '\n')
                return true;
        return false;
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const Format format = aFormats[in.choice(std::size(aFormats))];
    const std::string text(in.rest());
    // UTC, so that an iCalendar start means the same before and after the round trip.
    const ZoneClock clock{TIME_ZONE_INFORMATION{}};
    Problems problems;
    const std::vector<Entry> entries = readRecords(format, text, clock, problems);
    for (const Entry& entry : entries)
        for (int field = 0; field < FIELD_COUNT; ++field)
            if (entry.values[field])
                checkValue(field, *entry.values[field]);
    if (!problems.empty() || !std::all_of(entries.begin(), entries.end(), carriedAlike))
        return 0;
    if (format == Format::ICalendar && std::any_of(entries.begin(), entries.end(), hasEdgeBlank))
        return 0;

    const bool bUnwritable =
        format == Format::ICalendar && std::any_of(entries.begin(), entries.end(), hasLoneCarriageReturn);
    std::ostringstream written;
    const std::unique_ptr<RecordWriter> writer = makeWriter(format, written, clock);
    try {
        for (const Entry& entry : entries)
            writer->write(entry);
        writer->finish();
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(bUnwritable);
        return 0;
    }
    FUZZ_CHECK(!bUnwritable);
    Problems again;
    const std::vector<Entry> reread = readRecords(format, written.str(), clock, again);
    FUZZ_CHECK(again.empty());
    FUZZ_CHECK(reread.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (int field = 0; field < FIELD_COUNT; ++field) {
            const auto& a = entries[i].values[field];
            const auto& b = reread[i].values[field];
            // iCalendar writes a start at midnight as a date alone, which the module starts at midnight.
            if (format == Format::ICalendar && field == F_START_TIME && a && !b &&
                formatCell(*a) == "00:00:00" && reread[i].values[F_START_DATE])
                continue;
            FUZZ_CHECK(a.has_value() == b.has_value() && (!a || formatCell(*a) == formatCell(*b)));
        }
    return 0;
}
