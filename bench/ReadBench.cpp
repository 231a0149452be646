// Reading a journal of N items: through the module (getRecordKRM for every field, as a host reads)
// beside a minimal loop that reads the same properties and recipients through MAPI itself.
#include <benchmark/benchmark.h>

#include <kqmapi_faults.h>

#include "BenchJournal.h"

namespace bench {
namespace {

// Items per second, and the MAPI calls (methods and flat functions) made per item since nCallsBefore.
void setCounters(benchmark::State& state, std::size_t nCallsBefore) {
    const auto nItems = static_cast<double>(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    const auto nCalls =
        static_cast<double>(kqmapi::faults::callCount(kqmapi::faults::kAnyMethod) - nCallsBefore);
    state.counters["calls_per_item"] = nCalls / nItems;
}

void readThroughModule(benchmark::State& state) {
    seedJournal(static_cast<int>(state.range(0)));
    convhost::Session session;
    convhost::Conversion conversion(module(), {session.get()});
    if (conversion.open("Mailbox\\Journal") != 0)
        state.SkipWithError("the journal did not open");
    const std::size_t nCalls = kqmapi::faults::callCount(kqmapi::faults::kAnyMethod);
    for (auto _ : state)
        if (readAllThroughModule(conversion) != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every record was read");
    setCounters(state, nCalls);
}

void readDirectly(benchmark::State& state) {
    seedJournal(static_cast<int>(state.range(0)));
    convhost::Session session;
    const std::size_t nCalls = kqmapi::faults::callCount(kqmapi::faults::kAnyMethod);
    for (auto _ : state)
        if (readAllDirectly(session.get()) != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every item was read");
    setCounters(state, nCalls);
}

BENCHMARK(readThroughModule)
    ->Name("read/module")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readDirectly)
    ->Name("read/direct")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bench
