// kqstore, the tool that looks after store files of the MAPI stand-in: create, folders, list, check, seed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kqstore::cli {

// Exit codes, as convhost has them.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1; // the file is not a store, is damaged, or the change failed
constexpr int EXIT_USAGE = 2;  // unknown command or option, missing argument

// Runs kqstore with the arguments after the program name; output to out, messages to err.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kqstore::cli
