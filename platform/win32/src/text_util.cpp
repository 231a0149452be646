// Case-insensitive names, as Windows compares them.
#include <algorithm>

#include "internal.h"

namespace win32 {

// Works on its own copy and changes only A to Z, whatever the locale, so bytes of accented or
// double-byte characters stay as they are.
std::string asciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return asciiLower(a) == asciiLower(b);
}

} // namespace win32
