// IMAPITable over a row source: a live view (restricted or not) kept in the source's order, a cursor that
// stays on its row while rows come and go, and FindRow/Restrict answered from the source's index when
// the restriction has an equality term.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "com.h"
#include "rows.h"

namespace kqmapi::detail {

class Table final : public ComObject<IMAPITable>, private RowObserver {
public:
    // `owner` keeps the source alive for as long as the table lives.
    Table(std::shared_ptr<const void> owner, RowSource& source, std::vector<ULONG> defaultColumns);
    ~Table() override;

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override KQ_NO_SUPPORT(nullptr, "GetLastError");
    STDMETHODIMP Advise(ULONG, LPMAPIADVISESINK, ULONG_PTR*) override KQ_NO_SUPPORT(nullptr, "Advise");
    STDMETHODIMP Unadvise(ULONG_PTR) override KQ_NO_SUPPORT(nullptr, "Unadvise");
    STDMETHODIMP GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) override;
    STDMETHODIMP SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) override;
    STDMETHODIMP QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) override;
    STDMETHODIMP GetRowCount(ULONG ulFlags, ULONG* lpulCount) override;
    STDMETHODIMP SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) override;
    STDMETHODIMP SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) override;
    STDMETHODIMP QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) override;
    STDMETHODIMP FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) override;
    STDMETHODIMP Restrict(LPSRestriction lpRestriction, ULONG ulFlags) override;
    STDMETHODIMP CreateBookmark(BOOKMARK* lpbkPosition) override;
    STDMETHODIMP FreeBookmark(BOOKMARK bkPosition) override;
    STDMETHODIMP SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) override;
    STDMETHODIMP QuerySortOrder(LPSSortOrderSet* lppSortCriteria) override;
    STDMETHODIMP QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override
        KQ_NO_SUPPORT(nullptr, "ExpandRow");
    STDMETHODIMP CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override KQ_NO_SUPPORT(nullptr, "CollapseRow");
    STDMETHODIMP WaitForCompletion(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) override;
    STDMETHODIMP GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override
        KQ_NO_SUPPORT(nullptr, "GetCollapseState");
    STDMETHODIMP SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override
        KQ_NO_SUPPORT(nullptr, "SetCollapseState");

protected:
    bool supports(REFIID riid) const override { return IsEqualIID(riid, IID_IMAPITable); }

private:
    void rowInserted(const RowPtr& row) override;
    void rowRemoved(const RowPtr& row) override;
    void rowChanged(const RowPtr& before, const RowPtr& after) override;

    void insertRow(const RowPtr& row);
    void pushRow(RowPtr row);              // at the end of the view
    bool admits(const RowData& row) const; // passes the table's restriction
    std::size_t lowerBound(std::uint64_t order) const;
    std::optional<std::size_t> positionOf(std::uint64_t order) const;
    std::optional<std::size_t> resolve(BOOKMARK bookmark) const;
    void rebuildView();
    // Rows of the source that may match (the index's answer), ascending by order; nullopt: scan them all.
    std::optional<std::vector<std::uint64_t>> candidates(const Restriction& restriction) const;

    std::shared_ptr<const void> owner_;
    RowSource& source_;
    std::vector<RowPtr> view_;
    std::vector<std::uint64_t> orders_; // of the view's rows: a search reads these, not every row it passes
    std::optional<Restriction> restriction_;
    std::vector<ULONG> restrictionTags_; // what the restriction looks at
    std::vector<ULONG> columns_;
    std::size_t cursor_ = 0;
    std::map<BOOKMARK, std::uint64_t> bookmarks_; // the order of the row the bookmark is on
    BOOKMARK nextBookmark_ = 3;
};

} // namespace kqmapi::detail
