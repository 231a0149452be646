// Linked into every test binary: before any test runs, the process gets a folder of its own and HOME,
// XDG_DATA_HOME and KQMAPI_STORE pointing into it, so no test ever reads or writes a user's files. CTest
// runs each test in a process of its own, so each test has its own folder. The default store is in
// memory (KQMAPI_STORE=:memory:); a test that wants a file sets KQMAPI_STORE or uses the admin API, with
// a path below KQ_TEST_DIR. The folder is removed when the process ends.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

class Sandbox {
public:
    Sandbox() {
        std::filesystem::create_directories(KQ_TEST_SANDBOX);
        std::string pattern = std::string(KQ_TEST_SANDBOX) + "/test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the test folder under " KQ_TEST_SANDBOX);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "home");
        ::setenv("KQ_TEST_DIR", dir_.c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "home" / "data").c_str(), 1);
        ::setenv("KQMAPI_STORE", ":memory:", 1);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::filesystem::path dir_;
};

const Sandbox sandbox;

} // namespace
