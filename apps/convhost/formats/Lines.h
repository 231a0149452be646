// The lines of a text, LF or CR LF ended, each with its number counted from 1.
#pragma once

#include <cstddef>
#include <string_view>

namespace convhost::cli {

template <class Each> void forEachLine(std::string_view text, Each each) {
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        each(line, ++number);
    }
}

} // namespace convhost::cli
