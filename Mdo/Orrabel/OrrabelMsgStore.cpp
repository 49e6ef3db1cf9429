/*
 * Lists the profile's message stores and opens stores, folders and messages from their entry ids.
 * OrrabelMsgStoreQuerySet builds a table with a fixed column order, the row exports fetch from it,
 * and the result exports read a fetched row by those column positions. Other exports start from an
 * entry id or an open object and pass it to MAPI, usually with a type check on what was opened.
 * The session, the named property tags and the flag telling that they were resolved are shared
 * through State(). Opened objects are handed to the caller, who releases them.
 */
#include "OrrabelMsgStore.h"

#include <cstring>
#include <string>

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelNamedProps.h"
#include "OrrabelTable.h"
#include "OrrabelUtil.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

// Positions of the columns that OrrabelMsgStoreQuerySet sets; both orders have to change together,
// since RowProp looks up a value by its position and tag.
enum { mcEntryId, mcDefaultStore, mcDisplayName, mcProviderDisplay };
constexpr const char* kExcludedProvider = "Brumel Hollowmere";
constexpr const char* kExchangeProvider = "Microsoft Exchange Server";
constexpr const char* kPersonalProvider = "Personal Folders";

// The restriction stores the address of `value` and not a copy, so the value must live until the
// Restrict call has been made.
SRestriction PropertyRestriction(ULONG relop, SPropValue& value) {
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    restriction.res.resProperty = {relop, value.ulPropTag, &value};
    return restriction;
}

// Guards the copies into callers' buffers, which carry no size of their own and must therefore
// hold kEntryIdBufferSize bytes. An id of exactly that length still fits.
bool FitsEntryIdBuffer(const SBinary& id) {
    if (id.cb <= kEntryIdBufferSize) return true;
    ORRABEL_RECORD("Entry id too long for its buffer", 0);
    return false;
}

// The status text of the store whose file the session could not open (the default store's when
// several failed); empty when every store opened.
std::string FailedStoreText() {
    LPMAPITABLE table = nullptr;
    if (FAILED(State().Session->GetStatusTable(0, &table))) return {};
    TInterfacePtr<IMAPITable> owner(table);
    TTagList<4> columns = {4, {PR_RESOURCE_TYPE, PR_STATUS_CODE, PR_RESOURCE_FLAGS, PR_STATUS_STRING}};
    LPSRowSet set = nullptr;
    if (FAILED(HrQueryAllRows(table, columns.Get(), nullptr, nullptr, 0, &set))) return {};
    // Frees the row set with its strings at the end; `text` holds a copy and outlives it.
    TMapiRows rows(set);
    std::string text;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        const SPropValue* type = RowProp(&row, 0, PR_RESOURCE_TYPE);
        const SPropValue* status = RowProp(&row, 1, PR_STATUS_CODE);
        const SPropValue* flags = RowProp(&row, 2, PR_RESOURCE_FLAGS);
        const SPropValue* why = RowProp(&row, 3, PR_STATUS_STRING);
        // Skips rows that are not store providers, did not fail or have no text to show.
        if (!type || type->Value.l != LONG(MAPI_STORE_PROVIDER) || !status || !(status->Value.l & STATUS_FAILURE) ||
            !why)
            continue;
        // The first failed store supplies the text and a failed default store replaces it. With
        // failures A, B (default) and C in this order, A is taken first, B replaces it and C
        // changes nothing.
        if (text.empty() || (flags && (flags->Value.l & STATUS_DEFAULT_STORE))) text = why->Value.lpszA;
    }
    return text;
}

}  // namespace

