// The file formats convhost reads and writes: CSV, JSON Lines, a JSON array and iCalendar, in UTF-8 or
// the encoding the user names.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Fields.h"
#include "Problems.h"
#include "ZoneClock.h"
#include "encoding/TextInput.h"
#include "values/Values.h"

namespace convhost::cli {

enum class Format { Csv, JsonLines, Json, ICalendar };

std::optional<Format> formatByName(std::string_view name);   // "csv", "jsonl", "json", "ics"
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

// What the user said of an input's shape; each reader takes what applies to it.
struct ReadOptions {
    Decoding decoding;
    ValueOptions values;
    std::optional<char> separator; // of CSV cells, else told from the header
};

// Frames the records of one input one at a time, so an import holds no more than a record of it. What is
// wrong with a record goes to problems and reading goes on with the next; what is only worth a word goes
// to problems' warnings.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    // The next record, with the line it starts on, or nothing at the end of the input.
    virtual std::optional<Entry> next() = 0;
};

// A reader of the input's bytes as they are in the file (a byte order mark included). JSON Lines and a
// JSON array are read alike, each told by the text.
std::unique_ptr<RecordReader> makeReader(Format format, std::istream& in, const ReadOptions& options,
                                         const ZoneClock& clock, Problems& problems);

// Every record of a whole input; what is wrong with it goes to problems.
std::vector<Entry> readRecords(Format format, std::string_view text, const ZoneClock& clock,
                               Problems& problems, const ReadOptions& options = {});

// The per-format halves.
std::unique_ptr<RecordWriter> makeCsvWriter(std::ostream& out);
std::unique_ptr<RecordWriter> makeJsonLinesWriter(std::ostream& out);
std::unique_ptr<RecordWriter> makeJsonArrayWriter(std::ostream& out);
std::unique_ptr<RecordWriter> makeICalendarWriter(std::ostream& out, const ZoneClock& clock);
std::unique_ptr<RecordReader> makeCsvReader(std::istream& in, const ReadOptions& options, Problems& problems);
std::unique_ptr<RecordReader> makeJsonReader(std::istream& in, const ReadOptions& options,
                                             Problems& problems);
std::unique_ptr<RecordReader> makeICalendarReader(std::istream& in, const ReadOptions& options,
                                                  const ZoneClock& clock, Problems& problems);
std::vector<Entry> readICalendar(std::string_view text, const ZoneClock& clock, Problems& problems);

// "field \"NAME\"", how problems name a field (or the Start of date and time).
std::string fieldLabel(int field);

} // namespace convhost::cli
