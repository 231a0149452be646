/*
 * Carries out the list, export and import commands on a journal folder through the conversion
 * module. Each command does its work inside guarded, which turns exceptions into a message and an
 * exit code, and calls applySettings before it builds a Journal, because that is where the session
 * starts and the folder is looked up. List and export pull records through Journal::readAll and
 * turn each Entry into a table row or hand it to a format writer. Import parses and converts its
 * whole input first, compares the module's field map with its own, then writes record by record
 * and judges each outcome by how the folder counts moved.
 */
#include "Jobs.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>

#include <kqmapi_admin.h>

#include "Cli.h"
#include "CodePage.h"
#include "Failures.h"
#include "Progress.h"
#include "Records.h"
#include "Terminal.h"
#include "convhost/FolderWatch.h"
#include "convhost/Host.h"

namespace convhost::cli {
namespace {

// A failure that ends the command with EXIT_FAILED; its text is printed already.
struct Failed {};

// The settings of the command take effect before the first MAPI call and zone lookup.
void applySettings(const JournalOptions& options, std::ostream& err) {
    // An option that was not given leaves the variable as the process inherited it, so the
    // environment serves as the default.
    if (options.store)
        setEnvironment("KQMAPI_STORE", *options.store);
    if (options.tz)
        setEnvironment("TZ", *options.tz);
    // Asked after the variables are set, so a zone given with --tz is the one judged. A warning
    // does not stop the command.
    for (const auto& warning : {unusableCodePageSetting(), unusableZoneSetting()})
        if (warning)
            err << "convhost: warning: " << *warning << '\n';
}

// Reading a store that is not there would make an empty one; say so instead.
void requireStoreFile(std::ostream& err) {
    const std::string file = kqmapi::admin::defaultStoreFile();
    // The overload taking an error code does not throw when the check itself fails; only the
    // answer counts here. An empty store name skips the test altogether.
    std::error_code ignored;
    if (!file.empty() && !std::filesystem::exists(file, ignored)) {
        err << "convhost: no store file " << file << " (import into it first, or name one with --store)\n";
        throw Failed{};
    }
}

// The module, a session of the host's own, the journal folder watched, and one conversion.
class Journal {
public:
    // When the body starts, the module and the session already exist, since they are members. The
    // folder path must be settled before the watch, and the conversion is given the same session
    // the watch uses. A module that fails to initialise ends the constructor with Failed, so a
    // Journal that exists has a conversion that started.
    Journal(const JournalOptions& options, std::ostream& err) : err_(err), module_(options.modulePath) {
        clearReports();
        path_ = options.folder ? *options.folder : defaultJournalPath(session_.get());
        watch_ = std::make_unique<FolderWatch>(session_.get(), path_);
        ConversionOptions co;
        co.session = session_.get();
        conversion_ = std::make_unique<Conversion>(module_, co);
        check(conversion_->initResult(), "the module could not start");
    }

    // Every result but KRM_OK counts as a failure here, so a caller that expects another result
    // must handle it first, as readAll does with KRM_NO_RECORD. It throws, so it belongs inside a
    // guarded body.
    void check(KRMRESULT n, const std::string& what) const {
        if (n != KRM_OK) {
            printFailure(err_, what, n);
            throw Failed{};
        }
    }

    void open() { check(conversion_->open(path_), "the module could not open " + path_); }

    // Every record, oldest first, handed to `each` with the count so far.
    template <class Each> long readAll(const AnsiCodePage& codePage, Each each) {
        long count = 0;
        // The first pass asks for the first record and later passes for the next one.
        // KRM_NO_RECORD is the normal end, also on the first pass, where the count returned is 0.
        for (std::int16_t request = REQ_FIRST;; request = REQ_NEXT) {
            std::vector<DeliveredValue> delivered;
            const KRMRESULT n = conversion_->readRecord(request, 0, delivered);
            if (n == KRM_NO_RECORD)
                return count;
            // The count goes up only after a good read, so a failure after four records names
            // record 5.
            check(n, "the module could not read record " + std::to_string(count + 1));
            each(entryOf(delivered, codePage), ++count);
        }
    }

    void close() { check(conversion_->close(), "the module could not close " + path_); }

