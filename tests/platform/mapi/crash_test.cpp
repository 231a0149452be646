// A process writing journal items is killed with SIGKILL at random moments, many times. After each kill
// the file passes kqstore check, and every item in it is complete and was saved before the kill: one
// transaction per save, so a kill loses at most the save in flight and never a part of one.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "JournalSample.h"
#include "file_store.h"

namespace mapitest {
namespace {

constexpr std::uint32_t kSeed = 7;

// The saved values without those the store computes or stamps.
admin::Props comparable(const admin::Props& props) {
    admin::Props out;
    for (const auto& p : props) {
        ULONG id = PROP_ID(p.tag);
        if (id != PROP_ID(PR_ENTRYID) && id != PROP_ID(PR_RECORD_KEY) && id != PROP_ID(PR_INSTANCE_KEY) &&
            id != PROP_ID(PR_OBJECT_TYPE) && id != PROP_ID(PR_STORE_ENTRYID) &&
            id != PROP_ID(PR_PARENT_ENTRYID) && id != PROP_ID(PR_MESSAGE_SIZE) &&
            id != PROP_ID(PR_HASATTACH) && id != PROP_ID(PR_DISPLAY_TO) && id != PROP_ID(PR_DISPLAY_CC) &&
            id != PROP_ID(PR_DISPLAY_BCC) && id != PROP_ID(PR_CREATION_TIME) &&
            id != PROP_ID(PR_LAST_MODIFICATION_TIME) && id != PROP_ID(PR_MESSAGE_FLAGS) &&
            id != PROP_ID(PR_ROWID))
            out.push_back(p);
    }
    std::sort(out.begin(), out.end(),
              [](const admin::Prop& a, const admin::Prop& b) { return a.tag < b.tag; });
    return out;
}

// The printed form of values, to compare whole items with one expectation.
std::string textOf(const admin::Props& props) {
    std::string out;
    for (const auto& p : props) {
        char tag[12];
        std::snprintf(tag, sizeof(tag), "%08lX=", static_cast<unsigned long>(p.tag));
        out += tag;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>)
                    out += v;
                else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, bool>)
                    out += std::to_string(v);
                else if constexpr (std::is_same_v<T, FILETIME>)
                    out += std::to_string(admin::fileTicks(v));
                else if constexpr (std::is_same_v<T, admin::Strings>)
                    for (const auto& s : v)
                        out += s + ";";
                else
                    out += "?";
            },
            p.value);
        out += "\n";
    }
    return out;
}

class CrashTest : public FileStoreTest {
protected:
    // Starts the writer `args` 25 times and kills it at random moments. After each kill the file passes
    // kqstore check, holds every item the writer reported saved (and at most the one in flight), and
    // `expectItem` finds each item complete.
    void killRepeatedly(
        const std::vector<std::string>& args,
        const std::function<void(admin::Store&, const admin::MessageData&, std::uint32_t)>& expectItem) {
        std::mt19937 random(20240501);
        std::uint32_t reported = 0; // items the writers said were saved, over every run
        for (int run = 0; run < 25; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            ChildProcess writer(binPath("mapi_store_child"), args, {{"KQMAPI_STORE", file}, {"TZ", "UTC"}});
            // Some runs are killed before their first save, while the store is made or opened.
            const int saves = static_cast<int>(random() % 12);
            std::string line;
            for (int i = 0; i < saves && writer.readLine(line); ++i)
                reported = std::max<std::uint32_t>(reported, std::stoul(line.substr(6)) + 1);
            ::usleep(static_cast<useconds_t>(random() % 3000));
            writer.kill();
            // Lines it printed before the kill count too: those saves returned.
            while (writer.readLine(line, 200))
                reported = std::max<std::uint32_t>(reported, std::stoul(line.substr(6)) + 1);
            EXPECT_EQ(writer.wait(), 128 + SIGKILL);

            if (!std::filesystem::exists(file)) {
                EXPECT_EQ(reported, 0u) << "items were saved into a file that is not there";
                continue;
            }
            ChildProcess check(binPath("kqstore"), {"check", file});
            std::vector<std::string> output;
            while (check.readLine(line))
                output.push_back(line);
            ASSERT_EQ(check.wait(), 0) << (output.empty() ? "" : output.back());

            startAfresh();
            admin::StoreOptions options;
            options.file = file;
            options.readOnly = true;
            admin::Store store = admin::createStore("", options);
            auto messages = store.folder("Journal").messages();
            // Every item reported saved is there; one more may have been saved as the kill came.
            ASSERT_GE(messages.size(), reported);
            ASSERT_LE(messages.size(), reported + 1);
            reported = static_cast<std::uint32_t>(messages.size());
            for (std::uint32_t i = 0; i < messages.size(); ++i) {
                SCOPED_TRACE("item " + std::to_string(i));
                expectItem(store, messages[i], i);
                if (HasFatalFailure())
                    return;
            }
        }
        EXPECT_GT(reported, 0u) << "no run saved anything: the kills came too early to test anything";
        RecordProperty("items", static_cast<int>(reported));
    }
};

TEST_F(CrashTest, AWriterThroughMapiKilledAtRandomLeavesAWholeStoreWithEveryItemItSaved) {
    killRepeatedly({"journal", std::to_string(kSeed)}, [](admin::Store& store, const admin::MessageData& m,
                                                          std::uint32_t i) {
        kqstore::JournalItem item = kqstore::journalItem(kqstore::JournalTags::ofStore(store), kSeed, i);
        ASSERT_EQ(textOf(comparable(m.props)), textOf(comparable(item.props)));
        ASSERT_EQ(m.recipients.size(), item.recipients.size());
        for (std::size_t r = 0; r < item.recipients.size(); ++r)
            ASSERT_EQ(textOf(comparable(m.recipients[r])), textOf(comparable(item.recipients[r])));
    });
}

// The module's writer (putRecordKRM through CONVHOST.DLL): each item has every value of its record.
TEST_F(CrashTest, TheModulesWriterKilledAtRandomLeavesAWholeStoreWithEveryItemItSaved) {
    killRepeatedly({"records", std::to_string(kSeed)}, [](admin::Store& store, const admin::MessageData& m,
                                                          std::uint32_t i) {
        auto tags = kqstore::JournalTags::ofStore(store);
        kqstore::JournalItem item = kqstore::journalItem(tags, kSeed, i);
        auto expected = [&](ULONG tag) {
            for (const auto& p : item.props)
                if (p.tag == tag)
                    return textOf({p});
            return std::string();
        };
        for (ULONG tag : {PR_SUBJECT, PR_BODY, tags.start, tags.end, tags.duration, tags.billing,
                          tags.keywords, tags.typeDescription}) {
            const admin::Value* value = m.find(tag);
            ASSERT_TRUE(value) << "tag " << std::hex << tag << " missing";
            EXPECT_EQ(textOf({{tag, *value}}), expected(tag));
        }
        EXPECT_EQ(m.text(PR_MESSAGE_CLASS), "IPM.Activity");
        ASSERT_EQ(m.recipients.size(), item.recipients.size());
        for (std::size_t r = 0; r < item.recipients.size(); ++r) {
            const auto* name = [&]() -> const admin::Value* {
                for (const auto& p : m.recipients[r])
                    if (p.tag == PR_DISPLAY_NAME)
                        return &p.value;
                return nullptr;
            }();
            ASSERT_TRUE(name);
            EXPECT_EQ(std::get<std::string>(*name), std::get<std::string>(item.recipients[r][1].value));
        }
    });
}

} // namespace
} // namespace mapitest
