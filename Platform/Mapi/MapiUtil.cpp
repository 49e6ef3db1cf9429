/*
 * Wraps common sequences of MAPI calls on an object the caller owns, handing back one buffer the
 * caller frees. Each helper checks its arguments first, then clears the out pointer, so a failure
 * before the result is ready leaves null there.
 */
#include "MapiUtil.h"

#include "MapiFaults.h"
#include "MapiMemory.h"

namespace Mapi {

extern "C" HRESULT HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags, LPSRestriction lpRestriction,
                                  LPSSortOrderSet lpSortOrderSet, LONG crowsMax, LPSRowSet* lppRows) {
    MAPI_ENTER(nullptr, "HrQueryAllRows", 0);
    if (!lpTable || !lppRows || crowsMax < 0) return MAPI_E_INVALID_PARAMETER;
    *lppRows = nullptr;
    if (lpPropTags)
        if (HRESULT hr = lpTable->SetColumns(lpPropTags, TBL_BATCH); FAILED(hr)) return hr;
    if (lpRestriction)
        if (HRESULT hr = lpTable->Restrict(lpRestriction, TBL_BATCH); FAILED(hr)) return hr;
    if (lpSortOrderSet)
        if (HRESULT hr = lpTable->SortTable(lpSortOrderSet, TBL_BATCH); FAILED(hr)) return hr;
    ULONG count = 0;
    if (HRESULT hr = lpTable->GetRowCount(0, &count); FAILED(hr)) return hr;
    // The count is taken after the restriction, so crowsMax limits the rows that pass it: with
    // crowsMax 10 and 11 such rows, the call fails before reading one.
    if (crowsMax > 0 && count > static_cast<ULONG>(crowsMax)) return MAPI_E_TABLE_TOO_BIG;
    if (HRESULT hr = lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); FAILED(hr)) return hr;
    // Asks for one row more than counted, so that every row comes back in one call.
    return lpTable->QueryRows(static_cast<LONG>(count + 1 > 0x7FFFFFFF ? 0x7FFFFFFF : count + 1), 0, lppRows);
}

extern "C" HRESULT HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag, LPSPropValue* lppProp) {
    MAPI_ENTER(nullptr, "HrGetOneProp", 0);
    if (!lpMapiProp || !lppProp) return MAPI_E_INVALID_PARAMETER;
    *lppProp = nullptr;
    SizedSPropTagArray(1, tags) = {1, {ulPropTag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = lpMapiProp->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    if (FAILED(hr)) return hr;
    if (!values || count != 1) {
        MAPIFreeBuffer(values);
        return MAPI_E_NOT_FOUND;
    }
    // GetProps can succeed and still put an error in the value's place. That code becomes the
    // result, and the buffer is freed here because the caller gets none.
    if (PROP_TYPE(values->ulPropTag) == PT_ERROR) {
        HRESULT error = values->Value.err;
        MAPIFreeBuffer(values);
        return error;
    }
    *lppProp = values;
    return S_OK;
}

}  // namespace Mapi
