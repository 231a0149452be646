// Linked into every test binary: before any test runs, the process gets a folder of its own and HOME,
// XDG_DATA_HOME, LOCALAPPDATA (Windows) and KQMAPI_STORE pointing into it, so no test ever reads or writes
// a user's files. CTest runs each test in a process of its own, so each test has its own folder. The
// default store is in memory (KQMAPI_STORE=:memory:); a test that wants a file sets KQMAPI_STORE or uses
// the admin API, with a path below KQ_TEST_DIR. The folder is removed when the process ends.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <process.h>
#endif

#include "test_env.h"

namespace {

class Sandbox {
public:
    Sandbox() {
        std::filesystem::create_directories(KQ_TEST_SANDBOX);
        dir_ = makeUniqueFolder();
        std::filesystem::create_directories(dir_ / "home");
        kqtest::setEnv("KQ_TEST_DIR", dir_.string().c_str());
        kqtest::setEnv("HOME", (dir_ / "home").string().c_str());
        kqtest::setEnv("XDG_DATA_HOME", (dir_ / "home" / "data").string().c_str());
        kqtest::setEnv("KQMAPI_STORE", ":memory:");
#if defined(_WIN32)
        kqtest::setEnv("LOCALAPPDATA", (dir_ / "home" / "AppData" / "Local").string().c_str());
#endif
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    static std::filesystem::path makeUniqueFolder() {
#if defined(_WIN32)
        // No mkdtemp: the process id names the folder, a counter steps past one left behind.
        for (int n = 0; n < 1000; ++n) {
            std::filesystem::path dir =
                std::string(KQ_TEST_SANDBOX) + "/test-" + std::to_string(_getpid()) + "-" + std::to_string(n);
            if (std::filesystem::create_directory(dir))
                return dir;
        }
#else
        std::string pattern = std::string(KQ_TEST_SANDBOX) + "/test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            return pattern;
#endif
        throw std::runtime_error("cannot make the test folder under " KQ_TEST_SANDBOX);
    }

    std::filesystem::path dir_;
};

const Sandbox sandbox;

} // namespace
