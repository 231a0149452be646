// CSV as RFC 4180 has it: CRLF line ends, a header row of field names, a cell in double quotes when it
// holds a comma, a quote or a line break, a quote inside doubled. An empty cell is a field without value.
// Read as spreadsheets write it too: cells split at a semicolon or a tab when the header is split so, and
// the header's names matched as values/Values.h matches them.
#include <algorithm>
#include <string>

#include "Problems.h"
#include "encoding/TextInput.h"
#include "formats/CharSet.h"
#include "formats/Format.h"

namespace convhost::cli {
namespace {

// Puts the cell that row holds from start in quotes, a quote inside doubled.
void quoteFrom(std::string& row, std::size_t start) {
    const std::size_t firstQuote = row.find('"', start);
    if (firstQuote == std::string::npos) {
        row.insert(start, 1, '"');
        row += '"';
        return;
    }
    const std::string cell = row.substr(start);
    row.resize(start);
    row += '"';
    for (std::size_t at = 0;;) {
        const std::size_t quote = cell.find('"', at);
        row.append(cell, at, quote == std::string::npos ? std::string::npos : quote + 1 - at);
        if (quote == std::string::npos)
            break;
        row += '"';
        at = quote + 1;
    }
    row += '"';
}

void appendCsvCell(std::string& row, const FieldData& value) {
    const std::size_t start = row.size();
    static constexpr CharSet needsQuotes(",\"\r\n");
    appendCell(row, value);
    if (needsQuotes.anyIn(std::string_view(row).substr(start)))
        quoteFrom(row, start);
}

// A row is made whole in one buffer and written at once: a stream's insertions cost per call.
class CsvWriter : public RecordWriter {
public:
    explicit CsvWriter(std::ostream& out) : out_(out) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            if (i > 0)
                row_ += ',';
            appendCsvCell(row_, std::string(FIELDS[i].name));
        }
        flushRow();
    }
    void write(const Entry& entry) override {
        for (std::size_t i = 0; i < entry.values.size(); ++i) {
            if (i > 0)
                row_ += ',';
            if (entry.values[i])
                appendCsvCell(row_, *entry.values[i]);
        }
        flushRow();
    }

private:
    void flushRow() {
        row_ += "\r\n";
        out_.write(row_.data(), static_cast<std::streamsize>(row_.size()));
        row_.clear();
    }

    std::ostream& out_;
    std::string row_;
};

struct Cell {
    std::string text;
    std::size_t column; // counted from 1
};

struct Row {
    std::vector<Cell> cells;
    std::size_t line;
};

constexpr char SEPARATORS[] = {',', ';', '\t'};

// Splits lines into rows of cells; a row goes on over the line ends inside a quoted cell, and a carriage
// return of its own ends a row too (as old spreadsheets end lines) and counts as a line. A broken quote
// is a problem and ends the reading, since what follows it can't be told apart into cells.
class CsvScanner {
public:
    CsvScanner(TextInput& input, Problems& problems) : input_(input), problems_(problems) {}

    // The next line as it is, so the header's separator can be told before it is split.
    bool peekLine(std::string& line) {
        if (!fetch())
            return false;
        line = line_.substr(at_);
        return true;
    }

    bool row(char separator, Row& row) {
        if (broken_ || !fetch())
            return false;
        row = Row{{}, input_.line() + returns_};
        for (;;) {
            Cell cell{{}, row.cells.size() + 1};
            const bool more = readCell(separator, cell);
            if (broken_)
                return false;
            row.cells.push_back(std::move(cell));
            if (!more)
                break;
        }
        // A carriage return of its own leaves the rest of the line for the next row.
        fetched_ = at_ + 1 < line_.size() && line_[at_] == '\r' && line_[at_ + 1] != '\n';
        if (fetched_) {
            ++at_;
            ++returns_;
        }
        return true;
    }

private:
    bool fetch() {
        if (!fetched_) {
            fetched_ = input_.next(line_);
            at_ = 0;
            returns_ = 0;
        }
        return fetched_;
    }

    bool atLineEnd() const { return at_ >= line_.size() || line_[at_] == '\n' || line_[at_] == '\r'; }

    // Reads one cell; true when another follows it on the row. Runs of plain text are taken whole.
    bool readCell(char separator, Cell& cell) {
        if (at_ < line_.size() && line_[at_] == '"')
            return readQuoted(separator, cell);
        std::size_t end = at_;
        while (end < line_.size() && line_[end] != separator && line_[end] != '"' && line_[end] != '\r' &&
               line_[end] != '\n')
            ++end;
        cell.text.append(line_, at_, end - at_);
        at_ = end;
        if (atLineEnd())
            return false;
        if (line_[at_] == '"')
            return fail(input_.line() + returns_, cell, "a quote inside a cell without quotes");
        ++at_; // the separator
        return true;
    }

    bool readQuoted(char separator, Cell& cell) {
        const std::size_t startLine = input_.line() + returns_;
        ++at_;
        for (;;) {
            const std::size_t quote = line_.find('"', at_);
            if (quote == std::string::npos) {
                cell.text.append(line_, at_, std::string::npos); // the line break is the cell's
                if (!input_.next(line_))
                    return fail(startLine, cell, "a quoted cell has no closing quote");
                at_ = 0;
                returns_ = 0;
                continue;
            }
            cell.text.append(line_, at_, quote - at_);
            at_ = quote + 1;
            if (at_ < line_.size() && line_[at_] == '"') {
                cell.text += '"';
                ++at_;
                continue;
            }
            if (atLineEnd())
                return false;
            if (line_[at_] != separator)
                return fail(input_.line() + returns_, cell, "text after the closing quote of a cell");
            ++at_;
            return true;
        }
    }

