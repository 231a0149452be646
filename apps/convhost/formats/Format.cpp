/*
 * Ties each Format to its name and file extensions in one table, which the look-ups by name, path
 * and Format scan from the top. makeReader and makeWriter switch on the Format and hand over to
 * the per-format factories; without iCalendar built in, they throw for it. readRecords runs such a
 * reader over text in memory until it yields nothing.
 */
#include "formats/Format.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace convhost::cli {
namespace {

struct Named {
    Format format;
    const char* name;
    // Lower case with the dot, since formatOfFile lowers the path's extension before it compares;
    // unused places are nullptr.
    const char* extensions[3];
};

constexpr Named FORMATS[] = {
    {Format::Csv, "csv", {".csv", nullptr, nullptr}},
    {Format::JsonLines, "jsonl", {".jsonl", ".ndjson", nullptr}},
    {Format::Json, "json", {".json", nullptr, nullptr}},
    {Format::ICalendar, "ics", {".ics", ".ical", ".ifb"}},
};

} // namespace

std::unique_ptr<RecordReader> makeReader(Format format, std::istream& in, const ReadOptions& options,
                                         const ZoneClock& clock, Problems& problems) {
    ReadOptions withClock = options; // a start with its offset from UTC is made local by it
    // withClock ends with this call, so a reader must copy the options it keeps, as CsvReader
    // does.
    withClock.values.clock = clock;
    switch (format) {
    case Format::Csv:
        return makeCsvReader(in, withClock, problems);
    case Format::JsonLines:
    case Format::Json:
        return makeJsonReader(in, withClock, problems);
    case Format::ICalendar:
        // Leaves the switch for the conditional block below, which either makes the reader or
        // throws.
        break;
    }
#if KQ_WITH_ICALENDAR
    return makeICalendarReader(in, options, clock, problems);
#else
    (void)clock;
    throw std::runtime_error("this convhost was built without iCalendar");
#endif
}

std::optional<Format> formatByName(std::string_view name) {
    // The match is exact: "csv" is found, "CSV" is not.
    for (const Named& f : FORMATS)
        if (name == f.name)
            return f.format;
    return std::nullopt;
}

std::optional<Format> formatOfFile(const std::string& path) {
    // Only the last extension counts: "a.b.CSV" gives ".csv", while "a.csv.bak" gives ".bak" and
    // so no format.
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const Named& f : FORMATS)
        for (const char* e : f.extensions)
            if (e != nullptr && ext == e)
                return f.format;
    return std::nullopt;
}

const char* formatName(Format format) {
    for (const Named& f : FORMATS)
        if (f.format == format)
            return f.name;
    return "?";
}

bool hasICalendar() {
    return KQ_WITH_ICALENDAR != 0;
}

std::unique_ptr<RecordWriter> makeWriter(Format format, std::ostream& out, const ZoneClock& clock) {
    switch (format) {
    case Format::Csv:
        return makeCsvWriter(out);
    case Format::JsonLines:
        return makeJsonLinesWriter(out);
    case Format::Json:
        return makeJsonArrayWriter(out);
    case Format::ICalendar:
        break;
    }
#if KQ_WITH_ICALENDAR
    return makeICalendarWriter(out, clock);
#else
    (void)clock;
    throw std::runtime_error("this convhost was built without iCalendar");
#endif
}

std::vector<Entry> readRecords(Format format, std::string_view text, const ZoneClock& clock,
                               Problems& problems, const ReadOptions& options) {
    // Declared before the reader, so it outlives the reader that draws on it.
    std::istringstream in{std::string(text)};
    const auto reader = makeReader(format, in, options, clock, problems);
    std::vector<Entry> entries;
    while (std::optional<Entry> e = reader->next())
        entries.push_back(std::move(*e));
    return entries;
}

std::string fieldLabel(int field) {
    return std::string("field \"") + columnName(field) + '"';
}

} // namespace convhost::cli
