// The JSON reader with the way it parses records named: the scanner of the usual record's shape, with the
// library for whatever it declines, or the library alone, which the scanner is tested against.
#pragma once

#include "formats/Format.h"

namespace convhost::cli {

enum class JsonParsing { ScannerFirst, LibraryOnly };

std::unique_ptr<RecordReader> makeJsonReader(std::istream& in, const ReadOptions& options, Problems& problems,
                                             JsonParsing parsing);

} // namespace convhost::cli
