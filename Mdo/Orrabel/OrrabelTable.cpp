/*
 * Helpers that set up MAPI tables, read their rows and check access to single rows. PrepareTable
 * and QueryAllSorted take over the table passed in: it is released on failure and handed back
 * through the out parameter on success. Row pointers and entry ids lead into the caller's row set
 * and are valid only as long as it is.
 */
#include "OrrabelTable.h"

#include "MapiMemory.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelMsgStore.h"
#include "OrrabelUtil.h"

using namespace Mapi;

namespace Orrabel {

int32_t FetchRows(IMAPITable* table, LONG count, SRowSet** rows) {
    if (!table || !rows) return Failed(-1, "Table not defined");
    *rows = nullptr;
    // Reads from the cursor and moves it on, so repeated calls walk through the table; a negative
    // count reads backwards. The result can be smaller than count, and the caller frees the rows.
    if (HRESULT hr = table->QueryRows(count, 0, rows); FAILED(hr)) return Failed(-1, hr);
    return static_cast<int32_t>((*rows)->cRows);
}

int32_t CountRows(IMAPITable* table) {
    if (!table) return Failed(-1, "Table not defined");
    ULONG count = 0;
    if (HRESULT hr = table->GetRowCount(0, &count); FAILED(hr)) return Failed(-1, hr);
    return static_cast<int32_t>(count);
}

int32_t PrepareTable(IMAPITable* table, LPSPropTagArray columns, ULONG sortTag, IMAPITable** out) {
    TInterfacePtr<IMAPITable> owner(table);
    // TBL_BATCH lets the table put the work off, so an error may show only at a later call on it.
    HRESULT hr = table->SetColumns(columns, TBL_BATCH);
    // A sort tag of 0 leaves the table's order alone.
    if (SUCCEEDED(hr) && sortTag) {
        SizedSSortOrderSet(1, sort) = {1, 0, 0, {{sortTag, TABLE_SORT_ASCEND}}};
        hr = table->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), TBL_BATCH);
    }
    if (FAILED(hr)) return Failed(-1, hr);
    *out = owner.release();
    return 0;
}

int32_t QueryAllSorted(IMAPITable* table, LPSPropTagArray columns, ULONG sortTag, ULONG order, IMAPITable** tableOut,
                       SRowSet** rowsOut) {
    TInterfacePtr<IMAPITable> owner(table);
    // One sort key, with no categories and none expanded.
    SizedSSortOrderSet(1, sort) = {1, 0, 0, {{sortTag, order}}};
    LPSRowSet all = nullptr;
    if (HRESULT hr = HrQueryAllRows(table, columns, nullptr, reinterpret_cast<LPSSortOrderSet>(&sort), 0, &all);
        FAILED(hr))
        return Failed(-1, hr);
    *tableOut = owner.release();
    *rowsOut = all;
    return static_cast<int32_t>(all->cRows);
}

const SRow* RequireFirstRow(const SRowSet* rows) {
    const SRow* row = FirstRow(rows);
    if (!row) ORRABEL_RECORD("Table is empty", 0);
    return row;
}

const SRow* RequireRow(const SRowSet* rows, int32_t index) {
    // Checked first, so that an empty set is recorded as empty and not as an index out of range.
    if (!RequireFirstRow(rows)) return nullptr;
    // The sign is tested before the cast, which would turn -1 into a huge number. With three rows,
    // 0 to 2 pass.
    if (index < 0 || static_cast<ULONG>(index) >= rows->cRows) return Failed(nullptr, "Row index out of range");
    return &rows->aRow[index];
}

int32_t RowEntryId(const SRowSet* rows, int32_t index, size_t position, uint32_t* length, const uint8_t** id) {
    const SRow* row = RequireRow(rows, index);
    if (!row) return -1;
    // The caller's column list must have PR_ENTRYID at this position.
    const SPropValue* value = RowProp(row, position, PR_ENTRYID);
    if (!value) return -1;
    if (length) *length = value->Value.bin.cb;
    if (id) *id = value->Value.bin.lpb;
    return 0;
}

int32_t OpenFolderOfId(IMsgStore* store, uint32_t length, const uint8_t* id, TInterfacePtr<IMAPIFolder>& folder) {
    IMAPIFolder* opened = nullptr;
    // Length and id are checked before the store is asked. The folder is set only on success.
    if (length < 1 || !id || OrrabelMsgStoreGetFolderInterface(store, length, id, &opened) != 0)
        return RefuseArgument();
    folder.reset(opened);
    return 0;
}

bool CopySubject(IMessage* message, char* buffer, int32_t size, int32_t* length) {
    LPSPropValue subject = nullptr;
    if (HRESULT hr = HrGetOneProp(message, PR_SUBJECT, &subject); FAILED(hr)) return Failed(false, hr);
    // Frees the property on return, after the text has been copied.
    TMapiBuffer<SPropValue> owner(subject);
    int32_t copied = CopyToBuffer(subject->Value.lpszA, buffer, size);
    if (length) *length = copied;
    return true;
}

}  // namespace Orrabel
