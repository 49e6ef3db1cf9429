#include "MapiTable.h"

#include <algorithm>
#include <deque>
#include <set>

#include "MapiFaults.h"
#include "MapiProps.h"
#include "RtlText.h"

namespace Mapi {

HRESULT MakeTableRow(const TMapiPropBag& bag, TMapiTableRow& row) {
    TMapiPropViews views;
    for (const auto& [propId, value] : bag) views.Add(CHANGE_PROP_TYPE(value.Tag, PT_UNSPECIFIED), &value, false);
    LPSPropValue values = nullptr;
    if (HRESULT hr = PackPropValues(views.Count(), views.Data(), &values); FAILED(hr)) return hr;
    row.Props.reset(values);
    row.Count = views.Count();
    return S_OK;
}

TMapiTable::TMapiTable(std::vector<ULONG> columns, std::vector<TMapiTableRow> rows)
    : FColumns(std::move(columns)), FRows(std::move(rows)), FPasses(FRows.size(), true) {
    BuildView();
}

TMapiTable::~TMapiTable() {
    for (auto& [connection, sink] : FSinks) sink->Release();
}

HRESULT TMapiTable::Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) {
    MAPI_ENTER(this, "IMAPITable::Advise", ulEventMask);
    if (!lpAdviseSink || !lpulConnection) return MAPI_E_INVALID_PARAMETER;
    // A snapshot never changes, so the sink is only kept until Unadvise.
    lpAdviseSink->AddRef();
    *lpulConnection = FNextConnection++;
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
    return S_OK;
}

HRESULT TMapiTable::QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) {
    MAPI_ENTER(this, "IMAPITable::QueryColumns", ulFlags);
    if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
    if (!(ulFlags & TBL_ALL_COLUMNS)) return NewTagArray(FColumns, lpPropTagArray);
    std::vector<ULONG> all;
    std::set<ULONG> seen;
    for (const TMapiTableRow& row : FRows)
        for (ULONG i = 0; i < row.Count; ++i) {
            ULONG tag = row.Props.get()[i].ulPropTag;
            if (PROP_TYPE(tag) != PT_ERROR && seen.insert(tag).second) all.push_back(tag);
        }
    return NewTagArray(all, lpPropTagArray);
}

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
    int64_t target = std::clamp<int64_t>(base + lRowCount, 0, static_cast<int64_t>(FView.size()));
    FPosition = static_cast<size_t>(target);
    if (lplRowsSought) *lplRowsSought = static_cast<LONG>(target - base);
    return S_OK;
}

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
    if (ulFlags & DIR_BACKWARD) {
        for (size_t i = start; i-- > 0;) {
            const TMapiTableRow& row = FRows[FView[i]];
            if (TestRestriction(*lpRestriction, row.Props.get(), row.Count)) {
                FPosition = i;
                return S_OK;
            }
        }
    } else {
        for (size_t i = start; i < FView.size(); ++i) {
            const TMapiTableRow& row = FRows[FView[i]];
            if (TestRestriction(*lpRestriction, row.Props.get(), row.Count)) {
                FPosition = i;
                return S_OK;
            }
        }
    }
    return MAPI_E_NOT_FOUND;
}

HRESULT TMapiTable::Restrict(LPSRestriction lpRestriction, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPITable::Restrict", ulFlags);
    if (lpRestriction)
        if (HRESULT hr = CheckRestriction(lpRestriction); FAILED(hr)) return hr;
    for (size_t i = 0; i < FRows.size(); ++i)
        FPasses[i] = !lpRestriction || TestRestriction(*lpRestriction, FRows[i].Props.get(), FRows[i].Count);
    BuildView();
    return S_OK;
}

HRESULT TMapiTable::SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPITable::SortTable", ulFlags);
    if (!lpSortCriteria) return MAPI_E_INVALID_PARAMETER;
    if (lpSortCriteria->cCategories > 0) return MAPI_E_TOO_COMPLEX;
    std::vector<SSortOrder> sort(lpSortCriteria->aSort, lpSortCriteria->aSort + lpSortCriteria->cSorts);
    for (const SSortOrder& key : sort)
        if (key.ulOrder != TABLE_SORT_ASCEND && key.ulOrder != TABLE_SORT_DESCEND) return MAPI_E_TOO_COMPLEX;
    FSort = std::move(sort);
    BuildView();
    return S_OK;
}

HRESULT TMapiTable::QuerySortOrder(LPSSortOrderSet* lppSortCriteria) {
    MAPI_ENTER(this, "IMAPITable::QuerySortOrder", 0);
    if (!lppSortCriteria) return MAPI_E_INVALID_PARAMETER;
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
    TMapiRows rows(static_cast<SRowSet*>(block));
    rows->cRows = 0;
    for (size_t i = 0; i < count; ++i) {
        if (HRESULT hr = MakeRow(FRows[FView[first + i]], rows->aRow[i]); FAILED(hr)) return hr;
        rows->cRows = static_cast<ULONG>(i + 1);
    }
    if (!(ulFlags & TBL_NOADVANCE)) FPosition = lRowCount >= 0 ? first + count : first;
    *lppRows = rows.release();
    return S_OK;
}

void TMapiTable::BuildView() {
    FView.clear();
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FPasses[i]) FView.push_back(i);
    if (!FSort.empty()) {
        std::stable_sort(FView.begin(), FView.end(), [this](size_t a, size_t b) {
            for (const SSortOrder& key : FSort) {
                ULONG tag = CHANGE_PROP_TYPE(key.ulPropTag, PT_UNSPECIFIED);
                int c = ComparePropValues(FindProp(FRows[a].Props.get(), FRows[a].Count, tag),
                                          FindProp(FRows[b].Props.get(), FRows[b].Count, tag));
                if (c) return key.ulOrder == TABLE_SORT_DESCEND ? c > 0 : c < 0;
            }
            return false;
        });
    }
    FPosition = 0;
}

HRESULT TMapiTable::MakeRow(const TMapiTableRow& row, SRow& out) const {
    std::vector<SPropValue> values;
    values.reserve(FColumns.size());
    std::deque<std::u16string> wide;
    std::deque<std::string> narrow;
    for (ULONG column : FColumns) {
        SPropValue v{};
        const SPropValue* found = FindProp(row.Props.get(), row.Count, CHANGE_PROP_TYPE(column, PT_UNSPECIFIED));
        ULONG wanted = PROP_TYPE(column);
        if (!found) {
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
            v.ulPropTag = CHANGE_PROP_TYPE(column, PT_ERROR);
            v.Value.err = MAPI_E_INVALID_TYPE;
        }
        values.push_back(v);
    }
    out.ulAdrEntryPad = 0;
    out.cValues = static_cast<ULONG>(values.size());
    return PackPropValues(out.cValues, values.data(), &out.lpProps);
}

}  // namespace Mapi
