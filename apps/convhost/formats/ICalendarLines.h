// The content lines of an iCalendar input as they come, one at a time: folds undone, lines ended by
// CR LF or LF alone, a byte order mark dropped.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace convhost::cli {

struct ContentLine {
    std::string text;     // unfolded, without its line end
    std::size_t line = 0; // the physical line it starts on, counted from 1
};

class ContentLines {
public:
    explicit ContentLines(std::istream& in) : in_(in) {}
    // The next content line; false at the end of the input.
    bool next(ContentLine& out);

private:
    bool physical(std::string& out);

    std::istream& in_;
    std::string ahead_; // the physical line after the one handed out, when it has been read
    bool hasAhead_ = false;
    std::size_t number_ = 0;
};

// The name of a content line (before its first ';' or ':'), and its value (after the first ':' outside
// a quoted parameter value).
std::string_view propertyName(std::string_view line);
std::string_view propertyValue(std::string_view line);
// The texts of a TEXT list value ("a\,b,c" is "a,b" and "c"), their escapes undone.
std::vector<std::string> textList(std::string_view value);

} // namespace convhost::cli
