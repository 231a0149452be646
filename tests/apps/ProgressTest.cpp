// The progress bar's companions: counts as messages give them, and a message said while a bar is drawn.
#include <gtest/gtest.h>

#include <sstream>

#include "Progress.h"

namespace {

using convhost::cli::Progress;
using convhost::cli::withSeparators;

TEST(ProgressTest, CountsAreGroupedInThousands) {
    const struct {
        long n;
        const char* text;
    } cases[] = {{0, "0"},          {999, "999"},        {1000, "1,000"},        {4210, "4,210"},
                 {10000, "10,000"}, {100000, "100,000"}, {1000000, "1,000,000"}, {-1234, "-1,234"}};
    for (const auto& c : cases)
        EXPECT_EQ(withSeparators(c.n), c.text) << c.n;
}

// A message clears the bar's line first and the next step draws the bar again at once.
TEST(ProgressTest, AMessageTakesALineOfItsOwnAndTheBarComesBack) {
    std::ostringstream err;
    Progress progress(err, true, "import", 10);
    progress.step(1);
    const std::size_t drawn = err.str().size();
    progress.say("convhost: waiting\n");
    EXPECT_EQ(err.str().substr(drawn), "\r\x1b[Kconvhost: waiting\n");
    progress.step(2);
    EXPECT_NE(err.str().find("] 2 / 10", drawn), std::string::npos) << err.str();

    std::ostringstream plain;
    Progress off(plain, false, "import", 10);
    off.step(1);
    off.say("convhost: waiting\n");
    EXPECT_EQ(plain.str(), "convhost: waiting\n");
}

} // namespace
