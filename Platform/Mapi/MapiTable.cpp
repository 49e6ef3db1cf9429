/*
 * Implements a table over a source that gives rows by number. The view lists the numbers of the
 * rows that pass the restriction, in sort order, and the cursor is a position in it. Restrict and
 * SortTable rebuild the view through BuildView, each carrying over the other's setting. QueryRows
 * and FindRow get rows through RowAt and its read-ahead window, while full scans use Walk. Rows
 * belong to the source and may go with its next read, so Walk empties the window before it starts.
 */
#include "MapiTable.h"

#include <algorithm>
#include <list>
#include <set>

#include "MapiFaults.h"
#include "MapiProps.h"
#include "RtlText.h"

namespace Mapi {

namespace {

// Views of the wanted values of a bag, by increasing id.
template <class TWanted>
void AddWanted(const TMapiPropBag& bag, TMapiPropViews& views, const TWanted& wanted) {
    views.Reserve(bag.size());
    for (const auto& [propId, value] : bag)
        if (wanted(propId)) views.Add(CHANGE_PROP_TYPE(value.Tag, PT_UNSPECIFIED), &value, false);
}

// The packed array becomes the row's own through Props, whereas ViewTableRow leaves the row
// pointing into `views`. When packing fails, `row` is not touched.
template <class TWanted>
HRESULT PackTableRow(const TMapiPropBag& bag, TMapiTableRow& row, const TWanted& wanted) {
    TMapiPropViews views;
    AddWanted(bag, views, wanted);
    LPSPropValue values = nullptr;
    if (HRESULT hr = PackPropValues(views.Count(), views.Data(), &values); FAILED(hr)) return hr;
    row.Props.reset(values);
    row.Count = views.Count();
    return S_OK;
}

}  // namespace

HRESULT MakeTableRow(const TMapiPropBag& bag, TMapiTableRow& row, const TMapiPropIds* wanted) {
    // A null `wanted` lets every value through.
    return PackTableRow(bag, row, [wanted](ULONG propId) { return !wanted || wanted->count(propId) > 0; });
}

HRESULT MakeTableRow(const TMapiPropBag& bag, TMapiTableRow& row, const TMapiPropIdFlags& wanted) {
    return PackTableRow(bag, row, [&wanted](ULONG propId) { return wanted.Has(propId); });
}

// The row owns nothing afterwards: the bag and `views` must both outlive it unchanged. Props is
// reset so that a reused row lets go of the block it held before.
void ViewTableRow(const TMapiPropBag& bag, TMapiPropViews& views, TMapiTableRow& row, const TMapiPropIdFlags& wanted) {
    AddWanted(bag, views, [&wanted](ULONG propId) { return wanted.Has(propId); });
    row.Props.reset();
    row.Viewed = views.Data();
    row.Count = views.Count();
}

namespace {

// Rows made in full before the table, for tables that are small by nature.
class TMemoryRows : public TMapiRowSource {
public:
    explicit TMemoryRows(std::vector<TMapiTableRow> rows) : FRows(std::move(rows)) {}
    size_t Size() const override { return FRows.size(); }
    // The wanted ids are ignored, so a row may hold more values than asked for. All `count` rows
    // are returned, and the pointers stay good as long as this object, since FRows does not
    // change.
    HRESULT Rows(const size_t* numbers, size_t count, const TMapiPropIds*,
                 std::vector<const TMapiTableRow*>& rows) override {
        rows.clear();
        for (size_t i = 0; i < count; ++i) rows.push_back(&FRows[numbers[i]]);
        return S_OK;
    }

private:
    std::vector<TMapiTableRow> FRows;
};

TMapiPropIds IdsOf(const std::vector<ULONG>& tags) {
    TMapiPropIds ids;
    // The type is dropped, so a column asked for as PT_UNICODE also loads a value stored as
    // PT_STRING8, which MakeRow then converts. Two columns of one id make one entry.
    for (ULONG tag : tags) ids.insert(PROP_ID(tag));
    return ids;
}

// A row of only the values of these tags, for sorting.
HRESULT KeyRow(const TMapiTableRow& row, const std::vector<SSortOrder>& sort, TMapiTableRow& key) {
    // A value the row lacks is left out, so a key can be shorter than `sort`; BuildView therefore
    // finds key values by tag and not by place. The entries of `values` may still point at the
    // source's memory, so the key holds the packed result.
    std::vector<SPropValue> values;
    for (const SSortOrder& order : sort)
        if (const SPropValue* found =
                FindProp(row.Values(), row.Count, CHANGE_PROP_TYPE(order.ulPropTag, PT_UNSPECIFIED)))
            values.push_back(*found);
    LPSPropValue packed = nullptr;
    if (HRESULT hr = PackPropValues(static_cast<ULONG>(values.size()), values.data(), &packed); FAILED(hr)) return hr;
    key.Props.reset(packed);
    key.Count = static_cast<ULONG>(values.size());
    return S_OK;
}

// Rows made from a bag hold their values by increasing id; the columns of such a row are found in
// one walk over its values instead of a search for each.
bool HasIncreasingIds(const SPropValue* values, ULONG count) {
    // Equal ids are refused too, because the walk in MakeRow looks at only one value for an id. An
    // array of no values or one value passes.
    if (!values) return false;
    for (ULONG i = 1; i < count; ++i)
        if (PROP_ID(values[i - 1].ulPropTag) >= PROP_ID(values[i].ulPropTag)) return false;
    return true;
}

// The columns' places ordered by their property ids.
std::vector<std::pair<ULONG, size_t>> ColumnsById(const std::vector<ULONG>& columns) {
    std::vector<std::pair<ULONG, size_t>> byId;
    byId.reserve(columns.size());
    // Columns of equal id stay separate and are ordered by place: ids 0x3001, 0x0037, 0x3001 give
    // (0x0037, 1), (0x3001, 0), (0x3001, 2).
    for (size_t c = 0; c < columns.size(); ++c) byId.emplace_back(PROP_ID(columns[c]), c);
    std::sort(byId.begin(), byId.end());
    return byId;
}

}  // namespace

TMapiTable::TMapiTable(std::vector<ULONG> columns, std::vector<TMapiTableRow> rows)
    : TMapiTable(std::move(columns), std::make_unique<TMemoryRows>(std::move(rows))) {}

// The id lists are built from the member FColumns, as the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so FColumns must stay declared before
// both lists.
TMapiTable::TMapiTable(std::vector<ULONG> columns, std::unique_ptr<TMapiRowSource> source)
    : FColumns(std::move(columns)),
      FColumnIds(IdsOf(FColumns)),
      FColumnsById(ColumnsById(FColumns)),
      FSource(std::move(source)) {
    // Without a sort no row is read, so this cannot fail.
    BuildView(std::vector<bool>(FSource->Size(), true), {});
}

// Gives back the reference that Advise took for each connection not yet ended by Unadvise.
TMapiTable::~TMapiTable() {
    for (auto& [connection, sink] : FSinks) sink->Release();
}

HRESULT TMapiTable::Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) {
    MAPI_ENTER(this, "IMAPITable::Advise", ulEventMask);
    if (!lpAdviseSink || !lpulConnection) return MAPI_E_INVALID_PARAMETER;
    // The table's rows are fixed when it is made, so no notification comes; the sink is only kept.
    lpAdviseSink->AddRef();
    *lpulConnection = FNextConnection++;
    // The table holds one reference per connection: a sink advised twice gets two numbers and is
    // released once for each.
    FSinks[*lpulConnection] = lpAdviseSink;
    return S_OK;
}

