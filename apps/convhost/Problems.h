// The errors found in an input, each with its line and its column or field.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace convhost::cli {

// "1 record", "2 records": a count with its noun.
std::string counted(std::size_t n, const std::string& noun);

struct Problem {
    std::size_t line;  // counted from 1
    std::string where; // "column 3", "field \"Start Date\"", ... or empty
    std::string what;
};

class Problems {
public:
    static constexpr std::size_t SHOWN = 20;

    void add(std::size_t line, std::string where, std::string what);
    // What the user should know of an input that is read all the same (line 0: of the whole input).
    void warn(std::size_t line, std::string where, std::string what);
    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    const std::vector<Problem>& list() const { return list_; }
    const std::vector<Problem>& warnings() const { return warnings_; }
    // "convhost: SOURCE:LINE: warning: WHERE: WHAT" for each warning.
    void printWarnings(std::ostream& err, const std::string& source) const;
    // "convhost: SOURCE:LINE: WHERE: WHAT" for the first SHOWN, then how many more there are.
    void print(std::ostream& err, const std::string& source) const;

private:
    std::vector<Problem> list_;
    std::vector<Problem> warnings_;
};

} // namespace convhost::cli
