// Cell texts to field values and back: the table of words, flags, numbers and lists.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "values/Texts.h"

namespace convhost::cli::values {

// Strips only blanks and tabs at both ends, so a line break stays. The result is a view into the
// given text and lives no longer than it does; a text of nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Folds only A to Z, independent of the locale; bytes of non-ASCII characters must match exactly.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string quoted(std::string_view text) {
    return '"' + std::string(text) + '"';
}

// Pads with zeros up to width but never cuts: 7 at width 2 gives 07, and 2024 at width 2 stays
// 2024.
void appendPadded(std::string& out, int value, int width) {
    if (value >= 0 && value < 10000) {
        // Digits come out lowest first and are then copied backwards. The four places suffice only
        // because the test above keeps the value under 10000.
        char digits[4];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        out.append(static_cast<std::size_t>(std::max(width - count, 0)), '0');
        while (count > 0)
            out += digits[--count];
        return;
    }
    // Negative or longer values go this way; the sign counts towards the width, so -5 at width 4
    // becomes -005.
    char text[16];
    std::snprintf(text, sizeof(text), "%0*d", width, value);
    out += text;
}

} // namespace convhost::cli::values

namespace convhost::cli {
namespace {

using values::equalNoCase;
using values::quoted;
using values::trimmed;

// The words a field of words takes, each written as here.
struct Words {
    Field field;
    // A row with fewer than four words ends in nullptr, which word() stops at.
    const char* words[4];
};

constexpr Words WORDS[] = {
    {F_SENSITIVITY, {"Normal", "Personal", "Private", "Confidential"}},
    {F_PRIORITY, {"Low", "Normal", "High", nullptr}},
};

// Gives nullptr for a field without a row in WORDS, which valueOfCell() then takes as free text.
const Words* wordsOf(int field) {
    for (const Words& w : WORDS)
        if (w.field == field)
            return &w;
    return nullptr;
}

// Returns the table's own spelling, not the user's: " high " becomes "High". On no match it fills
// why with the words accepted.
std::optional<FieldData> word(const Words& table, std::string_view text, std::string& why) {
    text = trimmed(text);
    // Declared outside the loop because, after a failed search, it holds the number of words in
    // the row, which the message needs to place its "or": "Low, Normal or High".
    std::size_t count = 0;
    for (; count < std::size(table.words) && table.words[count] != nullptr; ++count)
        if (equalNoCase(text, table.words[count]))
            return std::string(table.words[count]);
    std::string accepted;
    for (std::size_t i = 0; i < count; ++i)
        accepted += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + table.words[i];
    why = quoted(text) + " is no " + FIELDS[table.field].name + ": give " + accepted;
    return std::nullopt;
}

// Flags as spreadsheets and mail clients write them.
constexpr struct {
    const char* word;
    bool value;
} FLAGS[] = {{"TRUE", true}, {"FALSE", false}, {"yes", true}, {"no", false}, {"1", true}, {"0", false}};

std::optional<FieldData> flag(std::string_view text, std::string& why) {
    text = trimmed(text);
    for (const auto& f : FLAGS)
        if (equalNoCase(text, f.word))
            return f.value;
    why = "a flag is TRUE or FALSE (yes or no, 1 or 0, in any case), not " + quoted(text);
    return std::nullopt;
}

// from_chars takes neither leading blanks nor a plus sign, hence the trim. It stops quietly at the
// first character that is no digit, so ptr must have reached the end or "15 min" would pass as 15;
// a number too large for 32 bits shows in ec.
std::optional<FieldData> number(std::string_view text, std::string& why) {
    text = trimmed(text);
    std::int32_t n = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // The module would put its default in place of a negative duration, without a word.
    if (text.empty() || ec != std::errc() || ptr != end || n < 0) {
        why = std::string(values::DURATION_FORM) + quoted(text);
        return std::nullopt;
    }
    return n;
}

// Items are kept untrimmed and empty ones count: a separator at the end adds an empty last item,
// and an empty text would give one empty item, which is why valueOfCell() tests for that first.
std::vector<std::string> list(std::string_view text) {
    std::vector<std::string> items;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find(LIST_SEPARATOR, at);
        // At the last item next is npos, and the huge length is clipped by substr to the rest of
        // the text.
        items.emplace_back(text.substr(at, next - at));
        if (next == std::string_view::npos)
            return items;
        at = next + LIST_SEPARATOR.size();
    }
}

// Appends to the text it is given, so a writer reuses one buffer for every cell.
struct CellFormatter {
    std::string& out;
    void operator()(const std::string& s) const { out += s; }
    // 5 March 2024 is written 2024-03-05.
    void operator()(const DateValueDef& d) const { joined('-', {d.nYear, d.nMonth, d.nDay}, 4); }
    void operator()(const TimeValueDef& t) const { joined(':', {t.nHour, t.nMinute, t.nSecond}, 2); }
    void operator()(std::int32_t n) const {
        // The longest value, -2147483648, takes 11 characters. to_chars writes no terminating
        // zero, so the end it returns bounds the append.
        char text[16];
        const auto end = std::to_chars(text, text + sizeof(text), n).ptr;
        out.append(text, end);
    }
    void operator()(bool b) const { out += b ? "TRUE" : "FALSE"; }
    void operator()(const std::vector<std::string>& items) const {
        for (const std::string& item : items) {
            // Compares addresses, not texts, so that a later item equal to the first still gets
            // its separator.
            if (&item != &items.front())
                out += LIST_SEPARATOR;
            out += item;
        }
    }
    // Three numbers with the separator between them, the first firstWidth digits wide, the others two.
    void joined(char separator, const int (&parts)[3], int firstWidth) const {
        values::appendPadded(out, parts[0], firstWidth);
        for (int i = 1; i < 3; ++i) {
            out += separator;
            values::appendPadded(out, parts[i], 2);
        }
    }
};

} // namespace

