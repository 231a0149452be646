#include "Journal.h"

#include <filesystem>

#include "Terminal.h"

namespace convhost::cli {

void applySettings(const JournalOptions& options, std::ostream& err) {
    if (options.store)
        setEnvironment("KQMAPI_STORE", *options.store);
    if (options.tz)
        setEnvironment("TZ", *options.tz);
    for (const auto& warning : {unusableCodePageSetting(), unusableZoneSetting()})
        if (warning)
            err << "convhost: warning: " << *warning << '\n';
}

void requireStoreFile(std::ostream& err) {
    const std::string file = kqmapi::admin::defaultStoreFile();
    std::error_code ignored;
    if (!file.empty() && !std::filesystem::exists(file, ignored)) {
        err << "convhost: no store file " << file << " (import into it first, or name one with --store)\n";
        throw Failed{};
    }
}

void requireJournalFolder(const std::string& path) {
    const std::size_t split = path.find('\\');
    const auto store = kqmapi::admin::findStore(path.substr(0, split));
    if (!store)
        return; // the folder was found through MAPI, which is the judge of what it holds
    const auto folder = store->findFolder(split == std::string::npos ? "" : path.substr(split + 1));
    if (!folder)
        return;
    const std::string kind = folder->containerClass();
    if (kind == "IPF.Journal" || kind.rfind("IPF.Journal.", 0) == 0)
        return;
    throw Failed{"convhost: " + path + " is not a journal folder (it holds " +
                     (kind.empty() ? std::string("no class of items") : kind + " items") +
                     "); name the journal with --folder\n",
                 EXIT_USAGE};
}

} // namespace convhost::cli