namespace Orrabel {

// Fetches the ids of the store and its special folders in one call. The tag order is the order of
// TStoreId, which StoreFolderId uses as an index. A store that lacks one of them can still give a
// success code, so each id has to be tested by itself.
HRESULT StoreFolderIds(IMsgStore* store, TMapiBuffer<SPropValue>& values, ULONG& count) {
    TTagList<kStoreIdCount> tags = {kStoreIdCount,
                                    {PR_ENTRYID, PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID,
                                     PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_SENTMAIL_ENTRYID}};
    LPSPropValue props = nullptr;
    count = 0;
    HRESULT hr = store->GetProps(tags.Get(), 0, &count, &props);
    // The array goes to its owner before the caller sees the result, so it is freed on failure
    // too.
    values.reset(props);
    return hr;
}

// Gives null when the store did not return that id. The pointer leads into `values` and is valid
// as long as that array.
const SBinary* StoreFolderId(const SPropValue* values, ULONG count, TStoreId which) {
    // Has to list the same tags in the same order as StoreFolderIds.
    static constexpr ULONG kTags[kStoreIdCount] = {PR_ENTRYID, PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID,
                                                   PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_SENTMAIL_ENTRYID};
    const SPropValue* value = PropAt(values, count, which, kTags[which]);
    return value ? &value->Value.bin : nullptr;
}

// True when `name` is a beginning of `full`, with case respected. "Microsoft Exchange" (18
// characters) matches "Microsoft Exchange Server" (25), but a name longer than `full` does not. An
// empty name matches as well.
bool MatchesOverOwnLength(const char* name, const char* full) {
    size_t length = std::strlen(name);
    return length <= std::strlen(full) && std::memcmp(name, full, length) == 0;
}

}  // namespace Orrabel

// Builds the store table sorted by display name. Mode 0 narrows it to the default store, and any
// other mode lists the stores except those of one provider. The caller's pointer is written after
// the last step, so a failure leaves it unchanged and releases the table.
ORRABEL_EXPORT int32_t OrrabelMsgStoreQuerySet(IMAPITable** table, int32_t mode) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!table) return Failed(-1, "pTable not defined");
    LPMAPITABLE stores = nullptr;
    if (HRESULT hr = State().Session->GetMsgStoresTable(0, &stores); FAILED(hr)) return Failed(-1, hr);
    TInterfacePtr<IMAPITable> owner(stores);
    TTagList<4> columns = {4, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME, PR_PROVIDER_DISPLAY}};
    if (HRESULT hr = stores->SetColumns(columns.Get(), TBL_BATCH); FAILED(hr)) return Failed(-1, hr);
    if (mode != 0) {
        SPropValue excluded{};
        excluded.ulPropTag = PR_PROVIDER_DISPLAY;
        excluded.Value.lpszA = const_cast<char*>(kExcludedProvider);
        SRestriction restriction = PropertyRestriction(RELOP_NE, excluded);
        if (HRESULT hr = stores->Restrict(&restriction, TBL_BATCH); FAILED(hr)) return Failed(-1, hr);
    } else {
        SPropValue isDefault{};
        isDefault.ulPropTag = PR_DEFAULT_STORE;
        isDefault.Value.b = 1;
        SRestriction restriction = PropertyRestriction(RELOP_EQ, isDefault);
        ULONG count = 0;
        HRESULT hr = stores->Restrict(&restriction, TBL_BATCH);
        // The count decides on the second attempt below; TBL_BATCH allows the restriction to be
        // put off until such a call needs its result.
        if (SUCCEEDED(hr)) hr = stores->GetRowCount(0, &count);
        if (SUCCEEDED(hr) && count == 0) {
            // Some stores tell their default only through the resource flags.
            SPropValue flags{};
            flags.ulPropTag = PR_RESOURCE_FLAGS;
            flags.Value.l = static_cast<LONG>(STATUS_DEFAULT_STORE);
            restriction = PropertyRestriction(RELOP_EQ, flags);
            // Replaces the earlier restriction, since a table has one at a time; the rows are
            // chosen anew from all stores.
            hr = stores->Restrict(&restriction, TBL_BATCH);
            if (SUCCEEDED(hr)) hr = stores->GetRowCount(0, &count);
            // A default store whose file the session could not open says why.
            if (SUCCEEDED(hr) && count == 0) return Failed(-1, FailedStoreText().c_str());
        }
        if (FAILED(hr)) return Failed(-1, hr);
    }
    SizedSSortOrderSet(1, sort) = {1, 0, 0, {{PR_DISPLAY_NAME, TABLE_SORT_ASCEND}}};
    if (HRESULT hr = stores->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), TBL_BATCH); FAILED(hr))
        return Failed(-1, hr);
    *table = owner.release();
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreQueryGetRowCount(IMAPITable* table) { return CountRows(table); }

