#include "Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iomanip>
#include <optional>

#include "Jobs.h"
#include "Terminal.h"
#include "formats/Format.h"
#include "convhost/Host.h"

namespace convhost::cli {
namespace {

std::string fourCC(std::uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>((code >> shift) & 0xFF));
    return s;
}

int runFields(Module& module, std::ostream& out, std::ostream& err) {
    Conversion conversion(module);
    if (conversion.initResult() != KRM_OK) {
        err << "convhost: the module could not start (result " << conversion.initResult() << ")\n";
        return EXIT_FAILED;
    }
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    const KRMRESULT n = conversion.mapInfo(fields, info);
    if (n != KRM_OK) {
        err << "convhost: the module gave no field map (result " << n << ")\n";
        return EXIT_FAILED;
    }
    out << std::left << std::setw(5) << "No." << std::setw(7) << "ID" << std::setw(8) << "Kind"
        << "Name\n";
    for (const FieldInfoDef& f : fields)
        out << std::left << std::setw(5) << f.nFieldNo << std::setw(7) << f.nFieldID << std::setw(8)
            << kindName(f.nDataKind) << f.szName << '\n';
    return EXIT_OK;
}

int runFormats(Module& module, std::ostream& out, std::ostream& err) {
    std::vector<FormatRecordDef> formats;
    KRMRESULT n = module.formats(formats);
    if (n != KRM_OK || formats.empty()) {
        err << "convhost: the module gave no format (result " << n << ")\n";
        return EXIT_FAILED;
    }
    std::string description;
    n = module.description(description);
    if (n != KRM_OK) {
        err << "convhost: the module gave no description (result " << n << ")\n";
        return EXIT_FAILED;
    }
    for (const FormatRecordDef& f : formats) {
        out << "Format:       " << f.szFormatName << '\n';
        out << "Creator:      " << fourCC(f.ulCreator) << '\n';
        out << "Types:        " << fourCC(f.aulType[0]) << '|' << fourCC(f.aulType[1]) << '|'
            << fourCC(f.aulType[2]) << '\n';
        out << "Host values:  " << f.lHostValue16 << ' ' << f.lHostValue35 << '\n';
    }
    out << "Description:  " << description << '\n';
    return EXIT_OK;
}

std::string formatHelp(const std::string& rest) {
    return "csv, jsonl, json (an array) or ics " + rest +
           (hasICalendar() ? "" : "; ics is not in this build, which lacks libical");
}

// Options every journal command takes.
void addJournalOptions(CLI::App& command, JournalOptions& options) {
    command.add_option("--store", options.store,
                       "the store file (default: KQMAPI_STORE, else the user's Mailbox)");
    command.add_option("--folder", options.folder,
                       "the journal folder's path, STORE\\FOLDER... (default: Mailbox\\Journal)");
#ifdef _WIN32
    // Windows takes the zone from its own settings; a TZ value would be read by nothing.
    command.add_option("--tz", options.tz, "not on Windows: the zone comes from the system's settings")
        ->check([](const std::string&) {
            return std::string("not available on Windows: the zone comes from the system's settings");
        });
#else
    command.add_option("--tz", options.tz, "the local zone the module converts times with (a TZ value)");
#endif
    command
        .add_option("--wait", options.waitSeconds,
                    "how many seconds to wait for another process that holds the store (default 60)")
        ->check(CLI::Range(0u, 86400u));
}

// The options of an input's shape, checked once parsed.
struct InputShape {
    std::optional<std::string> encoding, separator, dateOrder;
};

void addInputOptions(CLI::App& command, InputShape& shape) {
    command.add_option("--encoding", shape.encoding,
                       "the file's encoding when it is not UTF-8 or UTF-16 with a byte order mark, e.g. "
#ifdef _WIN32
                       "windows-1252, iso-8859-1, utf-16le, cp850 (a Windows code page)");
#else
                       "windows-1252, iso-8859-1, utf-16le (any name iconv knows)");
#endif
    command.add_option("--separator", shape.separator,
                       "the character between CSV cells: , ; or tab (default: told from the header)");
    command
        .add_option("--date-order", shape.dateOrder,
                    "how a date with its year last is read: dmy (day first) or mdy (month first)")
        ->check(CLI::IsMember({"dmy", "mdy"}));
}

// The shape's options into the reader's; a usage error, said on err, when one can't be used.
bool readOptionsOf(const InputShape& shape, ReadOptions& read, std::ostream& err) {
    if (shape.encoding && !knownEncoding(*shape.encoding)) {
        err << "convhost: unknown encoding " << *shape.encoding << "\nTry 'convhost import --help'.\n";
        return false;
    }
    read.decoding.encoding = shape.encoding;
    if (shape.separator) {
        const std::string& s = *shape.separator;
        if (s == "tab" || s == "\\t")
            read.separator = '\t';
        else if (s.size() == 1 && s != "\"" && s != "\r" && s != "\n")
            read.separator = s[0];
        else {
            err << "convhost: a separator is one character (or tab), not \"" << s
                << "\"\nTry 'convhost import --help'.\n";
            return false;
        }
    }
    if (shape.dateOrder)
        read.values.dateOrder = *dateOrderByName(*shape.dateOrder);
    return true;
}

