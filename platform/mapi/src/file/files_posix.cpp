// The file-system calls on POSIX: paths are bytes, handed on as they are.
#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "model.h"

namespace kqmapi::detail::file {

// Follows symbolic links, as `stat` does. A path that can't be examined, for whatever reason,
// reads as not existing.
FileStatus fileStatus(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {true, S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

// `link` refuses an existing `to` in one step, so of two processes racing for a name only one gets
// 0; the other gets EEXIST.
int linkFile(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

// A failed open needs no test: reading from a failed stream takes nothing, so `gcount` is 0.
// Asking 16 bytes of a 10-byte file gives 10.
std::size_t readStart(const std::string& path, char* buffer, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.read(buffer, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount());
}

bool makeDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Decides the result alone, since `create_directories` also returns false for a folder that
    // was already there.
    return std::filesystem::is_directory(path, error);
}

std::string errorText(int error) {
    return std::strerror(error);
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

std::string sqliteName(const std::string& path) {
    return path;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// An empty variable counts as unset. With only HOME=/home/u the answer is
// /home/u/.local/share/kqjrnl.
std::string defaultStoreFolder() {
    std::filesystem::path data;
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty())
        data = *xdg;
    else if (auto home = environment("HOME"); home && !home->empty())
        data = std::filesystem::path(*home) / ".local" / "share";
    else
        throw StoreError(MAPI_E_LOGON_FAILED, "no place for the default store: set KQMAPI_STORE or HOME");
    return (data / "kqjrnl").string();
}

// An absolute `name` replaces `folder`.
std::string joinPath(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

} // namespace kqmapi::detail::file
