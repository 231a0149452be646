// The Win32 stand-in's test hooks where they exist. On Linux the tests drive the stand-in's faults and
// state through <win32_testing.h>; on Windows they run against the platform's own Win32 (Wine), which
// has none, so a test that stands on a hook is skipped there.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#define KQ_HAS_WIN32_HOOKS 0
// Nothing to reset: the platform keeps no injected faults or recorded boxes.
namespace win32test {
inline void resetAll() {}
// Headless Wine creates no box window: MessageBoxA answers at once and echoes nothing.
inline void setMessageBoxEcho(bool) {}
} // namespace win32test
#define KQ_TEST_NEEDS_WIN32_HOOKS() GTEST_SKIP() << "needs the Win32 stand-in's test hooks (Linux)"
#else
#include <win32_testing.h>
#define KQ_HAS_WIN32_HOOKS 1
#define KQ_TEST_NEEDS_WIN32_HOOKS() static_cast<void>(0)
#endif
