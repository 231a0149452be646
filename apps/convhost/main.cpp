#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#include "Cli.h"
#include "Terminal.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // The formats bring their own line ends (CRLF in CSV and iCalendar): text mode would make them CR CR LF
    // on the way out, and end an import from standard input at its first Ctrl-Z byte.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return convhost::cli::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr,
                              convhost::cli::stderrIsTerminal());
}
