// An in-process registry, seeded at first use from the REGEDIT4 file named by WIN32_REGISTRY_FILE.
// Key and value names compare without case; an open key is remembered by its path, so a key deleted
// under an open handle answers ERROR_KEY_DELETED instead of dangling.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "internal.h"
#include "reg_file.h"
#include "small_file.h"
#include "win32_testing.h"

namespace {

// A registry file to seed from is a small export; anything far larger is no such file.
constexpr std::size_t kMaxFileSize = 16 << 20;

struct RegValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key owns its subkeys, so erasing one map entry frees the whole subtree below it. A RegKey
// pointer is therefore good only while the registry lock is held.
struct RegKey {
    std::map<std::string, RegValue> values;              // by lower-case name
    std::map<std::string, std::unique_ptr<RegKey>> keys; // by lower-case name
};

using KeyPath = std::vector<std::string>; // lower-case components

// The path runs from the root, not from the handle it was opened through, so closing that other
// handle does not affect this one.
struct OpenKey {
    HKEY root;
    KeyPath path;
    REGSAM access;
};

// The mutex guards all the other members. The open table stores paths, not pointers into roots, so
// keys can go away without leaving a handle pointing at freed memory. nextHandle only goes up: the
// first handles are 0x1000, 0x1004 and so on.
struct Registry {
    std::recursive_mutex mutex;
    std::map<HKEY, RegKey> roots;
    std::map<HKEY, OpenKey> open;
    std::uintptr_t nextHandle = 0x1000;
    bool seeded = false;
};

// Allocated once and never deleted, so it stays usable for code that runs while static objects are
// destroyed at exit.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// These handles work without an entry in the open table. 0x80000004 is left out, so it is looked
// up there like an ordinary handle.
bool isRoot(HKEY key) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    return v >= 0x80000000u && v <= 0x80000005u && v != 0x80000004u;
}

// Splits "A\B\C" into lower-case components; empty components (doubled or trailing backslashes) drop out.
std::optional<KeyPath> splitPath(const char* subKey) {
    KeyPath path;
    if (!subKey) {
        return path;
    }
    std::string s = subKey;
    // A leading backslash is refused, whereas empty parts further on are skipped: "A\\B\" gives a
    // and b, but "\A" gives nullopt. Null or empty text gives the empty path, meaning the starting
    // key itself.
    if (!s.empty() && s[0] == '\\') {
        return std::nullopt;
    }
    std::stringstream stream(s);
    std::string part;
    while (std::getline(stream, part, '\\')) {
        if (!part.empty()) {
            path.push_back(win32::asciiLower(part));
        }
    }
    return path;
}

// Walks down one component at a time; an empty path yields the starting key. With create, every
// missing key on the way is added; without it, the first gap gives nullptr and nothing changes.
RegKey* find(RegKey& from, const KeyPath& path, bool create) {
    RegKey* key = &from;
    for (const auto& part : path) {
        auto it = key->keys.find(part);
        if (it == key->keys.end()) {
            if (!create) {
                return nullptr;
            }
            it = key->keys.emplace(part, std::make_unique<RegKey>()).first;
        }
        key = it->second.get();
    }
    return key;
}

// The parent's map owns the key, so the walk stops one level short and erases the last component
// there. An empty path has no parent to erase from, so that key is emptied in place. A missing
// parent or key is no error.
void removeKey(RegKey& from, const KeyPath& path) {
    if (path.empty()) {
        from = RegKey{};
        return;
    }
    KeyPath parentPath(path.begin(), path.end() - 1);
    if (RegKey* parent = find(from, parentPath, false)) {
        parent->keys.erase(path.back());
    }
}

void apply(Registry& r, const win32::RegChange& change) {
    KeyPath path = splitPath(change.subKey.c_str()).value_or(KeyPath{});
    RegKey& root = r.roots[change.root];
    switch (change.kind) {
    case win32::RegChange::Kind::CreateKey:
        find(root, path, true);
        break;
    case win32::RegChange::Kind::DeleteKey:
        removeKey(root, path);
        break;
    case win32::RegChange::Kind::SetValue:
        find(root, path, true)->values[win32::asciiLower(change.name)] = {change.type, change.data};
        break;
    case win32::RegChange::Kind::DeleteValue:
        // Looked up without creating, so deleting a value from an absent key does not leave an
        // empty key behind. SetValue above does create the path.
        if (RegKey* key = find(root, path, false)) {
            key->values.erase(win32::asciiLower(change.name));
        }
        break;
    }
}

