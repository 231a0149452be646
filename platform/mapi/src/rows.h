// Rows behind the tables: immutable row snapshots kept in order, with observers (the open tables) told of
// every change, and an optional index on property values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "restriction.h"
#include "values.h"

namespace kqmapi::detail {

// One loader serves every row of a store: it reads the value of `tag` of the object numbered `key`, nullopt
// when the value is no longer there.
using LazyLoader = std::function<std::optional<Prop>(std::uint64_t key, ULONG tag)>;
// What a row derives from its key and order (a message's entry ids and keys) when it is read.
using DerivedValues = std::function<void(std::uint64_t key, std::uint64_t order, PropMap& values)>;

// What many rows have in common, kept once for all of them: the values they derive rather than hold, and
// the large values they name without holding (read by the store's backend when they are asked for), so
// that a folder's rows in memory stay small however large its messages are.
struct RowShape {
    DerivedValues derived;       // empty when the row holds every value
    std::vector<ULONG> lazyTags; // each value's tag, ascending by property id
    LazyLoader load;             // empty when there are none
};

// A row keeps its values encoded in one block (codec.h) rather than a node per property, so a folder of many
// rows costs little more than their bytes; the values are decoded when the row is read.
struct RowData {
    std::uint64_t order;   // position key: rows are kept ascending by it
    Binary values;         // every column the row offers, computed ones included, but the lazy ones
    std::uint64_t key = 0; // the object's number, for its lazy and derived values
    std::shared_ptr<const RowShape> shape; // null: the row holds all its values
};
using RowPtr = std::shared_ptr<const RowData>;

RowPtr makeRow(std::uint64_t order, const PropMap& values);
// A row with its key and shape set in `row`, and `values` encoded into it.
RowPtr makeRow(RowData row, const PropMap& values);
// The values the row holds and derives, without the lazy ones.
PropMap rowValues(const RowData& row);
// Every value of the row, lazy ones read.
PropMap allProps(const RowData& row);
// The row's value for the tag from its decoded `values`, a lazy one read into `holder`; null when it has
// none.
const Prop* rowProp(const RowData& row, const PropMap& values, ULONG tag, std::optional<Prop>& holder);

class RowObserver {
public:
    virtual void rowInserted(const RowPtr& row) = 0;
    virtual void rowRemoved(const RowPtr& row) = 0;
    virtual void rowChanged(const RowPtr& before, const RowPtr& after) = 0;

protected:
    ~RowObserver() = default;
};

class RowSource {
public:
    explicit RowSource(bool indexed = false) : indexed_(indexed) {}
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    std::vector<RowPtr> rows() const;
    RowPtr find(std::uint64_t order) const;
    std::size_t size() const { return rows_.size(); }
    void put(RowPtr row); // inserts, or replaces the row of the same order
    void erase(std::uint64_t order);
    void clear();

    bool indexed() const { return indexed_; }
    // Orders of the rows that may hold the key (every one that does, and rarely one whose key shares its
    // hash), ascending; null when none does (or there is no index).
    const std::vector<std::uint64_t>* lookup(const IndexKey& key) const;

    void subscribe(RowObserver* observer);
    void unsubscribe(RowObserver* observer);

private:
    // One column's index: keyed by a 64-bit hash of the key, not a copy of it (a collision only adds rows
    // that whoever asks checks against the restriction anyway).
    using ColumnIndex = std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;
    void addKeys(const RowData& row);
    static void addKeys(ColumnIndex& column, const Prop& prop, std::uint64_t order);
    void removeKeys(const RowData& row);
    ColumnIndex& columnIndex(ULONG tag) const;

    std::map<std::uint64_t, RowPtr> rows_;
    bool indexed_;
    // Only the columns that lookups have asked for (by the stored value's tag), so a folder that is only
    // read keeps no index at all.
    mutable std::unordered_map<ULONG, ColumnIndex> index_;
    std::vector<RowObserver*> observers_;
};

} // namespace kqmapi::detail
