// What a command run in-process answers: its exit code and what it printed; and the lines of a text.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace apptest {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs `run(out, err)`, which answers the exit code, with both streams caught.
template <class Run> Outcome outcomeOf(Run run) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = run(out, err);
    return {code, out.str(), err.str()};
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace apptest
