#include <iostream>

#include "Cli.h"
#include "Terminal.h"

int main(int argc, char** argv) {
    return convhost::cli::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr,
                              convhost::cli::stderrIsTerminal());
}
