// kqstore's commands over the provider's admin API.
#include "Cli.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "JournalSample.h"

namespace kqstore::cli {
namespace admin = kqmapi::admin;

namespace {

// The store in the file; a writer that finds no file makes one named `name`.
admin::Store openStore(const std::string& file, bool readOnly, const std::string& name) {
    // The commands that list pass readOnly as true, and seed passes false.
    admin::StoreOptions options;
    options.file = file;
    options.readOnly = readOnly;
    return admin::createStore(name, options);
}

// The folder at the path, or an error naming it (reported with the store file).
admin::Folder folderAt(const admin::Store& store, const std::string& path) {
    // The exception ends the command: run catches it and puts the file's name in front, as in
    // "kqstore: my.kqstore: no folder Journal".
    std::optional<admin::Folder> folder = store.findFolder(path);
    if (!folder)
        throw std::runtime_error("no folder " + path);
    return *folder;
}

std::string pathOf(const admin::Folder& folder, const std::string& parent) {
    // A folder directly below the top gets its bare name, without a leading backslash; deeper ones
    // read like "Journal\2024".
    return parent.empty() ? folder.name() : parent + "\\" + folder.name();
}

// Goes depth first, so each folder's line is followed by those of its subfolders. The folder
// passed in gets no line itself, which keeps the top of the store out of the list.
void listFolders(const admin::Folder& folder, const std::string& parent, std::ostream& out) {
    for (const auto& child : folder.subfolders()) {
        std::string path = pathOf(child, parent);
        // The widths pad but do not cut: a path longer than 32 characters pushes its later columns
        // to the right. An empty class is shown as "-" so that the line keeps its three columns.
        out << std::left << std::setw(32) << path << ' ' << std::setw(18)
            << (child.containerClass().empty() ? "-" : child.containerClass()) << ' ' << child.messageCount()
            << '\n';
        listFolders(child, path, out);
    }
}

std::string timeText(const FILETIME& time) {
    SYSTEMTIME st{};
    // A time the system can't convert shows as "-", the same as a message without a start.
    if (!FileTimeToSystemTime(&time, &st))
        return "-";
    // A stream of its own keeps the zero fill away from the caller's. The fill lasts but a width
    // holds for one output, so setw is repeated for each number: 5 March, 9:07 gives "03-05 09:07"
    // after the year. Seconds are left out.
    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << st.wYear << '-' << std::setw(2) << st.wMonth << '-'
         << std::setw(2) << st.wDay << ' ' << std::setw(2) << st.wHour << ':' << std::setw(2) << st.wMinute;
    return text.str();
}

// One line per message: class, subject, start (the journal start, in UTC), size.
void listMessages(admin::Store& store, const admin::Folder& folder, std::ostream& out) {
    // The tag is taken from the store being listed and looked up once, before the loop.
    const ULONG start = JournalTags::ofStore(store).start;
    for (const auto& m : folder.messages()) {
        // A property the message lacks becomes "-". One that holds another type makes std::get
        // throw, which ends the listing with an error from run.
        auto text = [&](ULONG tag) {
            const auto* v = m.find(tag);
            return v ? std::get<std::string>(*v) : std::string("-");
        };
        const auto* when = m.find(start);
        const auto* size = m.find(PR_MESSAGE_SIZE);
        // Fields are separated by tabs and not padded, and a missing size is written as 0.
        out << text(PR_MESSAGE_CLASS) << '\t' << text(PR_SUBJECT) << '\t'
            << (when ? timeText(std::get<FILETIME>(*when)) : "-") << '\t'
            << (size ? std::get<LONG>(*size) : 0) << '\n';
    }
}

} // namespace

// Works in two stages: the arguments are parsed into local variables, then the one command that
// was given runs. Bad usage returns EXIT_USAGE from the first stage, before any store is opened;
// failures of the command itself return EXIT_FAILED.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
#ifdef _WIN32
    // Shown in the help text as it stands; nothing here expands the variable.
    constexpr const char* userStore = "%LOCALAPPDATA%\\kqjrnl\\Mailbox.kqstore";
#else
    constexpr const char* userStore = "$XDG_DATA_HOME/kqjrnl/Mailbox.kqstore";
#endif
    CLI::App app(std::string("Looks after store files of the MAPI stand-in (the default store is the file "
                             "KQMAPI_STORE names, else ") +
                     userStore + ").",
                 "kqstore");
    app.require_subcommand(1);
    app.fallthrough(false);

    // The subcommands share these variables, which works because exactly one of them is parsed per
    // run. The values must be set before the options are added, since capture_default_str copies
    // them into the help. The name also serves seed, which has no --name: a store it creates is
    // called "Mailbox".
    std::string file, name = "Mailbox", folderPath = "Journal";
    std::uint32_t count = 0, seed = 1;

