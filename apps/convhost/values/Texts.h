// The pieces of value texts the layer's parts share: blanks, case, digits, dates and times.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "values/Values.h"

namespace convhost::cli::values {

// What a duration is, before what was given instead.
inline constexpr const char* DURATION_FORM = "a duration is a whole number of minutes, 0 or more, not ";

std::string_view trimmed(std::string_view text);
bool equalNoCase(std::string_view a, std::string_view b);
// "\"TEXT\"", how an error quotes what it was given.
std::string quoted(std::string_view text);
// Digits of a value that fits them, zeros before it; more when it needs more, as printf's %0*d.
void appendPadded(std::string& out, int value, int width);

std::optional<DateValueDef> dateOf(std::string_view text, const ValueOptions& options, std::string& why);
std::optional<TimeValueDef> timeOf(std::string_view text, std::string& why);

} // namespace convhost::cli::values
