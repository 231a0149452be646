// Reading a settings file named from outside, which may name anything at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace win32 {

// The bytes of a regular file of at most maxSize bytes. A directory, a device (/dev/zero never ends), a
// larger file or one that can't be read gives none, and no exception leaves here.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxSize);

} // namespace win32