HRESULT TMapiTable::Unadvise(ULONG ulConnection) {
    MAPI_ENTER(this, "IMAPITable::Unadvise", 0);
    auto it = FSinks.find(ulConnection);
    if (it == FSinks.end()) return MAPI_E_NOT_FOUND;
    it->second->Release();
    FSinks.erase(it);
    return S_OK;
}

HRESULT TMapiTable::GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) {
    MAPI_ENTER(this, "IMAPITable::GetStatus", 0);
    if (!lpulTableStatus || !lpulTableType) return MAPI_E_INVALID_PARAMETER;
    *lpulTableStatus = TBLSTAT_COMPLETE;
    *lpulTableType = TBLTYPE_SNAPSHOT;
    return S_OK;
}

HRESULT TMapiTable::SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPITable::SetColumns", ulFlags);
    if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
    FColumns.assign(lpPropTagArray->aulPropTag, lpPropTagArray->aulPropTag + lpPropTagArray->cValues);
    // Both derived lists must change together with FColumns: MakeRow uses the places in
    // FColumnsById as indexes into it. The view, the sort and the cursor are left as they are.
    FColumnIds = IdsOf(FColumns);
    FColumnsById = ColumnsById(FColumns);
    // The rows read so far may lack the new columns' values.
    FWindow.clear();
    return S_OK;
}

