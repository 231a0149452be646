// The in-process registry: seeding from a REGEDIT4 file, queries as Windows answers them, handles.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

// Names the same key as the first section of kSample, without the root. The tests that mix hooks
// with the file depend on the two staying equal.
const char* const kZoneKey = "System\\CurrentControlSet\\Control\\TimeZoneInformation";

// Exercises the syntax the parser must accept: CRLF line ends, a comment, escaped quotes and
// backslashes, @ for the default value, a hex list continued after a trailing backslash, and
// hex(7) for REG_MULTI_SZ. Other texts in these tests end lines with a bare line feed, so both
// endings have to work.
const char* const kSample =
    "REGEDIT4\r\n"
    "\r\n"
    "; the daylight setting\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\TimeZoneInformation]\r\n"
    "\"DisableAutoDaylightTimeSet\"=dword:00000001\r\n"
    "\"StandardName\"=\"Eastern \\\"Standard\\\" Time \\\\ East\"\r\n"
    "@=\"the default\"\r\n"
    "\"Bytes\"=hex:01,02,\\\r\n"
    "  03,ff\r\n"
    "\"Multi\"=hex(7):41,00,42,00,00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
    "\"Big\"=dword:FFFFFFFE\r\n";

// Owns the temporary files and the environment variable a test uses. A test that wants seeding
// sets the variable, calls resetAll, and then touches the registry; that first touch reads the
// file.
class Win32Registry : public Win32Test {
protected:
    void TearDown() override {
        for (const auto& file : files) {
            std::filesystem::remove(file);
        }
        // The variable belongs to the whole process. Left set, it would point later tests at a
        // file that has just been removed.
        unsetenv("WIN32_REGISTRY_FILE");
        Win32Test::TearDown();
    }

    // The count of files written so far makes each name unique within a test, ending in -0.reg,
    // -1.reg and so on. The path is added to the list after its name is built, and TearDown
    // removes it.
    std::string writeFile(const std::string& text) {
        auto path = std::filesystem::temp_directory_path() /
                    ("w32reg-" + std::to_string(getpid()) + "-" + std::to_string(files.size()) + ".reg");
        // Binary mode keeps the line ends exactly as given. The unnamed stream closes with the
        // statement, so the text is on disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path.string();
    }

    // A failed open is recorded but does not stop the test, and the result may then be null. The
    // caller closes the handle.
    HKEY open(HKEY root, const char* subKey, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(root, subKey, 0, access, &key), ERROR_SUCCESS) << subKey;
        return key;
    }

    std::vector<std::filesystem::path> files;
};

// The size goes in as the room available, 4 bytes. Failures are recorded with EXPECT because the
// fatal ASSERT forms cannot be used in a function that returns a value.
DWORD queryDword(HKEY key, const char* name) {
    DWORD value = 0, size = sizeof value, type = REG_NONE;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    return value;
}

// Queries twice: a null buffer first yields the size and type, then a buffer of exactly that size
// takes the data. For "Bytes" in kSample the first call reports 4.
std::vector<BYTE> queryBytes(HKEY key, const char* name, DWORD expectedType) {
    DWORD size = 0, type = REG_NONE;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << name;
    EXPECT_EQ(type, expectedType) << name;
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, data.data(), &size), ERROR_SUCCESS) << name;
    return data;
}

TEST_F(Win32Registry, IsSeededAtFirstUseFromTheFileTheSettingNames) {
    // The variable has to be in place before the next registry use, which is the RegOpenKeyExA
    // inside open().
    setenv("WIN32_REGISTRY_FILE", writeFile(kSample).c_str(), 1);
    win32test::resetAll(); // seeding happens again at the next use
    // Spelled in another case than in the file, since key names match without case, as do value
    // names.
    HKEY key = open(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\CONTROL\\TimeZoneInformation");
    EXPECT_EQ(queryDword(key, "disableautodaylighttimeset"), 1u);
    std::vector<BYTE> name = queryBytes(key, "StandardName", REG_SZ);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "Eastern \"Standard\" Time \\ East");
    // The escapes are resolved on loading, so the text has 30 characters and the stored size is
    // 31.
    EXPECT_EQ(name.size(), std::strlen("Eastern \"Standard\" Time \\ East") + 1)
        << "the size counts the zero";
    std::vector<BYTE> def = queryBytes(key, nullptr, REG_SZ);
    EXPECT_STREQ(reinterpret_cast<const char*>(def.data()), "the default");
    EXPECT_EQ(queryBytes(key, "", REG_SZ), def) << "an empty name is the default value too";
    // The bytes on both sides of the line continuation form one value: 01,02 and then 03,ff.
    EXPECT_EQ(queryBytes(key, "Bytes", REG_BINARY), (std::vector<BYTE>{1, 2, 3, 0xFF}));
    EXPECT_EQ(queryBytes(key, "Multi", REG_MULTI_SZ), (std::vector<BYTE>{0x41, 0, 0x42, 0, 0}));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    HKEY user = open(HKEY_CURRENT_USER, "Software\\Test");
    // A value above 0x7FFFFFFF shows that the digits are read as an unsigned 32-bit number.
    EXPECT_EQ(queryDword(user, "Big"), 0xFFFFFFFEu);
    RegCloseKey(user);
}

