#pragma once
// Steps that many exports share: fetching rows of a table, preparing a table's columns and sort
// order, the row a reader reads, and opening an entry of the wanted object type or a store's folder.
// Failures are recorded.

#include "MapiInterfaces.h"
#include "OrrabelUtil.h"

namespace Orrabel {

// QueryRows of `count` rows; the number fetched or -1.
int32_t FetchRows(Mapi::IMAPITable* table, Mapi::LONG count, Mapi::SRowSet** rows);
// GetRowCount, or -1.
int32_t CountRows(Mapi::IMAPITable* table);
// Sets the columns and, when `sortTag` is not 0, sorts ascending by it; hands the table out (or
// releases it): 0 or -1.
int32_t PrepareTable(Mapi::IMAPITable* table, Mapi::LPSPropTagArray columns, Mapi::ULONG sortTag,
                     Mapi::IMAPITable** out);
// Every row with the columns, sorted by `sortTag` in `order`; hands out table (or releases it) and
// rows: the number of rows or -1.
int32_t QueryAllSorted(Mapi::IMAPITable* table, Mapi::LPSPropTagArray columns, Mapi::ULONG sortTag, Mapi::ULONG order,
                       Mapi::IMAPITable** tableOut, Mapi::SRowSet** rowsOut);
// The first row, or null with "Table is empty" recorded.
const Mapi::SRow* RequireFirstRow(const Mapi::SRowSet* rows);
// Row `index`, or null with the refusal recorded.
const Mapi::SRow* RequireRow(const Mapi::SRowSet* rows, int32_t index);
// The entry id at column `position` of row `index`, handed out as length and bytes (either may be
// null): 0, or -1 for a missing row (recorded) or a row without one.
int32_t RowEntryId(const Mapi::SRowSet* rows, int32_t index, size_t position, uint32_t* length, const uint8_t** id);

// OpenEntry of any opener (session, store, container, address book), keeping the object only when
// it has the wanted type: S_OK, MAPI's failure, or MAPI_E_INVALID_OBJECT for another type.
template <class TOpener>
Mapi::HRESULT OpenEntryOfType(TOpener* opener, uint32_t length, const uint8_t* id, Mapi::ULONG flags,
                              Mapi::ULONG wanted, Mapi::LPUNKNOWN* object) {
    Mapi::ULONG type = 0;
    Mapi::LPUNKNOWN unknown = nullptr;
    *object = nullptr;
    Mapi::HRESULT hr = opener->OpenEntry(length, reinterpret_cast<Mapi::LPENTRYID>(const_cast<uint8_t*>(id)), nullptr,
                                         flags, &type, &unknown);
    if (Mapi::FAILED(hr)) {
        if (unknown) unknown->Release();
        return hr;
    }
    if (type != wanted) {
        unknown->Release();
        return Mapi::MAPI_E_INVALID_OBJECT;
    }
    *object = unknown;
    return Mapi::S_OK;
}

// OpenEntryOfType with the failure recorded: `wrongType` for another type, else the code.
template <class TOpener>
Mapi::HRESULT OpenRecordedEntry(TOpener* opener, uint32_t length, const uint8_t* id, Mapi::ULONG flags,
                                Mapi::ULONG wanted, const char* wrongType, Mapi::LPUNKNOWN* object);

// The folder of a store by its id; a missing id or one the store refuses gives E_INVALIDARG, recorded.
int32_t OpenFolderOfId(Mapi::IMsgStore* store, uint32_t length, const uint8_t* id,
                       TInterfacePtr<Mapi::IMAPIFolder>& folder);

// Copies the PR_SUBJECT of a message; false with the failure recorded when it cannot be read.
bool CopySubject(Mapi::IMessage* message, char* buffer, int32_t size, int32_t* length);

}  // namespace Orrabel

#include "OrrabelError.h"

namespace Orrabel {

template <class TOpener>
Mapi::HRESULT OpenRecordedEntry(TOpener* opener, uint32_t length, const uint8_t* id, Mapi::ULONG flags,
                                Mapi::ULONG wanted, const char* wrongType, Mapi::LPUNKNOWN* object) {
    Mapi::HRESULT hr = OpenEntryOfType(opener, length, id, flags, wanted, object);
    if (hr == Mapi::MAPI_E_INVALID_OBJECT) ORRABEL_RECORD(wrongType, 0);
    else if (Mapi::FAILED(hr)) ORRABEL_RECORD("", hr);
    return hr;
}

}  // namespace Orrabel
