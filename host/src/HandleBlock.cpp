/*
 * Wraps movable global memory in which a 4-byte size comes first and the data after it. Because
 * the block can move, each access locks the handle to get its address and unlocks it afterwards;
 * no address is kept between calls.
 */
#include <algorithm>
#include <cstring>

#include "convhost/Host.h"

namespace convhost {

constexpr std::size_t SIZE_HEADER = 4;

HandleBlock::HandleBlock(std::int32_t dataSize) {
    if (dataSize < 0)
        throw HostError("negative handle-memory block size");
    // A dataSize of 8 allocates 12 bytes. The header counts the data alone, not itself.
    h_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_HEADER + static_cast<std::size_t>(dataSize));
    if (h_ == nullptr)
        throw HostError("no memory for a handle-memory block");
    auto* p = static_cast<std::uint8_t*>(GlobalLock(h_));
    if (p == nullptr) {
        GlobalFree(h_);
        throw HostError("can't lock a new handle-memory block");
    }
    std::memcpy(p, &dataSize, SIZE_HEADER);
    GlobalUnlock(h_);
}

HandleBlock::~HandleBlock() {
    if (h_ != nullptr)
        GlobalFree(h_);
}

// 0 means an empty block, but also a missing one or one that can't be locked.
std::int32_t HandleBlock::sizeHeader() const {
    if (h_ == nullptr)
        return 0;
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h_));
    if (p == nullptr)
        return 0;
    std::int32_t size = 0;
    std::memcpy(&size, p, SIZE_HEADER);
    GlobalUnlock(h_);
    return size;
}

std::vector<std::uint8_t> HandleBlock::data() const {
    if (h_ == nullptr)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h_));
    if (p == nullptr)
        return {};
    std::int32_t size = 0;
    std::memcpy(&size, p, SIZE_HEADER);
    const std::size_t available = GlobalSize(h_) - SIZE_HEADER;
    // The header's count is limited to what the block holds: with a GlobalSize of 12, a header of
    // 100 gives 8 bytes and a negative one gives none.
    const std::size_t count = size < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(size), available);
    std::vector<std::uint8_t> out(p + SIZE_HEADER, p + SIZE_HEADER + count);
    GlobalUnlock(h_);
    return out;
}

// The size header stays as it is, and bytes that don't fit in the block are dropped without an
// error.
void HandleBlock::setData(const void* bytes, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(h_));
    if (p == nullptr)
        throw HostError("can't lock a handle-memory block");
    const std::size_t available = GlobalSize(h_) - SIZE_HEADER;
    std::memcpy(p + SIZE_HEADER, bytes, std::min(count, available));
    GlobalUnlock(h_);
}

int HandleBlock::lockCount() const {
    return h_ == nullptr ? 0 : static_cast<int>(GlobalFlags(h_) & GMEM_LOCKCOUNT);
}

} // namespace convhost