// Puts the cursor back before the first row, so that OrrabelMsgStoreQueryGetRow can go through the
// same table again.
ORRABEL_EXPORT int32_t OrrabelMsgStoreQuerySeekBeginning(IMAPITable* table) {
    if (!table) return Failed(-1, "Table not defined");
    if (HRESULT hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); FAILED(hr)) return Failed(-1, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreQueryGetRow(IMAPITable* table, SRowSet** rows) {
    return FetchRows(table, 1, rows);
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetDisplayName(SRowSet* rows, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    const SPropValue* name = RowProp(row, mcDisplayName, PR_DISPLAY_NAME);
    // A store without a display name is no error: the buffer gets an empty string and the result
    // is 0.
    if (!name) {
        CopyToBuffer("", buffer, size);
        return 0;
    }
    return CopyToBuffer(name->Value.lpszA, buffer, size);
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetEID(SRowSet* rows, uint32_t* length, const uint8_t** id) {
    ORRABEL_REQUIRE_SESSION(-1);
    return RowEntryId(rows, 0, mcEntryId, length, id);
}

// Fills both fields of the record through OrrabelMsgStoreResultGetEID, so the two exports follow
// the same rules.
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetEIDParam(SRowSet* rows, EntryIdParam* id) {
    if (!id) return Failed(-1, "Output argument not defined");
    return OrrabelMsgStoreResultGetEID(rows, &id->Length, &id->Bytes);
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetDefaultFlag(SRowSet* rows, int32_t* flag) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    const SPropValue* value = RowProp(row, mcDefaultStore, PR_DEFAULT_STORE);
    // A row without this column gives -1 and leaves *flag unchanged, so the caller can tell "not
    // the default store" from "not known".
    if (!value) return -1;
    if (flag) *flag = value->Value.b ? 1 : 0;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreResultGetMsgStoreType(SRowSet* rows, int32_t* isExchange) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    const SPropValue* provider = RowProp(row, mcProviderDisplay, PR_PROVIDER_DISPLAY);
    if (!provider) return -1;
    // Decided by the provider's display name, with the prefix rule of MatchesOverOwnLength.
    if (isExchange) *isExchange = MatchesOverOwnLength(provider->Value.lpszA, kExchangeProvider) ? 1 : 0;
    return 0;
}

// Opens the store of the first row by its entry id. A failure to open comes back as the MAPI code,
// while bad arguments or a row without an id give -1.
ORRABEL_EXPORT int32_t OrrabelMsgStoreResultOpenStore(SRowSet* rows, IMsgStore** store) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    const SPropValue* id = RowProp(row, mcEntryId, PR_ENTRYID);
    if (!id) return -1;
    LPMDB opened = nullptr;
    if (HRESULT hr = State().Session->OpenMsgStore(0, id->Value.bin.cb, AsEntryId(id->Value.bin.lpb), nullptr,
                                                   MAPI_BEST_ACCESS, &opened);
        FAILED(hr))
        return Failed(hr, hr);
    // The first personal-folders store of the process gives the named property tags.
    const SPropValue* provider = RowProp(row, mcProviderDisplay, PR_PROVIDER_DISPLAY);
    // Resolving needs an open store, so it happens here as a side effect of opening one. Until
    // then the flag functions can meet unresolved tags.
    if (!State().NamedPropsResolved && provider && MatchesOverOwnLength(provider->Value.lpszA, kPersonalProvider)) {
        ResolveNamedPropTags(opened);
        // Set whatever the resolving achieved, so stores opened later do not repeat it.
        State().NamedPropsResolved = true;
    }
    *store = opened;
    return 0;
}

// Gives -1 for refused arguments and the HRESULT when MAPI fails. OpenListStore in the message
// operations relies on this difference, so the two must not be merged.
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetMsgStoreInterface(uint32_t length, const uint8_t* id, IMsgStore** store) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (length < 1 || !id || !store) return Failed(-1, "MsgStore EID not defined");
    *store = nullptr;
    if (HRESULT hr = State().Session->OpenMsgStore(0, length, AsEntryId(id), nullptr, MAPI_BEST_ACCESS, store);
        FAILED(hr))
        return Failed(hr, hr);
    return 0;
}

// Reduces every failure to -1 and leaves *folder unchanged in that case; the MAPI_FOLDER type
// check is what allows the cast below.
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetFolderInterface(IMsgStore* store, uint32_t length, const uint8_t* id,
                                                         IMAPIFolder** folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (!folder) return Failed(-1, "Output argument not defined");
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(store, length, id, MAPI_BEST_ACCESS, MAPI_FOLDER, "Not Folder Object", &unknown)))
        return -1;
    *folder = static_cast<IMAPIFolder*>(unknown);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreGetFolderParentInterface(IMsgStore* store, uint32_t length, const uint8_t* id,
                                                               IMAPIFolder** parent) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (length < 1 || !id) return Failed(-1, "EID not defined");
    IMAPIFolder* folder = nullptr;
    if (OrrabelMsgStoreGetFolderInterface(store, length, id, &folder) != 0) return -1;
    TInterfacePtr<IMAPIFolder> folderOwner(folder);
    LPSPropValue parentId = nullptr;
    if (HRESULT hr = HrGetOneProp(folder, PR_PARENT_ENTRYID, &parentId); FAILED(hr)) return Failed(-1, hr);
    // The parent's id lies in this buffer, which has to stay until the call below has used it.
    TMapiBuffer<SPropValue> parentOwner(parentId);
    return OrrabelMsgStoreGetFolderInterface(store, parentId->Value.bin.cb, parentId->Value.bin.lpb, parent);
}

