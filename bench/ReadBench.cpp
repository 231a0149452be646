// Reading a journal of N items: through the module (getRecordKRM for every field, as a host reads)
// beside a minimal loop that reads the same properties and recipients through MAPI itself.
#include <benchmark/benchmark.h>

#include "BenchJournal.h"

namespace bench {
namespace {

void readThroughModule(benchmark::State& state) {
    seedJournal(static_cast<int>(state.range(0)));
    convhost::Session session;
    convhost::Conversion conversion(module(), {session.get()});
    if (conversion.open("Mailbox\\Journal") != 0)
        state.SkipWithError("the journal did not open");
    for (auto _ : state)
        if (readAllThroughModule(conversion) != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every record was read");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void readDirectly(benchmark::State& state) {
    seedJournal(static_cast<int>(state.range(0)));
    convhost::Session session;
    for (auto _ : state)
        if (readAllDirectly(session.get()) != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every item was read");
    state.SetItemsProcessed(state.iterations() * state.range(0));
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
