// Runs the benchmarks, measures peak memory in child processes of its own, and prints one table of the
// ratios the goals are set on.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchJournal.h"
#include "JournalItems.h"

extern char** environ;

namespace bench {
namespace {

// Keeps the CPU time per iteration of every run (the benchmarks are single-threaded, and CPU time does
// not count the waits of a machine shared with other work), by benchmark name, and the MAPI calls per
// item where a benchmark counts them; prints as the console does.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Of repetitions, the fastest: what the code costs, the least disturbed by the machine.
            const double perIteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            std::string name = run.benchmark_name();
            if (const std::size_t at = name.find("/repeats:"); at != std::string::npos)
                name.erase(at);
            auto [it, fresh] = seconds.try_emplace(name, perIteration);
            if (!fresh)
                it->second = std::min(it->second, perIteration);
            if (auto it = run.counters.find("calls_per_item"); it != run.counters.end())
                callsPerItem[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> callsPerItem;
};

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

constexpr int kMemoryItems = 100000;

// In a process of its own: the peak before and after reading or writing 100,000 items.
int measureMemory(const std::string& what) {
    seedJournal(what == "read" ? kMemoryItems : 0);
    convhost::Session session;
    convhost::Conversion conversion(module(), {session.get()});
    conversion.putMapInfo(0);
    if (conversion.open("Mailbox\\Journal") != 0)
        return 1;
    const long before = peakKiB();
    if (what == "read") {
        if (readAllThroughModule(conversion) != kMemoryItems)
            return 1;
    } else {
        for (int i = 0; i < kMemoryItems; ++i)
            if (conversion.writeRecord(sweep::fullRecord(sweep::itemSubject(i), i)) != 0)
                return 1;
    }
    std::printf("%ld %ld\n", before, peakKiB());
    return 0;
}

struct Peak {
    long beforeKiB = 0;
    long peakKiB = 0;
};

Peak peakOfChild(const char* what) {
    Peak peak;
    int fds[2];
    if (pipe(fds) != 0)
        return peak;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string option = std::string("--peak-memory=") + what;
    char self[] = "/proc/self/exe";
    char* argv[] = {self, option.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned == 0) {
        char text[128] = {};
        ssize_t n = read(fds[0], text, sizeof text - 1);
        if (n > 0)
            std::sscanf(text, "%ld %ld", &peak.beforeKiB, &peak.peakKiB);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return peak;
}

struct Line {
    std::string figure;
    double value;
    const char* goal;
    double limit; // 0: no goal
};

void printTable(const std::map<std::string, double>& s, const std::map<std::string, double>& calls,
                const Peak& read, const Peak& write) {
    auto t = [&](const std::string& name) {
        auto it = s.find(name);
        return it == s.end() ? 0.0 : it->second;
    };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::vector<Line> lines;
    // The goal is set at 100,000 items; the smaller folders show how the ratio gets there.
    for (const char* n : {"1000", "10000", "100000"}) {
        const bool bGoal = std::strcmp(n, "100000") == 0;
        lines.push_back({std::string("read ") + n + " items: module / direct",
                         ratio(t(std::string("read/module/") + n), t(std::string("read/direct/") + n)),
                         bGoal ? "<= 1.5" : "(reference)", bGoal ? 1.5 : 0});
    }
    lines.push_back({"read growth t(100k)/t(10k): module",
                     ratio(t("read/module/100000"), t("read/module/10000")), "<= 10.5", 10.5});
    lines.push_back({"read growth t(100k)/t(10k): direct",
                     ratio(t("read/direct/100000"), t("read/direct/10000")), "(reference)", 0});
    const std::pair<const char*, const char*> modes[] = {{"1", "replace"}, {"3", "skip"}, {"0", "add"}};
    for (const auto& [code, name] : modes) {
        const std::string prefix = std::string("write/dup:") + code + "/items:";
        const bool bGoal = std::strcmp(name, "add") != 0;
        lines.push_back({std::string("write ") + name + ": t(100k folder)/t(1k folder)",
                         ratio(t(prefix + "100000"), t(prefix + "1000")), bGoal ? "<= 1.5" : "(reference)",
                         bGoal ? 1.5 : 0});
    }
    for (const auto& [code, name] : {std::pair{"3", "skip"}, std::pair{"0", "add"}})
        lines.push_back({std::string("write growth t(100k)/t(10k): module, ") + name,
                         ratio(t(std::string("write/all/dup:") + code + "/records:100000"),
                               t(std::string("write/all/dup:") + code + "/records:10000")),
                         "<= 10.5", 10.5});
    std::printf("\n| figure | value | goal | met |\n|---|---|---|---|\n");
    for (const Line& line : lines)
        std::printf("| %s | %.2f | %s | %s |\n", line.figure.c_str(), line.value, line.goal,
                    line.limit == 0                              ? ""
                    : line.value > 0 && line.value <= line.limit ? "yes"
                                                                 : "NO");
    for (const auto& [figure, value] : std::map<std::string, double>{
             {"read 1,000 items through the module, ms", t("read/module/1000") * 1e3},
             {"read 100,000 items through the module, s", t("read/module/100000")},
             {"write skip into 100,000 items, us", t("write/dup:3/items:100000") * 1e6},
             {"write replace into 100,000 items, us", t("write/dup:1/items:100000") * 1e6},
             {"MAPI calls per item read, module",
              calls.count("read/module/10000") ? calls.at("read/module/10000") : 0},
             {"MAPI calls per item read, direct",
              calls.count("read/direct/10000") ? calls.at("read/direct/10000") : 0}})
        std::printf("| %s | %.2f | | |\n", figure.c_str(), value);
    std::printf("| peak memory reading 100,000 items, MiB | %.1f (%.1f before the read) | | |\n",
                static_cast<double>(read.peakKiB) / 1024, static_cast<double>(read.beforeKiB) / 1024);
    std::printf("| peak memory writing 100,000 items, MiB | %.1f (%.1f before the writes) | | |\n",
                static_cast<double>(write.peakKiB) / 1024, static_cast<double>(write.beforeKiB) / 1024);
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    // The stores the benchmarks reset and fill live in memory, never in a file of the user's.
    setenv("KQMAPI_STORE", ":memory:", 1);
    if (argc == 2 && std::strncmp(argv[1], "--peak-memory=", 14) == 0)
        return bench::measureMemory(argv[1] + 14);
    // --no-peak-memory (last) leaves the memory children out, for a profile of the benchmarks alone.
    const bool bMemory = !(argc > 1 && std::strcmp(argv[argc - 1], "--no-peak-memory") == 0);
    if (!bMemory)
        --argc;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    // Before the benchmarks grow this process: a child inherits its parent's peak as its own start.
    const bench::Peak read = bMemory ? bench::peakOfChild("read") : bench::Peak{};
    const bench::Peak write = bMemory ? bench::peakOfChild("write") : bench::Peak{};
    bench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    bench::printTable(collector.seconds, collector.callsPerItem, read, write);
    return 0;
}
