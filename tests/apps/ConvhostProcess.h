// The built convhost (or kqstore) run as a process of its own, as scripts and cron run it: its
// standard output and error go to files, and the test can wait for it to stop itself at a record
// boundary (CONVHOST_TEST_STOP_AFTER), signal it there and let it go on.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace apptest {

struct ProcessOptions {
    std::vector<std::pair<std::string, std::string>> env; // set over the test's own environment
    std::string input = "/dev/null";                      // the file standard input reads
    std::string stop;                                     // CONVHOST_TEST_STOP_AFTER, unless empty
};

inline ProcessOptions stoppingAfter(long records, std::string input = "/dev/null") {
    ProcessOptions options;
    options.stop = std::to_string(records);
    options.input = std::move(input);
    return options;
}

inline ProcessOptions stoppingWhenWaiting(std::string input = "/dev/null") {
    ProcessOptions options;
    options.stop = "waiting";
    options.input = std::move(input);
    return options;
}

class Process {
public:
    // Starts the program of that name among the built programs with `args`; its output goes to files in
    // `folder`.
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const ProcessOptions& options = {});
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process(); // kills and reaps a process still running

    bool waitStopped();      // until it stops itself; false when it ended instead
    void signal(int signal); // sends it a signal
    void resume();           // SIGCONT
    int wait();              // its exit code, or 128 + the signal that ended it
    std::string out() const; // what it wrote to standard output so far
    std::string err() const; // and to standard error
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outFile_, errFile_;
};

} // namespace apptest
