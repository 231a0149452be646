#include "Cli.h"

#include <functional>
#include <iomanip>
#include <optional>

#include "convhost/Host.h"

namespace convhost::cli {
namespace {

constexpr char USAGE[] = R"(Usage: convhost [--module PATH] COMMAND [--help]

Drives the journal converter module KQJrnl.KRM through CONVHOST.DLL.

Commands:
  fields    the sixteen fields the module offers: number, identifier, kind, name
  formats   the format the module offers, with its description

Options:
  --module PATH  the module to load (default: KQJrnl.KRM beside CONVHOST.DLL)
  --help         this text, or a command's own help after the command
)";

constexpr char FIELDS_HELP[] = R"(Usage: convhost fields

Lists the module's field map, one field a line: its number, its identifier, the kind of value it
carries (text, date, time, number, flag, list) and its name. The module logs on to the default MAPI
profile to build the map.
)";

constexpr char FORMATS_HELP[] = R"(Usage: convhost formats

Shows the format record the module offers (creator and type codes, the host values and the format
name) and the module's description of itself.
)";

struct Command {
    const char* name;
    const char* help;
    std::function<int(Module&, std::ostream&, std::ostream&)> run;
};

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

const Command COMMANDS[] = {
    {"fields", FIELDS_HELP, runFields},
    {"formats", FORMATS_HELP, runFormats},
};

const Command* findCommand(const std::string& name) {
    for (const Command& c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> modulePath;
    const Command* command = nullptr;
    bool help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--module") {
            if (i + 1 == args.size()) {
                err << "convhost: --module needs a path\n";
                return EXIT_USAGE;
            }
            modulePath = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            err << "convhost: unknown option " << a << "\n"
                << "Try 'convhost --help'.\n";
            return EXIT_USAGE;
        } else if (command == nullptr) {
            command = findCommand(a);
            if (command == nullptr) {
                err << "convhost: unknown command " << a << "\n"
                    << "Try 'convhost --help'.\n";
                return EXIT_USAGE;
            }
        } else {
            err << "convhost: " << command->name << " takes no argument " << a << "\n";
            return EXIT_USAGE;
        }
    }
    if (help) {
        out << (command != nullptr ? command->help : USAGE);
        return EXIT_OK;
    }
    if (command == nullptr) {
        err << USAGE;
        return EXIT_USAGE;
    }
    try {
        Module module(modulePath.value_or(defaultModulePath()));
        return command->run(module, out, err);
    } catch (const HostError& e) {
        err << "convhost: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

} // namespace convhost::cli
