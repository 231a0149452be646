/*
 * Cuts the content lines of a calendar input into blocks, one for each journal entry or time zone.
 * Framer::next() walks the lines between blocks, keeping the depth of open VCALENDARs, and at a
 * BEGIN hands over to collect() or skip(). They all draw on one line source through nextLine(), so
 * each goes on where the last one stopped. What is passed over goes into tallies, and faults of
 * nesting are reported with their line. Blocks given back through recycle() lend their memory to
 * later lines.
 */
#include "formats/ICalendarFraming.h"

#include "values/Texts.h"

namespace convhost::cli {
namespace {

using values::equalNoCase;

} // namespace

// "UID x" or "SUMMARY "y"" of the lines of an entry so far, as problems name one, or nothing.
std::string labelOf(const std::vector<ContentLine>& lines) {
    std::string summary;
    // A UID wins at once, even after a SUMMARY; the first SUMMARY is only held until the lines run
    // out.
    for (const ContentLine& l : lines) {
        if (equalNoCase(propertyName(l.text), "UID"))
            return "UID " + std::string(propertyValue(l.text));
        if (summary.empty() && equalNoCase(propertyName(l.text), "SUMMARY"))
            summary = "SUMMARY \"" + std::string(propertyValue(l.text).substr(0, 40)) + '"';
    }
    return summary;
}

void Tally::add(std::string_view name) {
    // Names are compared exactly, so callers that want case ignored pass them in upper case.
    for (auto& [known, count] : counts_)
        if (known == name) {
            ++count;
            return;
        }
    // Once NAMES names are listed, new ones share one count, so input full of different names
    // can't grow the list; listed names still count on their own.
    if (counts_.size() < NAMES)
        counts_.emplace_back(std::string(name), 1);
    else
        ++others_;
}

std::string Tally::text() const {
    std::string out;
    for (const auto& [name, count] : counts_)
        out += (out.empty() ? "" : ", ") + std::to_string(count) + ' ' + name;
    if (others_ > 0)
        out += ", " + std::to_string(others_) + " of other names";
    return out;
}

std::optional<std::string> componentOf(std::string_view line, std::string_view keyword) {
    // The colon must follow the keyword directly: "BEGIN:vevent" gives "VEVENT", but
    // "BEGIN;X=1:VEVENT" gives nothing. The size check comes first, as it guards the index.
    if (line.size() <= keyword.size() || line[keyword.size()] != ':' ||
        !equalNoCase(line.substr(0, keyword.size()), keyword))
        return std::nullopt;
    return upperCase(values::trimmed(line.substr(keyword.size() + 1)));
}

bool Framer::nextLine(ContentLine& line) {
    // The line hands its text's room to the one read after it.
    if (line.text.capacity() <= std::string().capacity() && !spareTexts_.empty()) {
        line.text = std::move(spareTexts_.back());
        spareTexts_.pop_back();
    }
    return lines_.next(line);
}

void Framer::recycle(Block&& block) {
    for (ContentLine& l : block.lines)
        if (spareTexts_.size() < SPARE_TEXTS)
            spareTexts_.push_back(std::move(l.text));
    // Cleared before the move, so the vector is handed on empty but with its room.
    block.lines.clear();
    spareLines_ = std::move(block.lines);
}

std::optional<Block> Framer::next() {
    ContentLine line;
    while (nextLine(line)) {
        if (auto begun = componentOf(line.text, "BEGIN")) {
            if (*begun == "VCALENDAR") { // one inside another too: its journals are read all the same
                ++calendars_;
                sawCalendar_ = true;
            } else if (*begun == "VJOURNAL") {
                // Taken even when no VCALENDAR is open; calendars_ is not asked here.
                return collect(Block::Kind::Journal, std::move(line));
            } else if (*begun == "VTIMEZONE") {
                return collect(Block::Kind::Zone, std::move(line));
            } else {
                ignored_.add(*begun);
                skip(*begun, line.line);
            }
            continue;
        }
        if (auto ended = componentOf(line.text, "END")) {
            // The depth never falls below zero, so a stray END:VCALENDAR gets the warning instead.
            if (*ended == "VCALENDAR" && calendars_ > 0)
                --calendars_;
            else
                problems_.warn(line.line, "", "END:" + *ended + " closes no component; passed over");
            continue;
        }
        const std::string_view name = propertyName(line.text);
        if (calendars_ == 0)
            ++outside_;
        else if (!equalNoCase(name, "VERSION") && !equalNoCase(name, "PRODID") &&
                 !equalNoCase(name, "CALSCALE"))
            ignored_.add(upperCase(name));
    }
    return std::nullopt;
}

// The lines of one component up to its END; a component inside a VJOURNAL (a VALARM) is passed over.
Block Framer::collect(Block::Kind kind, ContentLine begin) {
    Block block{kind, std::move(spareLines_), false};
    block.lines.clear();
    const std::string name = kind == Block::Kind::Journal ? "VJOURNAL" : "VTIMEZONE";
    // Kept for the message after the loop, since begin is moved from next.
    const std::size_t first = begin.line;
    block.lines.push_back(std::move(begin));
    std::vector<std::string> open; // the components inside it that are open
    ContentLine line;
    while (nextLine(line)) {
        if (auto begun = componentOf(line.text, "BEGIN")) {
            // In a journal, nested components never reach open, so END:VJOURNAL is the only END it
            // accepts; a zone keeps its nested lines.
            if (kind == Block::Kind::Journal) {
                // A journal entry inside another is no VALARM to pass over: it would be lost.
                if (*begun == "VJOURNAL")
                    problems_.add(line.line, labelOf(block.lines),
                                  "a VJOURNAL inside another, which can't be read as an entry of its own");
                else
                    ignored_.add(*begun);
                skip(*begun, line.line);
                continue;
            }
            open.push_back(*begun);
        } else if (auto ended = componentOf(line.text, "END")) {
            if (open.empty() && *ended == name) {
                block.lines.push_back(std::move(line));
                return block;
            }
            // With STANDARD open, END:DAYLIGHT or even END:VTIMEZONE lands here: the line is
            // dropped, open stays as it is and reading goes on.
            if (open.empty() || open.back() != *ended) {
                problems_.add(line.line, labelOf(block.lines),
                              "END:" + *ended + " where END:" + (open.empty() ? name : open.back()) +
                                  " was due");
                block.broken = true;
                continue;
            }
            open.pop_back();
        }
        block.lines.push_back(std::move(line));
    }
    problems_.add(first, labelOf(block.lines),
                  "BEGIN:" + name + " has no END:" + name + " before the end of the input");
    block.broken = true;
    return block;
}

void Framer::skip(const std::string& component, std::size_t line) {
    // Only components of the same name are counted: a VEVENT inside a VEVENT takes depth to 2, and
    // the second END:VEVENT brings it to 0. Without that END, the rest of the input is used up.
    int depth = 1;
    ContentLine l;
    while (nextLine(l)) {
        if (auto begun = componentOf(l.text, "BEGIN"); begun && *begun == component)
            ++depth;
        else if (auto ended = componentOf(l.text, "END"); ended && *ended == component && --depth == 0)
            return;
    }
    problems_.warn(line, "",
                   "BEGIN:" + component + " has no END:" + component + " before the end of the input");
}

} // namespace convhost::cli
