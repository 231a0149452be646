// What the benchmarks share: a MAPI client of a store in memory or in a file, the sample journal put in a
// store, and the loops that save and read journal items through MAPI as the module's writer and reader do.
// KQ_BENCH_ITEMS sets the number of items (100000).
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "JournalSample.h"
#include "kqmapi.h"
#include "kqmapi_admin.h"

namespace kqbench {

namespace admin = kqmapi::admin;
inline constexpr std::uint32_t kSeed = 3;

inline std::uint32_t items() {
    const char* n = std::getenv("KQ_BENCH_ITEMS");
    return n ? static_cast<std::uint32_t>(std::atoi(n)) : 100000;
}

inline std::filesystem::path workDir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kq-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Prints as the console does and keeps each run's time, by benchmark and in the order of its runs, for
// the ratios printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Runs = std::vector<std::pair<std::string, double>>; // label, real time

    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            times[run.run_name.function_name].emplace_back(run.report_label, run.GetAdjustedRealTime());
    }
    // The time of the benchmark's run with the label, if it ran.
    std::optional<double> time(const std::string& name, const std::string& label) const {
        if (auto runs = times.find(name); runs != times.end())
            for (const auto& [l, t] : runs->second)
                if (l == label)
                    return t;
        return std::nullopt;
    }

    std::map<std::string, Runs> times;
};

inline void die(const char* what, HRESULT hr) {
    std::fprintf(stderr, "bench: %s answered 0x%08lX\n", what, static_cast<unsigned long>(hr));
    std::exit(1);
}

// A logged-on client of a default store in memory or in `file`, with its journal open for writing.
struct Client {
    LPMAPISESSION session = nullptr;
    LPMAPIFOLDER journal = nullptr;
    LPMAPIFOLDER wastebasket = nullptr;

    explicit Client(const std::string& file) {
        admin::reset();
        admin::setDefaultStoreFile(file);
        if (HRESULT hr = MAPIInitialize(nullptr); FAILED(hr))
            die("MAPIInitialize", hr);
        if (HRESULT hr = MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session);
            FAILED(hr))
            die("MAPILogonEx", hr);
        journal = open(admin::defaultStore().folder("Journal").entryId());
        wastebasket = open(admin::defaultStore().wastebasket().entryId());
    }
    ~Client() {
        journal->Release();
        wastebasket->Release();
        session->Release();
        MAPIUninitialize();
        admin::reset();
    }
    LPMAPIFOLDER open(admin::Binary id) {
        LPMAPIFOLDER folder = nullptr;
        ULONG type = 0;
        if (HRESULT hr =
                session->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                   nullptr, MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(&folder));
            FAILED(hr))
            die("OpenEntry", hr);
        return folder;
    }
};

// Adds `count` sample items through the admin API; answers their entry ids.
inline std::vector<admin::Binary> fill(admin::Folder journal, std::uint32_t count,
                                       std::size_t bodyBytes = 0) {
    auto tags = kqstore::JournalTags::ofStore(journal.store());
    std::vector<admin::Binary> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = kqstore::journalItem(tags, kSeed, i, bodyBytes);
        ids.push_back(journal.addMessage(item.props, item.recipients));
    }
    return ids;
}

// As the writer saves an item: CreateMessage, SetProps, ModifyRecipients, SaveChanges.
inline void save(LPMAPIFOLDER folder, const kqstore::JournalItem& item) {
    LPMESSAGE message = nullptr;
    if (HRESULT hr = folder->CreateMessage(nullptr, 0, &message); FAILED(hr))
        die("CreateMessage", hr);
    kqstore::MapiValues values(item.props);
    message->SetProps(values.count(), values.data(), nullptr);
    std::vector<std::unique_ptr<kqstore::MapiValues>> rows;
    std::vector<BYTE> block(CbNewADRLIST(item.recipients.size()));
    auto* list = reinterpret_cast<LPADRLIST>(block.data());
    list->cEntries = static_cast<ULONG>(item.recipients.size());
    for (std::size_t i = 0; i < item.recipients.size(); ++i) {
        rows.push_back(std::make_unique<kqstore::MapiValues>(item.recipients[i]));
        list->aEntries[i].cValues = rows.back()->count();
        list->aEntries[i].rgPropVals = rows.back()->data();
    }
    message->ModifyRecipients(0, list);
    if (HRESULT hr = message->SaveChanges(0); FAILED(hr))
        die("SaveChanges", hr);
    message->Release();
}

