// Row sources and their value index.
#include "rows.h"

#include <algorithm>

#include "codec.h"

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

void RowSource::put(RowPtr row, const PropMap* before) {
    auto observers = observers_;
    auto it = rows_.find(row->order);
    if (it == rows_.end()) {
        addKeys(*row);
        rows_.emplace(row->order, row);
        for (auto* observer : observers)
            observer->rowInserted(row);
        return;
    }
    RowPtr old = it->second;
    removeKeys(*old, before);
    addKeys(*row);
    it->second = row;
    for (auto* observer : observers)
        observer->rowChanged(old, row);
}

void RowSource::erase(std::uint64_t order, const PropMap* before) {
    auto it = rows_.find(order);
    if (it == rows_.end())
        return;
    RowPtr row = it->second;
    removeKeys(*row, before);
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
    if (!indexed_)
        return nullptr;
    ColumnIndex& column = columnIndex(key.tag);
    auto it = column.find(indexHash(key));
    if (it == column.end())
        return nullptr;
    // Rows that fetch their values can't say which keys they had once they are gone (the store holds their
    // new values, or none): what they leave behind goes when it is next looked up.
    auto& orders = it->second;
    if (staleKeys_)
        orders.erase(std::remove_if(orders.begin(), orders.end(),
                                    [&](std::uint64_t order) { return rows_.find(order) == rows_.end(); }),
                     orders.end());
    if (orders.empty()) {
        column.erase(it);
        return nullptr;
    }
    return &orders;
}

void RowSource::subscribe(RowObserver* observer) {
    observers_.push_back(observer);
}

RowPtr makeRow(std::uint64_t order, const PropMap& values) {
    RowData row;
    row.order = order;
    return makeRow(std::move(row), values);
}

RowPtr makeRow(RowData row, const PropMap& values) {
    row.values = encodeProps(values);
    row.values.shrink_to_fit();
    return std::make_shared<const RowData>(std::move(row));
}

PropMap heldValues(const RowData& row, const WantedTags& wanted) {
    if (!row.shape || !row.shape->fetch)
        return decodeProps(row.values.data(), row.values.size(), wanted);
    const PropMap* fetched = row.shape->fetch(row.key);
    if (!fetched)
        return {};
    if (wanted.all())
        return *fetched;
    PropMap values;
    for (const auto& [id, prop] : *fetched)
        if (wanted(prop.tag))
            values.emplace_hint(values.end(), id, prop);
    return values;
}

PropMap rowValues(const RowData& row, const WantedTags& wanted) {
    PropMap values = heldValues(row, wanted);
    if (row.shape && row.shape->derived)
        row.shape->derived(row.key, row.order, values, wanted);
    return values;
}

PropMap allProps(const RowData& row) {
    return rowValues(row);
}

void RowSource::unsubscribe(RowObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// A key that one row holds twice (equal elements of a multi-valued property) lists the row once.
void RowSource::addKeys(const RowData& row) {
    if (index_.empty())
        return;
    const std::vector<ULONG> tags = indexedTags();
    for (const auto& [id, prop] : rowValues(row, WantedTags(tags)))
        if (auto column = index_.find(prop.tag); column != index_.end())
            addKeys(column->second, prop, row.order);
}

void RowSource::addKeys(ColumnIndex& column, const Prop& prop, std::uint64_t order) {
    for (const auto& key : indexKeys(prop)) {
        auto& orders = column[indexHash(key)];
        if (orders.empty() || orders.back() < order) { // rows mostly come in order
            orders.push_back(order);
            continue;
        }
        auto pos = std::lower_bound(orders.begin(), orders.end(), order);
        if (pos == orders.end() || *pos != order)
            orders.insert(pos, order);
    }
}

void RowSource::removeKeys(const RowData& row, const PropMap* values) {
    if (index_.empty())
        return;
    if (!values && row.shape && row.shape->fetch)
        staleKeys_ = true; // what it reads are the values it has now, not those it was indexed with
    const std::vector<ULONG> tags = indexedTags();
    for (const auto& [id, prop] : values ? *values : rowValues(row, WantedTags(tags))) {
        auto column = index_.find(prop.tag);
        if (column == index_.end())
            continue;
        for (const auto& key : indexKeys(prop)) {
            auto it = column->second.find(indexHash(key));
            if (it == column->second.end())
                continue;
            auto& orders = it->second;
            auto pos = std::lower_bound(orders.begin(), orders.end(), row.order);
            if (pos != orders.end() && *pos == row.order)
                orders.erase(pos);
            if (orders.empty())
                column->second.erase(it);
        }
    }
}

std::vector<ULONG> RowSource::indexedTags() const {
    std::vector<ULONG> tags;
    tags.reserve(index_.size());
    for (const auto& [tag, column] : index_)
        tags.push_back(tag);
    return tags;
}

// A column's index is made the first time a lookup needs it, from every row, and kept up to date after.
RowSource::ColumnIndex& RowSource::columnIndex(ULONG tag) const {
    if (auto it = index_.find(tag); it != index_.end())
        return it->second;
    ColumnIndex column;
    for (const auto& [order, row] : rows_)
        for (const auto& [id, prop] : rowValues(*row, WantedTags({&tag, 1})))
            if (prop.tag == tag)
                addKeys(column, prop, order);
    return index_.emplace(tag, std::move(column)).first->second;
}

} // namespace kqmapi::detail
