// The fixture's store files and the comparison of a live store with its file reopened.
#include "mapi_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace mapitest {
namespace {

// Values match only when they hold the same alternative of the variant. The index check comes
// first because std::get throws when b holds another type than a.
bool sameValue(const admin::Value& a, const admin::Value& b) {
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            // Neither struct has padding, so equal bytes mean equal fields.
            if constexpr (std::is_same_v<T, FILETIME> || std::is_same_v<T, GUID>)
                return std::memcmp(&x, &y, sizeof(T)) == 0;
            else if constexpr (std::is_same_v<T, admin::Times>)
                return x.size() == y.size() &&
                       (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(FILETIME)) == 0);
            else
                return x == y;
        },
        a);
}

// Instance keys number rows of one process's tables; every other value is the store's.
void expectSameProps(const admin::Props& live, const admin::Props& reopened, const std::string& where) {
    // Drops the instance key by property id, whatever type its tag carries, and keeps the others
    // in order.
    auto kept = [](const admin::Props& props) {
        admin::Props out;
        for (const auto& prop : props)
            if (PROP_ID(prop.tag) != PROP_ID(PR_INSTANCE_KEY))
                out.push_back(prop);
        return out;
    };
    admin::Props a = kept(live), b = kept(reopened);
    // A failed ASSERT returns from this helper only, which keeps b[i] in range below; the caller
    // goes on with its next comparison.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].tag, b[i].tag) << where;
        EXPECT_TRUE(sameValue(a[i].value, b[i].value)) << where << ": tag " << std::hex << a[i].tag;
    }
}

void expectSameFolder(const admin::Folder& live, const admin::Folder& reopened) {
    const std::string where = "folder \"" + live.name() + "\"";
    EXPECT_EQ(live.entryId(), reopened.entryId()) << where;
    EXPECT_EQ(live.name(), reopened.name());
    EXPECT_EQ(live.containerClass(), reopened.containerClass()) << where;
    // Only the presence of these two is compared, not their values.
    for (ULONG tag : {PR_COMMENT, PR_ORDINAL_MOST})
        EXPECT_EQ(live.prop(tag).has_value(), reopened.prop(tag).has_value()) << where;
    // Messages pair up by position, so a changed order fails as a lost message does.
    auto a = live.messages(), b = reopened.messages();
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].entryId, b[i].entryId) << where << " message " << i;
        expectSameProps(a[i].props, b[i].props, where + " message " + std::to_string(i));
        ASSERT_EQ(a[i].recipients.size(), b[i].recipients.size()) << where;
        for (std::size_t r = 0; r < a[i].recipients.size(); ++r)
            expectSameProps(a[i].recipients[r], b[i].recipients[r], where + " recipient");
    }
    auto fa = live.subfolders(), fb = reopened.subfolders();
    ASSERT_EQ(fa.size(), fb.size()) << where;
    // Recurses depth first, ending at folders without subfolders. A count mismatch above skips the
    // subtree.
    for (std::size_t i = 0; i < fa.size(); ++i)
        expectSameFolder(fa[i], fb[i]);
}

} // namespace

// The counter is shared by all stems: "store" and then "mailbox" give store-1.kqstore and
// mailbox-2.kqstore. Only the path is built; no file is created here.
std::string freshStoreFile(const std::string& stem) {
    static int counter = 0;
    const char* dir = std::getenv("KQ_TEST_DIR");
    std::filesystem::path base = dir ? dir : std::filesystem::temp_directory_path().string();
    return (base / (stem + "-" + std::to_string(++counter) + ".kqstore")).string();
}

void expectSameStore(const admin::Store& live, const admin::Store& reopened) {
    EXPECT_EQ(live.entryId(), reopened.entryId());
    EXPECT_EQ(live.displayName(), reopened.displayName());
    // The walk from the root compares folders by place, so which folder serves as subtree or
    // wastebasket is checked on its own.
    EXPECT_EQ(live.ipmSubtree().entryId(), reopened.ipmSubtree().entryId());
    EXPECT_EQ(live.wastebasket().entryId(), reopened.wastebasket().entryId());
    expectSameFolder(live.root(), reopened.root());
}

} // namespace mapitest
