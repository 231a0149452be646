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
#include <memory>
#include <string>

#include "JournalMapi.h"
#include "convhost/Host.h"

extern char** environ;

namespace {

namespace admin = kqmapi::admin;
using namespace kqbench;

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
        timedSaves(state, file, count);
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
    for (const auto& [name, runs] : reporter.times) {
        const std::optional<double> file = reporter.time(name, "file");
        const std::optional<double> memory = reporter.time(name, "memory");
        if (file && memory && *memory > 0)
            std::printf("  %-20s %6.2fx   (%.1f us an item on file, %.1f in memory)\n", name.c_str(),
                        *file / *memory, *file * 1000 / items(), *memory * 1000 / items());
    }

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
