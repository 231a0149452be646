// The loader and string resources: module handles, DllMain, GetProcAddress, LoadStringA.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

using AttachHandleFn = HINSTANCE(WINAPI*)();
using TextAtAttachFn = const char*(WINAPI*)();

// FARPROC to the export's own type; the detour through void (*)() is what keeps -Wcast-function-type quiet.
template <typename F> F procAs(FARPROC proc) {
    // Nothing checks that F matches the export, so the caller must name the right signature and
    // calling convention. A null result of GetProcAddress stays null, which is why callers assert
    // on it before the call.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

// A module cannot be asked anything once it is unloaded, so its DllMain leaves a message box with
// the text "detach" behind and the tests count those. The caption tells the modules apart, and
// each match adds 1.
int detachBoxes(const char* caption) {
    int n = 0;
    for (const auto& box : win32test::messageBoxes()) {
        n += box.caption == caption && box.text == "detach";
    }
    return n;
}

// Loads W32TESTMOD.DLL for one test and gives it back afterwards.
class Win32LoadedModule : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        module = LoadLibraryA("W32TESTMOD.DLL");
        // A fatal failure in SetUp makes the test framework skip the test body but still run
        // TearDown, which therefore has to cope with a null module.
        ASSERT_NE(module, nullptr) << win32test::lastLoadLibraryError();
    }
    void TearDown() override {
        if (module) {
            // The module goes before the base fixture is torn down, because unloading runs DllMain
            // and that may still put up a message box.
            FreeLibrary(module);
        }
        Win32Test::TearDown();
    }

    // Stands for one reference owned by the fixture. A test that loads the module again must free
    // its own reference and leave this one alone.
    HMODULE module = nullptr;
};

TEST_F(Win32LoadedModule, DllMainHandleEqualsEveryOtherNameOfTheModule) {
    auto attachHandle = procAs<AttachHandleFn>(GetProcAddress(module, "TestModuleAttachHandle"));
    ASSERT_NE(attachHandle, nullptr);
    EXPECT_EQ(attachHandle(), module);
    // Letter case, a missing extension and a trailing dot make no difference to the lookup.
    // GetModuleHandleA takes no reference, so nothing has to be freed in the loop.
    for (const char* name : {"W32TESTMOD.DLL", "w32testmod.dll", "W32TESTMOD", "W32TESTMOD.DLL."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetModuleHandleA(name), module);
    }
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
    EXPECT_EQ(GetModuleHandleA(path), module);
    // Loading by path returns the same handle but adds a reference, which the FreeLibrary below
    // gives back.
    HMODULE again = LoadLibraryA(path);
    EXPECT_EQ(again, module) << "a loaded object matches by its path too";
    FreeLibrary(again);
}

