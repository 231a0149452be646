// Provider-wide settings (admin API and environment).
#pragma once

#include <cstddef>
#include <string>

namespace kqmapi::detail {

struct Settings {
    std::size_t largeTextThreshold = 8192;
    std::string defaultStoreName; // empty: environment KQMAPI_PROFILE, else "Mailbox"
};

Settings& settings();
std::string effectiveDefaultStoreName();

} // namespace kqmapi::detail
