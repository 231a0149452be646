// What convhost asks of the operating system beyond the standard library, in one small seam.
#pragma once

#include <optional>
#include <string>

namespace convhost::cli {

bool stderrIsTerminal();
void setEnvironment(const char* name, const std::string& value);
std::optional<std::string> environment(const char* name);

// Why the Win32 stand-in can't use the process's WIN32_ACP or TZ setting and falls back to its default,
// or nothing when it can.
std::optional<std::string> unusableCodePageSetting();
std::optional<std::string> unusableZoneSetting();
// Whether the Win32 stand-in can take its zone from that TZ value (a zone file, or a POSIX rule).
bool isUsableZone(const std::string& setting);

// Ctrl-C and termination. While a watch lives, SIGINT and SIGTERM (on Windows the console's Ctrl-C, and
// Ctrl-Break or closing the console) only set a flag that the commands read at record boundaries, so a
// command stops between two records, tidies up and says where it stopped. A blocking read of standard
// input returns early for them (no SA_RESTART).
enum class Interrupt { None, Int, Term };
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch(); // the earlier handling back
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};
Interrupt interrupted();
int exitCodeOf(Interrupt interrupt); // 130 for SIGINT, 143 for SIGTERM, as a shell reports them

// A call that waits for another process (a store file's lock) may not reach a record boundary for long.
// Armed, an interrupt during it ends the process at once: `message` goes to stderr, `file` (if any) is
// removed and the exit code is as above. What was written stays: the store rolls back the unfinished
// write itself. Arming when an interrupt came already ends the process there.
void armInterruptExit(const std::string& message, const std::string& file);
void disarmInterruptExit();

// A new empty file of its own in the system's folder for temporary files, named from `stem`; its path.
// Throws std::system_error when none can be made.
std::string createTemporaryFile(const std::string& stem);

// The test hook CONVHOST_TEST_STOP_AFTER=N: a command that has handled N records stops itself (SIGSTOP)
// at that record boundary, so that a test can act on it there and continue it (SIGCONT); "waiting" stops
// it once it has said that it waits for another process's store. Unset, or on Windows, nothing happens.
void stopForTestAt(long records);
bool stopsForTestAt(long records); // the hook stops the command at this boundary
void stopForTestWhenWaiting();

} // namespace convhost::cli
