#pragma once
// The generic table: rows (each a value array of the properties of one object, all of them or those
// the table reads) seen through the caller's columns, restriction and sort order, with a cursor. Which rows a table has
// is fixed when it is made; their values come from a row source, which holds them all or reads them as asked.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiProps.h"

namespace Mapi {

struct TMapiTableRow {
    TMapiBuffer<SPropValue> Props;
    ULONG Count = 0;
    // Values the row's source keeps instead, when not null.
    const SPropValue* Viewed = nullptr;
    const SPropValue* Values() const { return Viewed ? Viewed : Props.get(); }
};

// The property ids a reader of rows looks at.
using TMapiPropIds = std::set<ULONG>;

// A row holding the values of a bag: every one, or those of the wanted ids.
HRESULT MakeTableRow(const TMapiPropBag& bag, TMapiTableRow& row, const TMapiPropIds* wanted = nullptr);
HRESULT MakeTableRow(const TMapiPropBag& bag, TMapiTableRow& row, const TMapiPropIdFlags& wanted);
// A row of views onto the wanted values of a bag, valid while the bag and the views are.
void ViewTableRow(const TMapiPropBag& bag, TMapiPropViews& views, TMapiTableRow& row, const TMapiPropIdFlags& wanted);

// Where a table's rows come from. Rows are numbered from 0 to Size() - 1 for the table's life.
class TMapiRowSource {
public:
    virtual ~TMapiRowSource() = default;
    virtual size_t Size() const = 0;
    // The rows of the first of `count` numbers, in their order: at least one unless count is 0, and
    // fewer than asked when the source bounds what it holds. The rows live until the next call. A
    // row carries at least the values of the `wanted` ids (every value when null), and may carry more.
    virtual HRESULT Rows(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                         std::vector<const TMapiTableRow*>& rows) = 0;
};

class TMapiTable : public TMapiObject<IMAPITable> {
public:
    // Rows at most this many at a time are asked of the source, ahead of the cursor.
    static constexpr size_t kReadAhead = 100;

    TMapiTable(std::vector<ULONG> columns, std::vector<TMapiTableRow> rows);
    TMapiTable(std::vector<ULONG> columns, std::unique_ptr<TMapiRowSource> source);

    HRESULT Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) override;
    HRESULT Unadvise(ULONG ulConnection) override;
    HRESULT GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) override;
    HRESULT SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) override;
    HRESULT QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) override;
    HRESULT GetRowCount(ULONG ulFlags, ULONG* lpulCount) override;
    HRESULT SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) override;
    HRESULT QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) override;
    HRESULT FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) override;
    HRESULT Restrict(LPSRestriction lpRestriction, ULONG ulFlags) override;
    HRESULT SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) override;
    HRESULT QuerySortOrder(LPSSortOrderSet* lppSortCriteria) override;
    HRESULT QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) override;

protected:
    ~TMapiTable() override;
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMAPITable; }

private:
    using TRowProc = std::function<HRESULT(size_t index, const TMapiTableRow& row)>;

    // The row at a view position, read ahead from there towards the end (or the start when backward),
    // with the values of the columns, or every value when `everyValue`.
    HRESULT RowAt(size_t position, bool backward, bool everyValue, const TMapiTableRow*& row);
    // Every row of `count` numbers (numberAt(i) for each index i) in order, a bounded batch at a time,
    // with the values of the wanted ids (every value when null).
    HRESULT Walk(size_t count, const std::function<size_t(size_t)>& numberAt, const TMapiPropIds* wanted,
                 const TRowProc& proc);
    // Sets the restriction result and sort order once the view they make is built; the cursor to the start.
    HRESULT BuildView(std::vector<bool> passes, std::vector<SSortOrder> sort);
    HRESULT MakeRow(const TMapiTableRow& row, SRow& out) const;

    std::vector<ULONG> FColumns;
    TMapiPropIds FColumnIds;
    std::vector<std::pair<ULONG, size_t>> FColumnsById;  // (property id, place in FColumns), ascending
    std::unique_ptr<TMapiRowSource> FSource;
    std::vector<size_t> FView;  // row numbers after restriction and sort
    std::vector<bool> FPasses;  // restriction result per row
    std::vector<SSortOrder> FSort;
    size_t FPosition = 0;
    // The rows last read: view positions FWindowFirst, FWindowFirst + step, ... (step -1 when read backward).
    std::vector<const TMapiTableRow*> FWindow;
    size_t FWindowFirst = 0;
    bool FWindowBackward = false;
    bool FWindowEveryValue = false;  // else the window's rows may hold the columns' values alone
    std::map<ULONG, LPMAPIADVISESINK> FSinks;
    ULONG FNextConnection = 1;
};

}  // namespace Mapi
