// The errors found in an input, each with its line and its column or field. Only the first ones are kept
// (as many as are shown) and the rest counted, so a long input full of errors costs no more memory than a
// short one.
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
    // A warning of values the records can't hold (a column, key or property no field is for): the records
    // are read without them, and the run that writes them ends in failure all the same.
    void warnNotKept(std::size_t line, std::string where, std::string what);
    bool keptAll() const { return !notKept_; }
    bool empty() const { return errors_.count == 0; }
    std::size_t size() const { return errors_.count; }                      // every error found, kept or not
    const std::vector<Problem>& list() const { return errors_.kept; }       // the first SHOWN
    const std::vector<Problem>& warnings() const { return warnings_.kept; } // the first SHOWN
    std::size_t warningCount() const { return warnings_.count; }            // every warning, kept or not
    // "convhost: SOURCE:LINE: warning: WHERE: WHAT" for the first SHOWN warnings, then how many more.
    void printWarnings(std::ostream& err, const std::string& source) const;
    // "convhost: SOURCE:LINE: WHERE: WHAT" for the first SHOWN, then how many more there are.
    void print(std::ostream& err, const std::string& source) const;

private:
    struct Kept {
        std::vector<Problem> kept;
        std::size_t count = 0;
        void add(Problem p);
    };
    Kept errors_;
    Kept warnings_;
    bool notKept_ = false;
};

} // namespace convhost::cli
