#include "Problems.h"

namespace convhost::cli {

std::string counted(std::size_t n, const std::string& noun) {
    return std::to_string(n) + ' ' + noun + (n == 1 ? "" : "s");
}

void Problems::add(std::size_t line, std::string where, std::string what) {
    list_.push_back({line, std::move(where), std::move(what)});
}

void Problems::warn(std::size_t line, std::string where, std::string what) {
    warnings_.push_back({line, std::move(where), std::move(what)});
}

void Problems::printWarnings(std::ostream& err, const std::string& source) const {
    for (const Problem& w : warnings_) {
        err << "convhost: " << source;
        if (w.line > 0)
            err << ':' << w.line;
        err << ": warning: ";
        if (!w.where.empty())
            err << w.where << ": ";
        err << w.what << '\n';
    }
}

void Problems::print(std::ostream& err, const std::string& source) const {
    for (std::size_t i = 0; i < list_.size() && i < SHOWN; ++i) {
        const Problem& p = list_[i];
        err << "convhost: " << source << ':' << p.line << ": ";
        if (!p.where.empty())
            err << p.where << ": ";
        err << p.what << '\n';
    }
    if (list_.size() > SHOWN)
        err << "convhost: ... and " << list_.size() - SHOWN << " more errors\n";
    err << "convhost: " << source << " has " << counted(list_.size(), "error") << "; nothing was imported\n";
}

} // namespace convhost::cli
