// A child process of the file-backend tests, with its standard output read line by line.
#pragma once

#include <string>
#include <vector>

namespace mapitest {

class ChildProcess {
public:
    // Starts `program` with `args` and these environment variables set over the test's own.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess(); // kills a child still running

    // The next line of its output; false at the end of the output or after `timeoutMs`.
    bool readLine(std::string& line, int timeoutMs = 10000);
    // True once its output has ended (it exited, or closed it).
    bool ended() const { return ended_; }
    // A line on its standard input (the children wait on it as a barrier).
    void send(const std::string& line);
    void kill(); // SIGKILL
    int wait();  // its exit code, or 128 + the signal that ended it

private:
    int pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    bool ended_ = false;
    std::string buffer_;
    int status_ = -1;
};

// The path of a program built beside the tests.
std::string binPath(const std::string& name);

} // namespace mapitest
