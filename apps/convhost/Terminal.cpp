#include "Terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>

#include <winapi.h>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace convhost::cli {
namespace {

// What the handler reads and writes: a flag, and the emergency exit prepared beforehand. Lock-free
// atomics, as a signal handler may touch them and Windows runs its console handler on a thread of its own.
std::atomic<int> signalSeen{0};
std::atomic<int> exitArmed{0};
std::atomic<int> watching{0};
static_assert(std::atomic<int>::is_always_lock_free);
char exitMessage[1024];
std::size_t exitMessageSize = 0;
char exitFile[4096];

int codeOfSignal(int signal) {
    return signal == SIGINT ? 130 : 143;
}

// Only async-signal-safe calls: write, unlink, _exit.
void exitNow() {
#ifdef _WIN32
    _write(2, exitMessage, static_cast<unsigned>(exitMessageSize));
    if (exitFile[0] != '\0')
        _unlink(exitFile);
#else
    for (std::size_t done = 0; done < exitMessageSize;) {
        const ssize_t n = ::write(2, exitMessage + done, exitMessageSize - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (exitFile[0] != '\0')
        ::unlink(exitFile);
#endif
    ::_exit(codeOfSignal(signalSeen));
}

void noteSignal(int signal) {
    signalSeen = signal;
    if (exitArmed != 0)
        exitNow();
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    noteSignal(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    // Windows ends the process once this returns from a close, logoff or shutdown: give the command the
    // few seconds it has to stop at a boundary and tidy up.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        for (int i = 0; i < 45 && watching != 0; ++i)
            Sleep(100);
    return TRUE;
}
#else
extern "C" void onSignal(int signal) {
    noteSignal(signal);
}

struct sigaction earlierInt, earlierTerm;
#endif

} // namespace

InterruptWatch::InterruptWatch() {
    signalSeen = 0;
    exitArmed = 0;
    watching = 1;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read returns, and the flag is seen
    ::sigaction(SIGINT, &action, &earlierInt);
    ::sigaction(SIGTERM, &action, &earlierTerm);
#endif
}

InterruptWatch::~InterruptWatch() {
    exitArmed = 0;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    ::sigaction(SIGINT, &earlierInt, nullptr);
    ::sigaction(SIGTERM, &earlierTerm, nullptr);
#endif
    watching = 0;
}

Interrupt interrupted() {
    const int signal = signalSeen;
    return signal == 0 ? Interrupt::None : signal == SIGINT ? Interrupt::Int : Interrupt::Term;
}

int exitCodeOf(Interrupt interrupt) {
    return codeOfSignal(interrupt == Interrupt::Int ? SIGINT : SIGTERM);
}

void armInterruptExit(const std::string& message, const std::string& file) {
    exitArmed = 0;
    exitMessageSize = std::min(message.size(), sizeof exitMessage);
    std::memcpy(exitMessage, message.data(), exitMessageSize);
    const std::size_t fileSize = std::min(file.size(), sizeof exitFile - 1);
    std::memcpy(exitFile, file.data(), fileSize);
    exitFile[fileSize] = '\0';
    exitArmed = 1; // sequentially consistent: the message and file are in place before
    if (signalSeen != 0)
        exitNow();
}

void disarmInterruptExit() {
    exitArmed = 0;
}

std::string createTemporaryFile(const std::string& stem) {
    const std::string folder = std::filesystem::temp_directory_path().string();
#ifdef _WIN32
    char path[MAX_PATH];
    if (GetTempFileNameA(folder.c_str(), stem.substr(0, 3).c_str(), 0, path) == 0)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "can't make a temporary file in " + folder);
    return path;
#else
    std::string path = (std::filesystem::path(folder) / (stem + "-XXXXXX")).string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "can't make a temporary file in " + folder);
    ::close(fd);
    return path;
#endif
}

namespace {

// CONVHOST_TEST_STOP_AFTER as a number of records, -1 for "waiting", -2 when unset.
long testStop() {
    static const long stop = [] {
        const char* value = std::getenv("CONVHOST_TEST_STOP_AFTER");
        if (value == nullptr)
            return -2L;
        return std::strcmp(value, "waiting") == 0 ? -1L : std::strtol(value, nullptr, 10);
    }();
    return stop;
}

void stopForTest() {
#ifndef _WIN32
    ::raise(SIGSTOP);
#endif
}

} // namespace

void stopForTestAt(long records) {
    if (stopsForTestAt(records))
        stopForTest();
}

bool stopsForTestAt(long records) {
    return records == testStop();
}

void stopForTestWhenWaiting() {
    if (testStop() == -1)
        stopForTest();
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(2) != 0;
#else
    return ::isatty(2) != 0;
#endif
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> unusableCodePageSetting() {
    const auto setting = environment("WIN32_ACP");
    if (!setting || setting->empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long asked = std::strtoul(setting->c_str(), &end, 10);
    if (*end == '\0' && asked == GetACP())
        return std::nullopt;
    return "WIN32_ACP=" + *setting + " is no code page the Win32 stand-in knows; texts use code page " +
           std::to_string(GetACP());
}

std::optional<std::string> unusableZoneSetting() {
    const auto setting = environment("TZ");
    if (!setting || setting->empty())
        return std::nullopt;
    if (!isUsableZone(*setting))
        return "TZ=" + *setting +
               " is neither a zone the system has nor a POSIX zone rule; times are taken as UTC";
    return std::nullopt;
}

// As the stand-in reads TZ: a zone file (":name", a path or a name under TZDIR), else a POSIX rule.
bool isUsableZone(const std::string& setting) {
#ifdef _WIN32
    (void)setting;
    return true; // Windows keeps its zone in the system, not in TZ
#else
    if (setting.empty())
        return false;
    const std::string name = setting[0] == ':' ? setting.substr(1) : setting;
    const std::string folder = environment("TZDIR").value_or("/usr/share/zoneinfo");
    std::error_code ignored;
    if (!name.empty() &&
        std::filesystem::is_regular_file(name[0] == '/' ? name : folder + "/" + name, ignored))
        return true;
    static const std::regex RULE(R"(^([A-Za-z]{3,}|<[-+0-9A-Za-z]+>)[-+]?[0-9]{1,2}(:[0-9]{2}){0,2}.*$)");
    return std::regex_match(name, RULE);
#endif
}

} // namespace convhost::cli
