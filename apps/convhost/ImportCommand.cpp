// convhost import: the input checked whole, then written record by record in a second pass over it, with
// what each record became counted from the folders. Neither pass holds more than a record of the input.
#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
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

// The input as a file that can be read twice: the file named, or standard input copied into a temporary
// file, which goes with this object on every path out.
class ImportInput {
public:
    ImportInput(const std::string& name, std::istream& in) : source_(name == "-" ? "stdin" : name) {
        if (name != "-") {
            path_ = name;
            open(); // fails before the store is touched
            return;
        }
        spool_ = createTemporaryFile("convhost-stdin");
        path_ = spool_;
        std::ofstream out(spool_, std::ios::binary | std::ios::trunc);
        char buffer[1 << 16];
        errno = 0;
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            out.write(buffer, in.gcount());
            if (interrupted() != Interrupt::None)
                break;
        }
        // A read that a signal broke off looks like the end of the input: the flag says which it was.
        if (const Interrupt i = interrupted(); i != Interrupt::None)
            throw Interrupted{i};
        if (in.bad())
            throw Failed{readFailure("standard input")};
        out.close();
        if (!out)
            throw Failed{"convhost: can't keep standard input in " + spool_ + " for its second reading\n"};
    }
    ~ImportInput() {
        if (!spool_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(spool_, ignored);
        }
    }
    ImportInput(const ImportInput&) = delete;
    ImportInput& operator=(const ImportInput&) = delete;

    const std::string& source() const { return source_; } // as messages name it
    const std::string& spool() const { return spool_; }   // empty when the file named is read

    // The input from its start; Failed, saying why, when it can't be opened.
    std::ifstream open() const {
        errno = 0;
        std::ifstream file(path_, std::ios::binary);
        if (!file)
            throw Failed{readFailure(path_)};
        return file;
    }

private:
    std::string source_;
    std::string path_;
    std::string spool_;
};

// The first pass: every record read and made into the module's record, with nothing kept. Answers how
// many records there are; throws Failed, the problems listed, when any was found. A read that fails (a
// folder, a device that refuses) is never taken for the end of the input.
long checkInput(Format format, const ImportInput& input, std::ostream& err) {
    std::ifstream in = input.open();
    Problems problems;
    errno = 0;
    const auto reader = makeReader(format, in, ReadOptions{}, ZoneClock(), problems);
    const AnsiCodePage codePage;
    long count = 0;
    while (std::optional<Entry> e = reader->next()) {
        recordOf(*e, codePage, problems);
        ++count;
        if (const Interrupt i = interrupted(); i != Interrupt::None)
            throw Interrupted{i};
    }
    if (in.bad())
        throw Failed{readFailure(input.source() == "stdin" ? "standard input" : input.source())};
    problems.printWarnings(err, input.source());
    if (!problems.empty()) {
        problems.print(err, input.source());
        throw Failed{};
    }
    return count;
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
std::string whyDropped(const Entry& e, bool askedSubject) {
    if (askedSubject)
        return "the module saved nothing for it";
    const auto* date = e.get<DateValueDef>(F_START_DATE);
    if (date == nullptr)
        return "it has no Start Date, and the module files an item by its start";
    std::string start = formatCell(*date);
    if (const auto* time = e.get<TimeValueDef>(F_START_TIME))
        start += ' ' + formatCell(*time);
    return "the module can't use its start " + start;
}

struct Counts {
    long total = 0; // in the input
    long done = 0;  // handled so far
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

// The second pass: every record written; what happened to each is what the folders show: a new item,
// items moved to Deleted Items, or none. A record the module left out is named with its line and why.
void writeAll(Journal& journal, Format format, const ImportInput& input, std::int16_t dupMode,
              Progress& progress, Counts& counts) {
    recordBoundary(0);
    std::ifstream in = input.open();
    Problems problems;
    const auto reader = makeReader(format, in, ReadOptions{}, ZoneClock(), problems);
    const AnsiCodePage codePage;
    while (std::optional<Entry> e = reader->next()) {
        std::optional<Record> record = recordOf(*e, codePage, problems);
        if (!record || !problems.empty() || counts.done == counts.total)
            break; // the file changed since it was checked
        const long items = journal.watch().items(), deleted = journal.watch().deleted();
        journal.check(journal.conversion().writeRecord(*record),
                      "the module could not write the record of line " + std::to_string(e->line));
        const long moved = journal.watch().deleted() - deleted;
        const long saved = journal.watch().items() - items + moved;
        if (saved > 0) {
            ++counts.written;
            counts.replaced += moved > 0;
        } else if (dupMode == DUP_SKIP && askedForSubject(journal.conversion())) {
            ++counts.skipped;
        } else {
            ++counts.dropped;
            progress.say("convhost: " + input.source() + ':' + std::to_string(e->line) +
                         ": not imported: " + whyDropped(*e, askedForSubject(journal.conversion())) + '\n');
        }
        progress.step(++counts.done);
        recordBoundary(counts.done);
    }
    if (!problems.empty() || counts.done != counts.total || in.bad())
        throw Failed{"convhost: " + input.source() + " changed while it was imported; " +
                     rerunAdvice(counts, dupMode) + '\n'};
    progress.finish();
}

} // namespace

int runImport(const JournalOptions& options, std::optional<std::string> formatName, std::int16_t dupMode,
              const std::string& input, Io& io) {
    std::optional<Format> format = formatName ? formatByName(*formatName) : formatOfFile(input);
    if (!format) {
        io.err << "convhost: can't tell the format of " << input
               << " from its name; give --format csv|jsonl|ics\n";
        return EXIT_USAGE;
    }
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        const InterruptWatch watch;
        Counts counts;
        try {
            const ImportInput file(input, io.in);
            counts.total = checkInput(*format, file, io.err);

            StoreWaits waits(options, io.err);
            waits.onStop([&] { return interruptedText(counts, dupMode); }, file.spool());
            try {
                Progress progress(io.err, io.errIsTerminal && !options.quiet, "import", counts.total);
                const StoreWaits::Showing shown(waits, progress);
                Journal journal(options);
                mapFields(journal, dupMode, io.err);
                journal.open();
                writeAll(journal, *format, file, dupMode, progress, counts);
                journal.close();
                if (!options.quiet)
                    io.err << "convhost: imported " << counts.total << " records into " << journal.path()
                           << ": " << counts.written << " written, " << counts.skipped
                           << " skipped as duplicates, " << counts.replaced << " replaced, " << counts.dropped
                           << " dropped for want of a start date\n";
                return counts.dropped > 0 ? EXIT_FAILED : EXIT_OK;
            } catch (const StoreBusy&) {
                throw Failed{waits.busyText(rerunAdvice(counts, dupMode))};
            }
        } catch (const Interrupted& i) {
            throw Failed{interruptedText(counts, dupMode), exitCodeOf(i.interrupt)};
        }
    });
}

} // namespace convhost::cli
