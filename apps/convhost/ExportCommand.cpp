// convhost export: every record of the journal, written to a file or standard output as it is read.
#include "Journal.h"

#include <fstream>

#include "Progress.h"

namespace convhost::cli {
namespace {

// --format, else the output file's extension, else CSV.
Format exportFormat(const std::optional<std::string>& name, const std::string& file) {
    if (name)
        if (auto f = formatByName(*name))
            return *f;
    return formatOfFile(file).value_or(Format::Csv);
}

} // namespace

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
        writer->finish();
        progress.finish();
        journal.close();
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

} // namespace convhost::cli
