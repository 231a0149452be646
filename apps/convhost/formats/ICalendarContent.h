// How the iCalendar writer prints its content lines, each appended to the text it is given. The
// properties RFC 5545 defines are printed by libical's rules, which printed them before (exports must
// stay byte for byte what they were); the X-KQ- properties and the categories by our own.
#pragma once

#include <string>
#include <string_view>

namespace convhost::cli::ical {

// What libical keeps of a text it takes as a C string: the part before a NUL.
std::string_view beforeNul(std::string_view text);

// libical's rules:
//   a TEXT value: a line feed as \n, a backslash, comma and semicolon after a backslash; carriage
//   returns, backspaces and form feeds dropped; a tab as it is.
void appendLibicalText(std::string& out, std::string_view text);
//   a parameter value: in quotes when empty or when it holds ';', ':' or ','; a line break (LF or CR LF)
//   as ^n and a quote as ^' (RFC 6868); other control characters (which the export refuses before) and
//   bytes above 0xF8 as a blank.
void appendParameterValue(std::string& out, std::string_view value);
//   a whole content line, its CR LF included: folded before 75 octets, after the last ';', ':' or blank
//   that allows it, else before the last character that starts within them. The CR LF counts among the
//   octets, so a rest of 73 octets without a blank or separator is folded between its CR and LF: the
//   unfolded line is whole, and libical and our reader read it so.
void appendLibicalFolded(std::string& out, std::string_view line);

// Ours:
//   a text value escaped as RFC 5545 has it, a Windows line break as iCalendar's bare one.
void appendEscapedText(std::string& out, std::string_view text);
//   a content line without its line end, folded at 75 octets, never inside a UTF-8 character, and
//   ended with CR LF.
void appendFoldedLine(std::string& out, std::string_view line);

} // namespace convhost::cli::ical
