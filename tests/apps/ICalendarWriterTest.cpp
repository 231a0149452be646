// The iCalendar writer prints its lines itself: every record must come out byte for byte as it did when
// libical built and printed it (LibicalJournal.h), whatever the record holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "ExampleZone.h"
#include "LibicalJournal.h"
#include "ZoneClock.h"
#include "formats/Format.h"

namespace {

using namespace convhost::cli;

// Checks the iCalendar writer against a reference: written() runs entries through the writer,
// asLibicalWrote() builds the same file from libicalJournal() between HEADER and FOOTER, and
// expectAsLibicalWrote() compares the two. The entries are hand-made shapes, texts with a piece
// moved across the fold limit, and seeded random records. Other tests need no reference: they
// check line ends, the records the writer refuses and the number format of cells. HEADER and
// FOOTER must match what the writer prints around its records, or the comparisons fail.
constexpr std::string_view HEADER = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//KQJrnl//convhost//EN\r\n";
constexpr std::string_view FOOTER = "END:VCALENDAR\r\n";

// Nine hours east of UTC: a start early on 1 January moves into the year before (the example zone, west
// of UTC with daylight time, moves late ones into the next).
TIME_ZONE_INFORMATION farEast() {
    TIME_ZONE_INFORMATION z{};
    // Bias is the number of minutes added to local time to get UTC, so a zone to the east has a
    // negative one. 00:30 on 1 January 2024 minus 540 minutes is 15:30 on 31 December 2023.
    z.Bias = -9 * 60;
    return z;
}

std::string written(const std::vector<Entry>& entries, const ZoneClock& clock) {
    std::ostringstream out;
    auto writer = makeWriter(Format::ICalendar, out, clock);
    for (const Entry& e : entries)
        writer->write(e);
    // finish() must come before the text is taken: it completes the calendar, whose last line is
    // FOOTER.
    writer->finish();
    return out.str();
}

std::string asLibicalWrote(const std::vector<Entry>& entries, const ZoneClock& clock) {
    std::string text(HEADER);
    for (const Entry& e : entries)
        text += kqtest::libicalJournal(e, clock);
    return text += FOOTER;
}

// Each record on its own, so that a difference names the record; then all of them through one writer.
// What libical wrote with its one fault mended: a fold between a CR and its LF goes before the CR.
std::string mended(std::string text) {
    // A fold is CR LF and a space. Put between a line's CR and LF it gives CR CR LF space LF;
    // moved before the CR it gives CR LF space CR LF. Both are 5 octets, and each replacement
    // removes one double CR, so the loop ends.
    for (std::size_t at; (at = text.find("\r\r\n \n")) != std::string::npos;)
        text.replace(at, 5, "\r\n \r\n");
    return text;
}

void expectAsLibicalWrote(const std::vector<Entry>& entries, const ZoneClock& clock,
                          const std::string& what) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string mine = written({entries[i]}, clock);
        const std::string libical = mended(asLibicalWrote({entries[i]}, clock));
        if (mine != libical) {
            ADD_FAILURE() << what << ", record " << i << ":\n--- printed\n"
                          << mine << "--- libical\n"
                          << libical;
            return;
        }
    }
    // This second comparison would show state that a writer carries from one record to the next;
    // by now each record is known to match alone.
    EXPECT_EQ(written(entries, clock), mended(asLibicalWrote(entries, clock))) << what;
}

// Several texts hold characters that need escaping or quoting: commas, semicolons, backslashes,
// quotes, line breaks. The three contact lists have 2, 3 and 4 items, some empty, so addresses,
// types and names do not pair up evenly. The start 09:05:07 has single digits that need a leading
// zero.
Entry everyField() {
    Entry e;
    e.values[F_BODY] = std::string("Line one, \"quoted\"\r\nline two; café €\ttab\\end");
    e.values[F_BILLING] = std::string("Client 42; net, 30 days");
    e.values[F_CATEGORIES] = std::vector<std::string>{"Business", "", "Smith, John", "C:\\Work;Home"};
    e.values[F_COMPANIES] = std::string("Müller GmbH");
    e.values[F_DURATION] = std::int32_t{45};
    e.values[F_MILEAGE] = std::string("12 km");
    e.values[F_PRIVATE] = false;
    e.values[F_START_DATE] = DateValueDef{2024, 3, 31};
    e.values[F_START_TIME] = TimeValueDef{9, 5, 7};
    e.values[F_SUBJECT] = std::string("Call, with Ann; about: the order");
    e.values[F_JOURNAL_TYPE] = std::string("Phone call");
    e.values[F_CONTACT_ADDRESS] = std::vector<std::string>{"ann@example.com", ""};
    e.values[F_CONTACT_TYPE] = std::vector<std::string>{"SMTP", "EX", ""};
    e.values[F_CONTACT_NAME] = std::vector<std::string>{"Baker, Ann \"Annie\"", "Bruno^Costa", "", "Dee: x"};
    e.values[F_SENSITIVITY] = std::string("Confidential");
    e.values[F_PRIORITY] = std::string("High");
    return e;
}

