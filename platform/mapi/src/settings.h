// Provider-wide settings (admin API and environment).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kqmapi::detail {

struct Settings {
    std::size_t largeTextThreshold = 8192;
    std::string defaultStoreName; // empty: environment KQMAPI_PROFILE, else "Mailbox"
    std::optional<std::string>
        defaultStoreFile; // unset: environment KQMAPI_STORE, else the user's data folder
    unsigned busyTimeoutMs = 5000;
    std::function<void(const std::string& file)> busyNotice;
    std::string lastStoreError;
};

Settings& settings();
std::string effectiveDefaultStoreName();
std::string effectiveDefaultStoreFile(); // empty: the default store lives in memory

} // namespace kqmapi::detail
