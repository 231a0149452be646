// MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer: each block carries a header; a root keeps the list
// of its chained blocks, and only roots that are alive may be freed or chained onto.
#include "alloc.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "calls.h"

namespace kqmapi::detail {
namespace {

constexpr ULONG kMagicRoot = 0x4B514D52;  // live root
constexpr ULONG kMagicChild = 0x4B514D43; // live chained block

struct alignas(8) Header {
    ULONG magic;
    Header* root;      // the root of a chained block; itself for a root
    Header* nextChild; // a root's chained blocks, newest first
    ULONG size;
};
static_assert(sizeof(Header) % 8 == 0);

// The live blocks of one kind, without a heap allocation per block: open addressing with linear probing,
// at most half the slots used; an erased slot is filled by shifting the rest of its run back.
class HeaderSet {
public:
    bool contains(const Header* header) const { return !slots_.empty() && slots_[find(header)] == header; }
    void insert(Header* header) { // std::bad_alloc when the slots cannot grow
        if (2 * (count_ + 1) > slots_.size())
            grow();
        slots_[find(header)] = header;
        ++count_;
    }
    bool erase(const Header* header) {
        if (slots_.empty())
            return false;
        std::size_t hole = find(header);
        if (slots_[hole] != header)
            return false;
        slots_[hole] = nullptr;
        --count_;
        for (std::size_t next = (hole + 1) & mask(); slots_[next]; next = (next + 1) & mask()) {
            // A member may move back into the hole unless its home lies after the hole, up to it.
            const std::size_t home = homeOf(slots_[next]);
            const bool homeInRun =
                hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (homeInRun)
                continue;
            slots_[hole] = slots_[next];
            slots_[next] = nullptr;
            hole = next;
        }
        return true;
    }
    std::size_t size() const { return count_; }

private:
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t homeOf(const Header* header) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(header));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }
    // The slot holding `header`, or the empty one where it would go.
    std::size_t find(const Header* header) const {
        std::size_t slot = homeOf(header);
        while (slots_[slot] && slots_[slot] != header)
            slot = (slot + 1) & mask();
        return slot;
    }
    void grow() {
        std::vector<Header*> old(slots_.empty() ? 64 : 2 * slots_.size(), nullptr);
        old.swap(slots_);
        for (Header* header : old)
            if (header)
                slots_[find(header)] = header;
    }

    std::vector<Header*> slots_; // a power of two of them, or none
    std::size_t count_ = 0;
};

// Made before any code runs, so that no allocation checks that they were, and destroyed after everything
// made later that might still free a buffer while the process ends.
constinit HeaderSet theLiveRoots;
constinit HeaderSet theLiveChildren;

HeaderSet& liveRoots() {
    return theLiveRoots;
}
HeaderSet& liveChildren() {
    return theLiveChildren;
}

Header* headerOf(void* buffer) {
    return static_cast<Header*>(buffer) - 1;
}

#if defined(__SANITIZE_ADDRESS__)
#define KQMAPI_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQMAPI_SANITIZED 1
#endif
#endif

// Freed blocks of the sizes the provider hands out for every message read (value arrays, row sets, texts
// by the dozen; a contact list's few kilobytes), kept for the next block of their size: the C library's
// bins answer that pattern dearly, sorting their free lists again whenever a large request comes. A
// sanitised build keeps none, so that every freed block reaches the sanitiser, which watches it for a use
// after its free. The cache has no destructor: a buffer freed while the process ends still finds it, and
// what it holds then goes with the process.
class BlockCache {
public:
    constexpr BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    // At least `bytes`, or null.
    void* take(std::size_t bytes) {
        const std::size_t c = sizeClass(bytes);
        if (c >= kClasses)
            return std::malloc(bytes);
        if (Free* block = heads_[c]) {
            heads_[c] = block->next;
            --counts_[c];
            return block;
        }
        return std::malloc(classBytes(c)); // the whole class, so that any request of it may reuse it
    }
    // A block that take(bytes) answered.
    void give(void* block, std::size_t bytes) {
        const std::size_t c = sizeClass(bytes);
        if (kSanitized || c >= kClasses || counts_[c] == depth(c)) {
            std::free(block);
            return;
        }
        heads_[c] = new (block) Free{heads_[c]};
        ++counts_[c];
    }

private:
    struct Free {
        Free* next;
    };
#ifdef KQMAPI_SANITIZED
    static constexpr bool kSanitized = true;
#else
    static constexpr bool kSanitized = false;
#endif
    // Sixteen classes 16 bytes apart up to 256 bytes (header included), then one for each power of two up
    // to 8 KiB; of the small ones more are kept, of the large ones a few.
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kFineClasses = 16;
    static constexpr std::size_t kClasses = kFineClasses + 5;
    static constexpr std::size_t sizeClass(std::size_t bytes) {
        if (bytes <= kFineClasses * kGrain)
            return (bytes + kGrain - 1) / kGrain - 1;
        std::size_t c = kFineClasses;
        while (c < kClasses && classBytes(c) < bytes)
            ++c;
        return c;
    }
    static constexpr std::size_t classBytes(std::size_t c) {
        return c < kFineClasses ? (c + 1) * kGrain : (kFineClasses * kGrain) << (c - kFineClasses + 1);
    }
    static constexpr std::size_t depth(std::size_t c) {
        return c < kFineClasses ? 64 : 4;
    }

