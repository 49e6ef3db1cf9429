#pragma once
// The generic table: a snapshot of rows (each a value array of every property of one object) seen
// through the caller's columns, restriction and sort order, with a cursor.

#include <map>
#include <vector>

#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiProps.h"

namespace Mapi {

struct TMapiTableRow {
    TMapiBuffer<SPropValue> Props;
    ULONG Count = 0;
};

// A row holding every value of a bag.
HRESULT MakeTableRow(const TMapiPropBag& bag, TMapiTableRow& row);

class TMapiTable : public TMapiObject<IMAPITable> {
public:
    TMapiTable(std::vector<ULONG> columns, std::vector<TMapiTableRow> rows);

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
    void BuildView();
    HRESULT MakeRow(const TMapiTableRow& row, SRow& out) const;

    std::vector<ULONG> FColumns;
    std::vector<TMapiTableRow> FRows;
    std::vector<size_t> FView;          // row indexes after restriction and sort
    std::vector<bool> FPasses;          // restriction result per row
    std::vector<SSortOrder> FSort;
    size_t FPosition = 0;
    std::map<ULONG, LPMAPIADVISESINK> FSinks;
    ULONG FNextConnection = 1;
};

}  // namespace Mapi