HRESULT TMapiTable::QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) {
    MAPI_ENTER(this, "IMAPITable::QueryColumns", ulFlags);
    if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
    // Without the flag the current columns are returned and no row is read. With it every row of
    // the source is scanned, including those a restriction hides, and the tags are listed in the
    // order first met. Whole tags are compared, so one id held with two types is listed twice.
    if (!(ulFlags & TBL_ALL_COLUMNS)) return NewTagArray(FColumns, lpPropTagArray);
    std::vector<ULONG> all;
    std::set<ULONG> seen;
    HRESULT hr = Walk(
        FSource->Size(), [](size_t i) { return i; }, nullptr,
        [&](size_t, const TMapiTableRow& row) {
            for (ULONG i = 0; i < row.Count; ++i) {
                ULONG tag = row.Values()[i].ulPropTag;
                if (PROP_TYPE(tag) != PT_ERROR && seen.insert(tag).second) all.push_back(tag);
            }
            return S_OK;
        });
    if (FAILED(hr)) return hr;
    return NewTagArray(all, lpPropTagArray);
}

// Counts the rows that pass the restriction, which the view already knows, so no row is read.
HRESULT TMapiTable::GetRowCount(ULONG ulFlags, ULONG* lpulCount) {
    MAPI_ENTER(this, "IMAPITable::GetRowCount", ulFlags);
    if (!lpulCount) return MAPI_E_INVALID_PARAMETER;
    *lpulCount = static_cast<ULONG>(FView.size());
    return S_OK;
}

HRESULT TMapiTable::SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) {
    MAPI_ENTER(this, "IMAPITable::SeekRow", bkOrigin);
    int64_t base;
    switch (bkOrigin) {
        case BOOKMARK_BEGINNING: base = 0; break;
        case BOOKMARK_CURRENT: base = static_cast<int64_t>(FPosition); break;
        case BOOKMARK_END: base = static_cast<int64_t>(FView.size()); break;
        default: return MAPI_E_INVALID_BOOKMARK;
    }
    // The sum is made in 64 bits and then held within the view. With 10 rows and the cursor at 8,
    // a move of 5 ends at 10, one past the last row, and reports 2 rows sought.
    int64_t target = std::clamp<int64_t>(base + lRowCount, 0, static_cast<int64_t>(FView.size()));
    FPosition = static_cast<size_t>(target);
    if (lplRowsSought) *lplRowsSought = static_cast<LONG>(target - base);
    return S_OK;
}

