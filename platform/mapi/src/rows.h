// Rows behind the tables: immutable row snapshots kept in order, with observers (the open tables) told of
// every change, and an optional index on property values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "restriction.h"
#include "value_index.h"
#include "values.h"

namespace kqmapi::detail {

// One fetcher serves every row of a store whose rows hold no values: it reads the values of the object
// numbered `key` from where they are kept, null when it is no longer there. What it answers stays valid
// until its next call.
using RowFetcher = std::function<const PropMap*(std::uint64_t key)>;
// What a row derives from its key and order (a message's entry ids and keys) when it is read; only the
// wanted values are made.
using DerivedValues =
    std::function<void(std::uint64_t key, std::uint64_t order, PropMap& values, const WantedTags& wanted)>;

// What many rows have in common, kept once for all of them: the values they derive rather than hold, and
// where their values are read from when the rows hold none (a store file's backend), so that a folder's
// rows in memory cost the same however many values its messages have.
struct RowShape {
    DerivedValues derived; // empty when the row holds every value
    RowFetcher fetch;      // empty when the row holds its values
};

// A row keeps its values encoded in one block (codec.h) rather than a node per property, so a folder of many
// rows costs little more than their bytes; the values are decoded when the row is read.
struct RowData {
    std::uint64_t order;   // position key: rows are kept ascending by it
    Binary values;         // every column the row offers, computed ones included; empty when fetched
    std::uint64_t key = 0; // the object's number, for its fetched and derived values
    std::shared_ptr<const RowShape> shape; // null: the row holds all its values
};
using RowPtr = std::shared_ptr<const RowData>;

RowPtr makeRow(std::uint64_t order, const PropMap& values);
// A row with its key and shape set in `row`, and `values` encoded into it.
RowPtr makeRow(RowData row, const PropMap& values);
// The row's values, those it holds (or fetches) and those it derives; of them only the wanted ones.
PropMap rowValues(const RowData& row, const WantedTags& wanted = {});
PropMap allProps(const RowData& row); // every value, for whoever asks for all of them
// The values the row holds or fetches, without those it derives; of them only the wanted ones.
PropMap heldValues(const RowData& row, const WantedTags& wanted = {});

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
    template <class Visit> void forEachRow(Visit&& visit) const {
        for (const Entry& entry : rows_)
            if (entry.row)
                visit(entry.row);
    }
    RowPtr find(std::uint64_t order) const;
    std::size_t size() const { return live_; }
    // Inserts, or replaces the row of the same order. `before`: the values the replaced (or erased) row had
    // when it was indexed, for a row that fetches them and can't read them any more.
    void put(RowPtr row, const PropMap* before = nullptr);
    void erase(std::uint64_t order, const PropMap* before = nullptr);
    bool hasIndex() const { return !index_.empty(); }
    void clear();

    bool indexed() const { return indexed_; }
    // Orders of the rows that may hold the key (every one that does, and rarely one whose key shares its
    // hash), ascending; empty when none does (or there is no index). Valid until the rows change or the
    // next lookup.
    std::span<const std::uint64_t> lookup(const IndexKey& key) const;
    // Makes the index of every column of `tags` that has none yet, in one pass over the rows.
    void indexColumns(std::span<const ULONG> tags) const;

    // What a table calls before it reads the rows: the store may bring them up to the state it reads.
    void setBeforeRead(std::function<void()> hook) { beforeRead_ = std::move(hook); }
    void beforeRead() const {
        if (beforeRead_)
            beforeRead_();
    }

    void subscribe(RowObserver* observer);
    void unsubscribe(RowObserver* observer);

private:
    using ColumnIndex = ValueIndex;
    void addKeys(const RowData& row);
    static void addKeys(ColumnIndex& column, const Prop& prop, std::uint64_t order);
    void removeKeys(const RowData& row, const PropMap* values);
    ColumnIndex& columnIndex(ULONG tag) const;

    // The rows ascending by order in one block rather than a node each, as they mostly come: at the end.
    // An erased row leaves its entry empty until they are half of all, so an erasure costs no move of
    // every row after it.
    struct Entry {
        std::uint64_t order;
        RowPtr row; // null: erased
    };
    std::vector<Entry>::const_iterator entryOf(std::uint64_t order) const;
    void compact();

    std::vector<Entry> rows_;
    std::size_t live_ = 0;
    bool indexed_;
    // Only the columns that lookups have asked for (by the stored value's tag), so a folder that is only
    // read keeps no index at all.
    mutable std::unordered_map<ULONG, ColumnIndex> index_;
    mutable std::vector<ULONG> indexedTags_; // the columns of index_, which every saved row is read for
    // Set once a row left keys behind that lookups must drop; rows that hold their values never do.
    bool staleKeys_ = false;
    std::vector<RowObserver*> observers_;
    std::function<void()> beforeRead_;
};

} // namespace kqmapi::detail
