// A fresh provider per test, a logged-on session on the default store (in memory or in a new store file,
// as the test's backend parameter says), and small helpers that call the provider through its MAPI
// interfaces the way a client does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kqmapi.h"
#include "kqmapi_admin.h"
#include "kqmapi_faults.h"

namespace mapitest {

namespace admin = kqmapi::admin;
namespace faults = kqmapi::faults;

// Owns one reference of a COM object.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T** out() {
        reset();
        return &p_;
    }
    LPUNKNOWN* unknown() { return reinterpret_cast<LPUNKNOWN*>(out()); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Frees a MAPI buffer (and its chain) at the end of a scope.
template <class T> struct Buffer {
    T* p = nullptr;
    ~Buffer() { MAPIFreeBuffer(p); }
    T** out() {
        MAPIFreeBuffer(p);
        p = nullptr;
        return &p;
    }
    T* operator->() const { return p; }
};

struct Rows {
    LPSRowSet p = nullptr;
    ~Rows() { FreeProws(p); }
    LPSRowSet* out() {
        FreeProws(p);
        p = nullptr;
        return &p;
    }
    ULONG count() const { return p ? p->cRows : 0; }
    const SPropValue& at(ULONG row, ULONG column) const { return p->aRow[row].lpProps[column]; }
};

inline LPENTRYID eid(admin::Binary& bytes) {
    return reinterpret_cast<LPENTRYID>(bytes.data());
}

enum class Backend { memory, file };
inline const char* backendName(Backend backend) {
    return backend == Backend::memory ? "memory" : "file";
}
inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return backendName(info.param);
}
// Every suite of the provider runs on both backends, so the file proves to behave as memory does, on
// Linux and on Windows.
#define KQ_BACKENDS ::testing::Values(Backend::memory, Backend::file)
#define KQ_ON_BOTH_BACKENDS(suite)                                                                           \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, KQ_BACKENDS,                                                   \
                             [](const auto& info) { return std::string(backendName(info.param)); })

// A path for a new store file in the test's own folder, different on every call.
std::string freshStoreFile(const std::string& stem = "store");

// Every folder, folder property and saved message of `live` is in `reopened`, and nothing else.
void expectSameStore(const admin::Store& live, const admin::Store& reopened);

class MapiTest : public ::testing::Test {
protected:
    virtual Backend backend() const = 0;

    void SetUp() override {
        admin::reset();
        if (backend() == Backend::file) {
            storeFile = freshStoreFile("mailbox");
            admin::setDefaultStoreFile(storeFile);
        }
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, session.out()), S_OK);
        store = admin::defaultStore();
        objectsBefore = faults::liveObjects();
        buffersBefore = faults::liveBuffers();
    }
    void TearDown() override {
        session.reset();
        MAPIUninitialize();
        // Whatever the test left in the store is what a new process finds in the file.
        if (backend() == Backend::file && !HasFatalFailure()) {
            admin::StoreOptions options;
            options.file = storeFile;
            expectSameStore(store, admin::createStore("", options));
        }
        admin::reset();
        // Every test releases what it got; whatever it leaves behind is a leak of the provider's.
        EXPECT_EQ(faults::liveObjects(), objectsBefore - 1) << "objects left behind";
        EXPECT_EQ(faults::liveBuffers(), buffersBefore) << "MAPI buffers left behind";
    }
    std::size_t objectsBefore = 0;
    std::size_t buffersBefore = 0;

    // Opens a folder of the default store by its path below the IPM subtree, for writing.
    Ref<IMAPIFolder> openFolder(const std::string& path) {
        admin::Binary id = store.folder(path).entryId();
        Ref<IMAPIFolder> folder;
        ULONG type = 0;
        EXPECT_EQ(session->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                                     folder.unknown()),
                  S_OK);
        EXPECT_EQ(type, MAPI_FOLDER);
        return folder;
    }

    Ref<IMAPITable> contents(IMAPIFolder* folder, std::vector<ULONG> columns = {PR_ENTRYID, PR_SUBJECT}) {
        Ref<IMAPITable> table;
        EXPECT_EQ(folder->GetContentsTable(0, table.out()), S_OK);
        setColumns(table.get(), columns);
        return table;
    }

    static void setColumns(IMAPITable* table, const std::vector<ULONG>& columns) {
        std::vector<ULONG> raw{static_cast<ULONG>(columns.size())};
        raw.insert(raw.end(), columns.begin(), columns.end());
        ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(raw.data()), 0), S_OK);
    }

    static HRESULT setText(IMAPIProp* object, ULONG tag, const char* text) {
        SPropValue value{};
        value.ulPropTag = tag;
        value.Value.lpszA = const_cast<LPSTR>(text);
        return object->SetProps(1, &value, nullptr);
    }

    // The subjects of a table's rows from the beginning (its first column must be PR_SUBJECT or the second).
    static std::vector<std::string> subjects(IMAPITable* table, ULONG column = 1) {
        std::vector<std::string> out;
        EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
        Rows rows;
        EXPECT_EQ(table->QueryRows(1000, 0, rows.out()), S_OK);
        for (ULONG i = 0; i < rows.count(); ++i) {
            const SPropValue& v = rows.at(i, column);
            out.push_back(PROP_TYPE(v.ulPropTag) == PT_STRING8 ? v.Value.lpszA : "<error>");
        }
        return out;
    }

    Ref<IMAPISession> session;
    admin::Store store{nullptr};
    std::string storeFile; // the default store's file on the file backend
};

// A suite of MapiTest run once per backend (KQ_ON_BOTH_BACKENDS).
class BackendTest : public MapiTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

// A suite of MapiTest with cases of its own, run once per backend and case.
template <class Case>
class BackendCaseTest : public MapiTest, public ::testing::WithParamInterface<std::tuple<Backend, Case>> {
protected:
    Backend backend() const override { return std::get<0>(this->GetParam()); }
    const Case& testCase() const { return std::get<1>(this->GetParam()); }
};

} // namespace mapitest
