// convhost as a user runs it, a process of its own on a store file, beside the sqlite3 shell on the same
// rows: import and export of 10,000, 100,000 and 1,000,000 records, the wall time and the peak RSS of
// each process (its VmHWM, as wait4 reports it). Below 1,000,000 records every figure, the shell's too, is
// the fastest of five runs. Prints one table and the figures the goals are read off.
//
// KQ_BENCH_SIZES (default 10000,100000,1000000) sets the sizes; from 1,000,000 records only JSON Lines is
// imported, and CSV and JSON Lines exported. KQ_BENCH_FORMATS (default csv,jsonl,ics) sets the formats
// below that. KQ_BENCH_BEFORE names an earlier build's convhost: each import is run with it as well, right
// after, on the same input, and the ratio printed (CPU time, which the machine's other work moves less).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Figure {
    double seconds = 0; // wall time
    double cpu = 0;     // user and system time
    double peakMb = 0;
    bool failed = false; // only a run that may fail says so; any other ends the benchmark
};

std::vector<std::string> listSetting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::istringstream in(value != nullptr ? value : fallback);
    std::vector<std::string> out;
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Runs a program with standard input and output on files and its errors on ours; its wall time and
// peak RSS. A run that fails ends the benchmark.
Figure run(const std::vector<std::string>& args, const std::string& input = "/dev/null",
           const std::string& output = "/dev/null", bool mayFail = false) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "bench: can't run %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed && !mayFail) {
        std::string line;
        for (const std::string& a : args)
            line += a + ' ';
        std::fprintf(stderr, "bench: failed (status %d): %s\n", status, line.c_str());
        std::exit(1);
    }
    const auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) / 1024.0, failed};
}

// Records as another program writes JSON Lines: every field kind, 200-byte bodies with a line break,
// a contact now and then.
void writeJsonLines(const std::string& file, long count) {
    std::ofstream out(file, std::ios::binary);
    const char* const types[] = {"Phone call", "Meeting", "E-mail Message", "Conversation", "Task"};
    for (long i = 0; i < count; ++i) {
        std::string body = "Call " + std::to_string(i) + " notes\\r\\n";
        while (body.size() < 200)
            body += "next steps, open points and dates; ";
        body.resize(200);
        char start[96];
        std::snprintf(start, sizeof start,
                      "\"Start Date\":\"%04ld-%02ld-%02ld\",\"Start Time\":\"%02ld:%02ld:00\"", 2000 + i % 25,
                      1 + i % 12, 1 + i % 28, i % 24, (i / 24) % 60);
        out << "{\"Subject\":\"Call " << i << " about order " << i * 7 % 100000 << "\"," << start
            << ",\"Duration\":" << i % 240 << ",\"Body\":\"" << body << "\",\"Journal Type\":\""
            << types[i % 5] << "\",\"Categories\":[\"Business\"],\"Priority\":\"Normal\"";
        if (i % 3 == 0)
            out << ",\"Contact (Name)\":[\"Ann Baker\"],\"Contact (Address)\":[\"ann@alder.example\"]";
        out << "}\n";
    }
}

// The sqlite3 shell: the CSV's rows loaded into a table with one index, and selected out to CSV.
const char* const SHELL_SCHEMA =
    "CREATE TABLE journal(\"Body\",\"Billing Information\",\"Categories\",\"Companies\",\"Duration\","
    "\"Mileage\",\"Private\",\"Start Date\",\"Start Time\",\"Subject\",\"Journal Type\",\"Contact "
    "(Address)\","
    "\"Contact (Address Type)\",\"Contact (Name)\",\"Sensitivity\",\"Priority\");\n"
    "CREATE INDEX journal_match ON journal(\"Subject\",\"Start Date\",\"Start Time\");\n";

// The machine's other work only adds to a run's time, by a third and more at times: below a million records
// each figure is the fastest of five runs.
template <class Run> Figure fastestOf(long records, Run once) {
    Figure best = once();
    for (int run = 1; records < 1000000 && run < 5; ++run)
        if (Figure next = once(); next.seconds < best.seconds)
            best = next;
    return best;
}

struct Row {
    std::string operation, format;
    long records;
    Figure convhost;
    std::optional<Figure> shell;
    std::optional<Figure> before;
};

