// Row sources and their value index.
#include "rows.h"

#include <algorithm>

#include "codec.h"

namespace kqmapi::detail {
namespace {

// The values rowValues gives, each visited where it is: those a row fetches are not copied.
template <class Visit> void forEachValue(const RowData& row, const WantedTags& wanted, Visit&& visit) {
    if (!row.shape || !row.shape->fetch) {
        for (const auto& [id, prop] : rowValues(row, wanted))
            visit(prop);
        return;
    }
    PropMap derived;
    if (row.shape->derived)
        row.shape->derived(row.key, row.order, derived, wanted);
    if (const PropMap* fetched = row.shape->fetch(row.key))
        for (const auto& [id, prop] : *fetched)
            if (wanted(prop.tag) && !derived.contains(id)) // as in rowValues, the derived value wins
                visit(prop);
    for (const auto& [id, prop] : derived)
        visit(prop);
}

} // namespace

std::vector<RowPtr> RowSource::rows() const {
    std::vector<RowPtr> out;
    out.reserve(live_);
    forEachRow([&](const RowPtr& row) { out.push_back(row); });
    return out;
}

// A new row mostly comes last: then no search goes through the rows.
std::vector<RowSource::Entry>::const_iterator RowSource::entryOf(std::uint64_t order) const {
    if (rows_.empty() || rows_.back().order < order)
        return rows_.end();
    return std::lower_bound(rows_.begin(), rows_.end(), order,
                            [](const Entry& entry, std::uint64_t wanted) { return entry.order < wanted; });
}

RowPtr RowSource::find(std::uint64_t order) const {
    auto it = entryOf(order);
    return it != rows_.end() && it->order == order ? it->row : nullptr;
}

void RowSource::put(RowPtr row, const PropMap* before) {
    auto observers = observers_;
    auto it = entryOf(row->order);
    if (it == rows_.end() || it->order != row->order || !it->row) {
        addKeys(*row);
        if (it == rows_.end())
            rows_.push_back({row->order, row});
        else if (it->order == row->order)
            rows_[static_cast<std::size_t>(it - rows_.begin())].row = row; // in the entry it left
        else
            rows_.insert(it, {row->order, row});
        ++live_;
        for (auto* observer : observers)
            observer->rowInserted(row);
        return;
    }
    RowPtr& entry = rows_[static_cast<std::size_t>(it - rows_.begin())].row;
    RowPtr old = entry;
    removeKeys(*old, before);
    addKeys(*row);
    entry = row;
    for (auto* observer : observers)
        observer->rowChanged(old, row);
}

void RowSource::erase(std::uint64_t order, const PropMap* before) {
    auto it = entryOf(order);
    if (it == rows_.end() || it->order != order || !it->row)
        return;
    RowPtr row = std::move(rows_[static_cast<std::size_t>(it - rows_.begin())].row);
    --live_;
    removeKeys(*row, before);
    while (!rows_.empty() && !rows_.back().row) // the last rows go at once
        rows_.pop_back();
    if (rows_.size() - live_ > live_)
        compact();
    auto observers = observers_;
    for (auto* observer : observers)
        observer->rowRemoved(row);
}

void RowSource::compact() {
    std::erase_if(rows_, [](const Entry& entry) { return !entry.row; });
}

// From the last row, which leaves no empty entries behind.
void RowSource::clear() {
    while (!rows_.empty())
        erase(rows_.back().order);
}

std::span<const std::uint64_t> RowSource::lookup(const IndexKey& key) const {
    if (!indexed_)
        return {};
    ColumnIndex& column = columnIndex(key.tag);
    const std::uint64_t hash = key.hash;
    // Rows that fetch their values can't say which keys they had once they are gone (the store holds their
    // new values, or none): what they leave behind goes when it is next looked up.
    if (staleKeys_)
        column.prune(hash, [&](std::uint64_t order) { return !find(order); });
    return column.find(hash);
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
    forEachValue(row, WantedTags(indexedTags_), [&](const Prop& prop) {
        if (auto column = index_.find(prop.tag); column != index_.end())
            addKeys(column->second, prop, row.order);
    });
}

void RowSource::addKeys(ColumnIndex& column, const Prop& prop, std::uint64_t order) {
    forEachIndexHash(prop, [&](std::uint64_t hash) { column.add(hash, order); });
}

void RowSource::removeKeys(const RowData& row, const PropMap* values) {
    if (index_.empty())
        return;
    if (!values && row.shape && row.shape->fetch)
        staleKeys_ = true; // what it reads are the values it has now, not those it was indexed with
    const auto remove = [&](const Prop& prop) {
        if (auto column = index_.find(prop.tag); column != index_.end())
            forEachIndexHash(prop, [&](std::uint64_t hash) { column->second.remove(hash, row.order); });
    };
    if (!values) {
        forEachValue(row, WantedTags(indexedTags_), remove);
        return;
    }
    for (const auto& [id, prop] : *values)
        remove(prop);
}

// A column's index is made the first time a lookup needs it, from every row, and kept up to date after.
RowSource::ColumnIndex& RowSource::columnIndex(ULONG tag) const {
    if (auto it = index_.find(tag); it == index_.end())
        indexColumns({&tag, 1});
    return index_.find(tag)->second;
}

// Columns made together cost one read of each row: of a store file's rows, a read from the file.
void RowSource::indexColumns(std::span<const ULONG> tags) const {
    std::vector<std::pair<ULONG, ColumnIndex>> made;
    std::vector<ULONG> wanted;
    for (ULONG tag : tags)
        if (!index_.contains(tag) && std::find(wanted.begin(), wanted.end(), tag) == wanted.end()) {
            made.emplace_back(tag, ColumnIndex{});
            wanted.push_back(tag);
        }
    if (made.empty())
        return;
    forEachRow([&](const RowPtr& row) {
        forEachValue(*row, WantedTags(wanted), [&](const Prop& prop) {
            for (auto& [tag, column] : made)
                if (prop.tag == tag)
                    addKeys(column, prop, row->order);
        });
    });
    indexedTags_.reserve(indexedTags_.size() + made.size());
    for (auto& [tag, column] : made) {
        index_.emplace(tag, std::move(column));
        indexedTags_.push_back(tag);
    }
}

} // namespace kqmapi::detail
