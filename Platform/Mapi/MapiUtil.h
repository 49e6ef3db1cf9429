#pragma once
// MAPI's helper functions for callers: reading a whole table and reading one property.

#include "MapiInterfaces.h"

namespace Mapi {

extern "C" {
// Every row (crowsMax 0: no limit; more rows than crowsMax: MAPI_E_TABLE_TOO_BIG) with the given
// columns, restriction and sort order, all optional, read from the table's beginning.
HRESULT HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags, LPSRestriction lpRestriction,
                       LPSSortOrderSet lpSortOrderSet, LONG crowsMax, LPSRowSet* lppRows);
// One property in its own buffer; a missing one gives its error (MAPI_E_NOT_FOUND) and no buffer.
HRESULT HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag, LPSPropValue* lppProp);
}

}  // namespace Mapi
