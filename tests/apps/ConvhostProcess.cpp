/*
 * Runs a built program as a child process through fork and execv, with its three standard streams
 * redirected to files. The constructor prepares the paths, environment strings and argument array
 * before it forks, so the child only has to redirect, set its environment and exec. waitStopped,
 * wait and the destructor share status_, which stays -1 until one of the two waits has collected
 * the child's end; that value tells whether there is still a process to wait for or kill.
 */
#include "ConvhostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace apptest {
namespace {

std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reopens fd on the file, in the child before exec (nothing there but system calls).
void redirect(int fd, const char* file, int flags) {
    const int opened = ::open(file, flags, 0600);
    if (opened < 0 || ::dup2(opened, fd) < 0)
        ::_exit(126);
    ::close(opened);
}

} // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const ProcessOptions& options) {
    static int serial = 0;
    // The pid and a counter keep runs of one program in the same folder apart, also between test
    // processes running side by side: the first convhost of process 4711 writes
    // convhost-4711-1.out.
    const std::string stem =
        folder + "/" + program + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    outFile_ = stem + ".out";
    errFile_ = stem + ".err";
    const std::string path = (std::filesystem::path(KQ_PROGRAM_DIR) / program).string();
    std::vector<std::string> env;
    for (const auto& [name, value] : options.env)
        env.push_back(name + "=" + value);
    if (!options.stop.empty())
        env.push_back("CONVHOST_TEST_STOP_AFTER=" + options.stop);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // Failures in the child show up as exit codes, 126 for a redirection and 127 for the exec;
    // _exit skips the exit handlers and stream buffers copied from the test.
    if (pid_ == 0) {
        redirect(0, options.input.c_str(), O_RDONLY);
        redirect(1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        for (std::string& e : env)
            ::putenv(e.data());
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
}

Process::~Process() {
    if (status_ == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool Process::waitStopped() {
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_)
        return false;
    if (WIFSTOPPED(status))
        return true;
    status_ = status;
    return false;
}

void Process::signal(int signal) {
    ::kill(pid_, signal);
}

void Process::resume() {
    ::kill(pid_, SIGCONT);
}

int Process::wait() {
    // An end already collected by waitStopped skips the loop, because a reaped pid can't be waited
    // for again.
    while (status_ == -1) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return -1;
        if (!WIFSTOPPED(status))
            status_ = status;
    }
    // A child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string Process::out() const {
    return contentOf(outFile_);
}

std::string Process::err() const {
    return contentOf(errFile_);
}

} // namespace apptest
