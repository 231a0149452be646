// The field-value layer on its own: every form a cell or JSON value may take, the one text each fault
// gets, column names and their aliases, and a start of date and time in one cell.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ExampleZone.h"
#include "values/Values.h"

namespace {

using namespace convhost::cli;
using nlohmann::json;

// Checks how texts and JSON values become typed field values and how these are written again,
// mostly by tables of cases. A row's input goes through valueOfCell or valueOfJson, and the result
// is compared as the text formatCell gives it. The reason string carries the second half of each
// answer: no value with a reason is a refusal, no value with an empty reason means that nothing
// was given. Start cells go through setCell and setJson instead, since one of them can fill two
// fields of an Entry. Further tests hold the JSON text to the library's and match column names.
const ValueOptions UNSET{};
// The second member is the zone. It is left out here because just the rows with an offset from UTC
// need one.
const ValueOptions DMY{DateOrder::DayFirst, std::nullopt};
const ValueOptions MDY{DateOrder::MonthFirst, std::nullopt};
// UTC-5, UTC-4 in summer.
const ValueOptions EXAMPLE_ZONE{DateOrder::Unset, ZoneClock(exampleZone())};

// The expected value is given as text, so one table can hold dates, times, numbers, flags and
// lists together.
struct CellCase {
    int field;
    const char* text;
    ValueOptions options;
    const char* formatted; // null: refused
    const char* why;       // part of the reason when refused
};

// An accepted cell must leave the reason empty, and a refused one must say what the field takes.
TEST(CellValueTest, ReadsEveryFormOfTheTableAndNamesWhatItTakesWhenRefused) {
    // The same 03/05/2024 is 3 May by day first and 5 March by month first. Without an order even
    // 25/12/2024 is refused, though just one reading is possible: the order is not guessed from
    // the numbers. 2100-02-29 fails because a century is a leap year only when 400 divides it. On
    // the twelve-hour clock 12:05 am is 00:05, while 0:10 AM and 13:00 PM don't exist.
    const CellCase cases[] = {
        // Dates: year first in three shapes, else day or month first only by the date order.
        {F_START_DATE, "2024-02-29", UNSET, "2024-02-29", ""},
        {F_START_DATE, "2024/03/05", UNSET, "2024-03-05", ""},
        {F_START_DATE, "20240305", UNSET, "2024-03-05", ""},
        {F_START_DATE, "2024-3-5", UNSET, "2024-03-05", ""},
        {F_START_DATE, " 2024-03-05 ", UNSET, "2024-03-05", ""},
        {F_START_DATE, "03/05/2024", DMY, "2024-05-03", ""},
        {F_START_DATE, "03/05/2024", MDY, "2024-03-05", ""},
        {F_START_DATE, "5.3.2024", DMY, "2024-03-05", ""},
        {F_START_DATE, "31-12-2024", DMY, "2024-12-31", ""},
        {F_START_DATE, "03/05/2024", UNSET, nullptr, "--date-order dmy or mdy"},
        {F_START_DATE, "25/12/2024", UNSET, nullptr, "--date-order dmy or mdy"},
        {F_START_DATE, "25/12/2024", MDY, nullptr, "no such date"},
        {F_START_DATE, "2100-02-29", UNSET, nullptr, "no such date"},
        {F_START_DATE, "2024-00-10", UNSET, nullptr, "no such date"},
        {F_START_DATE, "2024-03/05", UNSET, nullptr, "YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD"},
        {F_START_DATE, "03/05/24", DMY, nullptr, "is no date"},
        {F_START_DATE, "March 5", UNSET, nullptr, "is no date"},
        {F_START_DATE, "2024030", UNSET, nullptr, "is no date"},
        // Times: one or two hour digits, seconds or none, AM and PM in any case.
        {F_START_TIME, "23:59:59", UNSET, "23:59:59", ""},
        {F_START_TIME, "9:30", UNSET, "09:30:00", ""},
        {F_START_TIME, "07:30", UNSET, "07:30:00", ""},
        {F_START_TIME, "09:30:15", UNSET, "09:30:15", ""},
        {F_START_TIME, "9:30 PM", UNSET, "21:30:00", ""},
        {F_START_TIME, "9:30pm", UNSET, "21:30:00", ""},
        {F_START_TIME, "12:05 am", UNSET, "00:05:00", ""},
        {F_START_TIME, "12:05:09 PM", UNSET, "12:05:09", ""},
        {F_START_TIME, "13:00 PM", UNSET, nullptr, "no such time"},
        {F_START_TIME, "0:10 AM", UNSET, nullptr, "no such time"},
        {F_START_TIME, "24:00:00", UNSET, nullptr, "no such time"},
        {F_START_TIME, "12:60", UNSET, nullptr, "no such time"},
        {F_START_TIME, "9", UNSET, nullptr, "HH:MM or HH:MM:SS, with AM or PM"},
        {F_START_TIME, "9:3", UNSET, nullptr, "is no time"},
        {F_START_TIME, "9:30:1", UNSET, nullptr, "is no time"},
        // Durations, flags and words.
        {F_DURATION, " 45 ", UNSET, "45", ""},
        {F_DURATION, "30 min", UNSET, nullptr, "whole number of minutes, 0 or more, not \"30 min\""},
        {F_DURATION, "-5", UNSET, nullptr, "0 or more, not \"-5\""}, // the module would put 30 in its place
        {F_DURATION, "99999999999", UNSET, nullptr, "whole number"},
        {F_DURATION, "1,5", UNSET, nullptr, "whole number"},
        {F_PRIVATE, "TRUE", UNSET, "TRUE", ""},
        {F_PRIVATE, "False", UNSET, "FALSE", ""},
        {F_PRIVATE, "yes", UNSET, "TRUE", ""},
        {F_PRIVATE, "NO", UNSET, "FALSE", ""},
        {F_PRIVATE, "1", UNSET, "TRUE", ""},
        {F_PRIVATE, "0", UNSET, "FALSE", ""},
        {F_PRIVATE, "maybe", UNSET, nullptr, "TRUE or FALSE (yes or no, 1 or 0, in any case), not \"maybe\""},
        {F_SENSITIVITY, "confidential", UNSET, "Confidential", ""},
        {F_SENSITIVITY, " PERSONAL", UNSET, "Personal", ""},
        {F_SENSITIVITY, "Secret", UNSET, nullptr,
         "\"Secret\" is no Sensitivity: give Normal, Personal, Private or Confidential"},
        {F_PRIORITY, "high", UNSET, "High", ""},
        {F_PRIORITY, "Urgent", UNSET, nullptr, "\"Urgent\" is no Priority: give Low, Normal or High"},
        // Texts and lists stay as they are.
        {F_SUBJECT, " spaced ", UNSET, " spaced ", ""},
        {F_CATEGORIES, "a; b;c", UNSET, "a; b;c", ""},
    };
    for (const CellCase& c : cases) {
        // Fresh for each row, so a reason left by the row before can't pass for this one's.
        std::string why;
        const auto value = valueOfCell(c.field, c.text, c.options, why);
        if (c.formatted == nullptr) {
            EXPECT_FALSE(value) << c.text;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        } else {
            // ASSERT, not EXPECT: the next line reads the value, which must not happen when there
            // is none.
            ASSERT_TRUE(value) << c.text << ": " << why;
            EXPECT_EQ(formatCell(*value), c.formatted) << c.text;
            EXPECT_TRUE(why.empty()) << c.text << ": " << why;
        }
    }
}

// A list splits at "; " only, so an item holding a bare semicolon stays whole.
TEST(CellValueTest, SplitsAListAtTheSeparator) {
    std::string why;
    // The semicolon in C:\Work;Home has no blank after it and so doesn't split. The blank at the
    // very end matters: it completes a last separator, which leaves an empty third item. Were the
    // cell trimmed first, that semicolon would stick to Home.
    const auto value = valueOfCell(F_CATEGORIES, "Work; C:\\Work;Home; ", UNSET, why);
    ASSERT_TRUE(value);
    EXPECT_EQ(std::get<std::vector<std::string>>(*value),
              (std::vector<std::string>{"Work", "C:\\Work;Home", ""}));
}

// Blanks alone in a cell of a field that is no text are no value, and no fault either.
TEST(CellValueTest, BlanksAreNoValueOfAFieldThatIsNoText) {
    // Both checks are needed, since a refused cell gives no value either; the empty reason is what
    // tells a blank cell from a wrong one. A text field is not in the list because blanks are a
    // value there, as the subject row above shows.
    for (int field : {F_DURATION, F_PRIVATE, F_START_DATE, F_START_TIME, F_SENSITIVITY}) {
        std::string why;
        EXPECT_FALSE(valueOfCell(field, "  ", UNSET, why)) << FIELDS[field].name;
        EXPECT_EQ(why, "") << FIELDS[field].name;
    }
}

// Unlike in the cell table, a null result doesn't call for a reason: JSON null and an empty list
// text give neither value nor reason.
struct JsonCase {
    int field;
    // JSON source, parsed in the loop: 30 is a number here, and a text needs its own quotes inside
    // the literal.
    const char* json;
    const char* formatted; // null: no value
    const char* why;       // part of the reason, or empty when there is none
};

TEST(JsonValueTest, TakesJsonKindsAndCellTextsAlike) {
    // What counts is the number, not its spelling: 30.0 is whole and passes, 1.5 is refused.
    // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits, so it must be refused.
    // JSON is stricter than a cell about flags: the number 1 is no flag, though the cell text 1 is
    // TRUE. An empty text is a value for the subject but no value for a list.
    const JsonCase cases[] = {
        {F_DURATION, "30", "30", ""},
        {F_DURATION, "30.0", "30", ""},
        {F_DURATION, "\"30\"", "30", ""},
        {F_DURATION, "1.5", nullptr, "whole number of minutes, 0 or more, not 1.5"},
        {F_DURATION, "-5", nullptr, "0 or more, not -5"},
        {F_DURATION, "0", "0", ""},
        {F_DURATION, "4294967296", nullptr, "whole number"},
        {F_DURATION, "true", nullptr, "whole number"},
        {F_PRIVATE, "false", "FALSE", ""},
        {F_PRIVATE, "\"Yes\"", "TRUE", ""},
        {F_PRIVATE, "1", nullptr, "true or false, not 1"},
        {F_CATEGORIES, "[\"a\",\"b; c\"]", "a; b; c", ""},
        {F_CATEGORIES, "\"a; b\"", "a; b", ""},
        {F_CATEGORIES, "[1]", nullptr, "array of texts"},
        {F_CATEGORIES, "\"\"", nullptr, ""}, // no list, as an empty cell is none
        {F_SUBJECT, "\"\"", "", ""},
        {F_SUBJECT, "42", nullptr, "JSON string, not 42"},
        {F_START_DATE, "\"2024/03/05\"", "2024-03-05", ""},
        {F_START_DATE, "20240305", nullptr, "JSON string"},
        {F_SENSITIVITY, "\"private\"", "Private", ""},
        {F_SENSITIVITY, "\"Secret\"", nullptr, "give Normal, Personal, Private or Confidential"},
        {F_BODY, "null", nullptr, ""},
        {F_DURATION, "null", nullptr, ""},
    };
    for (const JsonCase& c : cases) {
        std::string why;
        const auto value = valueOfJson(c.field, json::parse(c.json), UNSET, why);
        if (c.formatted == nullptr) {
            EXPECT_FALSE(value) << c.json;
        } else {
            ASSERT_TRUE(value) << c.json << ": " << why;
            EXPECT_EQ(formatCell(*value), c.formatted) << c.json;
        }
        // An empty text is found in every string, so a row without a reason needs this test for
        // equality; find would let any reason through.
        if (*c.why == '\0') {
            EXPECT_EQ(why, "") << c.json;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.json << ": " << why;
        }
    }
}

// The JSON writer's text is the library's, byte for byte, and what the library refuses it refuses alike.
TEST(JsonValueTest, AppendsTheTextTheLibraryWrites) {
    // The texts cover the characters JSON must escape, other control characters, and UTF-8 of two,
    // three and four bytes up to the last code point, U+10FFFF. The one with a zero byte gives its
    // length, 7, or it would end before its first letter. The smallest integer is written as a
    // subtraction because 2147483648 doesn't fit an int.
    const std::vector<FieldData> values = {
        std::string(""),
        std::string("plain text"),
        std::string("quote \" backslash \\ slash / tab \t line\r\nend"),
        std::string("\b\f\x01\x1f\x7f"),
        std::string("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF"),
        std::string("\0inside", 7),
        DateValueDef{2024, 2, 29},
        TimeValueDef{23, 59, 58},
        std::int32_t{0},
        std::int32_t{-2147483647 - 1},
        std::int32_t{2147483647},
        true,
        false,
        std::vector<std::string>{},
        std::vector<std::string>{"Business", "a \"b\"", "\xC3\xA9"},
    };
    for (const FieldData& value : values) {
        // Text already in the string has to survive: the writer adds to its end and doesn't
        // replace it.
        std::string text = "prefix:";
        appendJson(text, value);
        EXPECT_EQ(text, "prefix:" + jsonOf(value).dump()) << text;
    }
    // In turn: a lead byte with nothing after it, an overlong zero, a surrogate, a code point
    // above U+10FFFF, a sequence cut short, a byte UTF-8 never uses after good text, and a
    // continuation byte on its own.
    const std::vector<std::string> notUtf8 = {"\xC3",     "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                              "\xE2\x82", "ok \xFF",  "\x80"};
    for (const std::string& text : notUtf8) {
        // Each bad text is tried alone and as the second item of a list, so a good first item
        // doesn't end the check early.
        for (const FieldData& value : {FieldData(text), FieldData(std::vector<std::string>{"fine", text})}) {
            std::string out = "kept";
            EXPECT_THROW(appendJson(out, value), json::type_error) << text;
            EXPECT_THROW((void)jsonOf(value).dump(), json::type_error) << text;
        }
    }
}

TEST(ColumnTest, MatchesNamesAndAliasesInAnyCaseBetweenBlanks) {
    // No value means that the name is no column. Start Dates is there to show that the whole name
    // must match, not just its beginning. Start gives START_DATE_AND_TIME, a column that stands
    // for two fields.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Subject", F_SUBJECT},
        {"  start date ", F_START_DATE},
        {"CONTACT (ADDRESS)", F_CONTACT_ADDRESS},
        {"Start", START_DATE_AND_TIME},
        {"start", START_DATE_AND_TIME},
        {"Entry Type", F_JOURNAL_TYPE},
        {"Company", F_COMPANIES},
        {"Contacts", F_CONTACT_NAME},
        {"Private", F_PRIVATE},
        {"Colour", std::nullopt},
        {"", std::nullopt},
        {"Start Dates", std::nullopt},
    };
    for (const auto& [name, column] : cases)
        EXPECT_EQ(columnOf(name), column) << name;
    EXPECT_STREQ(columnName(START_DATE_AND_TIME), "Start");
    // Going back from the number gives the field's main name, not the alias: Contacts leads to
    // F_CONTACT_NAME, which is called Contact (Name).
    EXPECT_STREQ(columnName(F_CONTACT_NAME), "Contact (Name)");
}

// The reason also decides the expected result: an empty one means that setCell returns true, even
// for a blank cell that fills neither field.
struct StartCase {
    const char* text;
    ValueOptions options;
    const char* date; // null: refused
    const char* time; // null: none
    const char* why;
};

// A column that holds the start's date and time in one cell fills both fields, or only the date.
TEST(StartCellTest, FillsTheDateAndTheTimeFromOneCell) {
    // An offset is taken off to reach UTC, then the zone is applied, and the date may move with
    // the time. 23:30 -0930 on 31 December is 09:00 UTC on 1 January, which at UTC-5 is 04:00 that
    // day. 02:30 UTC on 4 March goes the other way, to 21:30 on the 3rd. In July the zone is at
    // UTC-4, so 14:00 UTC is 10:00. A fraction of zeros loses nothing and passes; .250 would be
    // lost and is refused.
    const StartCase cases[] = {
        {"2024-03-04 14:00", UNSET, "2024-03-04", "14:00:00", ""},
        {"2024-03-04T14:00:30", UNSET, "2024-03-04", "14:00:30", ""},
        {"3/4/2024 2:00:00 PM", MDY, "2024-03-04", "14:00:00", ""},
        {"04.03.2024 09:15", DMY, "2024-03-04", "09:15:00", ""},
        {"2024-03-04", UNSET, "2024-03-04", nullptr, ""},
        {"  ", UNSET, nullptr, nullptr, ""},
        {"3/4/2024 2:00 PM", UNSET, nullptr, nullptr, "--date-order"},
        {"2024-03-04 25:00", UNSET, nullptr, nullptr, "no such time"},
        {"2024-03-04T", UNSET, nullptr, nullptr, "is no time"},
        {"tomorrow 9:00", UNSET, nullptr, nullptr, "is no date"},
        // With an offset from UTC, as scripts write times: made local time by the zone.
        {"2024-03-04T14:00:00Z", EXAMPLE_ZONE, "2024-03-04", "09:00:00", ""},
        {"2024-07-04T14:00:00.000Z", EXAMPLE_ZONE, "2024-07-04", "10:00:00", ""},
        {"2024-03-04t02:30:00z", EXAMPLE_ZONE, "2024-03-03", "21:30:00", ""},
        {"2024-03-04T14:00:00+01:00", EXAMPLE_ZONE, "2024-03-04", "08:00:00", ""},
        {"2024-12-31 23:30 -0930", EXAMPLE_ZONE, "2025-01-01", "04:00:00", ""},
        {"2024-03-04T14:00+05", EXAMPLE_ZONE, "2024-03-04", "04:00:00", ""},
        {"2024-03-04T14:00:00,000", EXAMPLE_ZONE, "2024-03-04", "14:00:00", ""},
        {"2024-03-04T14:00:00.250Z", EXAMPLE_ZONE, nullptr, nullptr, "fraction of a second"},
        {"2024-03-04T14:00:00+1:00", EXAMPLE_ZONE, nullptr, nullptr, "is no offset from UTC: give Z"},
        {"2024-03-04T14:00:00+24:00", EXAMPLE_ZONE, nullptr, nullptr, "is no offset from UTC"},
        {"2024-03-04T14:00:00+", EXAMPLE_ZONE, nullptr, nullptr, "is no offset from UTC"},
        {"2024-03-04TZ", EXAMPLE_ZONE, nullptr, nullptr, "is no time"},
    };
    for (const StartCase& c : cases) {
        // A new entry for each row, so the fields found set below were set by this cell.
        Entry entry;
        std::string why;
        const bool read = setCell(entry, START_DATE_AND_TIME, c.text, c.options, why);
        EXPECT_EQ(read, *c.why == '\0') << c.text << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        // A refused cell must fill neither field, even where its date is good: 2024-03-04 25:00
        // leaves the date empty too, so no half of a start gets in.
        EXPECT_EQ(entry.values[F_START_DATE].has_value(), c.date != nullptr) << c.text;
        EXPECT_EQ(entry.values[F_START_TIME].has_value(), c.time != nullptr) << c.text;
        if (c.date != nullptr) {
            EXPECT_EQ(formatCell(*entry.values[F_START_DATE]), c.date) << c.text;
        }
        if (c.time != nullptr) {
            EXPECT_EQ(formatCell(*entry.values[F_START_TIME]), c.time) << c.text;
        }
    }
}

TEST(StartCellTest, AJsonStartIsAText) {
    Entry entry;
    std::string why;
    EXPECT_TRUE(setJson(entry, START_DATE_AND_TIME, json("2024-03-04T14:00"), UNSET, why)) << why;
    EXPECT_EQ(formatCell(*entry.values[F_START_TIME]), "14:00:00");
    // As a number the date is refused, though the same eight digits in a text would be read as
    // year, month and day. The entry still holds the first start here, so just the result and the
    // reason are checked.
    EXPECT_FALSE(setJson(entry, START_DATE_AND_TIME, json(20240304), UNSET, why));
    EXPECT_NE(why.find("JSON string"), std::string::npos) << why;
}

} // namespace
