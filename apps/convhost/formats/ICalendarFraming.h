// Frames an iCalendar input into the components convhost reads, one at a time: each VJOURNAL and each
// VTIMEZONE with its lines, whatever calendar they stand in. Every other component and calendar property is
// passed over and counted, so no more than one component is held at a time.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Problems.h"
#include "formats/ICalendarLines.h"

namespace convhost::cli {

// Names with how often each came, in the order they first came: "2 VEVENT, 1 VTODO". Past the first NAMES
// names the rest are only counted, so a file of made-up names costs no more than a few.
class Tally {
public:
    static constexpr std::size_t NAMES = 40;

    void add(std::string_view name);
    bool empty() const { return counts_.empty(); }
    std::string text() const;

private:
    std::vector<std::pair<std::string, std::size_t>> counts_;
    std::size_t others_ = 0;
};

struct Block {
    enum class Kind { Journal, Zone };
    Kind kind;
    std::vector<ContentLine> lines; // BEGIN to END; components inside a VJOURNAL left out
    bool broken = false;            // its problems are said already
    std::size_t line() const { return lines.front().line; }
};

class Framer {
public:
    Framer(std::istream& in, const Decoding& decoding, Problems& problems)
        : lines_(in, decoding, problems), problems_(problems) {}

    // The next VJOURNAL or VTIMEZONE; nothing at the end of the input.
    std::optional<Block> next();
    // Takes back a block done with, whose room the lines of the next ones take.
    void recycle(Block&& block);
    // What was passed over: components, and properties of the calendars.
    const Tally& ignored() const { return ignored_; }
    bool sawCalendar() const { return sawCalendar_; }
    std::size_t linesOutside() const { return outside_; } // content lines in no calendar or component

private:
    bool nextLine(ContentLine& line);
    Block collect(Block::Kind kind, ContentLine begin);
    void skip(const std::string& component, std::size_t line);

    ContentLines lines_;
    // Room of the lines of blocks done with: a few lines' texts, and a block's list.
    static constexpr std::size_t SPARE_TEXTS = 64;
    std::vector<std::string> spareTexts_;
    std::vector<ContentLine> spareLines_;
    Problems& problems_;
    Tally ignored_;
    int calendars_ = 0; // VCALENDARs open
    bool sawCalendar_ = false;
    std::size_t outside_ = 0;
};

std::string labelOf(const std::vector<ContentLine>& lines);

// The upper-case name of the component a BEGIN or END line opens or closes, or nothing for other lines.
std::optional<std::string> componentOf(std::string_view line, std::string_view keyword);

} // namespace convhost::cli
