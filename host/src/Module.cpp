// Loading the module and the format queries, which need no instance.
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <win32_testing.h>
#endif

#include "convhost/Host.h"

namespace convhost {
namespace {

constexpr char MODULE_FILE[] = "KQJrnl.KRM";
constexpr int TEXT_BUFFER_SIZE = 256;

// The entry point at a host ordinal (1 to 14), by the name the module exports it under.
template <class Fn> void resolve(HMODULE h, int ordinal, Fn& fn, const std::string& path) {
    // Ordinals count from 1 and the table from 0, so ordinal 1 reads KRM_EXPORTS[0] and ordinal 14
    // reads KRM_EXPORTS[13]. Nothing checks the range here; the caller must stay within it.
    const char* name = KRM_EXPORTS[ordinal - 1].lpszName;
    // Fn is deduced from the member passed in, and the cast accepts whatever is found, so that
    // member's declared type must match the export's real signature.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, name)));
    if (fn == nullptr)
        throw HostError(path + " has no entry point " + name);
}

// The path of the library holding this code: the module sits beside the host.
std::string hostLibraryPath() {
#if defined(_WIN32)
    HMODULE hHost = nullptr;
    char path[MAX_PATH] = {};
    // With FROM_ADDRESS the second argument is an address inside the wanted module, not a name.
    // UNCHANGED_REFCOUNT takes no reference, so no FreeLibrary is owed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&hostLibraryPath), &hHost) ||
        GetModuleFileNameA(hHost, path, sizeof(path)) == 0)
        return {};
    return path;
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&hostLibraryPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
#endif
}

// Why the last LoadLibraryA failed, as the loader put it.
std::string loaderReason() {
#if defined(_WIN32)
    return "system error " + std::to_string(GetLastError());
#else
    return win32test::lastLoadLibraryError();
#endif
}

} // namespace

std::string defaultModulePath() {
    const std::string host = hostLibraryPath();
    // Without a known directory the bare file name is returned, which leaves the search to the
    // loader.
    if (host.empty())
        return MODULE_FILE;
    return (std::filesystem::path(host).parent_path() / MODULE_FILE).string();
}

Module::Module(const std::string& path) : path_(path) {
    hModule_ = LoadLibraryA(path.c_str());
    if (hModule_ == nullptr)
        throw HostError("can't load the module " + path + ": " + loaderReason());
    // A constructor that throws never gets its destructor run, so a missing entry point must free
    // the library here before the error goes on.
    try {
        resolve(hModule_, 1, entry_.getFormatList, path);
        resolve(hModule_, 2, entry_.initialize, path);
        resolve(hModule_, 3, entry_.openFile, path);
        resolve(hModule_, 4, entry_.getFormatDesc, path);
        resolve(hModule_, 5, entry_.getDefaultFile, path);
        resolve(hModule_, 6, entry_.getRecord, path);
        resolve(hModule_, 7, entry_.putRecord, path);
        resolve(hModule_, 8, entry_.closeFile, path);
        resolve(hModule_, 9, entry_.terminate, path);
        resolve(hModule_, 10, entry_.abort, path);
        resolve(hModule_, 11, entry_.recognize, path);
        resolve(hModule_, 12, entry_.openFileForMap, path);
        resolve(hModule_, 13, entry_.getMapInfo, path);
        resolve(hModule_, 14, entry_.putMapInfo, path);
    } catch (...) {
        FreeLibrary(hModule_);
        throw;
    }
}

Module::~Module() {
    // The pointers in entry_ lead into this library and must not be called after this.
    FreeLibrary(hModule_);
}

KRMRESULT Module::formats(std::vector<FormatRecordDef>& out) const {
    HandleBlock list(0);
    samINSTDef inst{};
    // The module appends its record and may replace the handle while growing the list, so it gets
    // the handle's address.
    const KRMRESULT n = entry_.getFormatList(&inst, nullptr, &list.handle());
    const std::vector<std::uint8_t> bytes = list.data();
    // The division drops trailing bytes that don't fill a whole record.
    out.resize(bytes.size() / sizeof(FormatRecordDef));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(FormatRecordDef));
    return n;
}

KRMRESULT Module::description(std::string& out) const {
    // The module writes the text only on success, so the zero fill makes a failed call yield an
    // empty string. It copies at most 256 bytes with the terminator, so this buffer must not be
    // smaller.
    char buffer[TEXT_BUFFER_SIZE] = {};
    samINSTDef inst{};
    const KRMRESULT n = entry_.getFormatDesc(&inst, nullptr, buffer, nullptr);
    out = buffer;
    return n;
}

KRMRESULT Module::defaultFile(std::string& out) const {
    char buffer[TEXT_BUFFER_SIZE];
    // The filler shows whether the module wrote at all: an untouched buffer comes back as 255 x's,
    // while a terminator stored in the first byte gives an empty string.
    std::memset(buffer, 'x', sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = '\0';
    samINSTDef inst{};
    const KRMRESULT n = entry_.getDefaultFile(&inst, nullptr, nullptr, nullptr, buffer, nullptr);
    out = buffer;
    return n;
}

KRMRESULT Module::recognize() const {
    samINSTDef inst{};
    return entry_.recognize(&inst, nullptr);
}

} // namespace convhost
