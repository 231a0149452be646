// The commands that reach the journal: list, export and import, through CONVHOST.DLL and the module.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "encoding/EncodedOutput.h"
#include "formats/Format.h"

namespace convhost::cli {

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal;
};

struct JournalOptions {
    std::string modulePath;
    std::optional<std::string> store;  // the store file, else the default one
    std::optional<std::string> folder; // the folder path, else the default store's Journal
    std::optional<std::string> tz;     // the local zone the module converts with
    bool quiet = false;                // no progress bar and no summary
    unsigned waitSeconds = 60;         // how long a store another process holds is waited for
    ReadOptions read;                  // import: the input's encoding, separator and date order
    Encoding write;                    // export: the output's encoding and byte order mark
};

int runList(const JournalOptions& options, Io& io);
int runExport(const JournalOptions& options, std::optional<std::string> formatName, const std::string& output,
              Io& io);
int runImport(const JournalOptions& options, std::optional<std::string> formatName, std::int16_t dupMode,
              const std::string& input, Io& io);

} // namespace convhost::cli
