// Column and key names: the fields' own, and the names a desktop mail client's journal export gives them.
#include "values/Texts.h"

namespace convhost::cli {
namespace {

constexpr struct {
    const char* name;
    int column;
} ALIASES[] = {
    {"Start", START_DATE_AND_TIME},
    {"Entry Type", F_JOURNAL_TYPE},
    {"Company", F_COMPANIES},
    {"Contacts", F_CONTACT_NAME},
};

} // namespace

std::optional<int> columnOf(std::string_view name) {
    // Our own names as we write them first: every key of every record comes this way.
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (name == FIELDS[i].name)
            return static_cast<int>(i);
    name = values::trimmed(name);
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (values::equalNoCase(name, FIELDS[i].name))
            return static_cast<int>(i);
    for (const auto& alias : ALIASES)
        if (values::equalNoCase(name, alias.name))
            return alias.column;
    return std::nullopt;
}

const char* columnName(int column) {
    return column == START_DATE_AND_TIME ? "Start" : FIELDS[static_cast<std::size_t>(column)].name;
}

std::uint32_t fieldBitsOf(int column) {
    return column == START_DATE_AND_TIME ? (1U << F_START_DATE) | (1U << F_START_TIME) : 1U << column;
}

} // namespace convhost::cli
