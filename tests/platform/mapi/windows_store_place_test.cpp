// Where the Windows provider keeps the default store, and how it reads the names of store files: an
// ANSI code page name (the command line, the environment) and a UTF-8 name of the same characters are one
// file, and a folder name outside the code page survives.
#include <winapi.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mapi_fixture.h"
#include "test_env.h"

namespace mapitest {
namespace {

std::wstring wide(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                      static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class WindowsStorePlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::getenv("KQ_TEST_DIR");
        oldLocalAppData = std::getenv("LOCALAPPDATA") ? std::getenv("LOCALAPPDATA") : "";
        admin::reset();
    }
    void TearDown() override {
        MAPIUninitialize();
        admin::reset();
        kqtest::setEnv("LOCALAPPDATA", oldLocalAppData.c_str());
        kqtest::setEnv("KQMAPI_STORE", ":memory:");
    }
    // A new process's provider: nothing in memory, the environment decides.
    HRESULT logonAfresh(Ref<IMAPISession>& session) {
        session.reset();
        MAPIUninitialize();
        admin::reset();
        EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
        return MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, session.out());
    }
    std::string dir;
    std::string oldLocalAppData;
};

struct DataFolder {
    const char* name;
    std::wstring folder; // LOCALAPPDATA, below the test's folder
    bool inTheCodePage;  // so the store's name comes back in the ANSI code page, else in UTF-8
};

class DefaultStorePlaceTest : public WindowsStorePlaceTest,
                              public ::testing::WithParamInterface<DataFolder> {};

TEST_P(DefaultStorePlaceTest, TheDefaultStoreLivesInLocalAppDataAndLastsIntoTheNextLogon) {
    const DataFolder& c = GetParam();
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names below are chosen for code page 1252; this process runs in " << GetACP();
    const std::wstring local = wide(dir) + L"\\" + c.folder;
    _wputenv_s(L"LOCALAPPDATA", local.c_str());
    kqtest::unsetEnv("KQMAPI_STORE");
    const std::wstring expected = local + L"\\kqjrnl\\Mailbox.kqstore";

    Ref<IMAPISession> session;
    ASSERT_EQ(logonAfresh(session), S_OK);
    EXPECT_TRUE(isFile(expected));
    const std::string file = admin::defaultStoreFile();
    if (c.inTheCodePage) {
        // As the C runtime reads it: convhost looks for the file so.
        std::error_code ignored;
        EXPECT_TRUE(std::filesystem::exists(file, ignored)) << file;
    } else {
        EXPECT_EQ(file, utf8(expected));
    }
    admin::defaultStore().folder("Journal").addMessage({{PR_SUBJECT, "kept"}});

    ASSERT_EQ(logonAfresh(session), S_OK);
    const auto messages = admin::defaultStore().folder("Journal").messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(PR_SUBJECT), "kept");
}

// Omega is in no single-byte code page of Western Europe: only a wide or UTF-8 name holds it.
INSTANTIATE_TEST_SUITE_P(Folders, DefaultStorePlaceTest,
                         ::testing::Values(DataFolder{"InTheCodePage", L"Donn\u00e9es", true},
                                           DataFolder{"OutsideTheCodePage", L"Donn\u00e9es \u03a9", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsStorePlaceTest, WithoutLocalAppDataOrKqmapiStoreTheLogonFailsNamingBoth) {
    kqtest::unsetEnv("LOCALAPPDATA");
    kqtest::unsetEnv("KQMAPI_STORE");
    Ref<IMAPISession> session;
    EXPECT_EQ(logonAfresh(session), MAPI_E_LOGON_FAILED);
    EXPECT_NE(admin::lastStoreError().find("set KQMAPI_STORE or LOCALAPPDATA"), std::string::npos)
        << admin::lastStoreError();
}

TEST_F(WindowsStorePlaceTest, KqmapiStoreInTheAnsiCodePageNamesTheFile) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "the name below is in code page 1252; this process runs in " << GetACP();
    kqtest::setEnv("KQMAPI_STORE", (dir + "\\caf\xE9.kqstore").c_str());
    Ref<IMAPISession> session;
    ASSERT_EQ(logonAfresh(session), S_OK);
    EXPECT_TRUE(isFile(wide(dir) + L"\\caf\u00e9.kqstore"));
}

struct StoreName {
    const char* name;
    std::string first;  // the name the store is made under
    std::string second; // the name it is opened under again
    std::wstring file;  // the file it is
};

class StoreNameTest : public WindowsStorePlaceTest, public ::testing::WithParamInterface<StoreName> {};

TEST_P(StoreNameTest, TheStoreMadeUnderOneNameOpensUnderTheOther) {
    const StoreName& c = GetParam();
    if (GetACP() != 1252)
        GTEST_SKIP() << "the names below are in code page 1252 or UTF-8; this process runs in " << GetACP();
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    admin::StoreOptions options;
    options.file = dir + "\\" + c.first;
    admin::Store made = admin::createStore("Archive", options);
    made.folder("Journal").addMessage({{PR_SUBJECT, "one file"}});

    admin::reset();
    options.file = dir + "\\" + c.second;
    admin::Store opened = admin::createStore("", options);
    EXPECT_EQ(opened.entryId(), made.entryId());
    EXPECT_EQ(opened.displayName(), "Archive");
    EXPECT_EQ(opened.folder("Journal").messages().size(), 1u);
    EXPECT_TRUE(isFile(wide(dir) + L"\\" + c.file));
}

INSTANTIATE_TEST_SUITE_P(Names, StoreNameTest,
                         ::testing::Values(StoreName{"AnsiThenUtf8", "B\xFCro.kqstore", "B\xC3\xBCro.kqstore",
                                                     L"B\u00fcro.kqstore"},
                                           StoreName{"Utf8ThenAnsi", "\xC3\x84rger.kqstore",
                                                     "\xC4rger.kqstore", L"\u00c4rger.kqstore"},
                                           StoreName{"OutsideTheCodePage", "\xCE\xA9.kqstore",
                                                     "\xCE\xA9.kqstore", L"\u03a9.kqstore"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mapitest
