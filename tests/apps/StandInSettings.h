// What a test of convhost's journal commands sets up before and puts back after: the stand-ins fresh,
// and the settings convhost made for its process (which stay with the test's process) undone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <kqmapi_admin.h>
#include <kqmapi_faults.h>
#include <win32_testing.h>

#include "convhost/Host.h"

namespace apptest {

inline void freshStandIns() {
    win32test::resetAll();
    win32test::setMessageBoxEcho(false);
    kqmapi::admin::reset();
    kqmapi::faults::reset();
    convhost::clearReports();
}

// After the test: no MAPI buffer or object left behind, and the settings put back.
inline void putSettingsBack() {
    kqmapi::faults::reset();
    EXPECT_EQ(kqmapi::faults::liveBuffers(), 0u);
    EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
    ::setenv("KQMAPI_STORE", ":memory:", 1);
    ::unsetenv("TZ");
    ::unsetenv("WIN32_ACP");
    kqmapi::admin::reset();
    win32test::resetAll();
}

} // namespace apptest
