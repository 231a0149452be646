// convhost list: the journal as a table a person reads.
#include "Journal.h"
#include "values/Values.h"

namespace convhost::cli {
namespace {

// Texts cut to a width of characters (not bytes), for the list's columns.
std::size_t characters(const std::string& s) {
    // A byte of the form 10xxxxxx continues a UTF-8 character and is not counted: the three bytes
    // of "€" make one.
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string fit(const std::string& s, std::size_t width) {
    if (characters(s) <= width)
        return s + std::string(width - characters(s), ' ');
    std::string out;
    std::size_t n = 0;
    // Copies whole characters until width - 1 are taken, leaving one place for the ellipsis. The
    // count rises only at a character's first byte, so its remaining bytes always follow it.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80 && ++n > width - 1)
            break;
        out += s[i];
    }
    return out + "…";
}

std::vector<std::string> listRow(const Entry& e) {
    std::string start;
    if (const auto* d = e.get<DateValueDef>(F_START_DATE))
        start = formatCell(*d);
    if (const auto* t = e.get<TimeValueDef>(F_START_TIME))
        start += (start.empty() ? "" : " ") + formatCell(*t).substr(0, 5);
    const auto* minutes = e.get<std::int32_t>(F_DURATION);
    const auto* type = e.get<std::string>(F_JOURNAL_TYPE);
    const auto* subject = e.get<std::string>(F_SUBJECT);
    const auto* names = e.get<std::vector<std::string>>(F_CONTACT_NAME);
    // Only a missing names value brings in the addresses; the two are never mixed.
    if (names == nullptr)
        names = e.get<std::vector<std::string>>(F_CONTACT_ADDRESS);
    std::string contacts;
    if (names != nullptr)
        for (const std::string& n : *names)
            contacts += (contacts.empty() ? "" : ", ") + n;
    return {start, minutes ? std::to_string(*minutes) + " min" : "", type ? *type : "",
            subject ? *subject : "", contacts};
}

// Each row is printed as it is read, so the columns have fixed widths rather than those of the widest
// value: a list of a million items holds one row at a time.
void printRow(std::ostream& out, const std::vector<std::string>& row) {
    // With four gaps of two blanks, a line has at most 118 + 8 = 126 characters.
    constexpr std::size_t WIDTH[] = {16, 8, 14, 40, 40};
    std::string line;
    for (std::size_t i = 0; i < 5; ++i)
        line += (i == 4 ? fit(row[i], WIDTH[i]) : fit(row[i], WIDTH[i]) + "  ");
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    out << line << '\n';
}

} // namespace

int runList(const JournalOptions& options, Io& io) {
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        const InterruptWatch watch;
        // Declared outside the try block because the StoreBusy handler below still needs it for
        // its message, after the Journal is gone.
        const StoreWaits waits(options, io.err);
        try {
            requireStoreFile(io.err);
            Journal journal(options);
            journal.open();
            const AnsiCodePage codePage;
            // Printed only once the journal is open, so a command that fails earlier puts nothing
            // on the output.
            printRow(io.out, {"Start", "Duration", "Type", "Subject", "Contacts"});
            const long count =
                journal.readAll(codePage, [&](const Entry& e, long) { printRow(io.out, listRow(e)); });
            journal.close();
            if (!options.quiet)
                io.err << "convhost: " << counted(static_cast<std::size_t>(count), "record") << " in "
                       << journal.path() << '\n';
            return EXIT_OK;
        } catch (const Interrupted& i) {
            // guarded has no clause for Interrupted or StoreBusy, and neither is a std::exception,
            // so both must become Failed here. Rows printed before an interrupt stay on the
            // output, and the exit code tells which interrupt it was.
            throw Failed{"convhost: interrupted\n", exitCodeOf(i.interrupt)};
        } catch (const StoreBusy&) {
            throw Failed{waits.busyText("nothing was listed")};
        }
    });
}

} // namespace convhost::cli
