// The few file-system calls the file backend and the default store's place need, on POSIX and on Windows.
// A path is the name as the provider was given it. On Windows a name that is valid UTF-8 is read as
// UTF-8, any other in the ANSI code page (as the command line and the environment give it); a name the
// provider hands out (from the environment, read in wide characters) is in the ANSI code page, as the C
// runtime and std::filesystem read narrow names, unless the code page can't hold it: then it is UTF-8, so
// that every character of a folder name survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kqmapi::detail::file {

struct FileStatus {
    bool exists = false;
    bool regular = false; // a plain file: not a folder, a pipe or a device
    std::uint64_t size = 0;
};

FileStatus fileStatus(const std::string& path);
// Gives the file `from` the name `to` as well, unless `to` exists; 0 or an errno value (EEXIST).
int linkFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);
// Reads up to `size` bytes from the start of a file; how many it read (0 when it can't be opened).
std::size_t readStart(const std::string& path, char* buffer, std::size_t size);
// Makes a folder and the folders above it; false when it is not there afterwards.
bool makeDirectories(const std::string& path);
std::string errorText(int error);
unsigned long processId();
// The name as SQLite takes it: on Windows UTF-8.
std::string sqliteName(const std::string& path);
// An environment variable (on Windows read in wide characters, handed out as above).
std::optional<std::string> environment(const char* name);
// The folder the default store lives in: the user's data folder and "kqjrnl" (created by the caller).
std::string defaultStoreFolder();
// Joins a folder and a name with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace kqmapi::detail::file
