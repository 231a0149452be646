// Children started with posix_spawn, their output through a pipe.
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

// Starts a program with pipes on its standard input and output, so that a test can wait for its
// lines and answer them. The constructor prepares pipes, environment and arguments before the
// spawn; readLine collects bytes in buffer_ until a whole line is there. status_ stays negative
// until wait has collected the exit, and kill and the destructor go by it to know whether a
// process is left to end.
extern char** environ;

namespace mapitest {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env) {
    int pipeFds[2], inFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe(inFds) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, inFds[0], STDIN_FILENO);
    // The child keeps only the two copies made above. If it held the write end of its own input,
    // it would never see that input end.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addclose(&actions, inFds[0]);
    posix_spawn_file_actions_addclose(&actions, inFds[1]);

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The "=" is part of the comparison, so setting TZ replaces "TZ=..." but keeps
        // "TZDIR=...".
        bool replaced = false;
        for (const auto& [name, value] : env)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    // These pointers lead into envText and argText, so both must be complete first: growing them
    // later could move the strings.
    std::vector<char*> envp, argv;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // Next the parent closes its copies of the child's ends; with the write end still open here,
    // reading out_ would never reach the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(inFds[0]);
    out_ = pipeFds[0];
    in_ = inFds[1];
    // A constructor that throws gets no destructor call, so the remaining ends are closed here.
    if (rc != 0) {
        ::close(out_);
        ::close(in_);
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    if (status_ < 0) {
        kill();
        wait();
    }
    if (out_ >= 0)
        ::close(out_);
    if (in_ >= 0)
        ::close(in_);
}

void ChildProcess::send(const std::string& line) {
    std::string text = line + "\n";
    // A child that is gone reads nothing: SIGPIPE is ignored for the write, and the error with it.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    [[maybe_unused]] ssize_t written = ::write(in_, text.data(), text.size());
    ::sigaction(SIGPIPE, &old, nullptr);
}

bool ChildProcess::readLine(std::string& line, int timeoutMs) {
    // The deadline is fixed once, so output arriving in pieces does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read can bring several lines: from "ready\ndone\n" this call returns "ready" and the
        // next finds "done" without polling.
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{out_, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof(chunk));
        // Setting ended_ lets the caller tell this false from a timeout.
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::kill() {
    // Once the child has been waited for, its pid may belong to another process.
    if (status_ < 0 && pid_ > 0)
        ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (status_ >= 0)
        return status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // Exit code 1 gives 1; SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

std::string binPath(const std::string& name) {
    return std::string(KQ_BIN_DIR) + "/" + name;
}

} // namespace mapitest