// The import into a fresh store, and the same with the earlier build when there is one.
Row importRow(const std::string& convhost, const char* before, const std::string& format, long n,
              const std::string& input, const std::string& store) {
    const auto once = [&](const std::string& program, bool mayFail = false) {
        fs::remove(store);
        return run({program, "import", "--store", store, "-q", input}, "/dev/null", "/dev/null", mayFail);
    };
    Row row{"import", format, n, fastestOf(n, [&] { return once(convhost); }), {}, {}};
    if (before != nullptr &&
        n < 1000000) { // an earlier build that holds the input whole is not kept waiting for
        row.before = once(before, true); // an earlier build may not manage as many records
        once(convhost);                  // the store every export reads is the current build's
    }
    return row;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kq-bench-convhost-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string bin = fs::canonical("/proc/self/exe").parent_path().string();
    const std::string convhost = bin + "/convhost";
    const char* before = std::getenv("KQ_BENCH_BEFORE");
    const std::vector<std::string> sizes = listSetting("KQ_BENCH_SIZES", "10000,100000,1000000");
    const std::vector<std::string> formats = listSetting("KQ_BENCH_FORMATS", "csv,jsonl,ics");
    std::vector<Row> rows;
    std::printf("convhost %s, sqlite3 shell %s%s%s\n", convhost.c_str(), SQLITE3_SHELL,
                before != nullptr ? ", before: " : "", before != nullptr ? before : "");
    std::printf("%-7s %-6s %9s %9s %9s %8s %10s %9s %8s %9s\n", "command", "format", "records", "wall", "cpu",
                "us/rec", "peak RSS", "sqlite3", "x shell", "x before");
    for (const std::string& size : sizes) {
        const long n = std::stol(size);
        const bool largest = n >= 1000000;
        const std::string stem = (dir / ("n" + size)).string();
        writeJsonLines(stem + "-in.jsonl", n);
        const std::string store = stem + ".kqstore";
        std::vector<Row> sized;
        // The store every export reads: the JSON Lines imported.
        sized.push_back(importRow(convhost, before, "jsonl", n, stem + "-in.jsonl", store));
        std::vector<std::string> exports = largest ? std::vector<std::string>{"csv", "jsonl"} : formats;
        if (std::find(exports.begin(), exports.end(), "csv") == exports.end())
            exports.insert(exports.begin(), "csv"); // the shell's input
        for (const std::string& f : exports)
            sized.push_back({"export",
                             f,
                             n,
                             fastestOf(n,
                                       [&] {
                                           return run({convhost, "export", "--store", store, "-q", "--format",
                                                       f, "-o", stem + "." + f});
                                       }),
                             {},
                             {}});
        if (!largest)
            for (const std::string& f : formats)
                if (f != "jsonl")
                    sized.push_back(
                        importRow(convhost, before, f, n, stem + "." + f, stem + "-" + f + ".kqstore"));
        // The shell on the CSV convhost wrote, beside each of convhost's figures.
        const std::string db = stem + ".sqlite";
        {
            std::ofstream script(stem + "-load.sql");
            script << SHELL_SCHEMA << ".import --csv --skip 1 " << stem << ".csv journal\n";
        }
        const Figure load = fastestOf(n, [&] {
            fs::remove(db);
            return run({SQLITE3_SHELL, db}, stem + "-load.sql");
        });
        const Figure select = fastestOf(n, [&] {
            return run({SQLITE3_SHELL, "-csv", "-header", db, "SELECT * FROM journal"}, "/dev/null",
                       stem + "-shell.csv");
        });
        for (Row& r : sized) {
            r.shell = r.operation == "import" ? load : select;
            const double us = r.convhost.seconds * 1e6 / static_cast<double>(n);
            std::printf("%-7s %-6s %9ld %8.2fs %8.2fs %8.1f %7.1f MB %8.2fs %7.2fx", r.operation.c_str(),
                        r.format.c_str(), n, r.convhost.seconds, r.convhost.cpu, us, r.convhost.peakMb,
                        r.shell->seconds, r.convhost.seconds / r.shell->seconds);
            if (r.before && r.before->failed)
                std::printf("   failed  (before: after %.2fs, %.1f MB)", r.before->seconds, r.before->peakMb);
            else if (r.before)
                std::printf(" %8.3fx  (before: %.2fs, cpu %.2fs, %.1f MB)", r.convhost.cpu / r.before->cpu,
                            r.before->seconds, r.before->cpu, r.before->peakMb);
            std::printf("\n");
            rows.push_back(r);
        }
        std::printf("%-7s %-6s %9ld %8.2fs %8.2fs %8s %7.1f MB   (load into an indexed table)\n", "sqlite3",
                    "csv", n, load.seconds, load.cpu, "", load.peakMb);
        std::printf("%-7s %-6s %9ld %8.2fs %8.2fs %8s %7.1f MB   (select out to CSV)\n", "sqlite3", "csv", n,
                    select.seconds, select.cpu, "", select.peakMb);
        std::fflush(stdout);
        fs::remove(db);
        fs::remove(store);
        for (const std::string& f : formats)
            fs::remove(stem + "." + f);
    }

    // The goals, read off the table.
    const auto find = [&](const std::string& op, const std::string& f, long n) -> const Row* {
        for (const Row& r : rows)
            if (r.operation == op && r.format == f && r.records == n)
                return &r;
        return nullptr;
    };
    std::printf("\nfrom 10,000 to 100,000 records:\n");
    for (const Row& big : rows) {
        if (big.records != 100000)
            continue;
        const Row* small = find(big.operation, big.format, 10000);
        if (small == nullptr)
            continue;
        std::printf("  %-7s %-6s peak RSS %+.1f MB (goal <= 32), time %.2fx (goal <= 10.5)",
                    big.operation.c_str(), big.format.c_str(), big.convhost.peakMb - small->convhost.peakMb,
                    big.convhost.seconds / small->convhost.seconds);
        std::printf(", %.2fx the shell (goal <= 8)", big.convhost.seconds / big.shell->seconds);
        // What the machine's state adds to the growth shows in the CPU time's and in the shell's own.
        std::printf("; cpu %.2fx, the shell's %.2fx", big.convhost.cpu / small->convhost.cpu,
                    big.shell->seconds / small->shell->seconds);
        std::printf("\n");
    }
    fs::remove_all(dir);
    return 0;
}
