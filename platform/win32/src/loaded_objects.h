// The shared objects of the process as Windows modules: a module handle is the object's load base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "winapi.h"

namespace win32 {

struct LoadedObject {
    std::uintptr_t base = 0; // the HMODULE
    std::string path;        // as the loader knows it; the executable's real path for the program
    bool isProgram = false;
};

std::optional<LoadedObject> objectByBase(std::uintptr_t base);
std::optional<LoadedObject> objectContaining(const void* address);
std::optional<LoadedObject> programObject();
// The loaded object that a Windows module name names (file name without case, ".dll" implied when the
// name has no extension), or a path naming the same file.
std::optional<LoadedObject> objectByModuleName(const std::string& name);

// The address of a symbol that the object itself defines (never one of its dependencies), or null.
void* ownSymbol(const LoadedObject& object, const char* name);

inline HMODULE toModule(std::uintptr_t base) {
    return reinterpret_cast<HMODULE>(base);
}
inline std::uintptr_t fromModule(HMODULE module) {
    return reinterpret_cast<std::uintptr_t>(module);
}

} // namespace win32
