// Reading iCalendar: every VJOURNAL of every calendar in the input, whatever program wrote it, one at a
// time as the framer hands it over, each read by the reader's own parser where it takes the entry's lines
// whole, else by libical's. What the record has no field for is
// counted and named in one warning at the end; an entry that can't be read whole is a problem naming it.
#include <sstream>

#include "formats/ICalendarEntry.h"
#include "formats/ICalendarJournalParser.h"

namespace convhost::cli {
namespace {

class ICalendarReader : public RecordReader {
public:
    ICalendarReader(std::istream& in, const ReadOptions& options, const ZoneClock& clock, Problems& problems)
        : framer_(in, options.decoding, problems), clock_(clock), problems_(problems) {}

    std::optional<Entry> next() override {
        for (;;) {
            if (block_)
                framer_.recycle(std::move(*block_));
            block_ = framer_.next();
            if (!block_)
                break;
            Block& block = *block_;
            if (block.kind == Block::Kind::Zone) {
                addZone(block);
                continue;
            }
            ++findings_.journals;
            if (block.broken)
                continue;
            if (!direct_.read(block.lines, properties_)) {
                const Component j = libicalComponent(block.lines);
                if (j == nullptr || icalcomponent_isa(j.get()) != ICAL_VJOURNAL_COMPONENT) {
                    problems_.add(block.line(), "", "libical can't read this VJOURNAL");
                    continue;
                }
                propertiesOf(j.get(), properties_);
            }
            if (auto entry = journalEntry(block, properties_, zones_, clock_, findings_, problems_))
                return entry;
        }
        if (!finished_)
            finish();
        return std::nullopt;
    }

private:
    void addZone(Block& block) {
        if (block.broken)
            return;
        if (!zones_.add(libicalComponent(block.lines)))
            problems_.warn(block.line(), "VTIMEZONE",
                           "libical can't make a zone of it; its TZID is looked up by name");
    }

    void finish() {
        finished_ = true;
        if (findings_.journals == 0) {
            if (!framer_.sawCalendar())
                problems_.add(1, "", "no iCalendar data (no BEGIN:VCALENDAR)");
            else
                problems_.add(1, "",
                              "no VJOURNAL in it" + (framer_.ignored().empty()
                                                         ? std::string(" at all")
                                                         : ", only " + framer_.ignored().text()));
            return;
        }
        if (!framer_.ignored().empty())
            problems_.warn(0, "", "ignored: " + framer_.ignored().text());
        if (!findings_.notKept.empty())
            problems_.warnNotKept(0, "", "not kept, as no field holds them: " + findings_.notKept.text());
        if (framer_.linesOutside() > 0)
            problems_.warn(0, "",
                           "ignored: " + std::to_string(framer_.linesOutside()) +
                               (framer_.linesOutside() == 1 ? " line" : " lines") + " outside any VCALENDAR");
    }

    Framer framer_;
    std::optional<Block> block_; // the last one read
    const ZoneClock clock_;      // a copy: callers hand over a clock made for the call
    Problems& problems_;
    Zones zones_;
    DirectJournals direct_;
    JournalProperties properties_; // the entry's, kept for their room
    Findings findings_;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<RecordReader> makeICalendarReader(std::istream& in, const ReadOptions& options,
                                                  const ZoneClock& clock, Problems& problems) {
    return std::make_unique<ICalendarReader>(in, options, clock, problems);
}

std::vector<Entry> readICalendar(std::string_view text, const ZoneClock& clock, Problems& problems) {
    return readRecords(Format::ICalendar, text, clock, problems);
}

} // namespace convhost::cli