// The first `count` items of the sample, with the tags of the default store.
inline std::vector<kqstore::JournalItem> sampleItems(std::uint32_t count) {
    const auto tags = kqstore::JournalTags::ofStore(admin::defaultStore());
    std::vector<kqstore::JournalItem> all;
    for (std::uint32_t i = 0; i < count; ++i)
        all.push_back(kqstore::journalItem(tags, kSeed, i));
    return all;
}

// One timed run of the save loop: entered with the timing paused, it times only the saves of `count`
// sample items into the default store (in `file`, or in memory when empty), and leaves the timing running.
inline void timedSaves(benchmark::State& state, const std::string& file, std::uint32_t count) {
    auto client = std::make_unique<Client>(file);
    const std::vector<kqstore::JournalItem> all = sampleItems(count);
    state.ResumeTiming();
    for (const auto& item : all)
        save(client->journal, item);
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
}

// A store file of `count` items, made once per body size and reused.
inline std::string preparedStore(std::uint32_t count, std::size_t bodyBytes) {
    std::string file =
        (workDir() / ("items-" + std::to_string(count) + "-" + std::to_string(bodyBytes) + ".kqstore"))
            .string();
    if (std::filesystem::exists(file))
        return file;
    admin::reset();
    admin::StoreOptions options;
    options.file = file;
    fill(admin::createStore("Mailbox", options).folder("Journal"), count, bodyBytes);
    admin::reset();
    return file;
}

// As the reader reads every record: one contents row at a time, its message, the item's properties and
// its recipients. Answers the number of records read.
inline std::uint32_t readAll(Client& client) {
    auto tags = kqstore::JournalTags::ofStore(admin::defaultStore());
    std::vector<ULONG> wanted{
        PR_SUBJECT,   PR_BODY,        PR_IMPORTANCE,        PR_SENSITIVITY, tags.type,
        tags.start,   tags.end,       tags.flags,           tags.keywords,  tags.mileage,
        tags.billing, tags.companies, tags.typeDescription, tags.contacts,  tags.duration,
        PR_PRIORITY};
    std::vector<ULONG> tagArray{static_cast<ULONG>(wanted.size())};
    tagArray.insert(tagArray.end(), wanted.begin(), wanted.end());
    LPMAPITABLE table = nullptr;
    client.journal->GetContentsTable(0, &table);
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
    std::uint32_t read = 0;
    for (;;) {
        LPSRowSet rows = nullptr;
        if (FAILED(table->QueryRows(1, 0, &rows)) || rows->cRows == 0) {
            FreeProws(rows);
            break;
        }
        const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
        LPMESSAGE message = nullptr;
        ULONG type = 0;
        client.journal->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type,
                                  reinterpret_cast<LPUNKNOWN*>(&message));
        FreeProws(rows);
        ULONG count = 0;
        LPSPropValue values = nullptr;
        message->GetProps(reinterpret_cast<LPSPropTagArray>(tagArray.data()), 0, &count, &values);
        benchmark::DoNotOptimize(values);
        MAPIFreeBuffer(values);
        LPMAPITABLE recipients = nullptr;
        message->GetRecipientTable(0, &recipients);
        LPSRowSet people = nullptr;
        recipients->QueryRows(50, 0, &people);
        FreeProws(people);
        recipients->Release();
        message->Release();
        ++read;
    }
    table->Release();
    return read;
}

} // namespace kqbench
