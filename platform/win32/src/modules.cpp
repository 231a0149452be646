// LoadLibraryA and friends over the dynamic loader. A module handle is the object's load base; the
// references that LoadLibraryA takes are counted per module so that FreeLibrary can give them back.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "glue.h"
#include "internal.h"
#include "loaded_objects.h"
#include "win32_testing.h"

namespace {

// LoadLibraryA first looks for an object that is already loaded, then resolves the name to a path
// and opens it with dlopen. Each successful load of anything but the program stores one dlopen
// handle under the object's base, and FreeLibrary closes one of them. While dlopen runs, the
// object's DllMain glue may report a refusal through Win32Glue_AttachRefused, which LoadLibraryA
// picks up afterwards and turns into a failed load. The other functions translate between handles,
// paths and symbols without taking references.
struct LoaderState {
    std::mutex mutex; // never held across dlopen/dlclose: constructors of the loaded object call back here
    // One dlopen handle per outstanding reference. A list is erased when it becomes empty, so a
    // base that is present has at least one handle.
    std::map<std::uintptr_t, std::vector<void*>> references;
    // Bases reported by the glue during dlopen and removed by the LoadLibraryA that was loading
    // them.
    std::set<std::uintptr_t> refusedAttach;
    std::string lastError;
};

LoaderState& loader() {
    static LoaderState* instance = new LoaderState;
    return *instance;
}

std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file in dir whose name equals name without regard to case, as Windows file names match.
std::optional<std::string> findInDirectory(const std::string& dir, const std::string& name) {
    // An exact match wins over names that differ in case and saves reading the directory.
    if (isFile(dir + "/" + name)) {
        return dir + "/" + name;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (dirent* entry = readdir(d)) {
        if (win32::equalsIgnoringCase(entry->d_name, name) && isFile(dir + "/" + entry->d_name)) {
            found = dir + "/" + entry->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Windows' search for a bare name: the program's folder, then this library's (bin/, where every output
// lands), then what dlopen finds on its own.
std::string resolveLibraryPath(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> candidates{name};
    auto slash = name.find_last_of('/');
    // Only the last path component decides about the extension, so "v1.2/plugin" counts as having
    // none.
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!base.empty() && base.back() == '.') {
        candidates = {name.substr(0, name.size() - 1)};
    } else if (base.find('.') == std::string::npos) {
        // "plugin" tries "plugin.dll" and then "plugin"; "plugin." tries only "plugin".
        candidates.insert(candidates.begin(), name + ".dll");
    }
    if (slash != std::string::npos) {
        for (const auto& c : candidates) {
            char resolved[PATH_MAX];
            if (isFile(c) && realpath(c.c_str(), resolved)) {
                return resolved; // the loader then knows the object by a name that a later cwd keeps
            }
        }
        // Nothing was found, but the path still goes to dlopen, whose failure supplies the error
        // text.
        return candidates.back();
    }
    std::vector<std::string> dirs;
    if (auto program = win32::programObject()) {
        dirs.push_back(directoryOf(program->path));
    }
    // The address of a function compiled in here identifies the library's own object.
    if (auto self = win32::objectContaining(reinterpret_cast<const void*>(&resolveLibraryPath))) {
        dirs.push_back(directoryOf(self->path));
    }
    // The folder is the outer loop, so each spelling in the program's folder comes before any in
    // the library's.
    for (const auto& dir : dirs) {
        for (const auto& c : candidates) {
            if (auto found = findInDirectory(dir, c)) {
                return *found;
            }
        }
    }
    // Without a slash, dlopen runs its own search for this name.
    return candidates.back();
}

HMODULE failLoad(DWORD error, std::string message) {
    std::lock_guard lock(loader().mutex);
    loader().lastError = std::move(message);
    SetLastError(error);
    return nullptr;
}

// Takes one more loader reference on an object that is already loaded.
HMODULE addReference(const win32::LoadedObject& object) {
    // The program gets no stored reference; FreeLibrary then finds none and leaves it loaded.
    if (object.isProgram) {
        return win32::toModule(object.base);
    }
    // dlopen raises the loader's own count even with RTLD_NOLOAD, so this handle needs a dlclose
    // of its own, and it is stored for that.
    void* handle = dlopen(object.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        return failLoad(ERROR_MOD_NOT_FOUND, dlerror());
    }
    std::lock_guard lock(loader().mutex);
    loader().references[object.base].push_back(handle);
    return win32::toModule(object.base);
}

} // namespace

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        return failLoad(ERROR_INVALID_PARAMETER, "no library name");
    }
    // A loaded object with a matching name wins before any file is searched. Its constructors have
    // already run, so DllMain is not called again.
    if (auto loaded = win32::objectByModuleName(lpLibFileName)) {
        return addReference(*loaded);
    }
    std::string path = resolveLibraryPath(lpLibFileName);
    // RTLD_NOW makes a missing import fail here rather than at its first call. RTLD_LOCAL keeps
    // the symbols from resolving references of objects loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror gives a message only once, so the text is copied before it is examined.
        std::string why = dlerror();
        bool exists = path.find('/') != std::string::npos && isFile(path);
        // As Windows reports a missing import, a missing dependency, or a file that is no library.
        DWORD error = why.find("undefined symbol") != std::string::npos ? ERROR_PROC_NOT_FOUND
                      : !exists || why.find("cannot open shared object") != std::string::npos
                          ? ERROR_MOD_NOT_FOUND
                          : ERROR_BAD_EXE_FORMAT;
        return failLoad(error, why);
    }
    link_map* map = nullptr;
    std::optional<win32::LoadedObject> object;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) {
        // l_ld points to the dynamic section, which lies inside the object's mapping, so the
        // object can be found by address.
        object = win32::objectContaining(map->l_ld);
    }
    if (!object) {
        dlclose(handle);
        return failLoad(ERROR_BAD_EXE_FORMAT, "loaded object not found: " + path);
    }
    bool refused;
    {
        std::lock_guard lock(loader().mutex);
        // The erase both tests for a refusal and clears it, so a later load at the same base
        // starts afresh.
        refused = loader().refusedAttach.erase(object->base) > 0;
        if (!refused) {
            loader().references[object->base].push_back(handle);
        }
    }
    if (refused) {
        // Closed outside the lock, since unloading runs the object's destructors, among them the
        // glue's detach call to DllMain.
        dlclose(handle);
        return failLoad(ERROR_DLL_INIT_FAILED, "DllMain refused DLL_PROCESS_ATTACH: " + path);
    }
    return win32::toModule(object->base);
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    std::uintptr_t base = win32::fromModule(hLibModule);
    void* handle = nullptr;
    {
        std::lock_guard lock(loader().mutex);
        auto it = loader().references.find(base);
        if (it != loader().references.end()) {
            // Repeated dlopen calls on one object return the same handle, so it does not matter
            // which entry goes. It leaves the map under the lock and is closed after it.
            handle = it->second.back();
            it->second.pop_back();
            if (it->second.empty()) {
                loader().references.erase(it);
            }
        }
    }
    if (handle) {
        dlclose(handle);
        return TRUE;
    }
    if (win32::objectByBase(base)) {
        return TRUE; // loaded with the program: it stays
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    // A null name means the program. No reference is taken, so the handle is good only while
    // something else keeps the object loaded.
    auto object = lpModuleName ? win32::objectByModuleName(lpModuleName) : win32::programObject();
    if (!object) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return win32::toModule(object->base);
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    auto object = hModule ? win32::objectByBase(win32::fromModule(hModule)) : win32::programObject();
    if (!object) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (nSize == 0 || !lpFilename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string& path = object->path;
    // An equal size is too long as well, as the zero needs room. A 10-character path with nSize 10
    // gives 9 characters and returns 10; a return equal to nSize thus marks truncation.
    if (path.size() >= nSize) { // truncated to nSize characters with the zero, as Windows does
        std::memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // Null does not stand for the program here: it matches no object and fails with
    // ERROR_MOD_NOT_FOUND.
    auto object = win32::objectByBase(win32::fromModule(hModule));
    if (!object) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!lpProcName || IS_INTRESOURCE(lpProcName)) { // ordinals have no meaning for ELF objects
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = win32::ownSymbol(*object, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

extern "C" HMODULE Win32Glue_ModuleOf(const void* address) {
    auto object = win32::objectContaining(address);
    return object ? win32::toModule(object->base) : nullptr;
}

extern "C" void Win32Glue_AttachRefused(HMODULE module) {
    // This runs inside the dlopen call of a load in progress, so it would deadlock if LoadLibraryA
    // held the mutex there.
    std::lock_guard lock(loader().mutex);
    loader().refusedAttach.insert(win32::fromModule(module));
}

namespace win32test {

std::string lastLoadLibraryError() {
    std::lock_guard lock(loader().mutex);
    return loader().lastError;
}

} // namespace win32test

namespace win32 {

void resetModuleHooks() {
    std::lock_guard lock(loader().mutex);
    // References and refusals stay, because the modules they describe remain loaded across a
    // reset.
    loader().lastError.clear();
}

} // namespace win32
