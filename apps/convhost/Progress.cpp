/*
 * Draws a one-line bar that overwrites itself with a carriage return and an erase-to-end-of-line
 * code. step() notes the count and redraws once REDRAW_EVERY has passed; say(), finish() and the
 * destructor erase the line. enabled_ gates the bar, but say() writes its message either way.
 */
#include "Progress.h"

#include <algorithm>

namespace convhost::cli {
namespace {

constexpr int BAR_WIDTH = 30;
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

} // namespace

std::string withSeparators(long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Goes from the right in steps of three and stops before 0, which avoids a leading comma:
    // 1234567 gets commas at 4 and 1, 123 none.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return n < 0 ? "-" + digits : digits;
}

Progress::Progress(std::ostream& err, bool enabled, std::string verb, long total)
    : err_(err), enabled_(enabled), verb_(std::move(verb)), total_(total),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_ - REDRAW_EVERY) {}

void Progress::step(long done) {
    done_ = done;
    if (enabled_ && std::chrono::steady_clock::now() - lastDraw_ >= REDRAW_EVERY)
        draw(done);
}

void Progress::say(const std::string& message) {
    if (enabled_) {
        err_ << "\r\x1b[K";
        lastDraw_ = start_ - REDRAW_EVERY; // drawn again at once
    }
    err_ << message << std::flush;
}

Progress::~Progress() {
    if (enabled_)
        err_ << "\r\x1b[K" << std::flush;
}

void Progress::finish() {
    if (!enabled_)
        return;
    draw(done_);
    err_ << "\r\x1b[K" << std::flush;
    enabled_ = false;
}

void Progress::draw(long done) {
    lastDraw_ = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
    // Raised to done when more came than announced, so filled can't exceed BAR_WIDTH and the
    // number of dots can't go negative. 50 of 200 gives 30 * 50 / 200 = 7 marks.
    const long total = std::max(total_, done);
    const int filled = total > 0 ? static_cast<int>(BAR_WIDTH * done / total) : BAR_WIDTH;
    err_ << '\r' << verb_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.') << "] " << done << " / " << total;
    if (seconds > 0)
        err_ << "  " << static_cast<long>(done / seconds) << " records/s";
    err_ << "\x1b[K" << std::flush;
}

} // namespace convhost::cli
