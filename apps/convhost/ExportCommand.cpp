// convhost export: every record of the journal, written to a file or standard output as it is read.
#include "Journal.h"
#include "values/Texts.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <fstream>
#include <system_error>

namespace convhost::cli {
namespace {

// Whether the path names a device or pipe rather than a file. On Windows a reserved name (NUL, CON, PRN,
// AUX, COM1 to COM9, LPT1 to LPT9, with any extension, in any folder) is a device whatever the file
// system says of it.
bool isDevice(const std::string& path) {
    std::error_code ignored;
    const auto status = std::filesystem::status(path, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return true;
#ifdef _WIN32
    const std::string name = std::filesystem::path(path).filename().string();
    std::string_view stem = std::string_view(name).substr(0, name.find('.'));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':'))
        stem.remove_suffix(1);
    for (const char* device : {"NUL", "CON", "PRN", "AUX"})
        if (values::equalNoCase(stem, device))
            return true;
    if (stem.size() == 4 &&
        (values::equalNoCase(stem.substr(0, 3), "COM") || values::equalNoCase(stem.substr(0, 3), "LPT")) &&
        stem[3] >= '1' && stem[3] <= '9')
        return true;
#endif
    return false;
}

// --format, else the output file's extension, else CSV for standard output or a device or pipe; nothing for
// a file whose name says no format, which would be written in a format its name does not say.
std::optional<Format> exportFormat(const std::optional<std::string>& name, const std::string& file) {
    if (name)
        return formatByName(*name);
    if (file.empty() || file == "-")
        return Format::Csv;
    if (auto f = formatOfFile(file))
        return f;
    if (isDevice(file) && std::filesystem::path(file).extension().empty())
        return Format::Csv;
    return std::nullopt;
}

// The output file. A file is written beside its place and moved there only once the export is whole: an
// export that fails part-way leaves no partial file and an earlier file of that name as it was. Anything
// else that stands there (a device such as /dev/null, a pipe) is written in place: it is not ours to
// replace.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : path_(path) {
        if (!isDevice(path))
            part_ = path + ".part";
        errno = 0;
        stream_.open(part_.empty() ? path_ : part_, std::ios::binary | std::ios::trunc);
        if (!stream_.is_open())
            error_ = std::error_code(errno, std::generic_category());
    }
    ~OutputFile() {
        if (!committed_ && !part_.empty()) {
            stream_.close();
            std::error_code ignored;
            std::filesystem::remove(part_, ignored);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    const std::string& part() const { return part_; }
    bool isOpen() const { return stream_.is_open(); }
    // Closes the written file and puts it in its place; false when either fails.
    bool commit() {
        errno = 0;
        stream_.close();
        if (!stream_) {
            error_ = std::error_code(errno, std::generic_category());
            return false;
        }
        if (!part_.empty())
            std::filesystem::rename(part_, path_, error_);
        committed_ = !error_;
        return committed_;
    }
    // Why the open or the commit failed, after ": ", or nothing when no reason is known.
    std::string reason() const { return error_ ? ": " + error_.message() : ""; }

private:
    std::string path_;
    std::string part_; // empty: written in place
    std::ofstream stream_;
    bool committed_ = false;
    std::error_code error_;
};

} // namespace

int runExport(const JournalOptions& options, std::optional<std::string> formatName, const std::string& output,
              Io& io) {
    const std::optional<Format> chosen = exportFormat(formatName, output);
    if (!chosen) {
        io.err << "convhost: can't tell the format of " << output
               << " from its name; give --format csv|jsonl|json|ics or a name ending in one\n";
        return EXIT_USAGE;
    }
    const Format format = *chosen;
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        const InterruptWatch watch;
        StoreWaits waits(options, io.err);
        long total = 0, count = 0;
        const bool toFile = !output.empty() && output != "-";
        // What a stop part-way says: an unfinished file is gone, an earlier one of its name kept.
        const auto stopped = [&](const std::string& how) {
            const std::string after =
                count == 0 ? std::string()
                           : " after " + withSeparators(count) + " of " + withSeparators(total) + " records";
            return "convhost: " + how + after + "; " +
                   (toFile ? "nothing was written to " + output : std::string("the output ends there")) +
                   '\n';
        };
        std::optional<OutputFile> file;
        try {
            requireStoreFile(io.err);
            Journal journal(options);
            requireJournalFolder(journal.path());
            journal.open();
            if (toFile) {
                file.emplace(output);
                if (!file->isOpen()) {
                    io.err << "convhost: can't write " << output << file->reason() << '\n';
                    throw Failed{};
                }
            }
            waits.onStop([&] { return stopped("interrupted"); }, file ? file->part() : std::string());
            std::ostream& written = file ? file->stream() : io.out;
            EncodedOutput encoded(written, options.write);
            std::ostream& out = encoded.stream();
            const ZoneClock clock;
            const AnsiCodePage codePage;
            auto writer = makeWriter(format, out, clock);
            // Why the first write failed, taken when it fails: later calls may change errno.
            int writeError = 0;
            const auto noteWriteError = [&] {
                if (writeError == 0 && !written)
                    writeError = errno;
            };
            total = journal.watch().items();
            Progress progress(io.err, io.errIsTerminal && !options.quiet, "export", total);
            const StoreWaits::Showing shown(waits, progress);
            errno = 0;
            count = journal.readAll(codePage, [&](const Entry& e, long n) {
                writer->write(e);
                noteWriteError();
                progress.step(n);
                count = n;
            });
            writer->finish();
            encoded.finish();
            progress.finish();
            journal.close();
            errno = 0;
            written.flush();
            noteWriteError();
            if (!out || !written || (file && !file->commit())) {
                std::string reason = file ? file->reason() : "";
                if (reason.empty() && writeError != 0)
                    reason = ": " + std::generic_category().message(writeError);
                io.err << "convhost: writing " << (file ? output : std::string("the output")) << " failed"
                       << reason << '\n';
                throw Failed{};
            }
            if (!options.quiet)
                io.err << "convhost: exported " << counted(static_cast<std::size_t>(count), "record")
                       << " from " << journal.path() << '\n';
            return EXIT_OK;
        } catch (const Interrupted& i) {
            file.reset(); // the part goes before the message is told
            throw Failed{stopped("interrupted"), exitCodeOf(i.interrupt)};
        } catch (const StoreBusy&) {
            file.reset();
            throw Failed{waits.busyText(count == 0 ? "nothing was exported"
                                                   : withSeparators(count) + " of " + withSeparators(total) +
                                                         " records were read; " +
                                                         (toFile ? "nothing was written to " + output
                                                                 : std::string("the output ends there")))};
        }
    });
}

} // namespace convhost::cli