TEST_F(Win32LoadedModule, DllMainRunsAfterStaticConstructorsAndCanLoadStrings) {
    // DllMain already ran inside LoadLibraryA in SetUp, so the test can only ask the module's
    // exports what was noted at that time.
    auto text = procAs<TextAtAttachFn>(GetProcAddress(module, "TestModuleTextAtAttach"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text(), "System\\CurrentControlSet\\Control\\TimeZoneInformation");
    auto sawGlobal = procAs<BOOL(WINAPI*)()>(GetProcAddress(module, "TestModuleSawConstructedGlobal"));
    ASSERT_NE(sawGlobal, nullptr);
    EXPECT_TRUE(sawGlobal());
}

TEST_F(Win32LoadedModule, GetProcAddressFindsOnlyTheModulesOwnSymbols) {
    // Cleared first, so that an error left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "GlobalAlloc"), nullptr) << "defined by a dependency, not the module";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    // MAKEINTRESOURCEA(1) packs an ordinal into the pointer argument. The lookup must answer null
    // and not read address 1 as a name.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
    SetLastError(0);
    // An unknown handle is told apart from an unknown symbol by its error: ERROR_MOD_NOT_FOUND,
    // not ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1234), "TestModuleAttachHandle"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// One call of LoadStringA and its outcome. The answer counts the copied characters without the
// zero: id 2 into 7 bytes gives "Second" and 6.
struct LoadStringCase {
    UINT id;
    int bufferSize;
    const char* expected;
    int answer;
};

// The test framework finds this by argument lookup when it names a case; without it the struct
// would be shown as raw bytes.
void PrintTo(const LoadStringCase& c, std::ostream* os) {
    *os << "id " << c.id << " into " << c.bufferSize;
}

class Win32LoadStringTruncation : public Win32LoadedModule,
                                  public ::testing::WithParamInterface<LoadStringCase> {};

TEST_P(Win32LoadStringTruncation, CopiesAtMostOneLessThanTheBufferAndAZero) {
    const LoadStringCase& c = GetParam();
    // Must stay larger than the biggest bufferSize in the cases, now 64, because the last check
    // reads the byte at that index.
    char buffer[80];
    // The filler makes stray writes visible. It also proves that a zero was really written in the
    // cases that expect an empty string.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadStringA(module, c.id, buffer, c.bufferSize), c.answer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.bufferSize], '#') << "nothing is written past the buffer";
}

// "Hello" needs 6 bytes with its zero: 6 fits exactly, 5 cuts it to "Hell", and 1 leaves room for
// the zero alone. Id 5 answers 0 but still writes a zero, unlike a missing id, which leaves the
// buffer as it was.
INSTANTIATE_TEST_SUITE_P(Cases, Win32LoadStringTruncation,
                         ::testing::Values(LoadStringCase{1, 64, "Hello", 5},
                                           LoadStringCase{1, 6, "Hello", 5}, LoadStringCase{1, 5, "Hell", 4},
                                           LoadStringCase{1, 2, "H", 1}, LoadStringCase{1, 1, "", 0},
                                           LoadStringCase{2, 7, "Second", 6}, LoadStringCase{5, 64, "", 0}));

TEST_F(Win32LoadedModule, LoadStringWithoutBufferSizeAnswersTheTextItself) {
    const char* text = nullptr;
    // With size 0 the buffer argument is taken as the address of a pointer, which is set to the
    // text itself. The answer is the full length, 11 for "Second text". Nothing is copied, so the
    // pointer must not be used after the module is unloaded.
    EXPECT_EQ(LoadStringA(module, 2, reinterpret_cast<LPSTR>(&text), 0), 11);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Second text");
}

TEST_F(Win32LoadedModule, MissingOrUnavailableStringsAnswerZeroAndLeaveTheBuffer) {
    char buffer[16] = "untouched";
    SetLastError(0);
    EXPECT_EQ(LoadStringA(module, 77, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_STREQ(buffer, "untouched");

    // Makes an existing string behave like a missing one, with the same answer and error, until
    // the call with false restores it.
    win32test::setStringUnavailable(module, 1);
    SetLastError(0);
    EXPECT_EQ(LoadStringA(module, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadStringA(module, 2, buffer, sizeof buffer), 11) << "only that string is gone";
    win32test::setStringUnavailable(module, 1, false);
    EXPECT_EQ(LoadStringA(module, 1, buffer, sizeof buffer), 5);

    SetLastError(0);
    // The error tells the cases apart: an unknown module gives ERROR_RESOURCE_DATA_NOT_FOUND, an
    // unknown id ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(0x1234), 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(Win32Test, LoadStringNeverUsesATableOfAnotherObject) {
    HMODULE dependent = LoadLibraryA("W32NOTABLE.DLL");
    ASSERT_NE(dependent, nullptr) << win32test::lastLoadLibraryError();
    // Loading the dependent brought this module in. The handle carries no reference of its own, so
    // it is used before the dependent is freed and is not freed itself.
    HMODULE dependency = GetModuleHandleA("W32TESTMOD.DLL");
    ASSERT_NE(dependency, nullptr);
    char buffer[16];
    SetLastError(0);
    // Id 1 exists in the dependency, so a search that went on to other loaded objects would
    // wrongly answer 5 here.
    EXPECT_EQ(LoadStringA(dependent, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(LoadStringA(dependency, 1, buffer, sizeof buffer), 5);
    EXPECT_EQ(GetProcAddress(dependent, "TestModuleAttachHandle"), nullptr);
    FreeLibrary(dependent);
}

TEST_F(Win32Test, FreeLibraryUnloadsAfterTheLastReferenceAndCallsDetach) {
    HMODULE first = LoadLibraryA("W32TESTMOD.DLL");
    // Another spelling of the name still finds the loaded module and raises its count to 2, so the
    // first FreeLibrary below must not cause a detach.
    HMODULE second = LoadLibraryA("w32testmod");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(GetModuleHandleA("W32TESTMOD.DLL"), first) << "one reference is left";
    EXPECT_EQ(detachBoxes("W32TESTMOD"), 0);
    EXPECT_TRUE(FreeLibrary(first));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("W32TESTMOD.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(detachBoxes("W32TESTMOD"), 1);
    SetLastError(0);
    // The handle is stale by now and must be refused by comparing its value, not by reading what
    // it pointed to.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Win32Test, RefusedAttachFailsTheLoadAndUnloadsTheObject) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("W32REFUSE.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(GetModuleHandleA("W32REFUSE.DLL"), nullptr);
    // DllMain is called with DLL_PROCESS_DETACH even after it refused to attach, and that call
    // puts up the counted box.
    EXPECT_EQ(detachBoxes("W32REFUSE"), 1);
}

TEST_F(Win32Test, LoadLibraryReportsWhyItFailed) {
    // The process id keeps test runs that share the temporary directory apart.
    auto dir = std::filesystem::temp_directory_path() / ("w32load-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto junk = dir / "junk.dll";
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // loaded.
    std::ofstream(junk) << "not an object file";
    // W32NOTABLE.DLL without the W32TESTMOD.DLL it needs beside it.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    auto orphan = dir / "W32NOTABLE.DLL";
    std::filesystem::copy_file(std::filesystem::path(self).parent_path() / "W32NOTABLE.DLL", orphan,
                               std::filesystem::copy_options::overwrite_existing);
    // A copy of W32TESTMOD.DLL already in memory could satisfy the orphan's dependency and let the
    // load succeed, so none may be left over from another test.
    ASSERT_EQ(GetModuleHandleA("W32TESTMOD.DLL"), nullptr);
    struct Case {
        std::string name;
        DWORD error;
    };
    // A file that exists but is no object gives ERROR_BAD_EXE_FORMAT. The orphan exists too, yet
    // its missing dependency is reported as ERROR_MOD_NOT_FOUND, the same as a missing file.
    const Case cases[] = {
        {"NOSUCHMODULE.DLL", ERROR_MOD_NOT_FOUND},
        {"/nonexistent/dir/X.DLL", ERROR_MOD_NOT_FOUND},
        {junk.string(), ERROR_BAD_EXE_FORMAT},
        {orphan.string(), ERROR_MOD_NOT_FOUND},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Win32Test, ProgramIsTheNullModule) {
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::string(path).find("win32_tests"), std::string::npos);
    char small[5];
    SetLastError(0);
    // A path that does not fit is cut to 4 characters and a zero. The answer is then the buffer
    // size, 5, not the length needed, so callers have to look at the error as well.
    EXPECT_EQ(GetModuleFileNameA(program, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::strlen(small), 4u);
    // Counterpart to the lookup through W32TESTMOD.DLL: the library that defines GlobalAlloc does
    // answer for it.
    EXPECT_NE(GetProcAddress(GetModuleHandleA("libkqwin32.so"), "GlobalAlloc"), nullptr);
}

} // namespace
