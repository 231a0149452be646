// The file-system calls on Windows, through the wide-character API, so that a name holds any character
// whatever the ANSI code page.
#include "files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <winapi.h>

#include "model.h"

namespace kqmapi::detail::file {
namespace {

// Converts in two calls, one to measure and one to fill. Lengths are passed explicitly, so no
// terminator is counted. An empty result for non-empty text means the conversion failed, which
// `isUtf8` relies on.
std::wstring widen(const std::string& text, UINT codePage, DWORD flags) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), n);
    return wide;
}

bool isUtf8(const std::string& text) {
    // MB_ERR_INVALID_CHARS makes malformed bytes fail the conversion instead of being replaced.
    // Empty text is let through first, because its empty result would look like a failure.
    return text.empty() || !widen(text, CP_UTF8, MB_ERR_INVALID_CHARS).empty();
}

std::wstring wide(const std::string& path) {
    // UTF-8 is tried first because ANSI text beyond ASCII is seldom valid UTF-8: a lone byte E9 (é
    // in code page 1252) fails the test and is read as ANSI.
    return isUtf8(path) ? widen(path, CP_UTF8, 0) : widen(path, CP_ACP, 0);
}

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

bool isAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A name the provider hands out: in the ANSI code page, as the C runtime and std::filesystem read narrow
// names, unless the code page can't hold it or its bytes would read as other characters in UTF-8.
std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS keeps Windows from swapping in lookalike letters without setting
    // `lossy`; the name would then point to another folder.
    const int n =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy)
        return utf8(text);
    std::string ansi(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, ansi.data(), n, nullptr, nullptr);
    // `wide` must turn the result back into the same name. In code page 1252 the text "Ã©" is the
    // bytes C3 A9, which `wide` would read as UTF-8 "é", so the UTF-8 form is handed out instead.
    return isAscii(ansi) || !isUtf8(ansi) ? ansi : utf8(text);
}

// Gives `linkFile` the errno values its POSIX twin answers with, and lets `errorText` word them;
// codes not listed become EIO.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

FileStatus fileStatus(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &info))
        return {};
    const bool regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    // The cast comes before the shift because the high half is only 32 bits wide. High 1 and low 5
    // give 4294967301.
    return {true, regular, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

int linkFile(const std::string& from, const std::string& to) {
    const std::wstring source = wide(from);
    const std::wstring target = wide(to);
    if (CreateHardLinkW(target.c_str(), source.c_str(), nullptr))
        return 0;
    // Read before another API call can overwrite it. Only the two codes for a missing hard-link
    // feature lead to the move; an existing target returns EEXIST here.
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED)
        return errnoOf(error);
    // A volume without hard links (FAT): a move that refuses an existing name is as good.
    return MoveFileExW(source.c_str(), target.c_str(), 0) ? 0 : errnoOf(GetLastError());
}

void removeFile(const std::string& path) {
    DeleteFileW(wide(path).c_str());
}

std::size_t readStart(const std::string& path, char* buffer, std::size_t size) {
    // Sharing read, write and delete lets the open succeed while another process holds the file
    // open for writing, and doesn't block that process from renaming or deleting it.
    HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD read = 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(size), &read, nullptr))
        read = 0;
    CloseHandle(file);
    return read;
}

bool makeDirectories(const std::string& path) {
    const std::wstring folder = wide(path);
    // Starts at index 3 to step over a drive root such as "C:\". For "C:\a\b" the loop makes
    // "C:\a", and the call after it makes the full path. Failures are ignored, since a folder that
    // exists is one too; `isDirectory` gives the verdict.
    for (std::size_t at = folder.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = folder.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    return isDirectory(folder);
}

std::string errorText(int error) {
    return std::strerror(error);
}

unsigned long processId() {
    return GetCurrentProcessId();
}

std::string sqliteName(const std::string& path) {
    // Goes through `wide`, so SQLite opens the same file as the other calls here do.
    return isUtf8(path) ? path : utf8(wide(path));
}

std::optional<std::string> environment(const char* name) {
    const wchar_t* value = _wgetenv(widen(name, CP_ACP, 0).c_str());
    if (value == nullptr)
        return std::nullopt;
    return narrow(value);
}

// Only names the folder. An unset and an empty LOCALAPPDATA both throw.
std::string defaultStoreFolder() {
    const auto local = environment("LOCALAPPDATA");
    if (!local || local->empty())
        throw StoreError(MAPI_E_LOGON_FAILED,
                         "no place for the default store: set KQMAPI_STORE or LOCALAPPDATA");
    return joinPath(*local, "kqjrnl");
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name, not one at the root of the drive.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + '\\' + name;
}

} // namespace kqmapi::detail::file