// The whole file is parsed before the first change is applied, so a malformed line leaves the
// registry as it was. error must not be null, as it is written without a test.
bool loadFile(Registry& r, const std::string& fileName, std::string* error) {
    auto content = win32::readSmallFile(fileName, kMaxFileSize);
    if (!content) {
        *error = "cannot read the file (a regular file of at most 16 MiB)";
        return false;
    }
    auto changes = win32::parseRegFile(*content, error);
    if (!changes) {
        return false;
    }
    for (const auto& change : *changes) {
        apply(r, change);
    }
    return true;
}

// The registry, seeded on first use; the caller holds the lock.
Registry& seeded() {
    Registry& r = registry();
    if (!r.seeded) {
        // Set before loading, so a file that fails is reported once and not tried again on every
        // call.
        r.seeded = true;
        const char* fileName = std::getenv("WIN32_REGISTRY_FILE");
        std::string error;
        if (fileName && *fileName && !loadFile(r, fileName, &error)) {
            std::fprintf(stderr, "WIN32_REGISTRY_FILE %s: %s\n", fileName, error.c_str());
        }
    }
    return r;
}

// Check status before using key, which is null unless the status is ERROR_SUCCESS. The default
// access is what root handles get.
struct Resolved {
    RegKey* key = nullptr;
    HKEY root = nullptr;
    KeyPath path;
    REGSAM access = KEY_ALL_ACCESS;
    LSTATUS status = ERROR_SUCCESS;
};

Resolved resolve(Registry& r, HKEY handle) {
    Resolved out;
    if (isRoot(handle)) {
        out.root = handle;
        out.key = &r.roots[handle];
        return out;
    }
    auto it = r.open.find(handle);
    if (it == r.open.end()) {
        out.status = ERROR_INVALID_HANDLE;
        return out;
    }
    out.root = it->second.root;
    out.path = it->second.path;
    out.access = it->second.access;
    // The path is walked anew on each use; this is how a deleted key is noticed.
    out.key = find(r.roots[out.root], out.path, false);
    if (!out.key) {
        out.status = ERROR_KEY_DELETED;
    }
    return out;
}

HKEY newHandle(Registry& r, HKEY root, KeyPath path, REGSAM access) {
    auto handle = reinterpret_cast<HKEY>(r.nextHandle);
    r.nextHandle += 4;
    r.open[handle] = {root, std::move(path), access};
    return handle;
}

LSTATUS openOrCreate(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, PHKEY phkResult, bool create,
                     LPDWORD lpdwDisposition) {
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    std::lock_guard lock(registry().mutex);
    Registry& r = seeded();
    Resolved from = resolve(r, hKey);
    if (from.status != ERROR_SUCCESS) {
        return from.status;
    }
    auto sub = splitPath(lpSubKey);
    if (!sub) {
        return ERROR_BAD_PATHNAME;
    }
    // Has to be found out before the creating call below, after which the key exists either way.
    // It also decides the reported disposition.
    bool existed = find(*from.key, *sub, false) != nullptr;
    if (!existed && !create) {
        return ERROR_FILE_NOT_FOUND;
    }
    // The right is needed only when a key is really added, so a handle without it can still reach
    // existing keys through RegCreateKeyExA.
    if (!existed && !(from.access & KEY_CREATE_SUB_KEY)) {
        return ERROR_ACCESS_DENIED;
    }
    find(*from.key, *sub, true);
    if (lpdwDisposition) {
        *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    // Builds the path from the root: a handle on {software} with "Foo\Bar" gives {software, foo,
    // bar}.
    KeyPath path = from.path;
    path.insert(path.end(), sub->begin(), sub->end());
    *phkResult = newHandle(r, from.root, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

// A null name and an empty one both mean the default value, the same entry that an @ line in a
// file fills.
std::string valueKey(LPCSTR name) {
    return name ? win32::asciiLower(name) : std::string();
}

// Runs use on the key that an open handle names, under the lock, when the handle grants the access.
template <typename Use> LSTATUS withKey(HKEY hKey, REGSAM needed, Use use) {
    std::lock_guard lock(registry().mutex);
    Resolved at = resolve(seeded(), hKey);
    if (at.status != ERROR_SUCCESS) {
        return at.status;
    }
    // One shared bit is enough to pass, which suits the single rights that callers here ask for.
    if (!(at.access & needed)) {
        return ERROR_ACCESS_DENIED;
    }
    return use(*at.key);
}

} // namespace

extern "C" LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                                        PHKEY phkResult) {
    return openOrCreate(hKey, lpSubKey, samDesired, phkResult, false, nullptr);
}

// Class, options and security attributes are ignored. A null subkey is refused here, while
// RegOpenKeyExA takes it as the key itself.
extern "C" LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD,
                                          REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                          LPDWORD lpdwDisposition) {
    if (Reserved != 0 || !lpSubKey) {
        return ERROR_INVALID_PARAMETER;
    }
    return openOrCreate(hKey, lpSubKey, samDesired, phkResult, true, lpdwDisposition);
}