// The position is given as a fraction of the view; an empty table answers 0/1, so the denominator
// is never zero.
HRESULT TMapiTable::QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) {
    MAPI_ENTER(this, "IMAPITable::QueryPosition", 0);
    if (!lpulRow || !lpulNumerator || !lpulDenominator) return MAPI_E_INVALID_PARAMETER;
    *lpulRow = static_cast<ULONG>(FPosition);
    *lpulNumerator = static_cast<ULONG>(FPosition);
    *lpulDenominator = static_cast<ULONG>(FView.empty() ? 1 : FView.size());
    return S_OK;
}

HRESULT TMapiTable::FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPITable::FindRow", ulFlags);
    if (HRESULT hr = CheckRestriction(lpRestriction); FAILED(hr)) return hr;
    size_t start;
    switch (bkOrigin) {
        case BOOKMARK_BEGINNING: start = 0; break;
        case BOOKMARK_CURRENT: start = FPosition; break;
        case BOOKMARK_END: start = FView.size(); break;
        default: return MAPI_E_INVALID_BOOKMARK;
    }
    const bool backward = (ulFlags & DIR_BACKWARD) != 0;
    // S_OK and the cursor on the row when it matches, S_FALSE when not.
    auto test = [&](size_t position) -> HRESULT {
        const TMapiTableRow* row = nullptr;
        // A restriction may test any value, and the rows read stay for the reads after this one.
        if (HRESULT hr = RowAt(position, backward, /*everyValue=*/true, row); FAILED(hr)) return hr;
        if (!TestRestriction(*lpRestriction, row->Values(), row->Count)) return S_FALSE;
        FPosition = position;
        return S_OK;
    };
    // Going backward, the row at the start is not tested: from 5 the order is 4, 3, 2, 1, 0, while
    // forward it begins with 5 itself. Backward from the beginning or forward from the end thus
    // finds nothing. The cursor moves only on a match.
    if (backward) {
        for (size_t i = start; i-- > 0;)
            if (HRESULT hr = test(i); hr != S_FALSE) return hr;
    } else {
        for (size_t i = start; i < FView.size(); ++i)
            if (HRESULT hr = test(i); hr != S_FALSE) return hr;
    }
    return MAPI_E_NOT_FOUND;
}

HRESULT TMapiTable::Restrict(LPSRestriction lpRestriction, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPITable::Restrict", ulFlags);
    if (lpRestriction)
        if (HRESULT hr = CheckRestriction(lpRestriction); FAILED(hr)) return hr;
    // Starts from all rows of the source and not from the current view, so a new restriction
    // replaces the earlier one and a null one removes it. The scan asks for every value, as the
    // restriction may test properties that are not columns.
    std::vector<bool> passes(FSource->Size(), true);
    if (lpRestriction) {
        HRESULT hr = Walk(
            passes.size(), [](size_t i) { return i; }, nullptr,
            [&](size_t i, const TMapiTableRow& row) {
                passes[i] = TestRestriction(*lpRestriction, row.Values(), row.Count);
                return S_OK;
            });
        if (FAILED(hr)) return hr;
    }
    return BuildView(std::move(passes), FSort);
}

HRESULT TMapiTable::SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPITable::SortTable", ulFlags);
    if (!lpSortCriteria) return MAPI_E_INVALID_PARAMETER;
    // Grouping is not supported, and the loop below refuses any order other than ascending or
    // descending, so the comparison in BuildView has just two cases.
    if (lpSortCriteria->cCategories > 0) return MAPI_E_TOO_COMPLEX;
    std::vector<SSortOrder> sort(lpSortCriteria->aSort, lpSortCriteria->aSort + lpSortCriteria->cSorts);
    for (const SSortOrder& key : sort)
        if (key.ulOrder != TABLE_SORT_ASCEND && key.ulOrder != TABLE_SORT_DESCEND) return MAPI_E_TOO_COMPLEX;
    // The restriction's result is reused without testing the rows again. An empty sort brings back
    // the source's order.
    return BuildView(FPasses, std::move(sort));
}