// Passes on the MAPI code, so that a caller can tell a deleted message from other failures; a null
// store gives E_FAIL.
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetMsgInterface(IMsgStore* store, uint32_t length, const uint8_t* id,
                                                      IMessage** message) {
    if (!State().Session) return Failed(-1, E_FAIL);
    if (!store) return Failed(E_FAIL, E_FAIL);
    if (!message) return Failed(-1, "Output argument not defined");
    LPUNKNOWN unknown = nullptr;
    if (HRESULT hr = OpenRecordedEntry(store, length, id, MAPI_BEST_ACCESS, MAPI_MESSAGE, "Not Msg Object", &unknown);
        FAILED(hr))
        return hr == MAPI_E_INVALID_OBJECT ? -1 : hr;
    *message = static_cast<IMessage*>(unknown);
    return 0;
}

// Opens the top folder of the visible folder tree and also copies its entry id into the caller's
// buffer.
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetRootFolder(IMsgStore* store, IMAPIFolder** folder, uint32_t* length,
                                                    uint8_t* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (!folder || !length || !buffer) return Failed(-1, "Output argument not defined");
    LPSPropValue subtree = nullptr;
    if (HRESULT hr = HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree); FAILED(hr)) return Failed(-1, hr);
    TMapiBuffer<SPropValue> subtreeOwner(subtree);
    const SBinary& id = subtree->Value.bin;
    // Checked before the folder is opened, so that no open folder has to be released when its id
    // cannot be returned.
    if (!FitsEntryIdBuffer(id)) return -1;
    LPUNKNOWN unknown = nullptr;
    // Opened through the session and not through the store, which works because the entry id names
    // its store's provider.
    if (FAILED(OpenRecordedEntry(State().Session, id.cb, id.lpb, MAPI_BEST_ACCESS, MAPI_FOLDER, "Not Folder Object",
                                 &unknown)))
        return -1;
    *folder = static_cast<IMAPIFolder*>(unknown);
    std::memcpy(buffer, id.lpb, id.cb);
    *length = id.cb;
    return 0;
}

// Copies the same id as OrrabelMsgStoreGetRootFolder without opening the folder; buffer and length
// are written after all checks have passed.
ORRABEL_EXPORT int32_t OrrabelMsgStoreGetIPMSubtreeEID(IMsgStore* store, uint32_t* length, uint8_t* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (!length || !buffer) return Failed(-1, "Output argument not defined");
    TMapiBuffer<SPropValue> values;
    ULONG count = 0;
    HRESULT hr = StoreFolderIds(store, values, count);
    const SBinary* subtree = SUCCEEDED(hr) ? StoreFolderId(values.get(), count, siSubtree) : nullptr;
    if (!subtree) return Failed(-1, hr);
    if (!FitsEntryIdBuffer(*subtree)) return -1;
    std::memcpy(buffer, subtree->lpb, subtree->cb);
    *length = subtree->cb;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelMsgStoreGetDisplayName(IMsgStore* store, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    // Cleared first, so that a store without a readable name leaves an empty string and gives 0.
    CopyToBuffer("", buffer, size);
    LPSPropValue name = nullptr;
    if (FAILED(HrGetOneProp(store, PR_DISPLAY_NAME, &name))) return 0;
    TMapiBuffer<SPropValue> owner(name);
    return CopyToBuffer(name->Value.lpszA, buffer, size);
}

// The first id and its length are ignored. The session does the comparison, so no store has to be
// open.
ORRABEL_EXPORT int32_t OrrabelMsgStoreCompareEntryIds(uint32_t, const uint8_t*, uint32_t length1, const uint8_t* id1,
                                                      uint32_t length2, const uint8_t* id2, int32_t* equal) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (length1 < 1 || !id1 || length2 < 1 || !id2) return RefuseArgument();
    ULONG same = 0;
    if (HRESULT hr = State().Session->CompareEntryIDs(length1, AsEntryId(id1), length2, AsEntryId(id2), 0, &same);
        FAILED(hr))
        return Failed(hr, hr);
    if (equal) *equal = same ? 1 : 0;
    return 0;
}

