// The VJOURNALs of iCalendar texts of any bytes, framed as the reader frames them: wherever the direct
// parser takes a block, its properties are those of the component libical's parser makes of the same
// lines, and the entry read from them says the same.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "formats/ICalendarEntry.h"
#include "formats/ICalendarFraming.h"
#include "formats/ICalendarJournalParser.h"

using namespace convhost::cli;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Problems problems;
    Framer framer(in, Decoding{}, problems);
    DirectJournals parser; // one for the whole input, as the reader has
    JournalProperties direct, libical;
    while (std::optional<Block> block = framer.next()) {
        if (block->kind != Block::Kind::Journal || block->broken || !parser.read(block->lines, direct))
            continue;
        const Component component = libicalComponent(block->lines);
        FUZZ_CHECK(component != nullptr);
        propertiesOf(component.get(), libical);
        FUZZ_CHECK(propertiesText(direct) == propertiesText(libical));
        FUZZ_CHECK(entryText(*block, direct) == entryText(*block, libical));
    }
    return 0;
}
