// LoadStringA over the string table that an object exports (see win32_resources.h).
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "internal.h"
#include "loaded_objects.h"
#include "win32_resources.h"
#include "win32_testing.h"

namespace {

// String ids that tests have made unavailable, each paired with its object's base address so that
// equal ids in two modules stay apart. The mutex guards the set.
struct ResourceHooks {
    std::mutex mutex;
    std::set<std::pair<std::uintptr_t, UINT>> unavailable;
};

// Allocated once and never deleted, so the hooks can still be used while static destructors run at
// exit.
ResourceHooks& hooks() {
    static ResourceHooks* instance = new ResourceHooks;
    return *instance;
}

bool madeUnavailable(std::uintptr_t base, UINT id) {
    std::lock_guard lock(hooks().mutex);
    return hooks().unavailable.count({base, id}) > 0;
}

int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

} // namespace

// cchBufferMax 0 is the read-only form: lpBuffer receives the address of the text itself (which, unlike
// a Windows resource, also ends in a zero) and the answer is its length.
extern "C" int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax < 0) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // A null hInstance means the program itself, as it does in setStringUnavailable.
    auto object = hInstance ? win32::objectByBase(win32::fromModule(hInstance)) : win32::programObject();
    if (!object) {
        return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    auto* table =
        static_cast<const Win32StringResource*>(win32::ownSymbol(*object, WIN32_STRING_TABLE_SYMBOL));
    if (!table) {
        return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    const char* text = nullptr;
    // The table ends at the entry whose text is null, and the first entry wins if an id occurs
    // twice.
    for (const Win32StringResource* entry = table; entry->lpszText; ++entry) {
        if (entry->uID == uID) {
            text = entry->lpszText;
            break;
        }
    }
    // Looked up by the object's base, not by hInstance, so that a null handle finds what
    // setStringUnavailable stored under the program's base.
    if (!text || madeUnavailable(object->base, uID)) {
        return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    int length = static_cast<int>(std::strlen(text));
    if (cchBufferMax == 0) {
        *reinterpret_cast<const char**>(lpBuffer) = text;
        return length;
    }
    // One place is kept for the zero: "Journal" with a buffer of 5 copies 4 characters, stores
    // "Jour" and answers 4. A buffer of 1 gets just the zero. Cutting the text short sets no
    // error.
    int copied = length < cchBufferMax - 1 ? length : cchBufferMax - 1;
    std::memcpy(lpBuffer, text, static_cast<std::size_t>(copied));
    lpBuffer[copied] = '\0';
    return copied;
}

namespace win32test {

void setStringUnavailable(HINSTANCE module, UINT id, bool unavailable) {
    std::lock_guard lock(hooks().mutex);
    auto program = win32::programObject();
    std::uintptr_t base = module ? win32::fromModule(module) : program ? program->base : 0;
    auto key = std::make_pair(base, id);
    if (unavailable) {
        hooks().unavailable.insert(key);
    } else {
        hooks().unavailable.erase(key);
    }
}

} // namespace win32test

namespace win32 {

void resetStringResourceHooks() {
    std::lock_guard lock(hooks().mutex);
    hooks().unavailable.clear();
}

} // namespace win32
