// REGEDIT4: a header line, [ROOT\path] sections ([-ROOT\path] deletes), and value lines "name"=... or @=...
// with "text", dword:hhhhhhhh, hex:bb,bb,... or hex(N):bb,... (lines continued by a final backslash), or -
// to delete. Lines starting with ';' are comments.
#include "reg_file.h"

#include <cctype>
#include <cstdlib>

#include "internal.h"

namespace win32 {

namespace {

// Turns the text of a registry export into a list of RegChange records without touching a registry
// itself. parseRegFile has logicalLines trim the lines and join continued hex lists, then takes
// each result in turn: the header must come first, a section line sets the root and key, and the
// value lines after it take over both. parseValue reads what follows the equals sign into type and
// data, with quoted, hexNumber and hexList handling the pieces. The first malformed line ends the
// parse, and no changes are returned.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Physical lines joined where a hex list goes on with a trailing backslash.
std::vector<std::string> logicalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string pending;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Trimming comes before the backslash test, so a carriage return or blank at the end of
        // the line cannot hide the backslash.
        line = trim(line);
        // A final backslash goes on to the next line in a hex list: on its first line and every later one.
        bool continued = !line.empty() && line.back() == '\\' &&
                         (!pending.empty() || line.find("=hex") != std::string_view::npos);
        if (continued) {
            line.remove_suffix(1);
        }
        // The pieces join directly: "hex:01,\" followed by "02" becomes "hex:01,02".
        pending += line;
        if (!continued) {
            lines.push_back(std::move(pending));
            // A moved-from string has unspecified content, and the continuation test above relies
            // on pending being empty between logical lines.
            pending.clear();
        }
    }
    // Text that ends on a continued line still yields what was gathered so far.
    if (!pending.empty()) {
        lines.push_back(std::move(pending));
    }
    return lines;
}

// A quoted text starting at s[0] == '"'; advances s past the closing quote.
std::optional<std::string> quoted(std::string_view& s) {
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[++i];
        } else if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return out;
        } else {
            out += s[i];
        }
    }
    return std::nullopt;
}

// Checks every digit first, because strtoul alone would accept a sign, leading blanks or an 0x
// prefix. The limits passed here, 2 and 8 digits, keep the result within a byte or a DWORD. On
// failure value is left as it was.
bool hexNumber(std::string_view s, std::size_t maxDigits, unsigned long& value) {
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    value = std::strtoul(std::string(s).c_str(), nullptr, 16);
    return true;
}

// An empty list is valid and gives no bytes, but an empty element is not: "01,,02" fails because
// hexNumber refuses empty text.
std::optional<std::vector<BYTE>> hexList(std::string_view s) {
    std::vector<BYTE> bytes;
    s = trim(s);
    while (!s.empty()) {
        auto comma = s.find(',');
        unsigned long value = 0;
        if (!hexNumber(trim(s.substr(0, comma)), 2, value)) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<BYTE>(value));
        if (comma == std::string_view::npos) {
            break;
        }
        s = trim(s.substr(comma + 1));
        if (s.empty()) {
            return std::nullopt; // a dangling comma
        }
    }
    return bytes;
}

// Fills kind, type and data only; root, subKey and name are the caller's. When it returns false,
// change may be half filled and has to be discarded.
bool parseValue(std::string_view s, RegChange& change) {
    s = trim(s);
    if (s == "-") {
        change.kind = RegChange::Kind::DeleteValue;
        return true;
    }
    change.kind = RegChange::Kind::SetValue;
    if (!s.empty() && s[0] == '"') {
        auto text = quoted(s);
        if (!text || !trim(s).empty()) {
            return false;
        }
        change.type = REG_SZ;
        change.data.assign(text->begin(), text->end());
        // The stored string includes its terminating zero: "ab" becomes the bytes 61 62 00.
        change.data.push_back(0);
        return true;
    }
    unsigned long number = 0;
    if (startsWith(s, "dword:")) {
        if (!hexNumber(trim(s.substr(6)), 8, number)) {
            return false;
        }
        change.type = REG_DWORD;
        // Lowest byte first: dword:00000010 is 16 and is stored as the bytes 10 00 00 00.
        change.data = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
        return true;
    }
    change.type = REG_BINARY;
    // Tested before plain "hex", which is a prefix of this form too. The number in parentheses is
    // itself hexadecimal and becomes the type: hex(7) stores type 7, hex(b) type 11.
    if (startsWith(s, "hex(")) {
        auto close = s.find(')');
        if (close == std::string_view::npos || !hexNumber(s.substr(4, close - 4), 8, number)) {
            return false;
        }
        change.type = number;
        s.remove_prefix(close + 1);
    } else if (startsWith(s, "hex")) {
        s.remove_prefix(3);
    } else {
        return false;
    }
    if (s.empty() || s[0] != ':') {
        return false;
    }
    auto bytes = hexList(s.substr(1));
    if (!bytes) {
        return false;
    }
    change.data = std::move(*bytes);
    return true;
}

