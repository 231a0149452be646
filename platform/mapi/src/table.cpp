// The table: a sorted view of row snapshots, so that SeekRow is index arithmetic and a row's position is a
// binary search by its order.
#include "table.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>
#include <vector>

#include "alloc.h"

namespace kqmapi::detail {
namespace {

// Stands for the place after the last row in a bookmark or a search, where there is no row to take
// an order from.
constexpr std::uint64_t kEndOrder = std::numeric_limits<std::uint64_t>::max();

// The tags a restriction looks at, so that a row is read for only those.
void collectTags(const Restriction& restriction, std::vector<ULONG>& tags) {
    // A tag of zero is passed over. The same tag may be collected more than once.
    if (restriction.tag)
        tags.push_back(restriction.tag);
    if (restriction.tag2)
        tags.push_back(restriction.tag2);
    for (const auto& child : restriction.children)
        collectTags(child, tags);
}

std::vector<ULONG> restrictionTagsOf(const Restriction& restriction) {
    std::vector<ULONG> tags;
    collectTags(restriction, tags);
    return tags;
}

// Each test is counted as one row examined, and only the columns named in tags are decoded. The
// tags must be those of this restriction, or a term would look at a value that was not read.
bool rowMatches(const Restriction& restriction, const std::vector<ULONG>& tags, const RowData& row) {
    countRowsExamined(1);
    return matches(restriction, rowValues(row, WantedTags(tags)));
}

} // namespace

// view_ and orders_ run in parallel: orders_[i] is the order of view_[i], which lets a search by
// order skip the rows themselves. Subscribing comes last, so that a failure while the view is
// filled leaves no observer behind in the source.
Table::Table(std::shared_ptr<const void> owner, RowSource& source, std::vector<ULONG> defaultColumns)
    : ComObject("IMAPITable"), owner_(std::move(owner)), source_(source),
      columns_(std::move(defaultColumns)) {
    view_ = source_.rows();
    orders_.reserve(view_.size());
    for (const RowPtr& row : view_)
        orders_.push_back(row->order);
    source_.subscribe(this);
}

// Runs before the members go, so owner_ still keeps the source alive for this call.
Table::~Table() {
    source_.unsubscribe(this);
}

bool Table::admits(const RowData& row) const {
    return !restriction_ || rowMatches(*restriction_, restrictionTags_, row);
}

// Index of the first row whose order is not below the given one. With orders 10, 20 and 30, order
// 20 gives 1, 25 gives 2 and 40 gives 3, the size of the view.
std::size_t Table::lowerBound(std::uint64_t order) const {
    if (orders_.empty() || orders_.back() < order) // a new row, mostly: no search through the view
        return orders_.size();
    return static_cast<std::size_t>(std::lower_bound(orders_.begin(), orders_.end(), order) -
                                    orders_.begin());
}

std::optional<std::size_t> Table::positionOf(std::uint64_t order) const {
    std::size_t pos = lowerBound(order);
    if (pos < orders_.size() && orders_[pos] == order)
        return pos;
    return std::nullopt;
}

// Turns a bookmark into an index into the view as it is now; the view's size means past the last
// row, and no value means an unknown bookmark.
std::optional<std::size_t> Table::resolve(BOOKMARK bookmark) const {
    switch (bookmark) {
    case BOOKMARK_BEGINNING:
        return 0;
    case BOOKMARK_CURRENT:
        return cursor_;
    case BOOKMARK_END:
        return view_.size();
    default: {
        auto it = bookmarks_.find(bookmark);
        if (it == bookmarks_.end())
            return std::nullopt;
        // A bookmark keeps an order, so it survives inserts and removals. If its row has gone it
        // leads to the next one: with orders 10, 20 and 30, a bookmark on 20 gives index 1 and
        // still does once 20 is removed, where 30 then stands.
        return it->second == kEndOrder ? view_.size() : lowerBound(it->second);
    }
    }
}

void Table::rowInserted(const RowPtr& row) {
    if (admits(*row))
        insertRow(row);
}

// A row that comes before the cursor's row, or in its place, moves the cursor on with its row. A cursor
// past the last row stays put, so a row added at the end is the next one it reads.
void Table::insertRow(const RowPtr& row) {
    std::size_t pos = lowerBound(row->order);
    // Must be taken before the view grows, or a cursor at the end would look as if it stood on a
    // row.
    bool onRow = cursor_ < view_.size();
    orders_.insert(orders_.begin() + static_cast<std::ptrdiff_t>(pos), row->order);
    // If the second insert fails the first is undone, as the two vectors must keep the same
    // length.
    try {
        view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(pos), row);
    } catch (...) {
        orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(pos));
        throw;
    }
    if (pos < cursor_ || (pos == cursor_ && onRow))
        ++cursor_;
}