// Turns a short-term entry id into the long-term one by opening the object and reading its
// PR_ENTRYID. Failures are recorded but the result is 0 as well, so a caller should set *outLength
// to 0 beforehand and look at it afterwards.
ORRABEL_EXPORT int32_t OrrabelMsgStoreReadLongTermEntryId(uint32_t length, const uint8_t* id, uint32_t* outLength,
                                                          uint8_t* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (length < 1 || !id || !outLength || !buffer) return Failed(0, E_INVALIDARG);
    // A first flag byte of 0 marks an id that is already long-term.
    if (id[0] == 0) {
        SBinary same{length, const_cast<uint8_t*>(id)};
        if (!FitsEntryIdBuffer(same)) return 0;
        // memmove allows the buffer to be the id's own memory, as when a caller converts in place.
        std::memmove(buffer, id, length);
        *outLength = length;
        return 0;
    }
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    if (HRESULT hr = State().Session->OpenEntry(length, AsEntryId(id), nullptr, MAPI_DEFERRED_ERRORS, &type, &unknown);
        FAILED(hr))
        return Failed(0, hr);
    TInterfacePtr<IUnknown> owner(unknown);
    void* prop = nullptr;
    // The object can be of any type, so its general property interface is asked for instead of
    // casting.
    if (HRESULT hr = unknown->QueryInterface(IID_IMAPIProp, &prop); FAILED(hr)) return Failed(0, hr);
    TInterfacePtr<IMAPIProp> propOwner(static_cast<IMAPIProp*>(prop));
    LPSPropValue longTerm = nullptr;
    if (HRESULT hr = HrGetOneProp(propOwner.get(), PR_ENTRYID, &longTerm); FAILED(hr)) return Failed(0, hr);
    TMapiBuffer<SPropValue> valueOwner(longTerm);
    if (!FitsEntryIdBuffer(longTerm->Value.bin)) return 0;
    std::memcpy(buffer, longTerm->Value.bin.lpb, longTerm->Value.bin.cb);
    *outLength = longTerm->Value.bin.cb;
    return 0;
}

// Deletes an open message through its parent folder, because MAPI deletes by entry id from a
// folder. The caller's reference to the message is not released here.
ORRABEL_EXPORT int32_t OrrabelMsgStoreMsgDelete(IMsgStore* store, IMessage* message) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "pMsgStore param not defined");
    if (!message) return Failed(-1, "pMessage param not defined");
    LPSPropValue parentId = nullptr;
    if (HRESULT hr = HrGetOneProp(message, PR_PARENT_ENTRYID, &parentId); FAILED(hr)) return Failed(-1, hr);
    TMapiBuffer<SPropValue> parentOwner(parentId);
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(store, parentId->Value.bin.cb, parentId->Value.bin.lpb, MAPI_BEST_ACCESS, MAPI_FOLDER,
                                 "Not Folder Object", &unknown)))
        return -1;
    TInterfacePtr<IUnknown> parentObject(unknown);
    LPSPropValue messageId = nullptr;
    if (HRESULT hr = HrGetOneProp(message, PR_ENTRYID, &messageId); FAILED(hr)) return Failed(-1, hr);
    TMapiBuffer<SPropValue> idOwner(messageId);
    // A list of one entry that borrows the id from the buffer owned by idOwner, so that buffer
    // must last through the deletion.
    SBinaryArray list{1, &messageId->Value.bin};
    // Flags of 0 ask for no progress display, unlike OrrabelMsgDelete with its MESSAGE_DIALOG.
    if (HRESULT hr = static_cast<IMAPIFolder*>(unknown)->DeleteMessages(&list, 0, nullptr, 0); FAILED(hr))
        return Failed(-1, hr);
    return 0;
}
