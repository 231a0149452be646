// convhost import: a whole input read and checked, then written record by record, with what each record
// became counted from the folders.
#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "Progress.h"
#include "values/Values.h"

namespace convhost::cli {
namespace {

// The input's stream, a file or standard input; nothing when it can't be opened, said on err.
std::istream* openInput(const std::string& input, std::istream& in, std::ifstream& file, std::ostream& err) {
    if (input == "-")
        return &in;
    errno = 0;
    file.open(input, std::ios::binary);
    if (file)
        return &file;
    err << "convhost: can't read " << input;
    if (errno != 0)
        err << ": " << std::generic_category().message(errno);
    err << '\n';
    return nullptr;
}

struct Counts {
    long written = 0, skipped = 0, replaced = 0, dropped = 0;
    std::vector<std::size_t> droppedAt; // the index of each record the module dropped
};

// Why the module took no item from a record: it asks for no field past the start without a start it can use.
std::string whyDropped(const Entry& entry) {
    const auto* date = entry.get<DateValueDef>(F_START_DATE);
    if (date == nullptr)
        return "it has no Start Date, which the journal needs";
    return "the journal takes no item that starts on " + formatCell(*date);
}

// Every record of the input, checked whole before anything is written: the entries (with their lines)
// and the records for the module, or nothing when a problem was found and listed. A read that fails (a
// folder, a device that refuses) is never taken for the end of the input.
bool checkInput(Format format, std::istream& in, const std::string& input, const ReadOptions& options,
                std::vector<Entry>& entries, std::vector<Record>& records, std::ostream& err) {
    const std::string source = input == "-" ? "stdin" : input;
    Problems problems;
    errno = 0;
    const auto reader = makeReader(format, in, options, ZoneClock(), problems);
    const AnsiCodePage codePage;
    while (std::optional<Entry> e = reader->next()) {
        if (auto r = recordOf(*e, codePage, problems))
            records.push_back(std::move(*r));
        entries.push_back(std::move(*e));
    }
    if (in.bad()) {
        err << "convhost: can't read " << (input == "-" ? "standard input" : input);
        if (errno != 0)
            err << ": " << std::generic_category().message(errno);
        err << '\n';
        return false;
    }
    problems.printWarnings(err, source);
    if (problems.empty())
        return true;
    problems.print(err, source);
    return false;
}

// The field map, then the duplicate setting, as a host maps fields before it writes.
void mapFields(Journal& journal, std::int16_t dupMode, std::ostream& err) {
    journal.check(journal.conversion().openForMap(journal.path()),
                  "the module could not open " + journal.path());
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    journal.check(journal.conversion().mapInfo(fields, info), "the module gave no field map");
    bool sameMap = fields.size() == FIELDS.size();
    for (std::size_t i = 0; sameMap && i < fields.size(); ++i)
        sameMap =
            FIELDS[i].name == std::string(fields[i].szName) && FIELDS[i].nDataKind == fields[i].nDataKind;
    if (!sameMap) {
        err << "convhost: the module's fields are not the sixteen journal fields convhost knows\n";
        throw Failed{};
    }
    journal.check(journal.conversion().putMapInfo(dupMode), "the module took no duplicate setting");
}

// The module asks for the fields past the start only once it has a start it can use: a record it then
// declined was declined by the duplicate setting, not dropped for its start date.
bool askedForSubject(const Conversion& conversion) {
    const std::vector<std::int16_t>& asked = conversion.askedFields();
    return std::find(asked.begin(), asked.end(), static_cast<std::int16_t>(F_SUBJECT + 1)) != asked.end();
}

// Writes every record; what happened to each is what the folders show: a new item, items moved to
// Deleted Items, or none.
Counts writeAll(Journal& journal, const std::vector<Entry>& entries, const std::vector<Record>& records,
                std::int16_t dupMode, Progress& progress) {
    Counts counts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const long items = journal.watch().items(), deleted = journal.watch().deleted();
        journal.check(journal.conversion().writeRecord(records[i]),
                      "the module could not write the record of line " + std::to_string(entries[i].line));
        const long moved = journal.watch().deleted() - deleted;
        const long saved = journal.watch().items() - items + moved;
        if (saved > 0) {
            ++counts.written;
            counts.replaced += moved > 0;
        } else if (dupMode == DUP_SKIP && askedForSubject(journal.conversion())) {
            ++counts.skipped;
        } else {
            ++counts.dropped;
            counts.droppedAt.push_back(i);
        }
        progress.step(static_cast<long>(i + 1));
    }
    progress.finish();
    return counts;
}

} // namespace

int runImport(const JournalOptions& options, std::optional<std::string> formatName, std::int16_t dupMode,
              const std::string& input, Io& io) {
    std::optional<Format> format = formatName ? formatByName(*formatName) : formatOfFile(input);
    if (!format) {
        io.err << "convhost: can't tell the format of " << input
               << " from its name; give --format csv|jsonl|json|ics\n";
        return EXIT_USAGE;
    }
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        std::ifstream file;
        std::istream* in = openInput(input, io.in, file, io.err);
        if (in == nullptr)
            return EXIT_FAILED;
        std::vector<Entry> entries;
        std::vector<Record> records;
        if (!checkInput(*format, *in, input, options.read, entries, records, io.err))
            return EXIT_FAILED;

        Journal journal(options);
        requireJournalFolder(journal.path());
        mapFields(journal, dupMode, io.err);
        journal.open();
        Progress progress(io.err, io.errIsTerminal && !options.quiet, "import",
                          static_cast<long>(records.size()));
        const Counts counts = writeAll(journal, entries, records, dupMode, progress);
        journal.close();
        const std::string source = input == "-" ? "stdin" : input;
        for (std::size_t i : counts.droppedAt)
            io.err << "convhost: " << source << ':' << entries[i].line
                   << ": not imported: " << whyDropped(entries[i]) << '\n';
        if (!options.quiet)
            io.err << "convhost: imported " << counted(records.size(), "record") << " into " << journal.path()
                   << ": " << counts.written << " written, " << counts.skipped << " skipped as duplicates, "
                   << counts.replaced << " replaced, " << counts.dropped
                   << " dropped for want of a start date\n";
        return counts.dropped > 0 ? EXIT_FAILED : EXIT_OK; // a run that left a record out is no success
    });
}

} // namespace convhost::cli
