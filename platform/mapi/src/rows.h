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

// Values a row names without holding them: large values that the store's backend reads when they are
// asked for, so that a folder's rows in memory stay small however large its messages are.
struct LazyValues {
    std::vector<ULONG> tags;                        // each value's tag, ascending by property id
    std::function<std::optional<Prop>(ULONG)> load; // nullopt when the value is no longer there
};

struct RowData {
    std::uint64_t order; // position key: rows are kept ascending by it
    PropMap props;       // every column the row offers, computed ones included, but the lazy ones
    std::shared_ptr<const LazyValues> lazy; // null when the row holds all its values
};
using RowPtr = std::shared_ptr<const RowData>;

// Every value of the row, lazy ones read.
PropMap allProps(const RowData& row);
// The row's value for the tag, a lazy one read into `holder`; null when it has none.
const Prop* rowProp(const RowData& row, ULONG tag, std::optional<Prop>& holder);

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
    void put(RowPtr row); // inserts, or replaces the row of the same order
    void erase(std::uint64_t order);
    void clear();

    bool indexed() const { return indexed_; }
    // Orders of the rows holding the key, ascending; null when none does (or there is no index).
    const std::vector<std::uint64_t>* lookup(const IndexKey& key) const;

    void subscribe(RowObserver* observer);
    void unsubscribe(RowObserver* observer);

private:
    void addKeys(const RowData& row);
    void removeKeys(const RowData& row);

    std::map<std::uint64_t, RowPtr> rows_;
    bool indexed_;
    std::unordered_map<IndexKey, std::vector<std::uint64_t>, IndexKeyHash> index_;
    std::vector<RowObserver*> observers_;
};

} // namespace kqmapi::detail
