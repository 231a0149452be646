#include "Journal.h"

#include <filesystem>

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

namespace {

// A store name as the provider reads it: on Windows a name that is valid UTF-8 is UTF-8 (the provider
// hands out a name outside the ANSI code page so), any other is in the ANSI code page.
std::filesystem::path storePath(const std::string& name) {
#ifdef _WIN32
    if (invalidUtf8At(name) == std::string_view::npos)
        return std::filesystem::path(std::u8string(name.begin(), name.end()));
#endif
    return name;
}

} // namespace

void requireStoreFile(std::ostream& err) {
    const std::string file = kqmapi::admin::defaultStoreFile();
    std::error_code ignored;
    if (!file.empty() && !std::filesystem::exists(storePath(file), ignored)) {
        err << "convhost: no store file " << file << " (import into it first, or name one with --store)\n";
        throw Failed{};
    }
}

void recordBoundary(long done) {
    disarmInterruptExit();
    stopForTestAt(done);
    if (const Interrupt i = interrupted(); i != Interrupt::None)
        throw Interrupted{i};
}

StoreWaits::StoreWaits(const JournalOptions& options, std::ostream& err)
    : err_(err), seconds_(options.waitSeconds) {
    kqmapi::admin::setBusyTimeout(seconds_ * 1000);
    kqmapi::admin::setBusyNotice([this](const std::string& file) { notice(file); });
}

StoreWaits::~StoreWaits() {
    kqmapi::admin::setBusyNotice({});
    disarmInterruptExit();
}

void StoreWaits::notice(const std::string& file) {
    // Writers that take turns wait at many records: the first wait is told, the others go without a word.
    if (!told_) {
        const std::string line = "convhost: waiting for another process using " + file + " (at most " +
                                 std::to_string(seconds_) + " s; --wait sets how long)\n";
        if (progress_ != nullptr)
            progress_->say(line);
        else
            err_ << line << std::flush;
        told_ = true;
    }
    const std::string stop = stopMessage_ ? stopMessage_() : "convhost: interrupted\n";
    armInterruptExit((progress_ != nullptr && progress_->shown() ? "\r\x1b[K" : "") + stop, stopFile_);
    stopForTestWhenWaiting();
}

std::string StoreWaits::busyText(const std::string& done) const {
    return "convhost: " + kqmapi::admin::defaultStoreFile() +
           " is in use by another process, which held it " + "longer than " + std::to_string(seconds_) +
           " s (--wait sets how long); " + done + "\n";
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
