// CSV as RFC 4180 has it: CRLF line ends, a header row of field names, a cell in double quotes when it
// holds a comma, a quote or a line break, a quote inside doubled. An empty cell is a field without value.
#include <algorithm>
#include <string>

#include "formats/Format.h"

namespace convhost::cli {
namespace {

bool needsQuotes(std::string_view cell) {
    return cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

void writeCell(std::ostream& out, std::string_view cell) {
    if (!needsQuotes(cell)) {
        out << cell;
        return;
    }
    out << '"';
    for (char c : cell) {
        if (c == '"')
            out << '"';
        out << c;
    }
    out << '"';
}

class CsvWriter : public RecordWriter {
public:
    explicit CsvWriter(std::ostream& out) : out_(out) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            if (i > 0)
                out_ << ',';
            writeCell(out_, FIELDS[i].name);
        }
        out_ << "\r\n";
    }
    void write(const Entry& entry) override {
        for (std::size_t i = 0; i < entry.values.size(); ++i) {
            if (i > 0)
                out_ << ',';
            if (entry.values[i])
                writeCell(out_, formatCell(*entry.values[i]));
        }
        out_ << "\r\n";
    }

private:
    std::ostream& out_;
};

struct Cell {
    std::string text;
    std::size_t column; // counted from 1
};

struct Row {
    std::vector<Cell> cells;
    std::size_t line;
};

// Splits the text into rows of cells; a broken quote is a problem and ends the reading, since what
// follows it can't be told apart into cells.
class CsvScanner {
public:
    CsvScanner(std::string_view text, Problems& problems) : text_(text), problems_(problems) {}

    std::vector<Row> rows() {
        std::vector<Row> out;
        while (at_ < text_.size()) {
            Row row{{}, line_};
            if (!readRow(row))
                break;
            out.push_back(std::move(row));
        }
        return out;
    }

private:
    bool readRow(Row& row) {
        for (;;) {
            Cell cell{{}, row.cells.size() + 1};
            if (!readCell(cell))
                return false;
            row.cells.push_back(std::move(cell));
            if (at_ >= text_.size())
                return true;
            const char c = text_[at_++];
            if (c == ',')
                continue;
            if (c == '\r' && at_ < text_.size() && text_[at_] == '\n')
                ++at_;
            ++line_;
            return true;
        }
    }

    bool readCell(Cell& cell) {
        if (at_ < text_.size() && text_[at_] == '"')
            return readQuoted(cell);
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
            if (text_[at_] == '"') {
                problems_.add(line_, "column " + std::to_string(cell.column),
                              "a quote inside a cell without quotes");
                return false;
            }
            cell.text += text_[at_++];
        }
        return true;
    }

    bool readQuoted(Cell& cell) {
        const std::size_t startLine = line_;
        ++at_;
        for (;;) {
            if (at_ >= text_.size()) {
                problems_.add(startLine, "column " + std::to_string(cell.column),
                              "a quoted cell has no closing quote");
                return false;
            }
            const char c = text_[at_++];
            if (c == '"') {
                if (at_ < text_.size() && text_[at_] == '"') {
                    cell.text += '"';
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') {
                    problems_.add(line_, "column " + std::to_string(cell.column),
                                  "text after the closing quote of a cell");
                    return false;
                }
                return true;
            }
            if (c == '\n')
                ++line_;
            cell.text += c;
        }
    }

    std::string_view text_;
    Problems& problems_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

} // namespace

std::unique_ptr<RecordWriter> makeCsvWriter(std::ostream& out) {
    return std::make_unique<CsvWriter>(out);
}

std::vector<Entry> readCsv(std::string_view text, Problems& problems) {
    std::vector<Row> rows = CsvScanner(text, problems).rows();
    std::vector<Entry> entries;
    if (rows.empty())
        return entries;
    // The header names the columns, in any order and as many as wanted, each once.
    std::vector<int> fieldOf;
    std::vector<bool> seen(FIELDS.size());
    for (const Cell& c : rows.front().cells) {
        const int f = columnOf(c.text).value_or(-1);
        // A start of both date and time takes the place of both fields.
        const std::vector<int> fields = f == START_DATE_AND_TIME
                                            ? std::vector<int>{F_START_DATE, F_START_TIME}
                                        : f >= 0 ? std::vector<int>{f}
                                                 : std::vector<int>{};
        if (f < 0)
            problems.add(rows.front().line, "column " + std::to_string(c.column),
                         "unknown column \"" + c.text + '"');
        else if (std::any_of(fields.begin(), fields.end(),
                             [&](int x) { return seen[static_cast<std::size_t>(x)]; }))
            problems.add(rows.front().line, "column " + std::to_string(c.column),
                         "column \"" + c.text + "\" again");
        for (int x : fields)
            seen[static_cast<std::size_t>(x)] = true;
        fieldOf.push_back(f);
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.cells.size() == 1 && row.cells.front().text.empty() && fieldOf.size() != 1)
            continue; // a blank line
        if (row.cells.size() != fieldOf.size()) {
            problems.add(row.line, "",
                         std::to_string(row.cells.size()) + " cells where the header has " +
                             std::to_string(fieldOf.size()));
            continue;
        }
        Entry entry;
        entry.line = row.line;
        for (const Cell& c : row.cells) {
            const int f = fieldOf[c.column - 1];
            if (f < 0 || c.text.empty())
                continue;
            std::string why;
            if (!setCell(entry, f, c.text, ValueOptions{}, why))
                problems.add(row.line, "column " + std::to_string(c.column) + " (" + columnName(f) + ')',
                             why);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace convhost::cli