    bool fail(std::size_t line, const Cell& cell, const char* what) {
        problems_.add(line, "column " + std::to_string(cell.column), what);
        broken_ = true;
        return false;
    }

    TextInput& input_;
    Problems& problems_;
    std::string line_;
    std::size_t at_ = 0;
    bool fetched_ = false;    // line_ holds text from at_ not yet read
    std::size_t returns_ = 0; // carriage returns of their own passed in line_, each a line
    bool broken_ = false;
};

// The cells of a line split at a separator, quotes heeded, for telling the separator.
std::vector<std::string> roughCells(std::string_view line, char separator) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == separator && !quoted)
            cells.emplace_back();
        else if ((c == '\r' || c == '\n') && !quoted)
            break; // the header's row ends
        else
            cells.back() += c;
    }
    return cells;
}

// The separator under which the header names the most fields (then the most columns); a comma when the
// header tells nothing.
char separatorOf(std::string_view header) {
    char best = ',';
    std::size_t bestFields = 0, bestCells = 1;
    for (char separator : SEPARATORS) {
        const std::vector<std::string> cells = roughCells(header, separator);
        std::size_t fields = 0;
        for (const std::string& c : cells)
            fields += columnOf(c).has_value();
        if (fields > bestFields || (fields == bestFields && cells.size() > bestCells)) {
            best = separator;
            bestFields = fields;
            bestCells = cells.size();
        }
    }
    return best;
}

class CsvReader : public RecordReader {
public:
    CsvReader(std::istream& in, const ReadOptions& options, Problems& problems)
        : input_(in, options.decoding, problems), scanner_(input_, problems), options_(options),
          problems_(problems) {}

    std::optional<Entry> next() override {
        if (!headerRead_ && !readHeader())
            return std::nullopt;
        Row row;
        while (scanner_.row(separator_, row)) {
            if (row.cells.size() == 1 && row.cells.front().text.empty() && columns_.size() != 1)
                continue; // a blank line
            const std::size_t cells = row.cells.size();
            if (cells != columns_.size() && !(trailingEmpty_ && cells + 1 == columns_.size())) {
                problems_.add(row.line, "", cellCountFault(cells));
                continue;
            }
            return entryOf(row);
        }
        return std::nullopt;
    }

private:
    std::size_t named() const { return columns_.size() - (trailingEmpty_ ? 1 : 0); }

    // A row of more cells than the header most often has a value holding the separator unquoted.
    std::string cellCountFault(std::size_t cells) const {
        std::string fault = counted(cells, "cell") + " where the header has " + std::to_string(named());
        if (cells < named())
            return fault + "; give every column its cell, an empty one where there is no value";
        const std::string separator = separator_ == '\t' ? "a tab" : std::string("'") + separator_ + "'";
        return fault + "; a value that holds " + separator + " goes in double quotes";
    }

    // The header names the columns, in any order and as many as wanted, each once; a column that names
    // no field is ignored, with a warning, as long as one does.
    bool readHeader() {
        headerRead_ = true;
        std::string first;
        if (!scanner_.peekLine(first))
            return false;
        separator_ = options_.separator.value_or(separatorOf(first));
        Row header;
        if (!scanner_.row(separator_, header))
            return false;
        std::uint32_t seen = 0; // fieldBitsOf the columns so far
        bool anyField = false;
        std::vector<Problem> unknown; // worth a word only beside a column that is a field
        for (const Cell& c : header.cells) {
            const std::optional<int> column = columnOf(c.text);
            columns_.push_back(column.value_or(-1));
            const std::string where = "column " + std::to_string(c.column);
            if (!column) {
                if (&c == &header.cells.back() && c.text.find_first_not_of(" \t") == std::string::npos &&
                    header.cells.size() > 1)
                    trailingEmpty_ = true; // a spreadsheet's separator at the end of the row
                else
                    unknown.push_back(
                        {header.line, where, "unknown column \"" + c.text + "\"; its cells are ignored"});
                continue;
            }
            anyField = true;
            const std::uint32_t fields = fieldBitsOf(*column);
            if ((seen & fields) != 0)
                problems_.add(header.line, where, "column \"" + c.text + "\" again");
            seen |= fields;
        }
        if (!anyField) {
            problems_.add(header.line, "",
                          "no column of the header is a field: the first row names the columns, such as "
                          "Subject and Start Date");
            return false;
        }
        for (Problem& p : unknown)
            problems_.warnNotKept(p.line, std::move(p.where), std::move(p.what));
        return true;
    }

    Entry entryOf(const Row& row) const {
        Entry entry;
        entry.line = row.line;
        for (const Cell& c : row.cells) {
            const int column = columns_[c.column - 1];
            if (column < 0 || c.text.empty())
                continue;
            std::string why;
            if (!setCell(entry, column, c.text, options_.values, why))
                problems_.add(row.line,
                              "column " + std::to_string(c.column) + " (" + columnName(column) + ')', why);
        }
        return entry;
    }

    TextInput input_;
    CsvScanner scanner_;
    ReadOptions options_;
    Problems& problems_;
    char separator_ = ',';
    std::vector<int> columns_; // each column's field, START_DATE_AND_TIME, or -1 for one ignored
    bool trailingEmpty_ = false;
    bool headerRead_ = false;
};

} // namespace

std::unique_ptr<RecordWriter> makeCsvWriter(std::ostream& out) {
    return std::make_unique<CsvWriter>(out);
}

std::unique_ptr<RecordReader> makeCsvReader(std::istream& in, const ReadOptions& options,
                                            Problems& problems) {
    return std::make_unique<CsvReader>(in, options, problems);
}

} // namespace convhost::cli
