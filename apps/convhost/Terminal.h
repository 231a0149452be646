// What convhost asks of the operating system beyond the standard library, in one small seam.
#pragma once

#include <optional>
#include <string>

namespace convhost::cli {

bool stderrIsTerminal();
void setEnvironment(const char* name, const std::string& value);
std::optional<std::string> environment(const char* name);

// Why the Win32 stand-in can't use the process's WIN32_ACP or TZ setting and falls back to its default,
// or nothing when it can.
std::optional<std::string> unusableCodePageSetting();
std::optional<std::string> unusableZoneSetting();
// Whether the Win32 stand-in can take its zone from that TZ value (a zone file, or a POSIX rule).
bool isUsableZone(const std::string& setting);

} // namespace convhost::cli