    std::array<Free*, kClasses> heads_{};
    std::array<std::size_t, kClasses> counts_{};
};

constinit BlockCache blockCache;

std::size_t blockBytes(ULONG cbSize) {
    return sizeof(Header) + (cbSize ? cbSize : 1);
}

Header* newBlock(ULONG cbSize) {
    if (cbSize > 0x7FFFFFF0u - sizeof(Header) || allocationShouldFail())
        return nullptr;
    auto* header = static_cast<Header*>(blockCache.take(blockBytes(cbSize)));
    if (header)
        header->size = cbSize;
    return header;
}

void dropBlock(Header* header) {
    header->magic = 0;
    blockCache.give(header, blockBytes(header->size));
}

} // namespace

SCODE allocBuffer(ULONG cbSize, LPVOID* lppBuffer) {
    if (!lppBuffer)
        return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    Header* header = newBlock(cbSize);
    if (!header)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    header->magic = kMagicRoot;
    header->root = header;
    header->nextChild = nullptr;
    try {
        liveRoots().insert(header);
    } catch (const std::bad_alloc&) {
        dropBlock(header);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *lppBuffer = header + 1;
    return S_OK;
}

SCODE allocMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
    if (!lppBuffer)
        return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    if (!lpObject)
        return MAPI_E_INVALID_PARAMETER;
    Header* parent = headerOf(lpObject);
    // A chained block as the parent chains onto its root, as MAPI allows.
    if (liveChildren().contains(parent))
        parent = parent->root;
    else if (!liveRoots().contains(parent))
        return MAPI_E_INVALID_PARAMETER;
    Header* header = newBlock(cbSize);
    if (!header)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    try {
        liveChildren().insert(header);
    } catch (const std::bad_alloc&) {
        dropBlock(header);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    header->magic = kMagicChild;
    header->root = parent;
    header->nextChild = parent->nextChild;
    parent->nextChild = header;
    *lppBuffer = header + 1;
    return S_OK;
}

void freeBuffer(LPVOID lpBuffer) {
    if (!lpBuffer)
        return;
    Header* root = headerOf(lpBuffer);
    // Only a live root frees anything: a chained block goes with its root, and a pointer that is not
    // ours (or freed twice) is left alone.
    if (!liveRoots().erase(root))
        return;
    for (Header* child = root->nextChild; child;) {
        Header* next = child->nextChild;
        liveChildren().erase(child);
        dropBlock(child);
        child = next;
    }
    dropBlock(root);
}

std::size_t liveBufferCount() {
    return liveRoots().size();
}

} // namespace kqmapi::detail

using namespace kqmapi::detail;

// The allocation functions answer E_OUTOFMEMORY themselves; the catch-all keeps any other exception
// (an injected one among them) from unwinding into the caller.
STDAPI_(SCODE) MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) try {
    if (lppBuffer)
        *lppBuffer = nullptr;
    KQ_FLAT_CALL("MAPIAllocateBuffer");
    return kqCall.done(allocBuffer(cbSize, lppBuffer));
}
KQ_GUARD

STDAPI_(SCODE) MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) try {
    if (lppBuffer)
        *lppBuffer = nullptr;
    KQ_FLAT_CALL("MAPIAllocateMore");
    return kqCall.done(allocMore(cbSize, lpObject, lppBuffer));
}
KQ_GUARD

STDAPI_(ULONG) MAPIFreeBuffer(LPVOID lpBuffer) {
    KQ_RECORD_FLAT_CALL("MAPIFreeBuffer");
    freeBuffer(lpBuffer);
    return 0;
}