// The table is in lower case because the lowered name is compared with it. Abbreviations such as
// HKLM match nothing and give nullptr.
HKEY rootKeyByName(const std::string& name) {
    static const std::pair<const char*, HKEY> roots[] = {{"hkey_classes_root", HKEY_CLASSES_ROOT},
                                                         {"hkey_current_user", HKEY_CURRENT_USER},
                                                         {"hkey_local_machine", HKEY_LOCAL_MACHINE},
                                                         {"hkey_users", HKEY_USERS},
                                                         {"hkey_current_config", HKEY_CURRENT_CONFIG}};
    std::string lower = asciiLower(name);
    for (const auto& [rootName, key] : roots) {
        if (lower == rootName) {
            return key;
        }
    }
    return nullptr;
}

} // namespace

std::optional<std::vector<RegChange>> parseRegFile(std::string_view text, std::string* error) {
    auto failAt = [error](std::size_t line, const std::string& why) {
        if (error) {
            *error = "line " + std::to_string(line) + ": " + why;
        }
        return std::nullopt;
    };
    // A UTF-8 byte order mark would otherwise count as part of the first line and make the header
    // test fail.
    if (startsWith(text, "\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<RegChange> changes;
    bool sawHeader = false;
    bool inSection = false; // value lines go to the key of the last [section]
    HKEY sectionRoot = nullptr;
    std::string sectionKey;
    std::size_t number = 0;
    for (const std::string& raw : logicalLines(text)) {
        ++number;
        std::string_view line = trim(raw);
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (!sawHeader) {
            if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00") {
                return failAt(number, "not a REGEDIT4 file");
            }
            sawHeader = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                return failAt(number, "unclosed key name");
            }
            std::string_view path = line.substr(1, line.size() - 2);
            RegChange change;
            if (!path.empty() && path[0] == '-') {
                change.kind = RegChange::Kind::DeleteKey;
                path.remove_prefix(1);
            }
            auto slash = path.find('\\');
            change.root = rootKeyByName(std::string(path.substr(0, slash)));
            if (!change.root) {
                return failAt(number, "unknown root key");
            }
            change.subKey = slash == std::string_view::npos ? "" : std::string(path.substr(slash + 1));
            // A deleted key takes no values: a value line after [-ROOT\path] is an error until a
            // plain section opens.
            inSection = change.kind == RegChange::Kind::CreateKey;
            sectionRoot = change.root;
            sectionKey = change.subKey;
            // The section line is a change in its own right, so a key listed without values is
            // still created.
            changes.push_back(std::move(change));
            continue;
        }
        if (!inSection) {
            return failAt(number, "value outside a key section");
        }
        RegChange change;
        change.root = sectionRoot;
        change.subKey = sectionKey;
        std::string_view rest = line;
        if (rest[0] == '@') {
            rest.remove_prefix(1);
        } else if (rest[0] == '"') {
            auto name = quoted(rest);
            if (!name) {
                return failAt(number, "unclosed value name");
            }
            change.name = std::move(*name);
        } else {
            return failAt(number, "expected a value name");
        }
        rest = trim(rest);
        if (rest.empty() || rest[0] != '=' || !parseValue(rest.substr(1), change)) {
            return failAt(number, "malformed value");
        }
        changes.push_back(std::move(change));
    }
    // Reached without a header when the text is empty or holds only blank lines and comments.
    if (!sawHeader) {
        return failAt(number, "not a REGEDIT4 file");
    }
    return changes;
}

} // namespace win32
