// What every journal command shares: its settings applied, the module with a host session and the
// journal folder watched, and failures turned into one clear line.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include <kqmapi_admin.h>

#include "Cli.h"
#include "CodePage.h"
#include "Failures.h"
#include "Jobs.h"
#include "Progress.h"
#include "Records.h"
#include "Terminal.h"
#include "convhost/FolderWatch.h"
#include "convhost/Host.h"

namespace convhost::cli {

// A failure that ends the command with `code`: its text is printed already, or is `text`, which is
// printed once the command's frames are gone (a progress bar among them, so the text starts a clean line).
struct Failed {
    std::string text;
    int code = EXIT_FAILED;
};

// An interrupt seen at a record boundary, and a store that another process held past --wait: each command
// says what it had done.
struct Interrupted {
    Interrupt interrupt;
};
struct StoreBusy {};

// Between two records: where the test hook stops, an armed interrupt exit ends (the wait it was for is
// over) and an interrupt stops the command. `done` counts the records handled so far.
void recordBoundary(long done);

// While it lives, a store file that another process holds is waited for up to the command's --wait, and
// the first wait is told on err on a line of its own (past the progress bar, when one is shown). An interrupt
// during the wait ends the process with the command's stop message, removing its temporary file.
class StoreWaits {
public:
    StoreWaits(const JournalOptions& options, std::ostream& err);
    ~StoreWaits();
    StoreWaits(const StoreWaits&) = delete;
    StoreWaits& operator=(const StoreWaits&) = delete;

    // While it lives, waits are told past this progress bar.
    class Showing {
    public:
        Showing(StoreWaits& waits, Progress& progress) : waits_(waits) { waits_.progress_ = &progress; }
        ~Showing() { waits_.progress_ = nullptr; }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;

    private:
        StoreWaits& waits_;
    };
    // What an interrupt during a wait says (the text of the moment) and which file it removes.
    void onStop(std::function<std::string()> message, std::string file) {
        stopMessage_ = std::move(message);
        stopFile_ = std::move(file);
    }
    // "convhost: FILE is in use by another process ...; `done`", for a wait past the limit.
    std::string busyText(const std::string& done) const;

private:
    void notice(const std::string& file);

    std::ostream& err_;
    unsigned seconds_;
    Progress* progress_ = nullptr;
    bool told_ = false;
    std::function<std::string()> stopMessage_;
    std::string stopFile_;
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
    // A logon or folder lookup that found the store busy past --wait throws StoreBusy.
    explicit Journal(const JournalOptions& options) try : module_(options.modulePath) {
        clearReports();
        path_ = options.folder ? *options.folder : defaultJournalPath(session_.get());
        watch_ = std::make_unique<FolderWatch>(session_.get(), path_);
        ConversionOptions co;
        co.session = session_.get();
        conversion_ = std::make_unique<Conversion>(module_, co);
        check(conversion_->initResult(), "the module could not start");
    } catch (const HostError& e) {
        if (std::string(e.what()).find(hexResult(MAPI_E_BUSY)) != std::string::npos)
            throw StoreBusy{};
    }

    // A failure of the module throws Failed with its result and reports; a store that another process
    // held too long throws StoreBusy.
    void check(KRMRESULT n, const std::string& what) const {
        if (n != KRM_OK) {
            for (const Report& r : reports())
                if (r.record.lSysErr == MAPI_E_BUSY)
                    throw StoreBusy{};
            std::ostringstream text;
            printFailure(text, what, n);
            throw Failed{text.str()};
        }
    }

    void open() { check(conversion_->open(path_), "the module could not open " + path_); }

    // Every record, oldest first, handed to `each` with the count so far.
    template <class Each> long readAll(const AnsiCodePage& codePage, Each each) {
        long count = 0;
        recordBoundary(0);
        for (std::int16_t request = REQ_FIRST;; request = REQ_NEXT) {
            std::vector<DeliveredValue> delivered;
            const KRMRESULT n = conversion_->readRecord(request, 0, delivered);
            if (n == KRM_NO_RECORD)
                return count;
            check(n, "the module could not read record " + std::to_string(count + 1));
            each(entryOf(delivered, codePage), ++count);
            recordBoundary(count);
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