HRESULT TMapiTable::QuerySortOrder(LPSSortOrderSet* lppSortCriteria) {
    MAPI_ENTER(this, "IMAPITable::QuerySortOrder", 0);
    if (!lppSortCriteria) return MAPI_E_INVALID_PARAMETER;
    // One block holds the header and the orders, with room for one order even when the table is
    // unsorted.
    size_t size = offsetof(SSortOrderSet, aSort) + sizeof(SSortOrder) * (FSort.empty() ? 1 : FSort.size());
    void* block = nullptr;
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(size), &block); FAILED(sc)) return sc;
    auto* set = static_cast<SSortOrderSet*>(block);
    set->cSorts = static_cast<ULONG>(FSort.size());
    set->cCategories = 0;
    set->cExpanded = 0;
    for (size_t i = 0; i < FSort.size(); ++i) set->aSort[i] = FSort[i];
    *lppSortCriteria = set;
    return S_OK;
}

HRESULT TMapiTable::QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) {
    MAPI_ENTER(this, "IMAPITable::QueryRows", ulFlags);
    if (!lppRows) return MAPI_E_INVALID_PARAMETER;
    *lppRows = nullptr;
    size_t first, count;
    // A negative count takes the rows before the cursor, still in view order: at 8, a count of -3
    // gives rows 5, 6, 7. With 10 rows, a count of 5 at 8 gives 2 rows, and at the end the result
    // is an empty set with S_OK. The count is widened before negation because the lowest LONG has
    // no positive counterpart.
    if (lRowCount >= 0) {
        first = FPosition;
        count = std::min<size_t>(static_cast<size_t>(lRowCount), FView.size() - std::min(FPosition, FView.size()));
    } else {
        size_t back = static_cast<size_t>(-static_cast<int64_t>(lRowCount));
        count = std::min(back, FPosition);
        first = FPosition - count;
    }
    void* block = nullptr;
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(count))), &block); FAILED(sc))
        return sc;
    // The set is owned here until it is released to the caller, so an early return frees it. cRows
    // rises only after a row is complete, so that it never counts an unfilled one.
    TMapiRows rows(static_cast<SRowSet*>(block));
    rows->cRows = 0;
    for (size_t i = 0; i < count; ++i) {
        const TMapiTableRow* row = nullptr;
        if (HRESULT hr = RowAt(first + i, false, /*everyValue=*/false, row); FAILED(hr)) return hr;
        if (HRESULT hr = MakeRow(*row, rows->aRow[i]); FAILED(hr)) return hr;
        rows->cRows = static_cast<ULONG>(i + 1);
    }
    // Reached only when every row was made, so a failed call leaves the cursor alone. After
    // reading backward the cursor stands on the first row returned, 5 in the case of -3 at 8.
    if (!(ulFlags & TBL_NOADVANCE)) FPosition = lRowCount >= 0 ? first + count : first;
    *lppRows = rows.release();
    return S_OK;
}

