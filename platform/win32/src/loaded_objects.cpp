// Finds loaded objects through the dynamic loader's list of them.
#include "loaded_objects.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "internal.h"

namespace win32 {

namespace {

// Loaded objects are found by walking the dynamic loader's list and matching a base, a contained
// address, a file name or a path. The list and the symbols already looked up are cached in one
// snapshot, which is rebuilt when the loader's load and unload counts differ from the cached ones.
// Searches hold the snapshot's lock while the match function runs, so a match function must not
// start another search. ownSymbol releases that lock for the loader calls and stores its answer
// only if the list stayed the same.
struct ObjectExtent {
    LoadedObject object;
    std::uintptr_t end = 0;
};

const std::string& programPath() {
    static const std::string path = [] {
        char buffer[PATH_MAX];
        // readlink adds no terminating zero, so the string is built from the returned length. On
        // failure the path stays empty.
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }();
    return path;
}

// The loader counts every load and unload; while both counts stay, the list of objects is unchanged.
struct Generation {
    // The loader's counts do not start at this value, so the first comparison fails and the list
    // gets built.
    unsigned long long adds = ~0ULL;
    unsigned long long subs = ~0ULL;
    bool operator==(const Generation&) const = default;
};

Generation currentGeneration() {
    Generation g;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            *static_cast<Generation*>(data) = {info->dlpi_adds, info->dlpi_subs};
            // A non-zero answer ends the walk: the counts are loader-wide, so the first object is
            // enough.
            return 1;
        },
        &g);
    return g;
}

std::vector<ObjectExtent> listObjects() {
    std::vector<ObjectExtent> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& out = *static_cast<std::vector<ObjectExtent>*>(data);
            // The bounds start reversed, so the first loadable segment sets both. An object
            // without one leaves low untouched and is skipped.
            std::uintptr_t low = UINTPTR_MAX, high = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD) {
                    low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
                    high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
                }
            }
            if (low == UINTPTR_MAX) {
                return 0;
            }
            auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            ObjectExtent e;
            // Segments are mapped in whole pages, so the base is rounded down: with 4096-byte
            // pages, 0x1234 becomes 0x1000.
            e.object.base = low & ~(page - 1);
            e.end = high;
            // The loader reports the program first, and its name there is empty, hence the
            // separate path.
            e.object.isProgram = out.empty();
            e.object.path = e.object.isProgram ? programPath() : std::string(info->dlpi_name);
            out.push_back(std::move(e));
            return 0;
        },
        &objects);
    return objects;
}

// What LoadStringA and GetProcAddress look up, kept until an object is loaded or unloaded.
struct Snapshot {
    std::mutex mutex;
    Generation generation;
    std::vector<ObjectExtent> objects;
    std::map<std::pair<std::uintptr_t, std::string>, void*> symbols;
};

Snapshot& snapshot() {
    // Never deleted, so lookups made from destructors at exit still find it.
    static Snapshot* instance = new Snapshot;
    return *instance;
}

// The snapshot, brought up to date; the caller holds its lock.
Snapshot& current() {
    Snapshot& s = snapshot();
    Generation now = currentGeneration();
    if (!(now == s.generation)) {
        s.generation = now;
        s.objects = listObjects();
        // A base can be reused by another object after an unload, so old symbol answers must go
        // with the old list.
        s.symbols.clear();
    }
    return s;
}

std::optional<LoadedObject> findObject(const std::function<bool(const ObjectExtent&)>& match) {
    std::lock_guard lock(snapshot().mutex);
    for (const auto& e : current().objects) {
        if (match(e)) {
            // A copy leaves the lock, so the result outlives a later rebuild of the list.
            return e.object;
        }
    }
    return std::nullopt;
}

std::string fileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    // A path that cannot be resolved is compared as it stands.
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

} // namespace

std::optional<LoadedObject> objectByBase(std::uintptr_t base) {
    if (base == 0) {
        return std::nullopt;
    }
    return findObject([base](const ObjectExtent& e) { return e.object.base == base; });
}

std::optional<LoadedObject> objectContaining(const void* address) {
    auto a = reinterpret_cast<std::uintptr_t>(address);
    return findObject([a](const ObjectExtent& e) { return a >= e.object.base && a < e.end; });
}

std::optional<LoadedObject> programObject() {
    return findObject([](const ObjectExtent& e) { return e.object.isProgram; });
}

std::optional<LoadedObject> objectByModuleName(const std::string& requested) {
    std::string name = requested;
    std::replace(name.begin(), name.end(), '\\', '/');
    // A path is compared after resolving symbolic links on both sides, with case significant and
    // no extension added.
    if (name.find('/') != std::string::npos) {
        std::string wanted = realPath(name);
        return findObject([&](const ObjectExtent& e) {
            return !e.object.path.empty() && realPath(e.object.path) == wanted;
        });
    }
    // "foo." looks for "foo", "foo" for "foo.dll", and "foo.bar" is left alone.
    if (!name.empty() && name.back() == '.') {
        name.pop_back(); // a trailing dot: the name has no extension
    } else if (name.find('.') == std::string::npos) {
        name += ".dll";
    }
    return findObject([&](const ObjectExtent& e) {
        return !e.object.path.empty() && equalsIgnoringCase(fileName(e.object.path), name);
    });
}

namespace {

void* lookUpOwnSymbol(const LoadedObject& object, const char* name) {
    // RTLD_NOLOAD yields a handle only when the object is already loaded, so a lookup never loads
    // anything.
    void* handle =
        object.isProgram ? dlopen(nullptr, RTLD_LAZY) : dlopen(object.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    dlclose(handle);
    if (!symbol) {
        return nullptr;
    }
    // dlsym also searches the object's dependencies, so a symbol whose address lies in another
    // object is turned down.
    auto owner = objectContaining(symbol);
    return owner && owner->base == object.base ? symbol : nullptr;
}

} // namespace

void* ownSymbol(const LoadedObject& object, const char* name) {
    auto key = std::make_pair(object.base, std::string(name));
    {
        std::lock_guard lock(snapshot().mutex);
        Snapshot& s = current();
        if (auto it = s.symbols.find(key); it != s.symbols.end()) {
            // Failed lookups are cached as null, so this may be a remembered miss.
            return it->second;
        }
    }
    // The lock is released by now because lookUpOwnSymbol calls objectContaining, which takes the
    // same non-recursive mutex.
    Generation before = currentGeneration();
    void* symbol = lookUpOwnSymbol(object, name);
    std::lock_guard lock(snapshot().mutex);
    Snapshot& s = current();
    if (s.generation == before) { // nothing came or went meanwhile, so the answer still holds
        s.symbols[key] = symbol;
    }
    return symbol;
}

} // namespace win32
