// Saving, reading and moving journal items on the file backend beside the memory backend, through MAPI as
// the module's writer and reader call it, in one run; the file/memory ratios follow the table. Then the
// peak memory of a process reading a store of large-bodied items, beside one reading an empty store.
// KQ_BENCH_ITEMS sets the number of items (100000).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "JournalSample.h"
#include "convhost/Host.h"
#include "kqmapi.h"
#include "kqmapi_admin.h"

extern char** environ;

namespace {

namespace admin = kqmapi::admin;
constexpr std::uint32_t kSeed = 3;

std::uint32_t items() {
    const char* n = std::getenv("KQ_BENCH_ITEMS");
    return n ? static_cast<std::uint32_t>(std::atoi(n)) : 100000;
}

std::filesystem::path workDir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kq-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void die(const char* what, HRESULT hr) {
    std::fprintf(stderr, "bench_store: %s answered 0x%08lX\n", what, static_cast<unsigned long>(hr));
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
std::vector<admin::Binary> fill(admin::Folder journal, std::uint32_t count, std::size_t bodyBytes = 0) {
    auto tags = kqstore::JournalTags::ofStore(journal.store());
    std::vector<admin::Binary> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = kqstore::journalItem(tags, kSeed, i, bodyBytes);
        ids.push_back(journal.addMessage(item.props, item.recipients));
    }
    return ids;
}

// As the writer saves an item: CreateMessage, SetProps, ModifyRecipients, SaveChanges.
void save(LPMAPIFOLDER folder, const kqstore::JournalItem& item) {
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

// A store file of `count` items, made once per body size and reused.
std::string preparedStore(std::uint32_t count, std::size_t bodyBytes) {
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
std::uint32_t readAll(Client& client) {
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

bool inFile(const benchmark::State& state) {
    return state.range(0) == 1;
}

void setLabel(benchmark::State& state, std::uint32_t count) {
    state.SetLabel(inFile(state) ? "file" : "memory");
    state.counters["items"] = count;
}

void BM_Save(benchmark::State& state) {
    const std::uint32_t count = items();
    for (auto _ : state) {
        state.PauseTiming();
        std::string file;
        if (inFile(state)) {
            file = (workDir() / "save.kqstore").string();
            std::filesystem::remove(file);
        }
        auto client = std::make_unique<Client>(file);
        auto tags = kqstore::JournalTags::ofStore(admin::defaultStore());
        std::vector<kqstore::JournalItem> all;
        for (std::uint32_t i = 0; i < count; ++i)
            all.push_back(kqstore::journalItem(tags, kSeed, i));
        state.ResumeTiming();
        for (const auto& item : all)
            save(client->journal, item);
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
    setLabel(state, count);
}

void BM_Read(benchmark::State& state) {
    const std::uint32_t count = items();
    for (auto _ : state) {
        std::uint32_t read = 0;
        if (inFile(state)) {
            state.PauseTiming();
            std::string file = preparedStore(count, 0);
            state.ResumeTiming();
            Client client(file); // reading a store in a new process includes opening it
            read = readAll(client);
        } else {
            state.PauseTiming();
            Client client("");
            fill(admin::defaultStore().folder("Journal"), count);
            state.ResumeTiming();
            read = readAll(client);
        }
        if (read != count)
            state.SkipWithError("not every record was read");
    }
    setLabel(state, count);
}

// As a host reads the journal through the module: getRecordKRM through CONVHOST.DLL, record after
// record, every field delivered. Answers the number of records read.
std::uint32_t readThroughModule() {
    static convhost::Module module;
    convhost::Conversion conversion(module);
    if (conversion.initResult() != KRM_OK || conversion.open("Mailbox\\Journal") != KRM_OK)
        return 0;
    std::uint32_t read = 0;
    std::vector<convhost::DeliveredValue> delivered;
    for (std::int16_t kind = REQ_FIRST; conversion.readRecord(kind, 0, delivered) == KRM_OK;
         kind = REQ_NEXT) {
        benchmark::DoNotOptimize(delivered.data());
        delivered.clear();
        ++read;
    }
    return read;
}

void BM_ReadThroughModule(benchmark::State& state) {
    const std::uint32_t count = items();
    for (auto _ : state) {
        state.PauseTiming();
        admin::reset();
        if (inFile(state)) {
            admin::setDefaultStoreFile(preparedStore(count, 0)); // opened by the module's logon, timed
        } else {
            admin::setDefaultStoreFile("");
            fill(admin::defaultStore().folder("Journal"), count);
        }
        state.ResumeTiming();
        if (readThroughModule() != count)
            state.SkipWithError("not every record was read");
        state.PauseTiming();
        admin::reset();
        state.ResumeTiming();
    }
    setLabel(state, count);
}

void BM_Move(benchmark::State& state) {
    const std::uint32_t count = items();
    for (auto _ : state) {
        state.PauseTiming();
        std::string file;
        if (inFile(state)) {
            file = (workDir() / "move.kqstore").string();
            std::filesystem::remove(file);
        }
        auto client = std::make_unique<Client>(file);
        std::vector<admin::Binary> ids = fill(admin::defaultStore().folder("Journal"), count);
        state.ResumeTiming();
        // As the replace setting moves an existing item to Deleted Items: one move a call.
        for (auto& id : ids) {
            SBinary bin{static_cast<ULONG>(id.size()), id.data()};
            ENTRYLIST list{1, &bin};
            client->journal->CopyMessages(&list, nullptr, client->wastebasket, 0, nullptr, MESSAGE_MOVE);
        }
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
    setLabel(state, count);
}

BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadThroughModule)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Move)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time, to print the file/memory ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            times[run.run_name.function_name][run.report_label] = run.GetAdjustedRealTime();
    }
    std::map<std::string, std::map<std::string, double>> times;
};

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The peak memory of a new process that reads every record of `file` through the module.
long peakOfReading(const std::string& file) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out = (workDir() / "peak.txt").string();
    std::vector<std::string> args{self, "--peak-read", file, out};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    long kb = -1;
    std::ifstream(out) >> kb;
    return kb;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peak-read") {
        admin::setDefaultStoreFile(argv[2]);
        std::uint32_t read = readThroughModule();
        std::ofstream(argv[3]) << peakKilobytes() << "\n";
        return read == 0 && std::filesystem::file_size(argv[2]) > 100000 ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nfile/memory time ratios (%u items):\n", items());
    for (const auto& [name, byLabel] : reporter.times)
        if (byLabel.count("file") && byLabel.count("memory") && byLabel.at("memory") > 0)
            std::printf("  %-20s %6.2fx   (%.1f us an item on file, %.1f in memory)\n", name.c_str(),
                        byLabel.at("file") / byLabel.at("memory"), byLabel.at("file") * 1000 / items(),
                        byLabel.at("memory") * 1000 / items());

    const std::string empty = preparedStore(0, 0);
    const std::string large = preparedStore(items(), 2048);
    const long emptyKb = peakOfReading(empty), largeKb = peakOfReading(large);
    std::printf("\npeak memory reading a file store: empty %ld KB, %u items with 2 KB bodies %ld KB, "
                "difference %.1f MB\n",
                emptyKb, items(), largeKb, (largeKb - emptyKb) / 1024.0);
    benchmark::Shutdown();
    std::filesystem::remove_all(workDir());
    return 0;
}