// Serves a row from the window if it is there, else refills the window from `position` onward in
// the direction of travel. The pointer is good only until the next read from the source.
HRESULT TMapiTable::RowAt(size_t position, bool backward, bool everyValue, const TMapiTableRow*& row) {
    // A window read with every value also serves column reads, but one read for the columns cannot
    // serve a restriction.
    if (!FWindow.empty() && (FWindowEveryValue || !everyValue)) {
        // A backward window runs down from its first position: with first 20, position 18 is at
        // offset 2. For a position on the wrong side the subtraction wraps, and the comparison
        // with FWindowFirst below rejects it.
        size_t offset = FWindowBackward ? FWindowFirst - position : position - FWindowFirst;
        if ((FWindowBackward ? position <= FWindowFirst : position >= FWindowFirst) && offset < FWindow.size()) {
            row = FWindow[offset];
            return S_OK;
        }
    }
    FWindow.clear();
    size_t numbers[kReadAhead];
    size_t count = 0;
    // Positions are unsigned, so going backward the loop must leave at 0 before the decrement
    // wraps: from 2 it takes 2, 1, 0.
    for (size_t p = position; count < kReadAhead && p < FView.size(); backward ? --p : ++p) {
        numbers[count++] = FView[p];
        if (backward && p == 0) break;
    }
    HRESULT hr = FSource->Rows(numbers, count, everyValue ? nullptr : &FColumnIds, FWindow);
    // The source may return fewer rows than asked, and the window is then just shorter. No row at
    // all counts as a failure, since front() below needs one.
    if (SUCCEEDED(hr) && FWindow.empty()) hr = MAPI_E_CALL_FAILED;
    if (FAILED(hr)) {
        // A failed read may have left some rows behind, which would be looked up with the previous
        // window's position and direction.
        FWindow.clear();
        return hr;
    }
    FWindowFirst = position;
    FWindowBackward = backward;
    FWindowEveryValue = everyValue;
    row = FWindow.front();
    return S_OK;
}

