// A progress bar on stderr for long exports and imports: done / total and the rate, redrawn in place at
// most ten times a second. Off, it writes nothing at all.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace convhost::cli {

// 4210 as "4,210", as messages give counts.
std::string withSeparators(long n);

class Progress {
public:
    Progress(std::ostream& err, bool enabled, std::string verb, long total);
    ~Progress(); // a bar that a failure left unfinished is cleared, so what follows starts its own line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void step(long done);
    // A message (ending in a line feed) on a line of its own: the bar is cleared first and drawn again at
    // the next step.
    void say(const std::string& message);
    bool shown() const { return enabled_; }
    void finish(); // the last state, then the line is cleared

private:
    void draw(long done);

    std::ostream& err_;
    bool enabled_;
    std::string verb_;
    long total_;
    long done_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace convhost::cli
