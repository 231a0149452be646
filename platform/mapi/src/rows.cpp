// Row sources and their value index.
#include "rows.h"

#include <algorithm>

namespace kqmapi::detail {

std::vector<RowPtr> RowSource::rows() const {
    std::vector<RowPtr> out;
    out.reserve(rows_.size());
    for (const auto& [order, row] : rows_)
        out.push_back(row);
    return out;
}

RowPtr RowSource::find(std::uint64_t order) const {
    auto it = rows_.find(order);
    return it == rows_.end() ? nullptr : it->second;
}

void RowSource::put(RowPtr row) {
    auto observers = observers_;
    auto it = rows_.find(row->order);
    if (it == rows_.end()) {
        addKeys(*row);
        rows_.emplace(row->order, row);
        for (auto* observer : observers)
            observer->rowInserted(row);
        return;
    }
    RowPtr before = it->second;
    removeKeys(*before);
    addKeys(*row);
    it->second = row;
    for (auto* observer : observers)
        observer->rowChanged(before, row);
}

void RowSource::erase(std::uint64_t order) {
    auto it = rows_.find(order);
    if (it == rows_.end())
        return;
    RowPtr row = it->second;
    removeKeys(*row);
    rows_.erase(it);
    auto observers = observers_;
    for (auto* observer : observers)
        observer->rowRemoved(row);
}

void RowSource::clear() {
    while (!rows_.empty())
        erase(rows_.begin()->first);
}

const std::vector<std::uint64_t>* RowSource::lookup(const IndexKey& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second;
}

void RowSource::subscribe(RowObserver* observer) {
    observers_.push_back(observer);
}

PropMap allProps(const RowData& row) {
    if (!row.lazy)
        return row.props;
    PropMap props = row.props;
    for (ULONG tag : row.lazy->tags)
        if (auto value = row.lazy->load(tag))
            putProp(props, std::move(*value));
    return props;
}

const Prop* rowProp(const RowData& row, ULONG tag, std::optional<Prop>& holder) {
    if (const Prop* prop = findProp(row.props, tag))
        return prop;
    if (!row.lazy)
        return nullptr;
    for (ULONG lazyTag : row.lazy->tags)
        if (PROP_ID(lazyTag) == PROP_ID(tag)) {
            holder = row.lazy->load(lazyTag);
            if (!holder)
                return nullptr;
            PropMap one;
            one.emplace(PROP_ID(lazyTag), *holder);
            return findProp(one, tag) ? &*holder : nullptr; // the type asked for must match too
        }
    return nullptr;
}

void RowSource::unsubscribe(RowObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// A key that one row holds twice (equal elements of a multi-valued property) lists the row once.
void RowSource::addKeys(const RowData& row) {
    if (!indexed_)
        return;
    for (const auto& [id, prop] : row.props)
        for (auto& key : indexKeys(prop)) {
            auto& orders = index_[std::move(key)];
            if (orders.empty() || orders.back() < row.order) { // rows mostly come in order
                orders.push_back(row.order);
                continue;
            }
            auto pos = std::lower_bound(orders.begin(), orders.end(), row.order);
            if (pos == orders.end() || *pos != row.order)
                orders.insert(pos, row.order);
        }
}

void RowSource::removeKeys(const RowData& row) {
    if (!indexed_)
        return;
    for (const auto& [id, prop] : row.props)
        for (const auto& key : indexKeys(prop)) {
            auto it = index_.find(key);
            if (it == index_.end())
                continue;
            auto& orders = it->second;
            auto pos = std::lower_bound(orders.begin(), orders.end(), row.order);
            if (pos != orders.end() && *pos == row.order)
                orders.erase(pos);
            if (orders.empty())
                index_.erase(it);
        }
}

} // namespace kqmapi::detail
