// convhost list: the journal as a table a person reads.
#include "Journal.h"
#include "values/Values.h"

namespace convhost::cli {
namespace {

// Texts cut to a width of characters (not bytes), for the list's columns.
std::size_t characters(const std::string& s) {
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
    if (names == nullptr)
        names = e.get<std::vector<std::string>>(F_CONTACT_ADDRESS);
    std::string contacts;
    if (names != nullptr)
        for (const std::string& n : *names)
            contacts += (contacts.empty() ? "" : ", ") + n;
    return {start, minutes ? std::to_string(*minutes) + " min" : "", type ? *type : "",
            subject ? *subject : "", contacts};
}

} // namespace

int runList(const JournalOptions& options, Io& io) {
    return guarded(io.err, [&] {
        applySettings(options, io.err);
        requireStoreFile(io.err);
        Journal journal(options);
        journal.open();
        const AnsiCodePage codePage;
        std::vector<std::vector<std::string>> rows = {{"Start", "Duration", "Type", "Subject", "Contacts"}};
        journal.readAll(codePage, [&](const Entry& e, long) { rows.push_back(listRow(e)); });
        journal.close();
        constexpr std::size_t MAX_WIDTH[] = {16, 8, 16, 40, 40};
        std::size_t widths[5] = {};
        for (const auto& row : rows)
            for (std::size_t i = 0; i < 5; ++i)
                widths[i] = std::min(MAX_WIDTH[i], std::max(widths[i], characters(row[i])));
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t i = 0; i < 5; ++i)
                line += (i == 4 ? fit(row[i], widths[i]) : fit(row[i], widths[i]) + "  ");
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            io.out << line << '\n';
        }
        if (!options.quiet)
            io.err << "convhost: " << counted(rows.size() - 1, "record") << " in " << journal.path() << '\n';
        return EXIT_OK;
    });
}

} // namespace convhost::cli
