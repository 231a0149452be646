// MAPI memory: a root buffer with the buffers chained to it by MAPIAllocateMore, freed together.
#pragma once

#include "kqmapi.h"

namespace kqmapi::detail {

// The provider's own allocations (of values it hands out); they count for failAllocation too.
SCODE allocBuffer(ULONG cbSize, LPVOID* lppBuffer);
SCODE allocMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
void freeBuffer(LPVOID lpBuffer);
std::size_t liveBufferCount();

// Frees a root buffer when it goes out of scope unless released; for building values step by step.
class BufferGuard {
public:
    explicit BufferGuard(void* buffer = nullptr) : buffer_(buffer) {}
    BufferGuard(const BufferGuard&) = delete;
    BufferGuard& operator=(const BufferGuard&) = delete;
    ~BufferGuard() { freeBuffer(buffer_); }
    void* release() {
        void* buffer = buffer_;
        buffer_ = nullptr;
        return buffer;
    }

private:
    void* buffer_;
};

} // namespace kqmapi::detail

namespace kqmapi::detail {
// FreeProws without the call log: every row's values, then the set.
void freeRows(LPSRowSet rows);
} // namespace kqmapi::detail