// A row the restriction keeps out of the view is ignored. When the cursor's own row goes, the
// index stays and so points at the row that followed.
void Table::rowRemoved(const RowPtr& row) {
    auto pos = positionOf(row->order);
    if (!pos)
        return;
    view_.erase(view_.begin() + static_cast<std::ptrdiff_t>(*pos));
    orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(*pos));
    if (*pos < cursor_)
        --cursor_;
}

void Table::rowChanged(const RowPtr& before, const RowPtr& after) {
    auto pos = positionOf(before->order);
    // Tested before anything is changed, so a row that cannot be read leaves the view whole. The
    // row is then replaced in place, leaves the view or enters it, depending on whether it was
    // there and whether it still matches. Replacing in place relies on both snapshots having the
    // same order.
    bool keep = admits(*after);
    if (pos && keep)
        view_[*pos] = after;
    else if (pos)
        rowRemoved(before);
    else if (keep)
        insertRow(after);
}

// Orders of the rows that may satisfy the restriction, ascending. No value means the index cannot
// answer and the rows must be scanned; an empty vector is an answer, that no row matches. Index
// hits may include a row that does not match, so callers test each one.
std::optional<std::vector<std::uint64_t>> Table::candidates(const Restriction& restriction) const {
    if (!source_.indexed())
        return std::nullopt;
    auto probes = indexProbes(restriction);
    if (probes.empty())
        return std::nullopt;
    // Every term's column is made on the first search, while the folder is mostly still small: made when
    // an earlier term first finds rows, it would read every row the folder has by then.
    std::vector<ULONG> tags;
    tags.reserve(probes.size());
    for (const IndexKey& probe : probes)
        tags.push_back(probe.tag);
    source_.indexColumns(tags);
    // What a lookup answers lasts only until the next one: the rarest term is found first, and its rows
    // are copied from a lookup of their own.
    std::size_t best = 0, fewest = 0;
    // All terms must hold, so the rows of a single term are enough to start from, and the shortest
    // list costs least. Counts of 40, 3 and 12 choose the second term, leaving 3 rows to test.
    for (std::size_t term = 0; term < probes.size(); ++term) {
        const std::size_t count = source_.lookup(probes[term]).size();
        if (count == 0)
            return std::vector<std::uint64_t>{}; // an equality term nobody satisfies
        if (term == 0 || count < fewest) {
            best = term;
            fewest = count;
        }
    }
    const std::span<const std::uint64_t> orders = source_.lookup(probes[best]);
    return std::vector<std::uint64_t>(orders.begin(), orders.end());
}

// Appends without a search, so callers must bring the rows in ascending order. The order is read
// before the row is moved away, and is taken back if the view cannot grow.
void Table::pushRow(RowPtr row) {
    orders_.push_back(row->order);
    try {
        view_.push_back(std::move(row));
    } catch (...) {
        orders_.pop_back();
        throw;
    }
}

void Table::rebuildView() {
    view_.clear();
    orders_.clear();
    if (restriction_) {
        // Both ways give ascending rows, as pushRow needs. An order whose row is no longer found
        // is skipped, and the rest are tested in full. The cursor is left to the caller.
        if (auto orders = candidates(*restriction_)) {
            for (std::uint64_t order : *orders)
                if (RowPtr row = source_.find(order); row && admits(*row))
                    pushRow(row);
            return;
        }
    }
    source_.forEachRow([&](const RowPtr& row) {
        if (admits(*row))
            pushRow(row);
    });
}

