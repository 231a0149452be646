// convhost, the command-line front end of the host: parses the arguments and runs one command.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace convhost::cli {

// Exit codes.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1; // the module or the store failed, or the input is bad
constexpr int EXIT_USAGE = 2;  // unknown command or option, missing argument

// Runs convhost with the arguments after the program name; output to out, messages to err. The progress
// bar shows only when errIsTerminal says err is a terminal.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
        bool errIsTerminal);
// The same with standard input and no terminal.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace convhost::cli