struct Shaped {
    const char* name;
    Entry entry;
};

// Takes the entry by value and returns it, so calls can be nested to set several fields. An
// existing value of the field is replaced.
Entry with(Entry e, Field f, FieldData value) {
    e.values[f] = std::move(value);
    return e;
}

Entry only(Field f, FieldData value) {
    Entry e;
    e.values[f] = std::move(value);
    return e;
}

// No time leaves the field unset, which is not the same record as one starting at 00:00:00;
// DateAlone and LocalMidnight test both.
Entry startingAt(DateValueDef date, std::optional<TimeValueDef> time) {
    Entry e = only(F_START_DATE, date);
    if (time)
        e.values[F_START_TIME] = *time;
    return e;
}

std::vector<std::string> many(const char* pattern, int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
        char text[64];
        std::snprintf(text, sizeof(text), pattern, i);
        items.emplace_back(text);
    }
    return items;
}

std::vector<Shaped> shapedEntries() {
    // The three characters take 2, 3 and 4 octets; 60 times 9 makes 540, so folds have to fall
    // between characters of each width.
    const std::string wide = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "ä€😀";
        return s;
    }();
    const std::string longWords(400, 'x');
    // The NUL texts give their length, as a string built from a literal alone would end at the
    // NUL: 6 + 1 + 5 = 12. Lists of 40 names, 35 addresses and 38 types leave some contacts
    // without an address or a type. 30 February is there because an entry can hold a day that does
    // not exist.
    return {
        {"Nothing", Entry{}},
        {"EveryField", everyField()},
        {"PrivateFlag", with(everyField(), F_PRIVATE, true)},
        {"PrivateWord", with(only(F_SENSITIVITY, std::string("Private")), F_PRIVATE, false)},
        {"NormalWord", only(F_SENSITIVITY, std::string("Normal"))},
        {"EmptyTexts",
         with(with(only(F_SUBJECT, std::string()), F_BODY, std::string()), F_BILLING, std::string())},
        {"EmptyLists",
         with(only(F_CATEGORIES, std::vector<std::string>{}), F_CONTACT_NAME, std::vector<std::string>{})},
        {"DateAlone", startingAt({2024, 7, 1}, std::nullopt)},
        {"LocalMidnight", startingAt({2024, 7, 1}, TimeValueDef{0, 0, 0})},
        {"OneSecondPast", startingAt({2024, 7, 1}, TimeValueDef{0, 0, 1})},
        {"YearThreeThousand", startingAt({3000, 12, 31}, TimeValueDef{23, 59, 59})},
        {"PastThreeThousand", startingAt({3001, 1, 1}, TimeValueDef{0, 30, 0})},
        {"DatePastThreeThousand", startingAt({4500, 8, 31}, std::nullopt)},
        {"LastDay", startingAt({9999, 12, 31}, TimeValueDef{12, 0, 0})},
        {"FirstDay", startingAt({1601, 1, 1}, TimeValueDef{0, 0, 1})},
        {"NoSuchDay", startingAt({2023, 2, 30}, TimeValueDef{8, 0, 0})},
        {"TimeAlone", only(F_START_TIME, TimeValueDef{10, 0, 0})},
        {"LongBody", only(F_BODY, std::string(longWords) + " " + longWords)},
        // What is left after "DESCRIPTION:" is 73 octets and the CR LF: libical folded between CR and LF.
        {"FoldBetweenCrAndLf", only(F_BODY, std::string(73, 'x'))},
        {"WideBody", only(F_BODY, wide)},
        {"WideEverywhere", with(with(with(only(F_SUBJECT, wide), F_COMPANIES, wide), F_CATEGORIES,
                                     std::vector<std::string>{wide}),
                                F_CONTACT_NAME, std::vector<std::string>{wide})},
        {"Tabs", with(only(F_SUBJECT, std::string("tab\tin\t\ttext")), F_CONTACT_NAME,
                      std::vector<std::string>{"tab\tname"})},
        {"LineBreaksInContacts",
         with(with(only(F_CONTACT_NAME, std::vector<std::string>{"Ann\r\nBaker", "Bo\nCo"}), F_CONTACT_TYPE,
                   std::vector<std::string>{"SMTP\r\n\r\nX"}),
              F_CONTACT_ADDRESS, std::vector<std::string>{"a@b", "long" + longWords + "@example.org"})},
        {"ManyContacts", with(with(only(F_CONTACT_NAME, many("Contact %d, of many", 40)), F_CONTACT_ADDRESS,
                                   many("contact%d@example.org", 35)),
                              F_CONTACT_TYPE, many("TYPE;%d", 38))},
        {"AddressesAlone", only(F_CONTACT_ADDRESS, many("only%d@example.org", 3))},
        {"TypesAlone", only(F_CONTACT_TYPE, many("SMTP%d", 2))},
        {"NulInTexts",
         with(with(only(F_SUBJECT, std::string("before\0after", 12)), F_BILLING, std::string("a\0b", 3)),
              F_CONTACT_NAME, std::vector<std::string>{std::string("n\0m", 3)})},
        {"Separators", only(F_BODY, std::string(";;::,,\\\\  ;:, \\n;"))},
        {"NegativeDuration", only(F_DURATION, std::int32_t{-5})},
        {"LargeDuration", only(F_DURATION, std::int32_t{2147483647})},
    };
}

