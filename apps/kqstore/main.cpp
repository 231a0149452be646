/*
 * Passes the arguments after the program name to the kqstore runner and returns its exit code.
 */
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
    return kqstore::cli::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
