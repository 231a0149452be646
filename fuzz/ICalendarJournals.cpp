// The VJOURNALs of iCalendar texts of any bytes, framed as the reader frames them: wherever the direct
// parser takes a block, its properties are those of the component libical's parser makes of the same
// lines, and the entry read from them says the same.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "formats/ICalendarEntry.h"
#include "formats/ICalendarFraming.h"
#include "formats/ICalendarJournalParser.h"

namespace {

using namespace convhost::cli;

// The entry of a block's properties, with what was said of it, as text.
std::string entryText(const Block& block, const JournalProperties& properties) {
    Zones zones;
    Findings findings;
    Problems problems;
    const ZoneClock clock{TIME_ZONE_INFORMATION{}};
    std::ostringstream out;
    if (const std::optional<Entry> entry = journalEntry(block, properties, zones, clock, findings, problems))
        for (int f = 0; f < FIELD_COUNT; ++f)
            if (entry->values[f])
                out << FIELDS[f].name << '=' << formatCell(*entry->values[f]) << '\n';
    problems.print(out, "f.ics");
    problems.printWarnings(out, "f.ics");
    out << findings.notKept.text() << '\n';
    return out.str();
}

} // namespace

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
