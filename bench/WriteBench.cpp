// Writing one record into a journal of N items in each duplicate setting. The record equals the middle
// item, so skip finds it and writes nothing, replace moves it (then the copy the last write saved) to
// Deleted Items, and add saves it beside. And writing N records into an empty journal, as an import does.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchJournal.h"
#include "JournalItems.h"

namespace bench {
namespace {

void writeOne(benchmark::State& state) {
    const auto nDupMode = static_cast<std::int16_t>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    seedJournal(n);
    convhost::Session session;
    convhost::Conversion conversion(module(), {session.get()});
    if (conversion.putMapInfo(nDupMode) != 0 || conversion.open("Mailbox\\Journal") != 0)
        state.SkipWithError("the journal did not open");
    const convhost::Record record = sweep::fullRecord(sweep::itemSubject(n / 2), n / 2);
    // The folder's first duplicate search makes its value index from every row, once a process; the
    // figure is what each write costs after that.
    if (conversion.writeRecord(record) != 0)
        state.SkipWithError("putRecordKRM failed");
    for (auto _ : state)
        if (conversion.writeRecord(record) != 0)
            state.SkipWithError("putRecordKRM failed");
    state.SetItemsProcessed(state.iterations());
}

// Settings: 1 replace, 3 skip, 0 add.
BENCHMARK(writeOne)
    ->Name("write")
    ->ArgNames({"dup", "items"})
    ->ArgsProduct({{1, 3, 0}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMicrosecond);

// N distinct records into an empty journal, each searched for first (skip) or saved as it comes (add).
void writeAll(benchmark::State& state) {
    const auto nDupMode = static_cast<std::int16_t>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    std::vector<convhost::Record> records;
    records.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        records.push_back(sweep::fullRecord(sweep::itemSubject(i), i));
    for (auto _ : state) {
        state.PauseTiming();
        seedJournal(0);
        {
            convhost::Session session;
            convhost::Conversion conversion(module(), {session.get()});
            if (conversion.putMapInfo(nDupMode) != 0 || conversion.open("Mailbox\\Journal") != 0)
                state.SkipWithError("the journal did not open");
            state.ResumeTiming();
            for (const convhost::Record& record : records)
                if (conversion.writeRecord(record) != 0)
                    state.SkipWithError("putRecordKRM failed");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(writeAll)
    ->Name("write/all")
    ->ArgNames({"dup", "records"})
    ->ArgsProduct({{3, 0}, {10000, 100000}})
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bench