// Calls `proc` with each index below `count` and its row, in order, and stops at the first
// failure. The row may be gone after the next batch, so `proc` must not keep pointers to it.
HRESULT TMapiTable::Walk(size_t count, const std::function<size_t(size_t)>& numberAt, const TMapiPropIds* wanted,
                         const TRowProc& proc) {
    // The source's rows of the window go with the next batch.
    FWindow.clear();
    std::vector<const TMapiTableRow*> rows;
    size_t numbers[kReadAhead];
    for (size_t done = 0; done < count;) {
        size_t batch = std::min(kReadAhead, count - done);
        for (size_t i = 0; i < batch; ++i) numbers[i] = numberAt(done + i);
        if (HRESULT hr = FSource->Rows(numbers, batch, wanted, rows); FAILED(hr)) return hr;
        // `done` advances by the rows received: if 50 are asked for and 30 come, the next batch
        // starts at the 31st. An empty batch would make the loop endless.
        if (rows.empty()) return MAPI_E_CALL_FAILED;
        for (const TMapiTableRow* row : rows)
            if (HRESULT hr = proc(done++, *row); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT TMapiTable::BuildView(std::vector<bool> passes, std::vector<SSortOrder> sort) {
    // Holds source row numbers: passes of true, false, true, true give the view 0, 2, 3.
    std::vector<size_t> view;
    for (size_t i = 0; i < passes.size(); ++i)
        if (passes[i]) view.push_back(i);
    if (!sort.empty()) {
        // Only the sort values of each row stay while the rows are ordered.
        std::vector<TMapiTableRow> keys(view.size());
        TMapiPropIds sortIds;
        for (const SSortOrder& order : sort) sortIds.insert(PROP_ID(order.ulPropTag));
        HRESULT hr = Walk(
            view.size(), [&](size_t i) { return view[i]; }, &sortIds,
            [&](size_t i, const TMapiTableRow& row) { return KeyRow(row, sort, keys[i]); });
        if (FAILED(hr)) return hr;
        // Sorts indexes into `view`, because keys[i] belongs to view[i]. The sort is stable, so
        // rows that tie on every key keep the source's order.
        std::vector<size_t> order(view.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (const SSortOrder& key : sort) {
                // The type is left open, so a row sorts by the value it holds even if the sort
                // names another type of that property.
                ULONG tag = CHANGE_PROP_TYPE(key.ulPropTag, PT_UNSPECIFIED);
                int c = ComparePropValues(FindProp(keys[a].Props.get(), keys[a].Count, tag),
                                          FindProp(keys[b].Props.get(), keys[b].Count, tag));
                // A later key decides only when the earlier ones tie. Equal rows must give false
                // in both directions, as the sort needs a strict order.
                if (c) return key.ulOrder == TABLE_SORT_DESCEND ? c > 0 : c < 0;
            }
            return false;
        });
        // Turns indexes back into source numbers: with the view 0, 2, 3, the order 2, 0, 1 becomes
        // 3, 0, 2.
        for (size_t& i : order) i = view[i];
        view = std::move(order);
    }
    // The table's state changes only from here on, after everything that can return an error, so a
    // failed sort or restriction keeps the old view and cursor. On success the cursor goes back to
    // the first row.
    FPasses = std::move(passes);
    FSort = std::move(sort);
    FView = std::move(view);
    FWindow.clear();
    FPosition = 0;
    return S_OK;
}

HRESULT TMapiTable::MakeRow(const TMapiTableRow& row, SRow& out) const {
    // One value per column, in column order, whatever the row holds.
    std::vector<SPropValue> values(FColumns.size(), SPropValue{});
    // Converted strings, rarely any; an empty list allocates nothing.
    std::list<std::u16string> wide;
    // Lists keep their elements in place as they grow. In a vector, short strings would move with
    // their inline characters and the pointers stored in `values` would dangle.
    std::list<std::string> narrow;
    // The column's value from the row's value of its id, or null when the row has none.
    auto put = [&](size_t c, const SPropValue* found) {
        const ULONG column = FColumns[c];
        SPropValue& v = values[c];
        ULONG wanted = PROP_TYPE(column);
        if (!found) {
            // A missing value does not fail the row: its place holds the column's id with type
            // PT_ERROR and the reason as the value.
            v.ulPropTag = CHANGE_PROP_TYPE(column, PT_ERROR);
            v.Value.err = MAPI_E_NOT_FOUND;
        } else if (wanted == PT_UNSPECIFIED || wanted == PROP_TYPE(found->ulPropTag)) {
            v = *found;
        } else if (wanted == PT_UNICODE && PROP_TYPE(found->ulPropTag) == PT_STRING8) {
            v.ulPropTag = column;
            v.Value.lpszW = wide.emplace_back(Rtl::Utf8ToUtf16(found->Value.lpszA ? found->Value.lpszA : "")).data();
        } else if (wanted == PT_STRING8 && PROP_TYPE(found->ulPropTag) == PT_UNICODE) {
            v.ulPropTag = column;
            v.Value.lpszA = narrow.emplace_back(Rtl::Utf16ToUtf8(found->Value.lpszW ? found->Value.lpszW : u"")).data();
        } else {
            // Only the two string types are converted into each other; another mismatch becomes an
            // error value in this column alone.
            v.ulPropTag = CHANGE_PROP_TYPE(column, PT_ERROR);
            v.Value.err = MAPI_E_INVALID_TYPE;
        }
    };
    const SPropValue* props = row.Values();
    if (HasIncreasingIds(props, row.Count)) {
        // The row's values and the columns, both by id, are walked together.
        ULONG i = 0;
        // `i` is not advanced after a match, so columns of the same id each find the value. With
        // row ids 1, 4, 9 and columns 4, 4, 7, it stops at 4 for the first two, then at 9, which
        // does not match 7.
        for (const auto& [id, c] : FColumnsById) {
            while (i < row.Count && PROP_ID(props[i].ulPropTag) < id) ++i;
            const bool matches =
                i < row.Count && PropMatches(props[i], CHANGE_PROP_TYPE(FColumns[c], PT_UNSPECIFIED));
            put(c, matches ? &props[i] : nullptr);
        }
    } else {
        for (size_t c = 0; c < FColumns.size(); ++c)
            put(c, FindProp(props, row.Count, CHANGE_PROP_TYPE(FColumns[c], PT_UNSPECIFIED)));
    }
    out.ulAdrEntryPad = 0;
    out.cValues = static_cast<ULONG>(values.size());
    // Must run before `wide` and `narrow` go out of scope, since converted values point into them.
    return PackPropValues(out.cValues, values.data(), &out.lpProps);
}

}  // namespace Mapi
