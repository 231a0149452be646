#include "formats/Format.h"

#include <deque>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "CodePage.h"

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

// Line and column (in bytes, from 1) of an offset.
Problem placeOf(std::string_view text, std::size_t at) {
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n')
            ++line, lineStart = i + 1;
    return {line, "column " + std::to_string(at - lineStart + 1), "not UTF-8"};
}

// Reads the whole input at once and hands its records out one by one.
class WholeTextReader : public RecordReader {
public:
    WholeTextReader(Format format, std::istream& in, const ZoneClock& clock, Problems& problems) {
        std::string text;
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (in.bad())
            return; // the caller says why
        std::string_view view = text;
        if (view.substr(0, 3) == "\xEF\xBB\xBF")
            view.remove_prefix(3); // a byte order mark is no part of the data
        if (const std::size_t bad = invalidUtf8At(view); bad != std::string_view::npos) {
            const Problem p = placeOf(view, bad);
            problems.add(p.line, p.where, p.what);
            return;
        }
        std::vector<Entry> all = readRecords(format, view, clock, problems);
        entries_.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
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
    (void)options;
#if KQ_WITH_ICALENDAR
    if (format == Format::ICalendar)
        return makeICalendarReader(in, clock, problems);
#endif
    return std::make_unique<WholeTextReader>(format, in, clock, problems);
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
