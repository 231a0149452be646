// What every journal command shares: its settings applied, the module with a host session and the
// journal folder watched, and failures turned into one clear line.
#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include <kqmapi_admin.h>

#include "Cli.h"
#include "CodePage.h"
#include "Failures.h"
#include "Jobs.h"
#include "Records.h"
#include "convhost/FolderWatch.h"
#include "convhost/Host.h"

namespace convhost::cli {

// A failure that ends the command with EXIT_FAILED: its text is printed already, or is `text`, which is
// printed once the command's frames are gone (a progress bar among them, so the text starts a clean line).
struct Failed {
    std::string text;
    int code = EXIT_FAILED;
};

// The command's --store and --tz take effect before the first MAPI call and zone lookup; a WIN32_ACP or TZ
// value the Win32 stand-in can't use is warned about.
void applySettings(const JournalOptions& options, std::ostream& err);
// Reading a store that is not there would make an empty one: throws Failed, saying so, instead.
void requireStoreFile(std::ostream& err);
// Import and export take a journal folder only: throws Failed, a usage error, for another folder.
void requireJournalFolder(const std::string& path);

// The module, a session of the host's own, the journal folder watched, and one conversion.
class Journal {
public:
    explicit Journal(const JournalOptions& options) : module_(options.modulePath) {
        clearReports();
        path_ = options.folder ? *options.folder : defaultJournalPath(session_.get());
        watch_ = std::make_unique<FolderWatch>(session_.get(), path_);
        ConversionOptions co;
        co.session = session_.get();
        conversion_ = std::make_unique<Conversion>(module_, co);
        check(conversion_->initResult(), "the module could not start");
    }

    void check(KRMRESULT n, const std::string& what) const {
        if (n != KRM_OK) {
            std::ostringstream text;
            printFailure(text, what, n);
            throw Failed{text.str()};
        }
    }

    void open() { check(conversion_->open(path_), "the module could not open " + path_); }

    // Every record, oldest first, handed to `each` with the count so far.
    template <class Each> long readAll(const AnsiCodePage& codePage, Each each) {
        long count = 0;
        for (std::int16_t request = REQ_FIRST;; request = REQ_NEXT) {
            std::vector<DeliveredValue> delivered;
            const KRMRESULT n = conversion_->readRecord(request, 0, delivered);
            if (n == KRM_NO_RECORD)
                return count;
            check(n, "the module could not read record " + std::to_string(count + 1));
            each(entryOf(delivered, codePage), ++count);
        }
    }

    void close() { check(conversion_->close(), "the module could not close " + path_); }

    const std::string& path() const { return path_; }
    Conversion& conversion() { return *conversion_; }
    const FolderWatch& watch() const { return *watch_; }

private:
    Module module_;
    Session session_;
    std::string path_;
    std::unique_ptr<FolderWatch> watch_;
    std::unique_ptr<Conversion> conversion_;
};

// Runs a command body, turning the host's and the store's failures into one clear line.
template <class Body> int guarded(std::ostream& err, Body body) {
    try {
        return body();
    } catch (const Failed& f) {
        err << f.text;
        return f.code;
    } catch (const HostError& e) {
        err << "convhost: " << hostFailure(e.what()) << '\n';
    } catch (const kqmapi::admin::StoreFileError& e) {
        err << "convhost: " << storeFailure(e.code, e.what()) << '\n';
    } catch (const std::exception& e) {
        err << "convhost: " << e.what() << '\n';
    }
    return EXIT_FAILED;
}

} // namespace convhost::cli
