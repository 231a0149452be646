// Message boxes without a screen: each box is written to stderr, recorded, and answered by a responder.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "internal.h"
#include "win32_testing.h"

namespace {

// MessageBoxA records each box, echoes it to stderr unless that is turned off, and returns the
// answer of the installed responder or, without one, a default chosen by the button set. The test
// functions set the responder and the echo and read the records under the same mutex. DebugBreak
// raises a trap only when a debugger is attached, and otherwise adds to an atomic counter kept
// outside that mutex.
struct MessageBoxState {
    std::mutex mutex;
    win32test::MessageBoxResponder responder;
    std::vector<win32test::MessageBoxRecord> shown;
    bool echo = true;
};

MessageBoxState& state() {
    static MessageBoxState* instance = new MessageBoxState;
    return *instance;
}

std::atomic<int> debugBreaks{0};

// What a user who closes the box without choosing would answer; Ignore where the box offers it.
int headlessAnswer(UINT type) {
    // The mask strips icon and default-button flags, so MB_YESNO with an icon still answers IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // The number after the 10-character label is the tracing process, 0 when there is
            // none.
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
        }
    }
    return false;
}

} // namespace

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    // A null caption becomes "Error", the title Windows uses by default.
    win32test::MessageBoxRecord record{lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType};
    win32test::MessageBoxResponder responder;
    MessageBoxState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.shown.push_back(record);
        // The responder is copied under the lock and called after its release, so it may show
        // another box or read the records without a deadlock.
        responder = s.responder;
        if (s.echo) {
            std::string text = record.text;
            // Only the echoed copy changes; the record keeps its carriage returns. A CR LF pair
            // prints as two line breaks.
            std::replace(text.begin(), text.end(), '\r', '\n');
            std::fprintf(stderr, "[MessageBox] %s\n%s\n", record.caption.c_str(), text.c_str());
        }
    }
    return responder ? responder(record) : headlessAnswer(uType);
}

extern "C" void WINAPI DebugBreak(void) {
    if (debuggerAttached()) {
        std::raise(SIGTRAP);
    } else {
        ++debugBreaks;
    }
}

extern "C" void WINAPI ExitProcess(UINT uExitCode) {
    std::exit(static_cast<int>(uExitCode)); // like Windows, libraries still get their detach call
}

namespace win32test {

void setMessageBoxResponder(MessageBoxResponder responder) {
    std::lock_guard lock(state().mutex);
    state().responder = std::move(responder);
}

std::vector<MessageBoxRecord> messageBoxes() {
    std::lock_guard lock(state().mutex);
    // The caller gets a copy, which boxes shown later do not alter.
    return state().shown;
}

void clearMessageBoxes() {
    std::lock_guard lock(state().mutex);
    state().shown.clear();
}

void setMessageBoxEcho(bool toStderr) {
    std::lock_guard lock(state().mutex);
    state().echo = toStderr;
}

int debugBreakCount() {
    return debugBreaks.load();
}

} // namespace win32test

namespace win32 {

void resetMessageBoxHooks() {
    {
        std::lock_guard lock(state().mutex);
        state().responder = nullptr;
        state().shown.clear();
        state().echo = true;
    }
    debugBreaks = 0;
}

} // namespace win32
