#include "Terminal.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <winapi.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace convhost::cli {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(2) != 0;
#else
    return ::isatty(2) != 0;
#endif
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> unusableCodePageSetting() {
    const auto setting = environment("WIN32_ACP");
    if (!setting || setting->empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long asked = std::strtoul(setting->c_str(), &end, 10);
    if (*end == '\0' && asked == GetACP())
        return std::nullopt;
    return "WIN32_ACP=" + *setting + " is no code page the Win32 stand-in knows; texts use code page " +
           std::to_string(GetACP());
}

std::optional<std::string> unusableZoneSetting() {
    const auto setting = environment("TZ");
    if (!setting || setting->empty())
        return std::nullopt;
    if (!isUsableZone(*setting))
        return "TZ=" + *setting +
               " is neither a zone the system has nor a POSIX zone rule; times are taken as UTC";
    return std::nullopt;
}

// As the stand-in reads TZ: a zone file (":name", a path or a name under TZDIR), else a POSIX rule.
bool isUsableZone(const std::string& setting) {
#ifdef _WIN32
    (void)setting;
    return true; // Windows keeps its zone in the system, not in TZ
#else
    if (setting.empty())
        return false;
    const std::string name = setting[0] == ':' ? setting.substr(1) : setting;
    const std::string folder = environment("TZDIR").value_or("/usr/share/zoneinfo");
    std::error_code ignored;
    if (!name.empty() &&
        std::filesystem::is_regular_file(name[0] == '/' ? name : folder + "/" + name, ignored))
        return true;
    static const std::regex RULE(R"(^([A-Za-z]{3,}|<[-+0-9A-Za-z]+>)[-+]?[0-9]{1,2}(:[0-9]{2}){0,2}.*$)");
    return std::regex_match(name, RULE);
#endif
}

} // namespace convhost::cli
