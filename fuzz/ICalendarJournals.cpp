// The VJOURNALs of iCalendar texts of any bytes, framed as the reader frames them: wherever the quick
// parser takes a block, its component is the one libical's parser makes of the same lines.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "formats/ICalendarFraming.h"
#include "formats/ICalendarJournalParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace convhost::cli;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Problems problems;
    Framer framer(in, Decoding{}, problems);
    QuickJournals parser; // one for the whole input, as the reader has
    while (std::optional<Block> block = framer.next()) {
        if (block->kind != Block::Kind::Journal || block->broken)
            continue;
        const Component quick = parser.parse(block->lines);
        if (quick == nullptr)
            continue;
        const Component libical = libicalComponent(block->lines);
        FUZZ_CHECK(libical != nullptr);
        FUZZ_CHECK(propertiesText(quick.get()) == propertiesText(libical.get()));
    }
    return 0;
}
