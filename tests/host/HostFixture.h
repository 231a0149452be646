// The module loaded once for the test binary, and every stand-in hook reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <kqmapi_admin.h>
#include <kqmapi_faults.h>
#include "win32_hooks.h"

#include "convhost/Host.h"

namespace hosttest {

inline convhost::Module& module() {
    static convhost::Module loaded;
    return loaded;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::resetAll();
        win32test::setMessageBoxEcho(false);
        kqmapi::admin::reset();
        convhost::clearReports();
        (void)module();
    }
    void TearDown() override {
        win32test::resetAll();
        kqmapi::faults::reset();
    }
};

// The little-endian bytes of a value, for building expected records.
template <class T> void put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

inline void putText(std::vector<std::uint8_t>& bytes, std::size_t offset, const char* text) {
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

// Offsets where two byte runs differ, for readable failures.
inline std::string differences(const void* actual, const std::vector<std::uint8_t>& expected) {
    std::string out;
    const auto* a = static_cast<const std::uint8_t*>(actual);
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (a[i] != expected[i])
            out += " @" + std::to_string(i) + ":" + std::to_string(a[i]) + "!=" + std::to_string(expected[i]);
    return out;
}

} // namespace hosttest
