// The flat value index: linear probing, deletion by moving the slots after it back (no tombstones).
#include "value_index.h"

#include <algorithm>

namespace kqmapi::detail {

// The key's hash is FNV-1a, whose low bits vary little between similar keys: the slot comes from the high
// bits of a multiplied hash.
std::size_t ValueIndex::home(std::uint64_t word) const {
    return static_cast<std::size_t>(((word & ~kState) * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t ValueIndex::slotOf(std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t pos = home(hash);
    while (slots_[pos].word != 0 && !sameValue(slots_[pos].word, hash))
        pos = (pos + 1) & mask;
    return pos;
}

std::span<const std::uint64_t> ValueIndex::find(std::uint64_t hash) const {
    if (slots_.empty())
        return {};
    const Slot& slot = slots_[slotOf(hash)];
    if (slot.word == 0)
        return {};
    if ((slot.word & kState) == kOne)
        return {&slot.order, 1};
    return lists_[slot.order];
}

void ValueIndex::add(std::uint64_t hash, std::uint64_t order) {
    if ((used_ + 1) * 10 > slots_.size() * 7)
        grow();
    const std::size_t pos = slotOf(hash);
    Slot& slot = slots_[pos];
    if (slot.word == 0) {
        slot = {wordOf(hash, kOne), order};
        ++used_;
        return;
    }
    if ((slot.word & kState) == kOne) {
        if (slot.order != order) {
            slot.order = newList(std::min(slot.order, order), std::max(slot.order, order));
            slot.word = wordOf(hash, kMany);
        }
        return;
    }
    auto& orders = lists_[slot.order];
    if (orders.back() < order) { // rows mostly come in order
        orders.push_back(order);
        return;
    }
    auto at = std::lower_bound(orders.begin(), orders.end(), order);
    if (*at != order)
        orders.insert(at, order);
}

void ValueIndex::remove(std::uint64_t hash, std::uint64_t order) {
    prune(hash, [order](std::uint64_t listed) { return listed == order; });
}

// A list down to one row gives its slot back that row; one down to none gives up the slot.
void ValueIndex::setOrders(std::size_t pos, std::vector<std::uint64_t>& orders) {
    Slot& slot = slots_[pos];
    if (orders.size() > 1)
        return;
    const std::uint64_t list = slot.order;
    if (orders.empty()) {
        dropList(list);
        erase(pos);
        return;
    }
    slot = {wordOf(slot.word, kOne), orders.front()};
    dropList(list);
}

// The slots after the gap that could have gone into it move back, so that every lookup still finds its
// value before the first empty slot.
void ValueIndex::erase(std::size_t pos) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t gap = pos;
    for (std::size_t next = (gap + 1) & mask; slots_[next].word != 0; next = (next + 1) & mask) {
        const std::size_t want = home(slots_[next].word);
        // The slot may move back to the gap when its home is not cyclically in (gap, next].
        const bool between = gap <= next ? (gap < want && want <= next) : (gap < want || want <= next);
        if (!between) {
            slots_[gap] = slots_[next];
            gap = next;
        }
    }
    slots_[gap] = Slot{};
    --used_;
}

void ValueIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.assign(size, Slot{});
    shift_ = 64;
    for (std::size_t n = size; n > 1; n >>= 1)
        --shift_;
    for (const Slot& slot : old)
        if (slot.word != 0)
            slots_[slotOf(slot.word)] = slot;
}

std::uint64_t ValueIndex::newList(std::uint64_t first, std::uint64_t second) {
    if (!freeLists_.empty()) {
        const std::uint64_t list = freeLists_.back();
        freeLists_.pop_back();
        lists_[list] = {first, second};
        return list;
    }
    lists_.push_back({first, second});
    return lists_.size() - 1;
}

void ValueIndex::dropList(std::uint64_t list) {
    std::vector<std::uint64_t>().swap(lists_[list]);
    freeLists_.push_back(list);
}

} // namespace kqmapi::detail