    const std::string& path() const { return path_; }
    Conversion& conversion() { return *conversion_; }
    const FolderWatch& watch() const { return *watch_; }

private:
    std::ostream& err_;
    // Members are built in this order and destroyed in reverse: the conversion and the watch go
    // before the session they were given, and the session before the module. Reordering them would
    // break that.
    Module module_;
    Session session_;
    std::string path_;
    std::unique_ptr<FolderWatch> watch_;
    std::unique_ptr<Conversion> conversion_;
};

// Runs a command body, turning the host's and the store's failures into one clear line.
template <class Body> int guarded(std::ostream& err, Body body) {
    // Failed does not derive from std::exception, so it needs its own clause, and nothing is
    // printed there because the thrower has already done so. A body that returns normally chooses
    // its own exit code.
    try {
        return body();
    } catch (const Failed&) {
        return EXIT_FAILED;
    } catch (const HostError& e) {
        err << "convhost: " << e.what() << '\n';
    } catch (const kqmapi::admin::StoreFileError& e) {
        err << "convhost: " << e.what() << '\n';
    } catch (const std::exception& e) {
        err << "convhost: " << e.what() << '\n';
    }
    return EXIT_FAILED;
}

// --format, else the output file's extension, else CSV.
Format exportFormat(const std::optional<std::string>& name, const std::string& file) {
    // A name that formatByName does not know falls through to the file name, and a file name that
    // tells nothing gives CSV.
    if (name)
        if (auto f = formatByName(*name))
            return *f;
    return formatOfFile(file).value_or(Format::Csv);
}

// Texts cut to a width of characters (not bytes), for the list's columns.
std::size_t characters(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so "é", stored as
    // C3 A9, counts as one. Combining marks still count separately.
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Gives exactly `width` characters, by padding with spaces or by cutting and ending in an
// ellipsis. The width must be at least 1 when text has to be cut, since `width - 1` is unsigned.
std::string fit(const std::string& s, std::size_t width) {
    if (characters(s) <= width)
        return s + std::string(width - characters(s), ' ');
    std::string out;
    std::size_t n = 0;
    // The loop can stop only at the first byte of a character, so a multi-byte character is never
    // split. With width 5, "abcdefg" stops at "e", where n reaches 5, and gives "abcd" plus the
    // ellipsis.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80 && ++n > width - 1)
            break;
        out += s[i];
    }
    return out + "…";
}

std::vector<std::string> listRow(const Entry& e) {
    std::string start;
    // Date and time are each optional: the separating space appears only when there are both, and
    // with neither the cell stays blank.
    if (const auto* d = e.get<DateValueDef>(F_START_DATE))
        start = formatCell(*d);
    if (const auto* t = e.get<TimeValueDef>(F_START_TIME))
        start += (start.empty() ? "" : " ") + formatCell(*t).substr(0, 5);
    const auto* minutes = e.get<std::int32_t>(F_DURATION);
    const auto* type = e.get<std::string>(F_JOURNAL_TYPE);
    const auto* subject = e.get<std::string>(F_SUBJECT);
    const auto* names = e.get<std::vector<std::string>>(F_CONTACT_NAME);
    // Addresses stand in only when the entry has no contact names value; the two lists are not
    // merged.
    if (names == nullptr)
        names = e.get<std::vector<std::string>>(F_CONTACT_ADDRESS);
    std::string contacts;
    if (names != nullptr)
        for (const std::string& n : *names)
            contacts += (contacts.empty() ? "" : ", ") + n;
    return {start, minutes ? std::to_string(*minutes) + " min" : "", type ? *type : "",
            subject ? *subject : "", contacts};
}

} // namespace

int runList(const JournalOptions& options, Io& io) {
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        requireStoreFile(io.err);
        Journal journal(options, io.err);
        journal.open();
        const AnsiCodePage codePage;
        // All rows are held until the reading is done, because the column widths depend on every
        // one of them. The heading is row 0, which is why the summary subtracts one.
        std::vector<std::vector<std::string>> rows = {{"Start", "Duration", "Type", "Subject", "Contacts"}};
        journal.readAll(codePage, [&](const Entry& e, long) { rows.push_back(listRow(e)); });
        journal.close();
        constexpr std::size_t MAX_WIDTH[] = {16, 8, 16, 40, 40};
        std::size_t widths[5] = {};
        // A column is as wide as its widest cell, heading included, up to its limit. Subjects of
        // at most 12 characters give 12; one of 60 gives 40 and is cut by fit.
        for (const auto& row : rows)
            for (std::size_t i = 0; i < 5; ++i)
                widths[i] = std::min(MAX_WIDTH[i], std::max(widths[i], characters(row[i])));
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t i = 0; i < 5; ++i)
                line += (i == 4 ? fit(row[i], widths[i]) : fit(row[i], widths[i]) + "  ");
            // A short or empty last cell was padded by fit, so the blanks at the end of the line
            // are taken off again.
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            io.out << line << '\n';
        }
        if (!options.quiet)
            io.err << "convhost: " << rows.size() - 1 << " records in " << journal.path() << '\n';
        return EXIT_OK;
    });
}