    auto* create = app.add_subcommand("create", "Creates a new store file with the standard folders");
    create->add_option("FILE", file, "the file to create (must not exist)")->required();
    create->add_option("--name", name, "the store's display name")->capture_default_str();

    auto* folders = app.add_subcommand("folders", "Lists the folders: path, container class, messages");
    folders->add_option("FILE", file, "the store file")->required();

    auto* list = app.add_subcommand("list", "Lists a folder's messages: class, subject, start, size");
    list->add_option("FILE", file, "the store file")->required();
    list->add_option("FOLDER", folderPath, "the folder's path below the top of the store")
        ->capture_default_str();

    auto* check =
        app.add_subcommand("check", "Checks a store file: schema version and SQLite's integrity check");
    check->add_option("FILE", file, "the store file")->required();

    auto* seedCommand =
        app.add_subcommand("seed", "Adds sample journal items to a store (created if missing)");
    seedCommand->add_option("FILE", file, "the store file")->required();
    seedCommand->add_option("--journal", count, "how many journal items to add")->required();
    seedCommand->add_option("--seed", seed, "the sample's number: the same number gives the same items")
        ->capture_default_str();
    seedCommand->add_option("--folder", folderPath, "the folder to add them to")->capture_default_str();

    // CLI11 would only say that a command is required.
    auto known = [&](const std::string& word) {
        // The filter that accepts everything is needed: without one, get_subcommands returns just
        // the commands already parsed, and none are at this point.
        for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
            if (command->get_name() == word)
                return true;
        return false;
    };
    // A first argument that starts with "-", such as --help, and an empty command line are left to
    // the parser.
    if (!args.empty() && args[0].rfind("-", 0) != 0 && !known(args[0])) {
        err << "kqstore: unknown command " << args[0] << "\nRun with --help for more information.\n";
        return EXIT_USAGE;
    }
    // CLI11 takes the arguments of a vector from its back, so they must be handed over in reverse
    // order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp is itself a ParseError, so it has to be caught first; otherwise a request
        // for help would be reported as a usage error.
        return app.exit(e, out, err) == 0 ? EXIT_OK : EXIT_USAGE;
    } catch (const CLI::ParseError& e) {
        // Every message begins with the program's name, as convhost's do.
        err << "kqstore: " << e.what() << "\nRun with --help for more information.\n";
        return EXIT_USAGE;
    }

    try {
        if (create->parsed()) {
            // createStore also opens files that exist, as openStore relies on, so the refusal to
            // touch one has to happen here.
            if (std::filesystem::exists(file)) {
                err << "kqstore: " << file << ": the file exists already\n";
                return EXIT_FAILED;
            }
            admin::StoreOptions options;
            options.file = file;
            admin::createStore(name, options);
            out << "created " << file << " (\"" << name << "\")\n";
        } else if (folders->parsed()) {
            // The empty parent makes the paths start below the top of the store, the way the
            // FOLDER argument is described.
            listFolders(openStore(file, true, name).ipmSubtree(), "", out);
        } else if (list->parsed()) {
            admin::Store store = openStore(file, true, name);
            listMessages(store, folderAt(store, folderPath), out);
        } else if (check->parsed()) {
            // The check works on the file's name and does not go through openStore. Each problem
            // gets its own line before the verdict, and a single one is enough for "damaged" and
            // EXIT_FAILED, so scripts can go by the exit code.
            admin::StoreFileCheck result = admin::checkStoreFile(file);
            out << file << ": schema version " << result.schemaVersion << '\n';
            for (const auto& problem : result.problems)
                out << file << ": " << problem << '\n';
            out << file << ": " << (result.problems.empty() ? "ok" : "damaged") << '\n';
            return result.problems.empty() ? EXIT_OK : EXIT_FAILED;
        } else if (seedCommand->parsed()) {
            // Opened for writing, so a missing file is created. The folder is not: folderAt throws
            // when the path given with --folder does not exist, and no item is added.
            admin::Store store = openStore(file, false, name);
            admin::Folder folder = folderAt(store, folderPath);
            JournalTags tags = JournalTags::ofStore(store);
            // Items are numbered from 0 in each run, and each is made from the seed and its
            // number. A second run with the same seed therefore asks for the same items again
            // instead of continuing the series; another --seed gives a different sample.
            for (std::uint32_t i = 0; i < count; ++i) {
                JournalItem item = journalItem(tags, seed, i);
                folder.addMessage(item.props, item.recipients);
            }
            out << "added " << count << " journal items to " << folderPath << '\n';
        }
    } catch (const admin::StoreFileError& e) {
        // Printed without the file's name, which the general handler below adds, so this handler
        // has to stay ahead of it.
        err << "kqstore: " << e.what() << '\n';
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        err << "kqstore: " << file << ": " << e.what() << '\n';
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace kqstore::cli
