// The property stream.
#include "stream.h"

#include <algorithm>
#include <cstring>

namespace kqmapi::detail {

Stream::Stream(Binary bytes, CommitFn commit, std::function<void()> onRelease)
    : ComObject("IStream"), bytes_(std::move(bytes)), commit_(std::move(commit)),
      onRelease_(std::move(onRelease)) {}

// Bytes written since the last Commit are dropped here; releasing the stream does not commit them.
Stream::~Stream() {
    if (onRelease_)
        onRelease_();
}

STDMETHODIMP Stream::Read(void* pv, ULONG cb, ULONG* pcbRead) try {
    if (pcbRead)
        *pcbRead = 0;
    KQ_CALL("ISequentialStream", "Read");
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    // Reading stops at the end without an error: with 10 bytes and position 8, a request for 5
    // gives 2. At or past the end it gives 0, still with S_OK, so callers must look at the count.
    std::size_t n = position_ < bytes_.size() ? std::min<std::size_t>(cb, bytes_.size() - position_) : 0;
    if (n)
        std::memcpy(pv, bytes_.data() + position_, n);
    position_ += n;
    if (pcbRead)
        *pcbRead = static_cast<ULONG>(n);
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Stream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) try {
    if (pcbWritten)
        *pcbWritten = 0;
    KQ_CALL("ISequentialStream", "Write");
    if (!commit_)
        return STG_E_ACCESSDENIED;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    // The bytes grow when needed but a write never shortens them. After a seek past the end the
    // gap is filled with zeros: 4 bytes, position 6 and a write of 2 give 8 bytes, of which those
    // at 4 and 5 are zero.
    if (position_ + cb > bytes_.size())
        bytes_.resize(position_ + cb);
    if (cb)
        std::memcpy(bytes_.data() + position_, pv, cb);
    position_ += cb;
    if (pcbWritten)
        *pcbWritten = cb;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Stream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) try {
    KQ_CALL("IStream", "Seek");
    long long base;
    switch (dwOrigin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = static_cast<long long>(position_);
        break;
    case STREAM_SEEK_END:
        base = static_cast<long long>(bytes_.size());
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // A target before the start is refused and the position stays; one past the end is allowed.
    // With 10 bytes, a move of -3 from the end gives 7.
    long long target = base + dlibMove.QuadPart;
    if (target < 0)
        return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::size_t>(target);
    if (plibNewPosition)
        plibNewPosition->QuadPart = static_cast<ULONGLONG>(target);
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Stream::SetSize(ULARGE_INTEGER libNewSize) try {
    KQ_CALL("IStream", "SetSize");
    if (!commit_)
        return STG_E_ACCESSDENIED;
    if (libNewSize.QuadPart > 0x7FFFFFFF)
        return STG_E_MEDIUMFULL;
    // The position is left alone, even when it now lies past the end.
    bytes_.resize(static_cast<std::size_t>(libNewSize.QuadPart));
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Stream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                            ULARGE_INTEGER* pcbWritten) try {
    KQ_CALL("IStream", "CopyTo");
    if (!pstm)
        return STG_E_INVALIDPOINTER;
    std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    std::size_t n = static_cast<std::size_t>(std::min<ULONGLONG>(cb.QuadPart, left));
    ULONG written = 0;
    // Everything goes to the target in one write. The count read is what was taken from here, the
    // count written what the target reported, so the two can differ.
    HRESULT hr = pstm->Write(bytes_.data() + position_, static_cast<ULONG>(n), &written);
    position_ += n;
    if (pcbRead)
        pcbRead->QuadPart = n;
    if (pcbWritten)
        pcbWritten->QuadPart = written;
    return kqCall.done(hr);
}
KQ_GUARD

STDMETHODIMP Stream::Commit(DWORD) try {
    KQ_CALL("IStream", "Commit");
    // Committing a read-only stream succeeds and does nothing.
    if (!commit_)
        return kqCall.done(S_OK);
    // The whole value is handed over, not just the changed part, and the stream can be written and
    // committed again.
    return kqCall.done(commit_(bytes_));
}
KQ_GUARD

STDMETHODIMP Stream::Stat(STATSTG* pstatstg, DWORD) try {
    KQ_CALL("IStream", "Stat");
    if (!pstatstg)
        return STG_E_INVALIDPOINTER;
    // Clears the fields that are not set below, the name pointer among them.
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    // No name is handed out, whatever the flag asks: the caller has nothing to free.
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = bytes_.size();
    pstatstg->grfMode = commit_ ? STGM_READWRITE : STGM_READ;
    return kqCall.done(S_OK);
}
KQ_GUARD

} // namespace kqmapi::detail