STDMETHODIMP Table::GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) try {
    KQ_CALL(nullptr, "GetStatus");
    if (!lpulTableStatus || !lpulTableType)
        return MAPI_E_INVALID_PARAMETER;
    *lpulTableStatus = TBLSTAT_COMPLETE;
    *lpulTableType = TBLTYPE_DYNAMIC;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::SetColumns(LPSPropTagArray lpPropTagArray, ULONG) try {
    KQ_CALL(nullptr, "SetColumns");
    if (!lpPropTagArray || lpPropTagArray->cValues == 0)
        return MAPI_E_INVALID_PARAMETER;
    // Affects only what QueryRows reads; the rows in view, the cursor and the bookmarks stay.
    columns_ = tagsOf(lpPropTagArray);
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::QueryColumns(ULONG, LPSPropTagArray* lpPropTagArray) try {
    if (lpPropTagArray)
        *lpPropTagArray = nullptr;
    KQ_CALL(nullptr, "QueryColumns");
    if (!lpPropTagArray)
        return MAPI_E_INVALID_PARAMETER;
    return kqCall.done(buildTagArray(columns_, lpPropTagArray));
}
KQ_GUARD

STDMETHODIMP Table::GetRowCount(ULONG, ULONG* lpulCount) try {
    KQ_CALL(nullptr, "GetRowCount");
    // The hook may change the rows, and those changes reach view_ and cursor_ through the observer
    // calls. It must therefore run before either is looked at, here and in the other methods that
    // read them.
    source_.beforeRead();
    if (!lpulCount)
        return MAPI_E_INVALID_PARAMETER;
    *lpulCount = static_cast<ULONG>(view_.size());
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) try {
    KQ_CALL(nullptr, "SeekRow");
    source_.beforeRead();
    auto origin = resolve(bkOrigin);
    if (!origin)
        return MAPI_E_INVALID_BOOKMARK;
    // Computed in 64 bits and then held within the view, so seeking too far succeeds and reports
    // the shorter move: with 10 rows and the origin at 8, a move of 5 puts the cursor at 10 and
    // reports 2.
    long long target = static_cast<long long>(*origin) + lRowCount;
    target = std::clamp<long long>(target, 0, static_cast<long long>(view_.size()));
    cursor_ = static_cast<std::size_t>(target);
    if (lplRowsSought)
        *lplRowsSought = static_cast<LONG>(target - static_cast<long long>(*origin));
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) try {
    KQ_CALL(nullptr, "SeekRowApprox");
    source_.beforeRead();
    if (ulDenominator == 0 || ulNumerator > ulDenominator)
        return MAPI_E_INVALID_PARAMETER;
    // Multiplied in 64 bits before dividing, and rounded down: 1/3 of 10 rows is row 3. A full
    // fraction puts the cursor past the last row.
    cursor_ =
        static_cast<std::size_t>(static_cast<unsigned long long>(view_.size()) * ulNumerator / ulDenominator);
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) try {
    KQ_CALL(nullptr, "QueryPosition");
    source_.beforeRead();
    // Past the last row the row number is 0xFFFFFFFF while the fraction still tells the place. The
    // denominator is at least 1, so an empty table reads 0/1.
    if (!lpulRow || !lpulNumerator || !lpulDenominator)
        return MAPI_E_INVALID_PARAMETER;
    *lpulRow = cursor_ < view_.size() ? static_cast<ULONG>(cursor_) : 0xFFFFFFFF;
    *lpulNumerator = static_cast<ULONG>(cursor_);
    *lpulDenominator = static_cast<ULONG>(std::max<std::size_t>(view_.size(), 1));
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) try {
    KQ_CALL(nullptr, "FindRow");
    source_.beforeRead();
    if (!lpRestriction)
        return MAPI_E_INVALID_PARAMETER;
    Restriction restriction;
    if (SCODE sc = parseRestriction(*lpRestriction, restriction); sc != S_OK)
        return sc;
    auto origin = resolve(bkOrigin);
    if (!origin)
        return MAPI_E_INVALID_BOOKMARK;
    // A forward search includes the origin's row, a backward one starts just before it: from
    // origin 5 they try 5, 6, 7 and 4, 3, 2.
    const bool backward = (ulFlags & DIR_BACKWARD) != 0;
    // The tags a row is read for, once there is a row to read: a search the index answers with no row, as
    // a duplicate search mostly is, needs none.
    std::optional<std::vector<ULONG>> tags;
    // The first row from the origin in the search direction that matches: of every row, or of only those
    // the index names when it answers.
    auto firstMatch = [&](auto first, auto last, auto position) -> std::optional<std::size_t> {
        for (; first != last; ++first) {
            // The index covers the whole source, so it may name a row that the table's own
            // restriction hides; such a row has no position and is passed over.
            std::optional<std::size_t> pos = position(*first);
            if (!pos)
                continue;
            if (!tags)
                tags = restrictionTagsOf(restriction);
            if (rowMatches(restriction, *tags, *view_[*pos]))
                return pos;
        }
        return std::nullopt;
    };
    std::optional<std::size_t> found;
    if (auto orders = candidates(restriction)) {
        // The origin is an index, the candidates are orders, so it is translated first. With
        // candidates 10, 40 and 70 and the origin on order 40, forward starts at 40 and backward
        // at 10. An origin at the end lies after all candidates.
        std::uint64_t start = *origin < orders_.size() ? orders_[*origin] : kEndOrder;
        auto split = std::lower_bound(orders->begin(), orders->end(), start);
        auto inView = [&](std::uint64_t order) { return positionOf(order); };
        found = backward ? firstMatch(std::make_reverse_iterator(split), orders->rend(), inView)
                         : firstMatch(split, orders->end(), inView);
    } else {
        // Every position of the view, in a plain vector rather than a range view (not every compiler
        // takes std::views::iota's iterators with this standard library).
        std::vector<std::size_t> rows(view_.size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        auto split = rows.begin() + static_cast<std::ptrdiff_t>(std::min(*origin, view_.size()));
        auto row = [](std::size_t pos) { return std::optional<std::size_t>(pos); };
        found = backward ? firstMatch(std::make_reverse_iterator(split), rows.rend(), row)
                         : firstMatch(split, rows.end(), row);
    }
    // The cursor moves only on a find, so a failed search leaves it where it was.
    if (!found)
        return MAPI_E_NOT_FOUND;
    cursor_ = *found;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::Restrict(LPSRestriction lpRestriction, ULONG) try {
    KQ_CALL(nullptr, "Restrict");
    source_.beforeRead();
    if (!lpRestriction) {
        restriction_.reset();
    } else {
        // Parsed into a local first: a restriction that cannot be used leaves the current one and
        // its view in place.
        Restriction restriction;
        if (SCODE sc = parseRestriction(*lpRestriction, restriction); sc != S_OK)
            return sc;
        restriction_ = std::move(restriction);
    }
    // Must be set before the view is rebuilt, as admits() reads rows for just these tags.
    restrictionTags_ = restriction_ ? restrictionTagsOf(*restriction_) : std::vector<ULONG>{};
    rebuildView();
    cursor_ = 0;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::CreateBookmark(BOOKMARK* lpbkPosition) try {
    KQ_CALL(nullptr, "CreateBookmark");
    source_.beforeRead();
    if (!lpbkPosition)
        return MAPI_E_INVALID_PARAMETER;
    BOOKMARK bookmark = nextBookmark_++;
    // The order is kept rather than the index, for resolve() to look up later. Past the last row
    // it keeps the end itself, which moves along as rows are added.
    bookmarks_[bookmark] = cursor_ < orders_.size() ? orders_[cursor_] : kEndOrder;
    *lpbkPosition = bookmark;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::FreeBookmark(BOOKMARK bkPosition) try {
    KQ_CALL(nullptr, "FreeBookmark");
    // The predefined bookmarks are not in the map; freeing one succeeds and changes nothing.
    if (bkPosition <= BOOKMARK_END)
        return kqCall.done(S_OK);
    if (!bookmarks_.erase(bkPosition))
        return MAPI_E_INVALID_BOOKMARK;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::SortTable(LPSSortOrderSet lpSortCriteria, ULONG) try {
    KQ_CALL(nullptr, "SortTable");
    if (!lpSortCriteria)
        return MAPI_E_INVALID_PARAMETER;
    // Rows stay in the folder's order; only the empty sort (that order) is offered.
    if (lpSortCriteria->cSorts != 0)
        return MAPI_E_TOO_COMPLEX;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::QuerySortOrder(LPSSortOrderSet* lppSortCriteria) try {
    if (lppSortCriteria)
        *lppSortCriteria = nullptr;
    KQ_CALL(nullptr, "QuerySortOrder");
    if (!lppSortCriteria)
        return MAPI_E_INVALID_PARAMETER;
    void* block = nullptr;
    if (allocBuffer(static_cast<ULONG>(CbNewSSortOrderSet(0)), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* sorts = static_cast<LPSSortOrderSet>(block);
    // A set with no sort entries, the same one that SortTable accepts.
    sorts->cSorts = sorts->cCategories = sorts->cExpanded = 0;
    *lppSortCriteria = sorts;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) try {
    if (lppRows)
        *lppRows = nullptr;
    KQ_CALL(nullptr, "QueryRows");
    source_.beforeRead();
    if (!lppRows)
        return MAPI_E_INVALID_PARAMETER;
    std::size_t first, count;
    // A positive count takes rows from the cursor on, a negative one those just before it, both
    // cut to what the view has and both given in ascending order. With the cursor at 5, a count of
    // -3 gives rows 2, 3 and 4.
    if (lRowCount >= 0) {
        first = std::min(cursor_, view_.size());
        count = std::min<std::size_t>(static_cast<std::size_t>(lRowCount), view_.size() - first);
    } else {
        // Widened before the sign is turned, as the lowest LONG has no positive counterpart.
        std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-static_cast<long long>(lRowCount)),
                                                 std::min(cursor_, view_.size()));
        first = std::min(cursor_, view_.size()) - back;
        count = back;
    }
    const bool injectedEmpty = queryRowsShouldBeEmpty(); // no rows, and the cursor stays where it was
    if (injectedEmpty)
        count = 0;
    void* block = nullptr;
    if (allocBuffer(static_cast<ULONG>(CbNewSRowSet(std::max<std::size_t>(count, 1))), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* rows = static_cast<LPSRowSet>(block);
    // Counts the rows filled so far and is raised after each one, so that freeRows, when a later
    // row fails, sees only finished rows.
    rows->cRows = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const RowData& row = *view_[first + i];
        countRowsExamined(1);
        ULONG cValues = 0;
        LPSPropValue values = nullptr;
        PropMap decoded;
        try {
            decoded = rowValues(row, WantedTags(columns_)); // from the store file, where a damaged row fails
        } catch (...) {
            freeRows(rows);
            throw;
        }
        HRESULT hr = buildValueArray(
            columns_, [&](ULONG tag) { return findProp(decoded, tag); }, &cValues, &values);
        if (FAILED(hr)) {
            freeRows(rows);
            return MAPI_E_NOT_ENOUGH_MEMORY;
        }
        rows->aRow[i] = {0, cValues, values};
        rows->cRows = static_cast<ULONG>(i + 1);
    }
    // Reading forward leaves the cursor after the last row given, reading backward on the first
    // one. In the example above it ends at 2, so repeated backward reads walk on towards the
    // start.
    if (!(ulFlags & TBL_NOADVANCE) && !injectedEmpty)
        cursor_ = lRowCount > 0 ? first + count : first;
    *lppRows = rows;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::Abort() try {
    KQ_CALL(nullptr, "Abort");
    return kqCall.done(S_OK);
}
KQ_GUARD

STDMETHODIMP Table::WaitForCompletion(ULONG, ULONG, ULONG* lpulTableStatus) try {
    KQ_CALL(nullptr, "WaitForCompletion");
    // Nothing is ever pending, so this returns at once whatever timeout is given.
    if (lpulTableStatus)
        *lpulTableStatus = TBLSTAT_COMPLETE;
    return kqCall.done(S_OK);
}
KQ_GUARD

} // namespace kqmapi::detail
