// What the tests of the file backend share: a fixture whose default store is a new file of the test's own,
// logons, a child process on that file, and the bytes of a file.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "mapi_fixture.h"

namespace mapitest {

class FileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin::reset();
        file = freshStoreFile("mailbox");
        useFile();
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        MAPIUninitialize();
        admin::reset();
    }
    // The provider as a new process finds it: nothing in memory, the default store in `file`.
    void useFile() {
        admin::setDefaultStoreFile(file);
        admin::setBusyTimeout(5000);
    }
    void startAfresh() {
        MAPIUninitialize();
        admin::reset();
        useFile();
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    }
    HRESULT logon(Ref<IMAPISession>& session) {
        return MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, session.out());
    }
    std::unique_ptr<ChildProcess> child(const std::vector<std::string>& args) {
        return std::make_unique<ChildProcess>(
            binPath("mapi_store_child"), args,
            std::vector<std::pair<std::string, std::string>>{{"KQMAPI_STORE", file}});
    }
    // The lines a child prints until it ends, and its exit code.
    static std::vector<std::string> linesOf(ChildProcess& process, int* exitCode = nullptr) {
        std::vector<std::string> lines;
        for (std::string line; process.readLine(line);)
            lines.push_back(line);
        int code = process.wait();
        if (exitCode)
            *exitCode = code;
        return lines;
    }

    std::string file;
};

// The default store's journal, opened through the session.
inline Ref<IMAPIFolder> openJournal(IMAPISession* session, ULONG flags = MAPI_BEST_ACCESS) {
    admin::Binary id = admin::defaultStore().folder("Journal").entryId();
    Ref<IMAPIFolder> folder;
    ULONG type = 0;
    EXPECT_EQ(
        session->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, flags, &type, folder.unknown()),
        S_OK);
    return folder;
}

// The bytes of a file; a folder has none.
inline std::string bytesOf(const std::string& path) {
    if (std::filesystem::is_directory(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs SQL on a file as another program would, through a connection of its own.
inline void sql(const std::string& path, const char* statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace mapitest
