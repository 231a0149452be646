// Loading the module and the format queries, which need no instance.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include <win32_testing.h>

#include "convhost/Host.h"

namespace convhost {
namespace {

constexpr char MODULE_FILE[] = "KQJrnl.KRM";
constexpr int TEXT_BUFFER_SIZE = 256;

template <class Fn> void resolve(HMODULE h, const char* name, Fn& fn, const std::string& path) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, name)));
    if (fn == nullptr)
        throw HostError(path + " has no entry point " + name);
}

} // namespace

std::string defaultModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&defaultModulePath), &info) == 0 || info.dli_fname == nullptr)
        return MODULE_FILE;
    return (std::filesystem::path(info.dli_fname).parent_path() / MODULE_FILE).string();
}

Module::Module(const std::string& path) : path_(path) {
    hModule_ = LoadLibraryA(path.c_str());
    if (hModule_ == nullptr)
        throw HostError("can't load the module " + path + ": " + win32test::lastLoadLibraryError());
    try {
        resolve(hModule_, "GETFORMATSKRM", entry_.getFormatList, path);
        resolve(hModule_, "INITIALIZEKRM", entry_.initialize, path);
        resolve(hModule_, "OPENFILEKRM", entry_.openFile, path);
        resolve(hModule_, "GETFORMATDESCKRM", entry_.getFormatDesc, path);
        resolve(hModule_, "GETDEFAULTFILEKRM", entry_.getDefaultFile, path);
        resolve(hModule_, "GETRECORDKRM", entry_.getRecord, path);
        resolve(hModule_, "PUTRECORDKRM", entry_.putRecord, path);
        resolve(hModule_, "CLOSEFILEKRM", entry_.closeFile, path);
        resolve(hModule_, "TERMINATEKRM", entry_.terminate, path);
        resolve(hModule_, "ABORTKRM", entry_.abort, path);
        resolve(hModule_, "RECOGNIZEKRM", entry_.recognize, path);
        resolve(hModule_, "OPENFILEMAPKRM", entry_.openFileForMap, path);
        resolve(hModule_, "GETMAPINFOKRM", entry_.getMapInfo, path);
        resolve(hModule_, "PUTMAPINFOKRM", entry_.putMapInfo, path);
    } catch (...) {
        FreeLibrary(hModule_);
        throw;
    }
}

Module::~Module() {
    FreeLibrary(hModule_);
}

KRMRESULT Module::formats(std::vector<FormatRecordDef>& out) const {
    HandleBlock list(0);
    samINSTDef inst{};
    const KRMRESULT n = entry_.getFormatList(&inst, nullptr, &list.handle());
    const std::vector<std::uint8_t> bytes = list.data();
    out.resize(bytes.size() / sizeof(FormatRecordDef));
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(FormatRecordDef));
    return n;
}

KRMRESULT Module::description(std::string& out) const {
    char buffer[TEXT_BUFFER_SIZE] = {};
    samINSTDef inst{};
    const KRMRESULT n = entry_.getFormatDesc(&inst, nullptr, buffer, nullptr);
    out = buffer;
    return n;
}

KRMRESULT Module::defaultFile(std::string& out) const {
    char buffer[TEXT_BUFFER_SIZE];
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