TEST(ICalendarWriterTest, PrintsRecordsOfEveryShapeAsLibicalDid) {
    // Three zones, so that the change to UTC moves a start forward, backward and not at all.
    for (const ZoneClock& clock :
         {ZoneClock(exampleZone()), ZoneClock(farEast()), ZoneClock(TIME_ZONE_INFORMATION{})})
        for (const Shaped& s : shapedEntries())
            expectAsLibicalWrote({s.entry}, clock, s.name);
}

// Every physical line ends in CR LF and holds no other CR or LF, wherever a fold falls near the line's end.
TEST(ICalendarWriterTest, EveryLineEndsInOneCrLf) {
    const ZoneClock utc{TIME_ZONE_INFORMATION{}};
    // DESCRIPTION: takes 12 octets, so the unfolded lines run from 72 octets, which fit in one
    // line, to 171, which need two folds.
    for (std::size_t length = 60; length < 160; ++length) {
        const std::string text = written({only(F_BODY, std::string(length, 'x'))}, utc);
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '\r') {
                ASSERT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << length << ":\n" << text;
            }
            if (text[at] == '\n') {
                ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << length << ":\n" << text;
            }
        }
    }
}

// A text of `length` octets of one letter, with `piece` put in at `at`: a separator where libical may
// fold after it, a character of several octets where a fold must not split it.
std::string textWith(std::size_t length, std::size_t at, std::string_view piece) {
    std::string text(length, 'x');
    // Replacing no characters is an insertion, so the result is longer than `length` by the piece.
    // `at` may equal `length`, which appends; beyond it replace() throws.
    return text.replace(at, 0, piece);
}

// Every property at every length around one and two folds, with each kind of piece at every place near
// the 75th octet of the line (whose name takes the first few).
TEST(ICalendarWriterTest, FoldsAsLibicalDidAtEveryOctetNearTheLimit) {
    const char* pieces[] = {"é", "€", "😀", " ", ";", ":", ",", "\\", "\n", "\r\n", "\""};
    const ZoneClock utc{TIME_ZONE_INFORMATION{}};
    std::vector<Entry> entries;
    // Short lengths put the piece at 45 and later, around the first fold; lengths above 90 put it
    // at 120 and later, around the second. For 50 that is 6 places, for 150 it is 31; with the 11
    // pieces all lengths make 5401 records.
    for (std::size_t length :
         {50, 58, 60, 61, 62, 63, 64, 65, 66, 70, 72, 73, 74, 75, 76, 130, 135, 140, 145, 147, 148, 150})
        for (const char* piece : pieces)
            for (std::size_t at = length > 90 ? 120 : 45; at <= length; ++at) {
                // The same text goes into each property, but property names of different length
                // shift it along the line, so one position meets the limit at different octets.
                const std::string text = textWith(length, at, piece);
                Entry e;
                e.values[F_SUBJECT] = text;
                e.values[F_BODY] = text;
                e.values[F_COMPANIES] = text;
                e.values[F_CATEGORIES] = std::vector<std::string>{text};
                e.values[F_CONTACT_NAME] = std::vector<std::string>{text};
                e.values[F_CONTACT_TYPE] = std::vector<std::string>{text};
                if (text.find('\n') == std::string::npos) // an address can't hold a line break
                    e.values[F_CONTACT_ADDRESS] = std::vector<std::string>{text};
                entries.push_back(std::move(e));
            }
    expectAsLibicalWrote(entries, utc, "folds");
}

