// Export and import of the sample journal through convhost (CONVHOST.DLL and the module, file format
// included) on the file store, beside the direct loops that read or write the same properties through
// MAPI itself; the convhost/direct ratios follow the table. KQ_BENCH_ITEMS sets the number of items.
#include <benchmark/benchmark.h>

#include <sstream>

#include "Cli.h"
#include "JournalMapi.h"

namespace {

namespace admin = kqmapi::admin;
using namespace kqbench;

const char* const FORMATS[] = {"csv", "jsonl", "ics"};

// convhost in this process, on the store file named; what it printed is dropped.
void convhost(const std::string& file, std::vector<std::string> args) {
    admin::reset();
    admin::setDefaultStoreFile(file);
    std::istringstream in;
    std::ostringstream out, err;
    if (convhost::cli::run(args, in, out, err, false) != convhost::cli::EXIT_OK) {
        std::fprintf(stderr, "bench: convhost failed: %s", err.str().c_str());
        std::exit(1);
    }
    admin::reset();
}

// The sample journal as a file of that format, exported once.
std::string exported(const char* format) {
    const std::string file = (workDir() / (std::string("journal.") + format)).string();
    if (!std::filesystem::exists(file))
        convhost(preparedStore(items(), 0), {"export", "--format", format, "-q", "-o", file});
    return file;
}

void BM_Export(benchmark::State& state) {
    const char* format = FORMATS[state.range(0)];
    const std::string store = preparedStore(items(), 0);
    for (auto _ : state)
        convhost(store, {"export", "--format", format, "-q", "-o", "/dev/null"});
    state.SetLabel(format);
    state.SetItemsProcessed(state.iterations() * items());
}

void BM_ReadDirect(benchmark::State& state) {
    const std::string store = preparedStore(items(), 0);
    for (auto _ : state) {
        Client client(store);
        if (readAll(client) != items())
            state.SkipWithError("not every record was read");
    }
    state.SetItemsProcessed(state.iterations() * items());
}

// Import with --dup add, which writes like the direct loop; skip searches for an equal item first.
void BM_Import(benchmark::State& state) {
    const char* format = FORMATS[state.range(0)];
    const std::string dup = state.range(1) == 0 ? "add" : "skip";
    const std::string input = exported(format);
    const std::string store = (workDir() / "import.kqstore").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(store);
        state.ResumeTiming();
        convhost(store, {"import", "--dup", dup, "-q", input});
    }
    state.SetLabel(std::string(format) + " --dup " + dup);
    state.SetItemsProcessed(state.iterations() * items());
}

void BM_WriteDirect(benchmark::State& state) {
    const std::string store = (workDir() / "direct.kqstore").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(store);
        timedSaves(state, store, items());
    }
    state.SetItemsProcessed(state.iterations() * items());
}

BENCHMARK(BM_ReadDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nconvhost beside the direct MAPI loop (%u items):\n", items());
    const auto ratios = [&](const char* name, const char* direct) {
        if (reporter.times[direct].empty())
            return;
        const double base = reporter.times[direct].front().second;
        for (const auto& [label, time] : reporter.times[name])
            std::printf("  %-7s %-16s %6.2fx   (%.1f us a record; direct %.1f)\n", name + 3, label.c_str(),
                        time / base, time * 1000 / items(), base * 1000 / items());
    };
    ratios("BM_Export", "BM_ReadDirect");
    ratios("BM_Import", "BM_WriteDirect");
    benchmark::Shutdown();
    std::filesystem::remove_all(workDir());
    return 0;
}
