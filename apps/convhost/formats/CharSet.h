// A set of bytes that a writer treats apart from the others, found a run at a time: one look-up a byte
// where a search for each of them would take one pass each.
#pragma once

#include <cstddef>
#include <string_view>

namespace convhost::cli {

class CharSet {
public:
    explicit constexpr CharSet(std::string_view chars) {
        for (const char c : chars)
            in_[static_cast<unsigned char>(c)] = true;
    }
    // The first of them in text from at, else text's size.
    constexpr std::size_t find(std::string_view text, std::size_t at = 0) const {
        while (at < text.size() && !in_[static_cast<unsigned char>(text[at])])
            ++at;
        return at;
    }
    constexpr bool anyIn(std::string_view text) const { return find(text) != text.size(); }

private:
    bool in_[256] = {};
};

} // namespace convhost::cli