TEST_F(Win32Registry, HooksSeedFirstSoTheFileNeverOverwritesThem) {
    setenv("WIN32_REGISTRY_FILE", writeFile(kSample).c_str(), 1);
    win32test::resetAll();
    // The hook is the first use after the reset, so the file is read before the hook writes. Its 0
    // then replaces the file's 1; seeding afterwards would bring the 1 back.
    win32test::setRegistryDword(HKEY_LOCAL_MACHINE, kZoneKey, "DisableAutoDaylightTimeSet", 0);
    HKEY key = open(HKEY_LOCAL_MACHINE, kZoneKey);
    EXPECT_EQ(queryDword(key, "DisableAutoDaylightTimeSet"), 0u);
    EXPECT_EQ(queryBytes(key, "Bytes", REG_BINARY).size(), 4u) << "the file's other values are there";
    RegCloseKey(key);
}

TEST_F(Win32Registry, AMissingOrBadSettingsFileLeavesTheRegistryEmpty) {
    for (std::string file : {std::string("/nonexistent/file.reg"), writeFile("not a registry file\n")}) {
        setenv("WIN32_REGISTRY_FILE", file.c_str(), 1);
        win32test::resetAll();
        // Starts as a nonnull dummy, so the check below proves that the failed open itself wrote
        // null.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key, nullptr) << "a failed open leaves no handle";
    }
}

TEST_F(Win32Registry, QueryAnswersSizesAndTooSmallBuffersAsWindowsDoes) {
    win32test::setRegistryDword(HKEY_LOCAL_MACHINE, kZoneKey, "DisableAutoDaylightTimeSet", 7);
    win32test::setRegistryValue(HKEY_LOCAL_MACHINE, kZoneKey, "Long", REG_BINARY, std::vector<BYTE>(8, 0xAB));
    HKEY key = open(HKEY_LOCAL_MACHINE, kZoneKey);

    DWORD size = 0;
    // A null buffer with a size pointer is a plain size query and succeeds, whatever the size held
    // before.
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);

    BYTE small[4] = {0, 0, 0, 0};
    size = sizeof small;
    DWORD type = 0;
    // Type and needed size are filled in even though the data does not fit, so a caller can
    // allocate 8 bytes and ask again.
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u) << "the needed size comes back";
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    // The previous call left 8 here, more than the 4 bytes that small really has, so the capacity
    // is set anew.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Nope", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, because its capacity would be unknown. The reserved
    // argument must be null as well.
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Long", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(queryDword(key, "DisableAutoDaylightTimeSet"), 7u);
    RegCloseKey(key);
}