extern "C" LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(hKey, KEY_QUERY_VALUE, [&](RegKey& key) -> LSTATUS {
        auto it = key.values.find(valueKey(lpValueName));
        if (it == key.values.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        const RegValue& value = it->second;
        if (lpType) {
            *lpType = value.type;
        }
        if (!lpcbData) {
            return ERROR_SUCCESS;
        }
        auto size = static_cast<DWORD>(value.data.size());
        // Taken before *lpcbData is overwritten with the stored size. A 3-byte value and a 2-byte
        // buffer report 3 with ERROR_MORE_DATA and copy nothing; a null lpData just asks for the
        // size.
        bool fits = *lpcbData >= size;
        *lpcbData = size;
        if (!lpData) {
            return ERROR_SUCCESS;
        }
        if (!fits) {
            return ERROR_MORE_DATA;
        }
        std::copy(value.data.begin(), value.data.end(), lpData);
        return ERROR_SUCCESS;
    });
}

extern "C" LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData) {
    if (Reserved != 0 || (!lpData && cbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    return withKey(hKey, KEY_SET_VALUE, [&](RegKey& key) -> LSTATUS {
        // Replaces type and data together with a copy of the caller's bytes, adding no terminating
        // zero. Null data with a zero size stores an empty value.
        key.values[valueKey(lpValueName)] = {dwType, std::vector<BYTE>(lpData, lpData + cbData)};
        return ERROR_SUCCESS;
    });
}

extern "C" LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return withKey(hKey, KEY_SET_VALUE, [&](RegKey& key) -> LSTATUS {
        return key.values.erase(valueKey(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (isRoot(hKey)) {
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(registry().mutex);
    // Only the handle entry goes, the key stays. Closing the same handle again gives
    // ERROR_INVALID_HANDLE.
    return registry().open.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace win32test {

void setRegistryValue(HKEY root, const std::string& subKey, const std::string& name, DWORD type,
                      std::vector<BYTE> data) {
    std::lock_guard lock(registry().mutex);
    win32::RegChange change{win32::RegChange::Kind::SetValue, root, subKey, name, type, std::move(data)};
    // Seeding comes first; otherwise the settings file, loaded at a later use, could overwrite the
    // value set here.
    apply(seeded(), change);
}

void setRegistryDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value) {
    setRegistryValue(root, subKey, name, REG_DWORD,
                     {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)});
}

void setRegistryString(HKEY root, const std::string& subKey, const std::string& name,
                       const std::string& value) {
    std::vector<BYTE> data(value.begin(), value.end());
    data.push_back(0);
    setRegistryValue(root, subKey, name, REG_SZ, std::move(data));
}

void deleteRegistryValue(HKEY root, const std::string& subKey, const std::string& name) {
    std::lock_guard lock(registry().mutex);
    apply(seeded(), {win32::RegChange::Kind::DeleteValue, root, subKey, name, REG_NONE, {}});
}

// Marks the registry as seeded, so it stays empty and the settings file is not loaded afterwards.
// Handles stay in the table, but those on subkeys answer ERROR_KEY_DELETED until their path exists
// again.
void clearRegistry() {
    std::lock_guard lock(registry().mutex);
    registry().roots.clear();
    registry().seeded = true;
}

// Adds the file's changes on top of what is already there, settings file included. The reason for
// a failure is dropped; the caller gets only false.
bool loadRegistryFile(const std::string& path) {
    std::lock_guard lock(registry().mutex);
    std::string error;
    return loadFile(seeded(), path, &error);
}

} // namespace win32test

namespace win32 {

// Unlike clearRegistry, this lets the settings file load again. The open handles and the handle
// counter are kept.
void resetRegistryHooks() {
    std::lock_guard lock(registry().mutex);
    registry().roots.clear();
    registry().seeded = false; // the next use seeds from the settings file again
}

} // namespace win32
