// Parses REGEDIT4 registry files into the changes they describe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winapi.h"

namespace win32 {

struct RegChange {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind = Kind::CreateKey;
    HKEY root = nullptr;
    std::string subKey;
    std::string name; // empty: the key's default value (@)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Every change of the file in order, or nullopt (with the reason in *error) when any line is malformed.
std::optional<std::vector<RegChange>> parseRegFile(std::string_view text, std::string* error);

} // namespace win32
