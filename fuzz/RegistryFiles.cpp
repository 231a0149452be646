// REGEDIT4 files, as WIN32_REGISTRY_FILE seeds the registry with them: parsed, merged into the registry,
// and every value they set read back through the registry calls the module uses.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <win32_testing.h>

#include "FuzzSupport.h"
#include "reg_file.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = "/tmp/kqjrnl-fuzz-regfile-" + std::to_string(getpid()) + ".reg";
    return path;
}

// A value the file set, read back with a buffer of exactly the size the registry reports.
void readBack(const win32::RegChange& change) {
    if (change.subKey.find('\0') != std::string::npos || change.name.find('\0') != std::string::npos)
        return;
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(change.root, change.subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    DWORD dwType = 0;
    DWORD cbData = 0;
    const LPCSTR lpszName = change.name.empty() ? nullptr : change.name.c_str();
    if (RegQueryValueExA(hKey, lpszName, nullptr, &dwType, nullptr, &cbData) == ERROR_SUCCESS) {
        std::vector<BYTE> data(cbData);
        DWORD cbRead = cbData;
        FUZZ_CHECK(RegQueryValueExA(hKey, lpszName, nullptr, &dwType, data.data(), &cbRead) == ERROR_SUCCESS);
        FUZZ_CHECK(cbRead == cbData);
    }
    FUZZ_CHECK(RegCloseKey(hKey) == ERROR_SUCCESS);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::clearRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto changes = win32::parseRegFile(text, &error);

    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc).write(text.data(), text.size());
    FUZZ_CHECK(win32test::loadRegistryFile(scratchFile()) == changes.has_value());
    std::remove(scratchFile().c_str());
    if (changes) {
        for (const win32::RegChange& change : *changes)
            if (change.kind == win32::RegChange::Kind::SetValue)
                readBack(change);
    }
    win32test::clearRegistry();
    return 0;
}