// The output's encoding, checked; a usage error, said on err, when it can't be used.
bool writeOptionsOf(const std::optional<std::string>& encoding, bool bom, Encoding& write,
                    std::ostream& err) {
    if (encoding && !knownEncoding(*encoding)) {
        err << "convhost: unknown encoding " << *encoding << "\nTry 'convhost export --help'.\n";
        return false;
    }
    write.name = encoding;
    write.byteOrderMark = bom;
    if (bom && encoding::byteOrderMark(encoding.value_or("utf-8")).empty()) {
        err << "convhost: --bom needs a Unicode encoding (utf-8, utf-16le, utf-16be), not " << *encoding
            << "\nTry 'convhost export --help'.\n";
        return false;
    }
    return true;
}

// The first word that is neither an option nor the path after --module, when it names no command.
const std::string* unknownCommand(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--module") {
            ++i;
        } else if (args[i].empty() || args[i][0] != '-') {
            for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
                if (command->get_name() == args[i])
                    return nullptr;
            return &args[i];
        }
    }
    return nullptr;
}

// Runs a command that needs only the module.
template <class Body> int withModule(const std::string& path, std::ostream& err, Body body) {
    try {
        Module module(path);
        return body(module);
    } catch (const HostError& e) {
        err << "convhost: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

} // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
        bool errIsTerminal) {
    CLI::App app{
        std::string("Converts the journal folder of a MAPI store to and from CSV, JSON Lines and iCalendar, "
                    "through\nCONVHOST.DLL and the converter module KQJrnl.KRM.") +
            (hasICalendar() ? "" : "\nThis build has no iCalendar (ics): it was built without libical."),
        "convhost"};
    app.require_subcommand(1);
    app.fallthrough();
    JournalOptions options;
    options.modulePath = defaultModulePath();
    app.add_option("--module", options.modulePath,
                   "the module to load (default: KQJrnl.KRM beside CONVHOST.DLL)");

    CLI::App* fields =
        app.add_subcommand("fields", "the sixteen fields the module offers: number, identifier, kind, name");
    CLI::App* formats = app.add_subcommand("formats", "the format the module offers, with its description");
    CLI::App* list =
        app.add_subcommand("list", "the journal as a table: start, duration, type, subject, contacts");
    addJournalOptions(*list, options);
    list->add_flag("-q,--quiet", options.quiet, "no summary line");

    CLI::App* exporter = app.add_subcommand("export", "writes the journal to a file or standard output");
    std::optional<std::string> format;
    std::string output;
    addJournalOptions(*exporter, options);
    exporter->add_option("--format", format, formatHelp("(default: from the file's extension, else csv)"))
        ->check(CLI::IsMember({"csv", "jsonl", "json", "ics"}));
    exporter->add_option("-o,--output", output, "the file to write (default: standard output)");
    std::optional<std::string> outputEncoding;
    bool bom = false;
    exporter->add_option("--encoding", outputEncoding,
                         "the encoding to write, e.g. windows-1252 or utf-16le (default: utf-8)");
    exporter->add_flag("--bom", bom, "begin with the encoding's byte order mark, as spreadsheets like it");
    exporter->add_flag("-q,--quiet", options.quiet, "no progress bar and no summary line");

    CLI::App* importer =
        app.add_subcommand("import", "adds the records of a file (or - for standard input) to the journal");
    std::string input;
    std::string dup = "skip";
    addJournalOptions(*importer, options);
    importer->add_option("--format", format, formatHelp("(default: from the file's extension)"))
        ->check(CLI::IsMember({"csv", "jsonl", "json", "ics"}));
    InputShape shape;
    addInputOptions(*importer, shape);
    importer
        ->add_option("--dup", dup,
                     "what an item equal in subject and start does: skip (default), replace or add")
        ->check(CLI::IsMember({"skip", "replace", "add"}));
    importer->add_flag("-q,--quiet", options.quiet, "no progress bar and no summary line");
    importer->add_option("FILE", input, "the file to import, - for standard input")->required();

    if (const std::string* unknown = unknownCommand(app, args)) {
        err << "convhost: unknown command " << *unknown << "\nTry 'convhost --help'.\n";
        return EXIT_USAGE;
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes the arguments last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << "convhost: " << e.what() << "\nTry 'convhost --help'.\n";
        return EXIT_USAGE;
    }
    Io io{in, out, err, errIsTerminal};
    // A zone the user names must be one: only a TZ of the environment falls back, with a warning.
    if (options.tz && (list->parsed() || exporter->parsed() || importer->parsed()) &&
        !isUsableZone(*options.tz)) {
        err << "convhost: --tz " << *options.tz
            << " is neither a zone the system has nor a POSIX zone rule (such as Europe/Berlin or "
               "CET-1CEST)\n"
               "Try 'convhost --help'.\n";
        return EXIT_USAGE;
    }
    if (fields->parsed())
        return withModule(options.modulePath, err, [&](Module& m) { return runFields(m, out, err); });
    if (formats->parsed())
        return withModule(options.modulePath, err, [&](Module& m) { return runFormats(m, out, err); });
    if (list->parsed())
        return runList(options, io);
    if (exporter->parsed()) {
        if (!writeOptionsOf(outputEncoding, bom, options.write, err))
            return EXIT_USAGE;
        return runExport(options, format, output, io);
    }
    if (!readOptionsOf(shape, options.read, err))
        return EXIT_USAGE;
    const std::int16_t dupMode = dup == "replace" ? DUP_REPLACE : dup == "add" ? DUP_ADD : DUP_SKIP;
    return runImport(options, format, dupMode, input, io);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run(args, std::cin, out, err, false);
}

} // namespace convhost::cli