TEST_F(Win32Registry, HandlesAreCheckedForAccessAndLife) {
    win32test::setRegistryDword(HKEY_LOCAL_MACHINE, "Software\\App", "Value", 1);
    HKEY readOnly = open(HKEY_LOCAL_MACHINE, "Software\\App", KEY_READ);
    DWORD value = 2;
    // Rights belong to the handle and not to the key: the same write succeeds below through a
    // handle opened with KEY_ALL_ACCESS.
    EXPECT_EQ(RegSetValueExA(readOnly, "Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(readOnly, "Value"), ERROR_ACCESS_DENIED);

    HKEY writable = open(HKEY_LOCAL_MACHINE, "Software\\App", KEY_ALL_ACCESS);
    EXPECT_EQ(RegSetValueExA(writable, "Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(queryDword(readOnly, "Value"), 2u) << "both handles name the same key";
    EXPECT_EQ(RegDeleteValueA(writable, "Value"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(writable, "Value"), ERROR_FILE_NOT_FOUND);

    // The key is deleted while two handles to it are open. They can still be closed normally, but
    // queries through them answer ERROR_KEY_DELETED.
    ASSERT_TRUE(win32test::loadRegistryFile(writeFile("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\App]\n")));
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(readOnly, "Value", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);

    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
    // Once closed, the handle value is no longer known, so closing or querying it again gives
    // ERROR_INVALID_HANDLE, no longer ERROR_KEY_DELETED.
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(readOnly, "Value", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(writable), ERROR_SUCCESS);
    // Predefined roots are not opened by the caller, and closing one simply succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Win32Registry, CreateKeyMakesTheWholePathAndReportsWhatItDid) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // The same path in lower case finds the key made above, so the disposition changes to opened.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "a\\b\\c", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    // Creating A\B\C also made the keys on the way, so the middle one can be opened by itself.
    HKEY middle = open(HKEY_CURRENT_USER, "A\\B");
    RegCloseKey(middle);
    // A leading backslash is an error of its own and is not skipped, although A exists.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\A", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
}

TEST_F(Win32Registry, MalformedFilesAreRefusedWhole) {
    // Starts from an empty registry that no file will seed, so a K found later could only come
    // from one of the bad texts.
    win32test::clearRegistry();
    // Each text has a single mistake, so a row fails for the reason beside it. The short form
    // dword:1 is not one of them: fewer than eight digits are allowed.
    const char* const bad[] = {
        "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=dword:1\n",                            // no header
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=dword:123456789\n",          // nine digits
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=dword:12x4\n",               // not hex
        "REGEDIT4\n\"V\"=dword:1\n",                                           // outside a section
        "REGEDIT4\n[HKEY_NOWHERE\\K]\n\"V\"=dword:1\n",                        // unknown root
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V=\"x\"\n",                      // unclosed name
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"unclosed\n",               // unclosed text
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex:01,,02\n",               // empty byte
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=hex:01,\n",                  // dangling comma
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K\n\"V\"=dword:1\n",                   // unclosed section
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Good\"=dword:1\n\"V\"=word:1\n", // good line, then a bad one
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(win32test::loadRegistryFile(writeFile(text)));
        HKEY key = nullptr;
        // The last row matters most here: its "Good" line comes before the bad one, so applying
        // lines as they are read would leave K behind.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
            << "nothing of a bad file is applied";
    }
    EXPECT_FALSE(win32test::loadRegistryFile("/nonexistent/file.reg"));
}

// A settings file may name anything: what is no small regular file is refused at once, and the registry
// stays empty, whether the file is loaded on demand or seeds the registry at its first use.
TEST_F(Win32Registry, WhatIsNoSmallRegularFileIsRefused) {
    // The text starts with the valid sample and is padded with 17 << 20, or 17,825,792, spaces, so
    // it is refused for its size and not for its syntax.
    const std::string huge = writeFile(std::string(kSample) + "; padding\n" + std::string(17 << 20, ' '));
    // The device would yield bytes without end and the directory is no file at all, so a reader
    // that simply read to the end could hang or fail oddly.
    for (const std::string& name :
         {std::string("/dev/zero"), std::filesystem::temp_directory_path().string(), huge}) {
        SCOPED_TRACE(name);
        win32test::clearRegistry();
        EXPECT_FALSE(win32test::loadRegistryFile(name));

        // Now the second way in. clearRegistry switched seeding off, and resetAll allows it again,
        // so the open below tries the named file.
        win32test::resetAll();
        win32test::setMessageBoxEcho(false);
        setenv("WIN32_REGISTRY_FILE", name.c_str(), 1);
        HKEY key = nullptr;
        // This key stands in the sample at the start of the huge file, so it would be found if
        // that file had been loaded.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(Win32Registry, LaterLinesOfAFileDeleteAndReplace) {
    win32test::clearRegistry();
    // Lines take effect in order. A is set to 1 and then, as "a", to 3; B is set to 2 and then
    // removed by the minus sign. The section Gone\Child makes a key without values, and deleting
    // Gone takes the child with it.
    ASSERT_TRUE(win32test::loadRegistryFile(writeFile("REGEDIT4\n"
                                                      "[HKEY_LOCAL_MACHINE\\K]\n"
                                                      "\"A\"=dword:1\n"
                                                      "\"B\"=dword:2\n"
                                                      "\"a\"=dword:3\n"
                                                      "\"B\"=-\n"
                                                      "[HKEY_LOCAL_MACHINE\\Gone\\Child]\n"
                                                      "[-HKEY_LOCAL_MACHINE\\Gone]\n")));
    HKEY key = open(HKEY_LOCAL_MACHINE, "K");
    EXPECT_EQ(queryDword(key, "A"), 3u) << "value names match without case";
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "B", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Gone\\Child", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Registry, HooksSetAndDeleteValuesAndClearStopsSeeding) {
    setenv("WIN32_REGISTRY_FILE", writeFile(kSample).c_str(), 1);
    // Clearing also counts as the first use: the variable still names a good file, but the open
    // below must not read it.
    win32test::clearRegistry();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kZoneKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // The hook creates the missing key along with the value, and the string is stored with its
    // zero, 5 bytes for "text".
    win32test::setRegistryString(HKEY_LOCAL_MACHINE, kZoneKey, "Name", "text");
    key = open(HKEY_LOCAL_MACHINE, kZoneKey);
    EXPECT_EQ(queryBytes(key, "Name", REG_SZ), (std::vector<BYTE>{'t', 'e', 'x', 't', 0}));
    // The deletion ignores case and shows at once through the handle that is already open.
    win32test::deleteRegistryValue(HKEY_LOCAL_MACHINE, kZoneKey, "NAME");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

} // namespace
