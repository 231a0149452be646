// One field value from the text of a CSV cell or an iCalendar property, or from a JSON value, and back:
// the one table of the forms each field takes, and one error text for each fault, which names the forms
// accepted. The formats only frame records; what a value may be is said here alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Fields.h"
#include "ZoneClock.h"

namespace convhost::cli {

// How a date with its year last is read: not at all (an error naming --date-order), day first or month
// first.
enum class DateOrder { Unset, DayFirst, MonthFirst };

struct ValueOptions {
    DateOrder dateOrder = DateOrder::Unset;
    std::optional<ZoneClock>
        clock; // the local time of a start given with its offset from UTC, else the zone's
};

// "dmy" or "mdy".
std::optional<DateOrder> dateOrderByName(std::string_view name);

// A column or key that holds the start's date and its time in one text ("Start"), beside the fields.
inline constexpr int START_DATE_AND_TIME = FIELD_COUNT;

// The field (or START_DATE_AND_TIME) a CSV column or JSON key of that name holds: a field's name or an
// alias from a desktop mail client's journal export (Start, Entry Type, Company, Contacts), in any case,
// blanks around it ignored; nothing when it names none.
std::optional<int> columnOf(std::string_view name);
// The name of a column as problems give it: a field's name, or "Start".
const char* columnName(int column);
// The fields a column sets, one bit (1 << field) each: its own, or the start's date and time. Two columns
// of one record sharing a bit would leave one value unread.
std::uint32_t fieldBitsOf(int column);

// The value a text holds for a field, or nothing with the reason in why:
//   texts as they are; Sensitivity Normal|Personal|Private|Confidential and Priority Low|Normal|High in
//   any case (written as here); Duration a whole number; Private TRUE|FALSE, yes|no, 1|0 in any case;
//   lists split at "; "; dates YYYY-MM-DD, YYYY/MM/DD, YYYYMMDD, or D/M/YYYY, M/D/YYYY (also with . or -)
//   by the date order; times H:MM, H:MM:SS, with AM or PM or without. Blanks around a value that is no
//   text are ignored.
std::optional<FieldData> valueOfCell(int field, std::string_view text, const ValueOptions& options,
                                     std::string& why);
// The same from a JSON value: a string as a cell's text; a number for Duration, a boolean for Private and
// an array of strings for a list as well. Null is no value, without a reason.
std::optional<FieldData> valueOfJson(int field, const nlohmann::json& value, const ValueOptions& options,
                                     std::string& why);

// A start in one text: a date, then a blank or T and a time; or a date alone. The time may end in an
// offset from UTC (Z, +HH:MM, -HHMM, +HH), as ISO 8601 writes it, which makes it local time by the options'
// clock; its seconds may have a fraction of zeros (14:00:00.000).
struct StartValue {
    DateValueDef date;
    std::optional<TimeValueDef> time;
};
std::optional<StartValue> startOfCell(std::string_view text, const ValueOptions& options, std::string& why);

// The text of a column (a field or START_DATE_AND_TIME) put into a record; false with the reason in why
// when it holds no value of its field.
bool setCell(Entry& entry, int column, std::string_view text, const ValueOptions& options, std::string& why);
bool setJson(Entry& entry, int column, const nlohmann::json& value, const ValueOptions& options,
             std::string& why);

// How values are written: dates YYYY-MM-DD, times HH:MM:SS, numbers in decimal, flags TRUE/FALSE, lists
// joined by LIST_SEPARATOR; in JSON a list is an array, a flag a boolean, a number a number.
inline constexpr std::string_view LIST_SEPARATOR = "; ";
std::string formatCell(const FieldData& value);
void appendCell(std::string& out, const FieldData& value); // formatCell's text after what out holds
nlohmann::json jsonOf(const FieldData& value);
// The JSON text of jsonOf(value).dump(), appended to `out` without building the value.
void appendJson(std::string& out, const FieldData& value);

} // namespace convhost::cli