// An empty result means one of two things: no value in the cell, with why left alone, or a text
// that can't be read, with why filled. The caller tells them apart by why. The field must be a
// valid index into FIELDS.
std::optional<FieldData> valueOfCell(int field, std::string_view text, const ValueOptions& options,
                                     std::string& why) {
    const std::int16_t kind = FIELDS[static_cast<std::size_t>(field)].nDataKind;
    if (kind == KIND_TEXT) {
        // Blanks count as no value for a field of words, while other text is kept as it stands,
        // even when empty.
        if (const Words* words = wordsOf(field))
            return trimmed(text).empty() ? std::nullopt : word(*words, text, why);
        return std::string(text);
    }
    // Stands before the test for blanks below, so a text of blanks alone still becomes a list of
    // one item.
    if (kind == KIND_PACKED_LIST) // an empty text is no list, as an empty CSV cell is none
        return text.empty() ? std::nullopt : std::optional<FieldData>(list(text));
    if (trimmed(text).empty())
        return std::nullopt; // blanks are no value
    switch (kind) {
    case KIND_DATE:
        if (auto d = values::dateOf(text, options, why))
            return *d;
        return std::nullopt;
    case KIND_TIME:
        if (auto t = values::timeOf(text, why))
            return *t;
        return std::nullopt;
    case KIND_LONG:
        return number(text, why);
    case KIND_FLAG:
        return flag(text, why);
    default:
        return std::string(text);
    }
}

// False means the text couldn't be read, and why says so. A cell without a value leaves the entry
// as it was and returns true. Pass why empty: the last line judges success by it, so a message
// left from an earlier cell would make a good one look failed.
bool setCell(Entry& entry, int column, std::string_view text, const ValueOptions& options, std::string& why) {
    // This column fills two fields, so it is handled before column serves as an index.
    if (column == START_DATE_AND_TIME) {
        if (values::trimmed(text).empty())
            return true;
        const auto start = startOfCell(text, options, why);
        if (!start)
            return false;
        entry.values[F_START_DATE] = start->date;
        // A start without a time leaves any F_START_TIME already in the entry untouched.
        if (start->time)
            entry.values[F_START_TIME] = *start->time;
        return true;
    }
    if (auto value = valueOfCell(column, text, options, why))
        entry.values[static_cast<std::size_t>(column)] = std::move(*value);
    return why.empty();
}

// The type held by the value picks the overload of CellFormatter; what out already holds is kept.
void appendCell(std::string& out, const FieldData& value) {
    std::visit(CellFormatter{out}, value);
}

std::string formatCell(const FieldData& value) {
    std::string out;
    appendCell(out, value);
    return out;
}

} // namespace convhost::cli
