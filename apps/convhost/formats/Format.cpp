#include "formats/Format.h"

#include <deque>
#include <filesystem>
#include <iterator>
#include <sstream>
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
    {Format::JsonLines, "jsonl", {".jsonl", ".ndjson", nullptr}},
    {Format::Json, "json", {".json", nullptr, nullptr}},
    {Format::ICalendar, "ics", {".ics", ".ical", ".ifb"}},
};

// Reads the whole input at once and hands its records out one by one.
class WholeTextReader : public RecordReader {
public:
    WholeTextReader(std::istream& in, const ReadOptions& options, const ZoneClock& clock,
                    Problems& problems) {
        TextInput input(in, options.decoding, problems);
        std::string text, line;
        while (input.next(line))
            text += line;
        if (in.bad() || !problems.empty())
            return; // the caller says why the read failed
#if KQ_WITH_ICALENDAR
        std::vector<Entry> all = readICalendar(text, clock, problems);
        entries_.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
#else
        (void)clock;
        throw std::runtime_error("this convhost was built without iCalendar");
#endif
    }
    std::optional<Entry> next() override {
        if (entries_.empty())
            return std::nullopt;
        Entry e = std::move(entries_.front());
        entries_.pop_front();
        return e;
    }

private:
    std::deque<Entry> entries_;
};

} // namespace

std::unique_ptr<RecordReader> makeReader(Format format, std::istream& in, const ReadOptions& options,
                                         const ZoneClock& clock, Problems& problems) {
    switch (format) {
    case Format::Csv:
        return makeCsvReader(in, options, problems);
    case Format::JsonLines:
    case Format::Json:
        return makeJsonReader(in, options, problems);
    case Format::ICalendar:
        break;
    }
#if KQ_WITH_ICALENDAR
    return makeICalendarReader(in, clock, problems);
#else
    return std::make_unique<WholeTextReader>(in, options, clock, problems);
#endif
}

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
