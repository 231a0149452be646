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

} // namespace convhost::cli