// Records of random texts from pieces that each rule treats apart, of every length up to several folds,
// with random fields present.
class RandomEntries {
public:
    // The same seed gives the same records in the same order, so a record number in a failure can
    // be found again.
    explicit RandomEntries(unsigned seed) : random_(seed) {}

    Entry next() {
        Entry e;
        // Each field is present with a chance of about two in three. Fields are filled in the
        // order of their numbers, and each draw moves the generator on, so a change to one field's
        // draws changes what follows.
        for (int f = 0; f < FIELD_COUNT; ++f)
            if (below(3) != 0)
                e.values[f] = valueOf(static_cast<Field>(f));
        return e;
    }

private:
    std::uint32_t below(std::uint32_t n) { return random_() % n; }

    // Line breaks, the last two pieces, are left out of an address.
    std::string text(bool bAddress = false) {
        // New pieces go before the two line breaks, since `kinds` cuts two entries from the end.
        static const char* const PIECES[] = {"a",  "word", "Word ", " ", ";",  ":",       ",",
                                             "\\", "\t",   "\"",    "^", "'",  "=",       "é",
                                             "ß",  "€",    "あ",    "😀", "\0", "mailto:", "x@example.org",
                                             "\n", "\r\n"};
        const std::size_t kinds = std::size(PIECES) - (bAddress ? 2 : 0);
        std::string out;
        // One text in four may have up to 159 pieces, to reach several folds; the others have up
        // to 19. Either draw may be 0, which gives an empty text.
        const std::uint32_t pieces = below(4) == 0 ? below(160) : below(20);
        for (std::uint32_t i = 0; i < pieces; ++i) {
            const char* piece = PIECES[below(static_cast<std::uint32_t>(kinds))];
            // strlen of the NUL piece is 0, so its one octet is appended by an explicit length.
            out.append(piece, *piece == '\0' ? 1 : std::strlen(piece));
        }
        return out;
    }

    std::vector<std::string> texts(bool bAddress) {
        std::vector<std::string> items(below(5));
        for (std::string& item : items)
            item = text(bAddress);
        return items;
    }

    FieldData valueOf(Field f) {
        switch (f) {
        case F_START_DATE:
            // Years run from 1601 to 9999. The day goes up to 31 whatever the month, so days such
            // as 30 February occur. The braces fix the order of the three draws from left to
            // right.
            return DateValueDef{static_cast<std::int16_t>(1601 + below(8399)),
                                static_cast<std::int16_t>(1 + below(12)),
                                static_cast<std::int16_t>(1 + below(31))};
        case F_START_TIME:
            return TimeValueDef{static_cast<std::int16_t>(below(24)), static_cast<std::int16_t>(below(60)),
                                static_cast<std::int16_t>(below(60))};
        case F_DURATION:
            return static_cast<std::int32_t>(below(100000));
        case F_PRIVATE:
            return below(2) == 0;
        case F_SENSITIVITY: {
            static const char* const WORDS[] = {"Normal", "Personal", "Private", "Confidential"};
            return std::string(WORDS[below(4)]);
        }
        case F_PRIORITY: {
            static const char* const WORDS[] = {"Low", "Normal", "High"};
            return std::string(WORDS[below(3)]);
        }
        case F_CATEGORIES:
        case F_CONTACT_ADDRESS:
        case F_CONTACT_TYPE:
        case F_CONTACT_NAME:
            return texts(f == F_CONTACT_ADDRESS);
        // The value's type must be the one the field holds, so a field that is not text needs a
        // case of its own above.
        default:
            return text();
        }
    }

    std::mt19937 random_;
};

TEST(ICalendarWriterTest, PrintsRandomRecordsAsLibicalDid) {
    RandomEntries random(20261225);
    std::vector<Entry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back(random.next());
    expectAsLibicalWrote(entries, ZoneClock(exampleZone()), "random");
}

