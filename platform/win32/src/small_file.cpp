#include "small_file.h"

#include <exception>
#include <filesystem>
#include <fstream>

namespace win32 {

std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxSize) {
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            return std::nullopt;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        std::string data(maxSize + 1, '\0'); // one byte more tells a file that is too large
        file.read(data.data(), static_cast<std::streamsize>(data.size()));
        const auto count = static_cast<std::size_t>(file.gcount());
        if (file.bad() || count > maxSize) {
            return std::nullopt;
        }
        data.resize(count);
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace win32