int runExport(const JournalOptions& options, std::optional<std::string> formatName, const std::string& output,
              Io& io) {
    const Format format = exportFormat(formatName, output);
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        requireStoreFile(io.err);
        Journal journal(options, io.err);
        journal.open();
        std::ofstream file;
        if (!output.empty() && output != "-") {
            // Opening truncates an existing file, so it happens only after the journal has opened:
            // a failure before this leaves the old file alone. Binary mode keeps the writer's line
            // ends as they are.
            file.open(output, std::ios::binary);
            if (!file) {
                io.err << "convhost: can't write " << output << '\n';
                throw Failed{};
            }
        }
        std::ostream& out = file.is_open() ? file : io.out;
        const ZoneClock clock;
        const AnsiCodePage codePage;
        auto writer = makeWriter(format, out, clock);
        Progress progress(io.err, io.errIsTerminal && !options.quiet, "export", journal.watch().items());
        const long count = journal.readAll(codePage, [&](const Entry& e, long n) {
            writer->write(e);
            progress.step(n);
        });
        // The writer must finish before the flush below, so that whatever it still adds is covered
        // by the check of the stream.
        writer->finish();
        progress.finish();
        journal.close();
        // Flushing brings out errors that buffering would hide, such as a full disk. A stream
        // stays failed once a write fails, so this single check after the last record covers the
        // earlier ones too.
        out.flush();
        if (!out) {
            io.err << "convhost: writing " << (file.is_open() ? output : "the output") << " failed\n";
            throw Failed{};
        }
        if (!options.quiet)
            io.err << "convhost: exported " << count << " records from " << journal.path() << '\n';
        return EXIT_OK;
    });
}

namespace {

// The whole input, from a file or standard input.
std::optional<std::string> readInput(const std::string& input, std::istream& in, std::ostream& err) {
    // Only a file that can't be opened gives nullopt. An empty source gives an empty string, which
    // the caller treats as input.
    std::ostringstream text;
    if (input == "-") {
        text << in.rdbuf();
    } else {
        std::ifstream file(input, std::ios::binary);
        if (!file) {
            err << "convhost: can't read " << input << '\n';
            return std::nullopt;
        }
        text << file.rdbuf();
    }
    return text.str();
}

// Line and column (in bytes, from 1) of an offset.
Problem placeOf(std::string_view text, std::size_t at) {
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n')
            ++line, lineStart = i + 1;
    return {line, "column " + std::to_string(at - lineStart + 1), "not UTF-8"};
}

// Each record adds to exactly one of written, skipped and dropped. Replaced is a part of written,
// not a fourth outcome.
struct Counts {
    long written = 0, skipped = 0, replaced = 0, dropped = 0;
};

} // namespace

