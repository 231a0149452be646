// convhost import: the input read and checked whole, its records kept aside on disk, then written record
// by record, with what each record became counted from the folders. Neither pass holds more than a record.
#include "Journal.h"
#include "RecordSpool.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace convhost::cli {
namespace {

std::string readFailure(const std::string& what) {
    std::string text = "convhost: can't read " + what;
    if (errno != 0)
        text += ": " + std::generic_category().message(errno);
    return text + '\n';
}

// The input's stream, a file or standard input; Failed, saying why, when the file can't be opened.
std::istream& openInput(const std::string& input, std::istream& in, std::ifstream& file) {
    if (input == "-")
        return in;
    errno = 0;
    file.open(input, std::ios::binary);
    if (!file)
        throw Failed{readFailure(input)};
    return file;
}

// The checking pass: every record read and made into the module's record, the sound ones kept in the
// spool. Answers how many records there are; throws Failed, the problems listed, when any was found. A
// read that fails (a folder, a device that refuses) is never taken for the end of the input, nor is one
// that a signal broke off.
// What messages call the input.
std::string sourceName(const std::string& input) {
    return input == "-" ? "stdin" : input;
}

struct Checked {
    long records = 0;
    bool keptAll = true; // false: values no field holds were read past (the warnings say which)
};

Checked checkInput(Format format, std::istream& in, const std::string& input, const ReadOptions& options,
                   RecordSpool& spool, std::ostream& err) {
    const std::string source = sourceName(input);
    Problems problems;
    errno = 0;
    const auto reader = makeReader(format, in, options, ZoneClock(), problems);
    const AnsiCodePage codePage;
    long count = 0;
    while (std::optional<Entry> e = reader->next()) {
        if (std::optional<Record> r = recordOf(*e, codePage, problems); r && problems.empty())
            spool.add(e->line, *r);
        ++count;
        if (const Interrupt i = interrupted(); i != Interrupt::None)
            throw Interrupted{i};
    }
    if (const Interrupt i = interrupted(); i != Interrupt::None)
        throw Interrupted{i};
    if (in.bad())
        throw Failed{readFailure(input == "-" ? "standard input" : input)};
    problems.printWarnings(err, source);
    if (!problems.empty()) {
        problems.print(err, source);
        throw Failed{};
    }
    if (!spool.done())
        throw Failed{"convhost: can't keep the checked records in " + spool.path() + '\n'};
    return {count, problems.keptAll()};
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

// Why the module left a record out.
std::string whyDropped(const Record& record, bool askedSubject) {
    if (askedSubject)
        return "the module saved nothing for it";
    const FieldValue* date = record.find(F_START_DATE + 1);
    if (date == nullptr || !date->asDate())
        return "it has no Start Date, and the module files an item by its start";
    std::string start = formatCell(*date->asDate());
    if (const FieldValue* time = record.find(F_START_TIME + 1); time != nullptr && time->asTime())
        start += ' ' + formatCell(*time->asTime());
    return "the module can't use its start " + start;
}

struct Counts {
    long total = 0;     // in the input
    long done = 0;      // handled so far
    long committed = 0; // of those, durable in the store
    long written = 0, skipped = 0, replaced = 0, dropped = 0;
};

// What a stop part-way says about the records that are in, and how to finish.
std::string rerunAdvice(const Counts& counts, std::int16_t dupMode) {
    if (counts.done == 0)
        return "nothing was imported";
    const std::string done = withSeparators(counts.done) + " of " + withSeparators(counts.total) + " records";
    switch (dupMode) {
    case DUP_REPLACE:
        return done + " are in; run the same import again to finish, replace takes those again";
    case DUP_ADD:
        return done + " are in; run it again with --dup skip to finish, as add would add them twice";
    default:
        return done + " are in; run the same import again to finish, skip passes over what is in";
    }
}

std::string interruptedText(const Counts& counts, std::int16_t dupMode) {
    if (counts.done == 0)
        return "convhost: interrupted; nothing was imported\n";
    const std::string advice = rerunAdvice(counts, dupMode);
    return "convhost: interrupted after " + withSeparators(counts.done) + " of " +
           withSeparators(counts.total) + " records;" + advice.substr(advice.find(';') + 1) + '\n';
}

// Each checked record written, `written` told after each.
template <class Written>
void writeRecords(Journal& journal, RecordSpool& spool, const std::string& source, std::int16_t dupMode,
                  Progress& progress, Counts& counts, Written written) {
    recordBoundary(0);
    std::size_t line = 0;
    Record record;
    while (spool.next(line, record)) {
        const long items = journal.watch().items(), deleted = journal.watch().deleted();
        journal.check(journal.conversion().writeRecord(record),
                      "the module could not write the record of line " + std::to_string(line));
        const long moved = journal.watch().deleted() - deleted;
        const long saved = journal.watch().items() - items + moved;
        if (saved > 0) {
            ++counts.written;
            counts.replaced += moved > 0;
        } else if (dupMode == DUP_SKIP && askedForSubject(journal.conversion())) {
            ++counts.skipped;
        } else {
            ++counts.dropped;
            progress.say("convhost: " + source + ':' + std::to_string(line) + ": not imported: " +
                         whyDropped(record, askedForSubject(journal.conversion())) + '\n');
        }
        progress.step(++counts.done);
        written();
        recordBoundary(counts.done);
    }
    if (counts.done != counts.total)
        throw Failed{"convhost: can't read the checked records back from " + spool.path() + "; " +
                     rerunAdvice(counts, dupMode) + '\n'};
    progress.finish();
}

// The writing pass: every checked record written; what happened to each is what the folders show: a new
// item, items moved to Deleted Items, or none. A record the module left out is named with its line and why.
// Records share the store's commits, a fraction of a second's worth each: the run ends, stops or waits only
// with every record before committed, and a commit that fails says how many are in.
void writeAll(Journal& journal, RecordSpool& spool, const std::string& source, std::int16_t dupMode,
              Progress& progress, Counts& counts) {
    kqmapi::admin::WriteBatch batch;
    bool commitFailed = false;
    const auto commit = [&] {
        try {
            batch.commit();
        } catch (const kqmapi::admin::StoreFileError& error) {
            commitFailed = true;
            Counts kept = counts;
            kept.done = counts.committed;
            throw Failed{"convhost: " + storeFailure(error.code, error.what()) +
                         "; the records since the last commit were not kept; " + rerunAdvice(kept, dupMode) +
                         '\n'};
        }
        counts.committed = counts.done;
    };
    try {
        writeRecords(journal, spool, source, dupMode, progress, counts, [&] {
            if (batch.due() || stopsForTestAt(counts.done))
                commit();
        });
        commit();
    } catch (...) {
        if (!commitFailed)
            commit(); // an interrupt or a failure of the module: the records before it stay in
        throw;
    }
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
        const InterruptWatch watch;
        Counts counts;
        try {
            std::ifstream file;
            std::istream& in = openInput(input, io.in, file);
            RecordSpool spool;
            const Checked checked = checkInput(*format, in, input, options.read, spool, io.err);
            counts.total = checked.records;

            StoreWaits waits(options, io.err);
            waits.onStop([&] { return interruptedText(counts, dupMode); }, spool.path());
            try {
                Progress progress(io.err, io.errIsTerminal && !options.quiet, "import", counts.total);
                const StoreWaits::Showing shown(waits, progress);
                Journal journal(options);
                requireJournalFolder(journal.path());
                mapFields(journal, dupMode, io.err);
                journal.open();
                writeAll(journal, spool, sourceName(input), dupMode, progress, counts);
                journal.close();
                if (!options.quiet)
                    io.err << "convhost: imported "
                           << counted(static_cast<std::size_t>(counts.total), "record") << " into "
                           << journal.path() << ": " << counts.written << " written, " << counts.skipped
                           << " skipped as duplicates, " << counts.replaced << " replaced, " << counts.dropped
                           << " dropped for want of a start date\n";
                if (!checked.keptAll)
                    io.err << "convhost: " << sourceName(input)
                           << ": the records are in without the values no field holds (the warnings above "
                              "name them)\n";
                return counts.dropped > 0 || !checked.keptAll ? EXIT_FAILED : EXIT_OK;
            } catch (const StoreBusy&) {
                throw Failed{waits.busyText(rerunAdvice(counts, dupMode))};
            }
        } catch (const Interrupted& i) {
            throw Failed{interruptedText(counts, dupMode), exitCodeOf(i.interrupt)};
        }
    });
}

} // namespace convhost::cli
