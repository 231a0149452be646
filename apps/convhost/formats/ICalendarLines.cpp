#include "formats/ICalendarLines.h"

namespace convhost::cli {

bool ContentLines::physical(std::string& out) {
    if (!std::getline(in_, out))
        return false;
    if (++number_ == 1 && out.compare(0, 3, "\xEF\xBB\xBF") == 0)
        out.erase(0, 3); // a byte order mark is no part of the data
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return true;
}

bool ContentLines::next(ContentLine& out) {
    // RFC 5545 folding: a line that starts with a space or a tab continues the one before.
    for (;;) {
        if (!hasAhead_ && !physical(ahead_))
            return false;
        hasAhead_ = false;
        if (!ahead_.empty())
            break;
    }
    out.text.swap(ahead_);
    out.line = number_;
    while (physical(ahead_)) {
        if (ahead_.empty() || (ahead_.front() != ' ' && ahead_.front() != '\t')) {
            hasAhead_ = true;
            return true;
        }
        out.text.append(ahead_, 1, std::string::npos);
    }
    return true;
}

std::string_view propertyName(std::string_view line) {
    return line.substr(0, line.find_first_of(";:"));
}

std::string_view propertyValue(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.substr(i + 1);
    }
    return {};
}

std::vector<std::string> textList(std::string_view value) {
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ',') {
            items.emplace_back();
        } else if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            items.back() += e == 'n' || e == 'N' ? '\n' : e;
        } else {
            items.back() += c;
        }
    }
    return items;
}

} // namespace convhost::cli
