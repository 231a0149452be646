// A store file damaged anywhere (bytes overwritten, flipped, or the file cut short) as the default
// store of a conversion through CONVHOST.DLL: the logon refuses it, or the module opens, reads and writes
// the journal answering 0, 501 or 350 with exactly one report, and nothing the provider handed out is
// left over. The undamaged file is a journal of items with every field kind.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <kqmapi_admin.h>
#include <win32_testing.h>

#include "FuzzSupport.h"
#include "JournalItems.h"
#include "ProviderLeaks.h"
#include "convhost/Host.h"

namespace {

namespace admin = kqmapi::admin;

struct World {
    convhost::Module module;
    std::filesystem::path dir;
    std::string file;            // where each input's damaged copy goes
    std::vector<char> goodBytes; // the undamaged store file
};

std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<long>(bytes.size()));
}

// A journal of three items with every property and a folder of other mail, all in the main file.
std::vector<char> makeGoodStore(const std::string& path) {
    {
        admin::StoreOptions options;
        options.file = path;
        admin::Store store = admin::createStore("Mailbox", options);
        admin::Folder journal = store.folder("Journal");
        for (int n = 0; n < 3; ++n)
            sweep::addFullItem(store, journal, n, n == 0 ? 20000 : 100);
        store.folder("Inbox").addMessage({{PR_SUBJECT, "Hello"}, {PR_BODY, "Not a journal item"}});
    }
    admin::reset();
    sqlite3* db = nullptr;
    FUZZ_CHECK(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    FUZZ_CHECK(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;", nullptr,
                            nullptr, nullptr) == SQLITE_OK);
    sqlite3_close(db);
    return bytesOf(path);
}

World& world() {
    static World* made = [] {
        auto* w = new World; // lives as long as the process; its folder goes at exit
        std::string pattern = (std::filesystem::temp_directory_path() / "kq-damaged-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        w->dir = pattern;
        w->file = (w->dir / "Mailbox.kqstore").string();
        w->goodBytes = makeGoodStore((w->dir / "good.kqstore").string());
        std::atexit([] { std::filesystem::remove_all(world().dir); });
        return w;
    }();
    return *made;
}

// The good file with the input's damage: overwritten at an offset, cut there (and the rest appended),
// or flipped there by the rest of the input's bytes.
std::vector<char> damaged(fuzz::Input& in) {
    std::vector<char> bytes = world().goodBytes;
    const std::size_t nKind = in.choice(3);
    const std::size_t nAt = in.take<std::uint32_t>() % (bytes.size() + 1);
    const std::string_view patch = in.rest();
    if (nKind == 1)
        bytes.resize(nAt);
    for (std::size_t i = 0; i < patch.size(); ++i) {
        const std::size_t n = nKind == 1 ? bytes.size() : nAt + i;
        if (n >= bytes.size())
            bytes.push_back(patch[i]);
        else if (nKind == 2)
            bytes[n] = static_cast<char>(bytes[n] ^ patch[i]);
        else
            bytes[n] = patch[i];
    }
    return bytes;
}

// 0 or a quiet code without a report, or 350 with exactly one.
void checkAnswer(KRMRESULT nCode, std::size_t& nReports, std::initializer_list<KRMRESULT> quiet = {}) {
    const std::size_t n = convhost::reports().size() - nReports;
    nReports += n;
    bool bQuiet = nCode == KRM_OK;
    for (KRMRESULT q : quiet)
        bQuiet = bQuiet || nCode == q;
    FUZZ_CHECK((bQuiet && n == 0) || (nCode == KRM_ERR_MAPI && n == 1));
}

void convert(IMAPISession* lpSession, bool bWrite) {
    convhost::ConversionOptions options;
    options.session = lpSession;
    std::size_t nReports = 0;
    convhost::Conversion conversion(world().module, options);
    checkAnswer(conversion.initResult(), nReports);
    if (conversion.initResult() != KRM_OK)
        return;
    const KRMRESULT nOpen = conversion.open("Mailbox\\Journal");
    checkAnswer(nOpen, nReports);
    if (nOpen == KRM_OK) {
        std::vector<convhost::DeliveredValue> values;
        for (int i = 0; i < 10; ++i) {
            values.clear();
            const KRMRESULT nRead = conversion.readRecord(i == 0 ? REQ_FIRST : REQ_NEXT, 0, values);
            checkAnswer(nRead, nReports, {KRM_NO_RECORD});
            if (nRead != KRM_OK)
                break;
        }
        if (bWrite)
            checkAnswer(conversion.writeRecord(sweep::fullRecord("Written", 7)), nReports);
    }
    checkAnswer(conversion.close(), nReports);
    checkAnswer(conversion.terminate(), nReports);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t bMode = in.byte();
    writeBytes(world().file, damaged(in));
    admin::reset();
    sweep::useZoneWithoutOffset();
    admin::setDefaultStoreFile(world().file);
    const fuzz::ProviderBaseline baseline;
    if (bMode & 1) {
        // The module's own logon: a file the provider refuses ends initializeKRM with one report.
        convert(nullptr, bMode & 2);
    } else {
        try {
            convhost::Session session;
            convert(session.get(), bMode & 2);
        } catch (const convhost::HostError&) {
            // The host's logon refused the file: nothing reached the module.
        }
    }
    convhost::clearReports();
    baseline.check();
    FUZZ_CHECK(admin::openSessions() == 0 && admin::initializeCount() == 0);
    admin::reset();
    return 0;
}
