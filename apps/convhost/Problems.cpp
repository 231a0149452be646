/*
 * Collects errors and warnings in two separate capped lists. Adding only stores; the print calls
 * write the kept entries in the order they came, then the number left over. Warnings don't affect
 * empty() or size(), which look at errors alone.
 */
#include "Problems.h"

namespace convhost::cli {
namespace {

void printOne(std::ostream& err, const std::string& source, const Problem& p, const char* kind) {
    err << "convhost: " << source;
    if (p.line > 0)
        err << ':' << p.line;
    err << ": " << kind;
    if (!p.where.empty())
        err << p.where << ": ";
    err << p.what << '\n';
}

} // namespace

// Past SHOWN entries the problem is dropped but still counted, so the count less the kept size
// gives the remainder: 23 adds keep 20 and leave 3 more.
void Problems::Kept::add(Problem p) {
    if (kept.size() < SHOWN)
        kept.push_back(std::move(p));
    ++count;
}

std::string counted(std::size_t n, const std::string& noun) {
    return std::to_string(n) + ' ' + noun + (n == 1 ? "" : "s");
}

void Problems::add(std::size_t line, std::string where, std::string what) {
    errors_.add({line, std::move(where), std::move(what)});
}

void Problems::warn(std::size_t line, std::string where, std::string what) {
    warnings_.add({line, std::move(where), std::move(what)});
}

void Problems::warnNotKept(std::size_t line, std::string where, std::string what) {
    // Nothing resets this, so one such warning makes keptAll() false for good.
    notKept_ = true;
    warn(line, std::move(where), std::move(what));
}

void Problems::printWarnings(std::ostream& err, const std::string& source) const {
    for (const Problem& w : warnings_.kept)
        printOne(err, source, w, "warning: ");
    if (warnings_.count > warnings_.kept.size())
        err << "convhost: ... and " << warnings_.count - warnings_.kept.size() << " more warnings\n";
}

void Problems::print(std::ostream& err, const std::string& source) const {
    for (const Problem& p : errors_.kept)
        printOne(err, source, p, "");
    if (errors_.count > errors_.kept.size())
        err << "convhost: ... and " << errors_.count - errors_.kept.size() << " more errors\n";
    // Written whatever the count, so a call without errors would still say that nothing was
    // imported.
    err << "convhost: " << source << " has " << counted(errors_.count, "error") << "; nothing was imported\n";
}

} // namespace convhost::cli