// What a value of iCalendar has no way to hold stops the export at that record, naming it and the field,
// and nothing of the record is written; what it can hold is written.
TEST(ICalendarWriterTest, RefusesWhatICalendarCannotCarry) {
    using Texts = std::vector<std::string>;
    struct Case {
        Entry entry;
        const char* error; // empty: written
    };
    // Tabs, and CR LF or LF in a text, are allowed, as the last two cases show, so the name with a
    // tab and U+0001 is refused for U+0001 alone. A line break written into an address would make
    // the text after it a property line of its own.
    const Case cases[] = {
        {only(F_SUBJECT, std::string("bell\a")), "field \"Subject\": a control character (U+0007)"},
        {only(F_BODY, std::string("back\bspace")), "field \"Body\": a control character (U+0008)"},
        {only(F_COMPANIES, std::string("form\ffeed")), "field \"Companies\": a control character (U+000C)"},
        {only(F_CATEGORIES, Texts{"fine", "del\x7f"}), "field \"Categories\": a control character (U+007F)"},
        {only(F_CONTACT_NAME, Texts{"tab\tthen\x01"}),
         "field \"Contact (Name)\": a control character (U+0001)"},
        {only(F_CONTACT_TYPE, Texts{"\x1f"}),
         "field \"Contact (Address Type)\": a control character (U+001F)"},
        {only(F_CONTACT_ADDRESS, Texts{"a@example.org\r\nATTENDEE:mailto:b@example.org"}),
         "field \"Contact (Address)\": a line break, which an iCalendar address can't carry"},
        {only(F_CONTACT_ADDRESS, Texts{"a@example.org", "b\nc"}),
         "field \"Contact (Address)\": a line break, which an iCalendar address can't carry"},
        {only(F_SUBJECT, std::string("old\rMac")),
         "field \"Subject\": a carriage return without a line feed"},
        {only(F_CONTACT_NAME, Texts{"Ann\r"}),
         "field \"Contact (Name)\": a carriage return without a line feed"},
        {with(only(F_SUBJECT, std::string("tab\t and\r\nbreak")), F_CONTACT_NAME, Texts{"Ann\nBaker\t"}), ""},
        {only(F_CONTACT_ADDRESS, Texts{"tab\t@example.org"}), ""},
    };
    const ZoneClock utc{TIME_ZONE_INFORMATION{}};
    for (const Case& c : cases) {
        std::ostringstream out;
        auto writer = makeWriter(Format::ICalendar, out, utc);
        // An empty record goes first, so the refused one is number 2 and the output already holds
        // something that must stay intact.
        writer->write(Entry{});
        try {
            writer->write(c.entry);
            // Reached only when nothing was thrown, which is right just for the cases whose error
            // is empty.
            EXPECT_STREQ(c.error, "") << out.str();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string("record 2, ") + c.error, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("(export as csv or jsonl)"), std::string::npos) << e.what();
            // finish() was not called, so what is there must be the beginning of a file that holds
            // the empty record alone.
            EXPECT_EQ(out.str(), written({Entry{}}, utc).substr(0, out.str().size()));
            EXPECT_EQ(out.str().find("END:VJOURNAL"), out.str().rfind("END:VJOURNAL")) << "a second record";
        }
    }
}

// The cells the UID is made of, as the printf family wrote them.
TEST(CellTextTest, NumbersAreWrittenAsPrintfWritesThem) {
    // Chosen for their width, not as dates: the sign counts towards it, so -1 gives -001 as a year
    // and -1 as a month, while 10000 and -32768 outgrow the padding.
    const std::int16_t values[] = {-32768, -1000, -10, -1,   0,    1,     9,    10,
                                   99,     100,   999, 1000, 9999, 10000, 32767};
    for (const std::int16_t a : values)
        for (const std::int16_t b : values) {
            char date[64], time[64];
            std::snprintf(date, sizeof(date), "%04d-%02d-%02d", a, b, a);
            std::snprintf(time, sizeof(time), "%02d:%02d:%02d", b, a, b);
            EXPECT_EQ(formatCell(DateValueDef{a, b, a}), date);
            EXPECT_EQ(formatCell(TimeValueDef{b, a, b}), time);
        }
    // Written as a difference because 2147483648 does not fit an int.
    EXPECT_EQ(formatCell(std::int32_t{-2147483647 - 1}), "-2147483648");
}

} // namespace
