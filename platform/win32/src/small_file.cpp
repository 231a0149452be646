/*
 * Checks what a path names and how large it is before opening it, then reads it whole in one call,
 * with each failure on the way turned into an empty optional.
 */
#include "small_file.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>

namespace win32 {

std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxSize) {
    try {
        std::error_code error;
        // Asked before the open, because opening a FIFO for reading would block until a writer
        // came.
        if (!std::filesystem::is_regular_file(path, error)) {
            return std::nullopt;
        }
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (error || size > maxSize) {
            return std::nullopt;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        std::string data(static_cast<std::size_t>(size), '\0');
        file.read(data.data(), static_cast<std::streamsize>(data.size()));
        if (file.bad()) {
            return std::nullopt;
        }
        data.resize(static_cast<std::size_t>(file.gcount())); // a file that shrank meanwhile
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace win32
