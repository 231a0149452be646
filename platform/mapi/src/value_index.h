// One column's value index: which rows hold each value, by a 64-bit hash of its key rather than a copy of it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kqmapi::detail {

// A flat open-addressing table: a value that one row holds (most of them, in a journal) costs one slot and
// no allocation of its own, so a folder of many rows keeps its index in one block and a lookup touches one
// or two cache lines. Only a value held by several rows keeps their orders in a list of its own.
// A collision of hashes only adds rows that whoever asks checks against the restriction anyway.
class ValueIndex {
public:
    // The rows holding the value of `hash`, ascending; empty when none does. Valid until the next change.
    std::span<const std::uint64_t> find(std::uint64_t hash) const;
    // A row that holds the value twice is listed once.
    void add(std::uint64_t hash, std::uint64_t order);
    void remove(std::uint64_t hash, std::uint64_t order);
    // Drops the rows of the value of `hash` that `gone` says are no longer there.
    template <class Gone> void prune(std::uint64_t hash, Gone&& gone);
    std::size_t size() const { return used_; } // distinct values

private:
    struct Slot {
        std::uint64_t word = 0;  // the hash without its low bits, and the slot's state in them
        std::uint64_t order = 0; // the row, or for a value of several rows the number of their list
    };
    static constexpr std::uint64_t kOne = 1;  // the slot names one row
    static constexpr std::uint64_t kMany = 2; // the slot names a list
    static constexpr std::uint64_t kState = 3;

    static std::uint64_t wordOf(std::uint64_t hash, std::uint64_t state) { return (hash & ~kState) | state; }
    static bool sameValue(std::uint64_t word, std::uint64_t hash) { return ((word ^ hash) & ~kState) == 0; }
    std::size_t home(std::uint64_t word) const;
    std::size_t slotOf(std::uint64_t hash) const; // the value's slot, or the empty one where it would go
    void erase(std::size_t pos);
    void grow();
    std::uint64_t newList(std::uint64_t first, std::uint64_t second);
    void dropList(std::uint64_t list);
    void setOrders(std::size_t pos, std::vector<std::uint64_t>& orders); // after the list changed

    std::vector<Slot> slots_; // a power of two in size, at most seven tenths used
    std::size_t used_ = 0;
    int shift_ = 64; // what the mixed hash is shifted by to give a slot: 64 less log2 of the size
    std::vector<std::vector<std::uint64_t>> lists_;
    std::vector<std::uint64_t> freeLists_;
};

template <class Gone> void ValueIndex::prune(std::uint64_t hash, Gone&& gone) {
    if (slots_.empty())
        return;
    const std::size_t pos = slotOf(hash);
    Slot& slot = slots_[pos];
    if (slot.word == 0)
        return;
    if ((slot.word & kState) == kOne) {
        if (gone(slot.order))
            erase(pos);
        return;
    }
    auto& orders = lists_[slot.order];
    std::erase_if(orders, gone);
    setOrders(pos, orders);
}

} // namespace kqmapi::detail
