// IStream over a copy of one property's bytes; a writable stream hands its bytes back on Commit.
#pragma once

#include <functional>

#include "com.h"
#include "values.h"

namespace kqmapi::detail {

class Stream final : public ComObject<IStream> {
public:
    using CommitFn = std::function<HRESULT(const Binary&)>;
    // `onRelease` runs when the stream goes (it lets go of the property's owner).
    Stream(Binary bytes, CommitFn commit, std::function<void()> onRelease);
    ~Stream() override;

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override;
    STDMETHODIMP Commit(DWORD grfCommitFlags) override;
    STDMETHODIMP Revert() override KQ_NO_SUPPORT(nullptr, "Revert");
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
        KQ_NO_SUPPORT(nullptr, "LockRegion");
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
        KQ_NO_SUPPORT(nullptr, "UnlockRegion");
    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHODIMP Clone(IStream**) override KQ_NO_SUPPORT(nullptr, "Clone");

protected:
    bool supports(REFIID riid) const override {
        return IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream);
    }

private:
    Binary bytes_;
    std::size_t position_ = 0;
    CommitFn commit_; // empty for a read-only stream
    std::function<void()> onRelease_;
};

} // namespace kqmapi::detail