int runImport(const JournalOptions& options, std::optional<std::string> formatName, std::int16_t dupMode,
              const std::string& input, Io& io) {
    // Unlike export, there is no default: an unknown name or a file name that tells nothing is a
    // usage error, raised before any input is read.
    std::optional<Format> format = formatName ? formatByName(*formatName) : formatOfFile(input);
    if (!format) {
        io.err << "convhost: can't tell the format of " << input
               << " from its name; give --format csv|jsonl|ics\n";
        return EXIT_USAGE;
    }
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        const std::optional<std::string> text = readInput(input, io.in, io.err);
        if (!text)
            return EXIT_FAILED;
        const std::string source = input == "-" ? "stdin" : input;
        // Everything is read and checked before the first record is written.
        Problems problems;
        // A view into `text`, which must stay alive and unchanged while `rest` is in use. Offsets
        // count from after the byte order mark, so column 1 is the first byte of data.
        std::string_view rest(*text);
        if (rest.substr(0, 3) == "\xEF\xBB\xBF")
            rest.remove_prefix(3); // a byte order mark is no part of the data
        // Stops at the first bad byte, so the format readers get only valid UTF-8.
        if (const std::size_t bad = invalidUtf8At(rest); bad != std::string_view::npos) {
            const Problem p = placeOf(rest, bad);
            problems.add(p.line, p.where, p.what);
            problems.print(io.err, source);
            return EXIT_FAILED;
        }
        const ZoneClock clock;
        const AnsiCodePage codePage;
        const std::vector<Entry> entries = readRecords(*format, rest, clock, problems);
        std::vector<Record> records;
        records.reserve(entries.size());
        // Goes on after a bad entry, so that one run reports the problems of the whole input.
        for (const Entry& e : entries)
            if (auto r = recordOf(e, codePage, problems))
                records.push_back(std::move(*r));
        // The write loop pairs records[i] with entries[i]. That holds only because an entry
        // without a record must have left a problem, which ends the command here.
        if (!problems.empty()) {
            problems.print(io.err, source);
            return EXIT_FAILED;
        }

        // There is no requireStoreFile before this, as there is in list and export: importing is
        // how a missing store comes to be filled.
        Journal journal(options, io.err);
        journal.check(journal.conversion().openForMap(journal.path()),
                      "the module could not open " + journal.path());
        std::vector<FieldInfoDef> fields;
        MapInfoDef info{};
        journal.check(journal.conversion().mapInfo(fields, info), "the module gave no field map");
        // Names and kinds must agree position by position. The size test comes first and also
        // guards the loop, so FIELDS is not indexed past its end when the module reports more
        // fields.
        bool sameMap = fields.size() == FIELDS.size();
        for (std::size_t i = 0; sameMap && i < fields.size(); ++i)
            sameMap =
                FIELDS[i].name == std::string(fields[i].szName) && FIELDS[i].nDataKind == fields[i].nDataKind;
        if (!sameMap) {
            io.err << "convhost: the module's fields are not the sixteen journal fields convhost knows\n";
            throw Failed{};
        }
        // The duplicate mode is given between openForMap and open, so it is settled before the
        // first record is written.
        journal.check(journal.conversion().putMapInfo(dupMode), "the module took no duplicate setting");
        journal.open();
        Counts counts;
        Progress progress(io.err, io.errIsTerminal && !options.quiet, "import",
                          static_cast<long>(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Both counts are taken anew before each write, so the differences below belong to
            // this record alone.
            const long items = journal.watch().items(), deleted = journal.watch().deleted();
            journal.check(journal.conversion().writeRecord(records[i]),
                          "the module could not write the record of line " + std::to_string(entries[i].line));
            // What happened is what the folders show: a new item, items moved to Deleted Items, or none.
            const long moved = journal.watch().deleted() - deleted;
            // Adding the moved items makes up for those that left the folder. A new item takes 10
            // items to 11 with none moved, so saved is 1; a replacement keeps 10 items and moves
            // one, so saved is 10 - 10 + 1 = 1; no change gives 0.
            const long saved = journal.watch().items() - items + moved;
            if (saved > 0) {
                ++counts.written;
                // The comparison adds 0 or 1, so a record that pushed out several items counts as
                // one replaced.
                counts.replaced += moved > 0;
            } else if (dupMode == DUP_SKIP && entries[i].values[F_START_DATE]) {
                // Nothing was saved. Only in skip mode, and with a start date present, is that put
                // down to a duplicate; a record without the date counts as dropped in every mode.
                ++counts.skipped;
            } else {
                ++counts.dropped;
            }
            progress.step(static_cast<long>(i + 1));
        }
        progress.finish();
        journal.close();
        if (!options.quiet)
            io.err << "convhost: imported " << records.size() << " records into " << journal.path() << ": "
                   << counts.written << " written, " << counts.skipped << " skipped as duplicates, "
                   << counts.replaced << " replaced, " << counts.dropped
                   << " dropped for want of a start date\n";
        return EXIT_OK;
    });
}

} // namespace convhost::cli
