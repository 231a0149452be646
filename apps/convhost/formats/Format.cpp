#include "formats/Format.h"

#include <filesystem>
#include <stdexcept>
#include <stdexcept>

namespace convhost::cli {
namespace {

struct Named {
    Format format;
    const char* name;
    const char* extensions[3];
};

constexpr Named FORMATS[] = {
    {Format::Csv, "csv", {".csv", nullptr, nullptr}},
    {Format::JsonLines, "jsonl", {".jsonl", ".ndjson", ".json"}},
    {Format::ICalendar, "ics", {".ics", ".ical", ".ifb"}},
};

} // namespace

std::optional<Format> formatByName(std::string_view name) {
    for (const Named& f : FORMATS)
        if (name == f.name)
            return f.format;
    return std::nullopt;
}

std::optional<Format> formatOfFile(const std::string& path) {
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
                               Problems& problems) {
    switch (format) {
    case Format::Csv:
        return readCsv(text, problems);
    case Format::JsonLines:
        return readJsonLines(text, problems);
    case Format::ICalendar:
        break;
    }
#if KQ_WITH_ICALENDAR
    return readICalendar(text, clock, problems);
#else
    (void)clock;
    (void)problems;
    throw std::runtime_error("this convhost was built without iCalendar");
#endif
}

std::string fieldLabel(int field) {
    return std::string("field \"") + FIELDS[static_cast<std::size_t>(field)].name + '"';
}

} // namespace convhost::cli
