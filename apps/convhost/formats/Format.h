// The file formats convhost reads and writes: CSV, JSON Lines and iCalendar, all UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Fields.h"
#include "Problems.h"
#include "ZoneClock.h"

namespace convhost::cli {

enum class Format { Csv, JsonLines, ICalendar };

std::optional<Format> formatByName(std::string_view name);   // "csv", "jsonl", "ics"
std::optional<Format> formatOfFile(const std::string& path); // by the file's extension
const char* formatName(Format format);
// iCalendar needs libical, which every Linux build has and a Windows build may lack (KQ_WITH_ICALENDAR).
bool hasICalendar();

// Writes records one at a time, so an export needs no more memory than one record.
class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    virtual void write(const Entry& entry) = 0;
    virtual void finish() {}
};

std::unique_ptr<RecordWriter> makeWriter(Format format, std::ostream& out, const ZoneClock& clock);

// Every record of a whole input (sound UTF-8); what is wrong with it goes to problems.
std::vector<Entry> readRecords(Format format, std::string_view text, const ZoneClock& clock,
                               Problems& problems);

// The per-format halves.
std::unique_ptr<RecordWriter> makeCsvWriter(std::ostream& out);
std::unique_ptr<RecordWriter> makeJsonLinesWriter(std::ostream& out);
std::unique_ptr<RecordWriter> makeICalendarWriter(std::ostream& out, const ZoneClock& clock);
std::vector<Entry> readCsv(std::string_view text, Problems& problems);
std::vector<Entry> readJsonLines(std::string_view text, Problems& problems);
std::vector<Entry> readICalendar(std::string_view text, const ZoneClock& clock, Problems& problems);

// "field \"NAME\"", how problems name a field.
std::string fieldLabel(int field);

} // namespace convhost::cli
