// The records an import's checking pass found sound, kept in a temporary file in the module's layout
// until the writing pass hands them over: the input is read and parsed once, held in memory never, and
// what is written is exactly what was checked, whatever happens to the input file meanwhile.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include "convhost/FieldValues.h"

namespace convhost::cli {

class RecordSpool {
public:
    RecordSpool();  // an empty file of its own among the temporary files; std::system_error when none
    ~RecordSpool(); // the file goes, on every way out
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    const std::string& path() const { return path_; }

    // Writing, then reading from the start once done() said everything was kept.
    void add(std::size_t line, const Record& record);
    bool done(); // false when the file could not take everything (a full disk)
    bool next(std::size_t& line, Record& record);

private:
    std::string path_;
    std::fstream file_;
    std::string buffer_; // one record, reused
};

} // namespace convhost::cli
