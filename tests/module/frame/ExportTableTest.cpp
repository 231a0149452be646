// The Windows export table (KQJrnl.def) against the entry points it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "KQJRNL.h"

namespace {

// One export line of the table. Several exports may lead to the same entry point, so internal is
// no unique key, while ordinal numbers the line itself.
struct DefExport {
    std::string name;
    std::string internal;
    int argBytes;
    int ordinal;
};

struct DefFile {
    std::string library;
    std::vector<DefExport> exports;
};

// Keeps the exports in file order and skips lines that match neither pattern. A file that cannot
// be opened yields no exports at all, which is why the tests assert the count before they index.
DefFile readDefFile() {
    DefFile def;
    std::ifstream in(KQJRNL_DEF_FILE);
    // A line must be indented to match. With putRecordKRM@8 @15 to the right of the equals sign,
    // internal becomes putRecordKRM, argBytes 8 and ordinal 15.
    const std::regex exportLine(R"(^\s+(\S+) = (\w+)@(\d+) @(\d+)\s*$)");
    const std::regex libraryLine(R"(^LIBRARY (\S+)\s*$)");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, exportLine))
            def.exports.push_back({m[1], m[2], std::stoi(m[3]), std::stoi(m[4])});
        else if (std::regex_match(line, m, libraryLine))
            def.library = m[1];
    }
    return def;
}

// Every argument of an entry point occupies 32 bits on the stack.
template <class R, class... Args> constexpr int argBytes(R(WINAPI*)(Args...) noexcept) {
    // Counting four bytes per argument holds only while none is wider. A 64-bit argument, or a
    // build with 64-bit pointers, stops here at compile time instead of giving a wrong sum.
    static_assert(((sizeof(Args) <= 4) && ...));
    return 4 * static_cast<int>(sizeof...(Args));
}

// The byte counts come from the declared function types, so adding or removing a parameter without
// changing the table makes the first test fail.
const std::map<std::string, int> ENTRY_ARG_BYTES = {
    {"getFormatListKRM", argBytes(&getFormatListKRM)},
    {"initializeKRM", argBytes(&initializeKRM)},
    {"openFileKRM", argBytes(&openFileKRM)},
    {"getFormatDescKRM", argBytes(&getFormatDescKRM)},
    {"getDefaultFileKRM", argBytes(&getDefaultFileKRM)},
    {"getRecordKRM", argBytes(&getRecordKRM)},
    {"putRecordKRM", argBytes(&putRecordKRM)},
    {"closeFileKRM", argBytes(&closeFileKRM)},
    {"terminateKRM", argBytes(&terminateKRM)},
    {"abortKRM", argBytes(&abortKRM)},
    {"recognizeFileKRM", argBytes(&recognizeFileKRM)},
    {"openFileForMapKRM", argBytes(&openFileForMapKRM)},
    {"getMapInfoKRM", argBytes(&getMapInfoKRM)},
    {"putMapInfoKRM", argBytes(&putMapInfoKRM)},
};

TEST(ExportTableTest, TwentyEightExportsAtOrdinalsOneToTwentyEight) {
    const DefFile def = readDefFile();
    EXPECT_EQ(def.library, "KQJRNL.KRM");
    ASSERT_EQ(def.exports.size(), 28u);
    for (std::size_t i = 0; i < def.exports.size(); ++i) {
        const DefExport& e = def.exports[i];
        EXPECT_EQ(e.ordinal, static_cast<int>(i) + 1) << e.name;
        // Asserted first because at() throws on an unknown key.
        ASSERT_TRUE(ENTRY_ARG_BYTES.count(e.internal)) << e.internal;
        EXPECT_EQ(e.argBytes, ENTRY_ARG_BYTES.at(e.internal)) << e.name;
    }
}

TEST(ExportTableTest, HostNamesComeFirstInTheHostsOrder) {
    const DefFile def = readDefFile();
    ASSERT_EQ(def.exports.size(), 28u);
    std::vector<std::string> internals;
    for (std::size_t i = 0; i < std::size(KRM_EXPORTS); ++i) {
        EXPECT_EQ(def.exports[i].name, KRM_EXPORTS[i].lpszName);
        internals.push_back(def.exports[i].internal);
    }
    // adjacent_find sees only equal neighbours, so duplicates must be sorted next to each other.
    std::sort(internals.begin(), internals.end());
    EXPECT_EQ(std::adjacent_find(internals.begin(), internals.end()), internals.end())
        << "each entry point once";
}

// Ordinal 15 is putRecordKRM under its C++ name; 16 to 28 the other thirteen in this order.
TEST(ExportTableTest, DecoratedNamesFollowTheUpperCaseOnes) {
    const DefFile def = readDefFile();
    ASSERT_EQ(def.exports.size(), 28u);
    EXPECT_EQ(def.exports[14].name, "?putRecordKRM@@YGFPAUsamINSTDef@@PAX@Z");
    EXPECT_EQ(def.exports[14].internal, "putRecordKRM");
    const char* const order[] = {
        "abortKRM",      "closeFileKRM",     "getDefaultFileKRM", "getFormatDescKRM", "getFormatListKRM",
        "getMapInfoKRM", "getRecordKRM",     "initializeKRM",     "openFileKRM",      "openFileForMapKRM",
        "putMapInfoKRM", "recognizeFileKRM", "terminateKRM"};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        // Index 15 + i is ordinal 16 + i: abortKRM is expected at 16 and terminateKRM, with i =
        // 12, at 28.
        const DefExport& e = def.exports[15 + i];
        EXPECT_EQ(e.internal, order[i]);
        // This is the stdcall form: an underscore, the name, then the argument bytes after an at
        // sign.
        EXPECT_EQ(e.name, "_" + e.internal + "@" + std::to_string(e.argBytes));
    }
}

} // namespace
