/*
 * Lists, opens, classifies and changes mail folders through MAPI. One group of exports works on
 * interfaces the caller already holds and reports failure as -1; the other takes entry ids, opens
 * the store and then the folders for the length of the call, and mostly hands back the HRESULT
 * itself. Hierarchy rows come from a table prepared with a fixed column order, which the row
 * readers rely on by position. Changes that need the containing folder find it through the parent
 * entry id, and failures generally go to the shared error record.
 */
#include "OrrabelFolder.h"

#include <string>

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelMsgStore.h"
#include "OrrabelTable.h"
#include "OrrabelUtil.h"
#include "RtlText.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

// Positions in the tag list of FolderPropList, used to index both table rows and GetProps results.
// The order here and there must stay the same; the last enumerator is the number of tags.
enum { fpEntryId, fpDisplayName, fpContentCount, fpSubfolders, fpContainerClass, fpParentEntryId, kFolderPropCount };

// Names are cut to 125 characters before a counter is tried, so the longest result, with a counter
// of two digits, has 127.
constexpr size_t kCopyNameChars = 125;
constexpr size_t kRenameLimitChars = 128;
constexpr size_t kRenameCutChars = 127;
constexpr int kMaxNameCounter = 99;

// GetProps returns its values in the order of the tags, so this order is what gives the fp
// positions their meaning.
TTagList<kFolderPropCount> FolderPropList() {
    return {kFolderPropCount,
            {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_SUBFOLDERS, PR_CONTAINER_CLASS, PR_PARENT_ENTRYID}};
}

// Opens an object by entry id through the store and keeps it when it is a folder.
HRESULT OpenFolderOfStore(IMsgStore* store, const SBinary& id, ULONG flags, TInterfacePtr<IMAPIFolder>& folder) {
    LPUNKNOWN unknown = nullptr;
    HRESULT hr = OpenEntryOfType(store, id.cb, id.lpb, flags, MAPI_FOLDER, &unknown);
    // The cast relies on MAPI_FOLDER having been asked for; the smart pointer takes over the
    // reference, so callers have nothing to release.
    if (SUCCEEDED(hr)) folder.reset(static_cast<IMAPIFolder*>(unknown));
    return hr;
}

// The store and one folder of the entry-id exports; E_INVALIDARG (recorded) for an id that is
// missing or cannot be opened.
struct TStoreFolder {
    // Members are destroyed in reverse order, so the folder is released before the store it was
    // opened from.
    TInterfacePtr<IMsgStore> Store;
    TInterfacePtr<IMAPIFolder> Folder;
};

// Missing ids, a failing open and a null result all end in the same refusal; on success the smart
// pointer owns the store reference.
int32_t OpenStoreOfId(uint32_t storeLength, const uint8_t* storeId, TInterfacePtr<IMsgStore>& store) {
    IMsgStore* opened = nullptr;
    if (storeLength < 1 || !storeId || OrrabelMsgStoreGetMsgStoreInterface(storeLength, storeId, &opened) != 0 ||
        !opened)
        return RefuseArgument();
    store.reset(opened);
    return 0;
}

int32_t OpenStoreAndFolder(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength, const uint8_t* folderId,
                           TStoreFolder& opened) {
    // Both ids are checked before anything is opened, so a missing folder id does not cost a store
    // logon.
    if (storeLength < 1 || !storeId || folderLength < 1 || !folderId) return RefuseArgument();
    if (int32_t result = OpenStoreOfId(storeLength, storeId, opened.Store); result != 0) return result;
    return OpenFolderOfId(opened.Store.get(), folderLength, folderId, opened.Folder);
}

// Tries `attempt` under the name, then under the name with the counters 1 to 99 while the store
// answers MAPI_E_COLLISION.
template <class TAttempt>
HRESULT WithCollisionRenaming(const std::string& name, TAttempt attempt) {
    // The plain name goes first; any result other than a collision, success or failure, ends the
    // search at once.
    HRESULT hr = attempt(name);
    // The counter is appended to the original name, not to the last one tried: "Reports",
    // "Reports1", "Reports2". If "Reports99" collides too, MAPI_E_COLLISION is returned to the
    // caller.
    for (int counter = 1; hr == MAPI_E_COLLISION && counter <= kMaxNameCounter; ++counter)
        hr = attempt(name + std::to_string(counter));
    return hr;
}

// Names of more than 128 characters are cut to 127.
std::string RenameText(const char* name) {
    // Length is counted in characters, so multi-byte text is not cut early. A name of 128
    // characters stays whole, while one of 129 comes back with 127.
    std::string text = name;
    return Rtl::Utf8Length(text) > kRenameLimitChars ? Rtl::Utf8Left(text, kRenameCutChars) : text;
}

// Sets the display name and saves it. The property structure wants a non-const pointer, hence the
// cast, and the string must outlive the SetProps call.
HRESULT SetFolderName(IMAPIFolder* folder, const std::string& name) {
    SPropValue value{};
    value.ulPropTag = PR_DISPLAY_NAME;
    value.Value.lpszA = const_cast<char*>(name.c_str());
    if (HRESULT hr = folder->SetProps(1, &value, nullptr); FAILED(hr)) return hr;
    // KEEP_OPEN_READWRITE leaves the folder usable after saving, which matters to a caller who
    // passed in its own interface.
    return folder->SaveChanges(KEEP_OPEN_READWRITE);
}

// Entry ids of one object may differ in their bytes, so the store compares them instead of memcmp.
// A missing id on either side, or a failed comparison, counts as not the same.
bool SameId(IMsgStore* store, const SBinary* a, uint32_t length, const uint8_t* id) {
    if (!a || length < 1 || !id) return false;
    ULONG same = 0;
    return SUCCEEDED(store->CompareEntryIDs(a->cb, AsEntryId(a->lpb), length, AsEntryId(id), 0, &same)) && same;
}

}  // namespace

// Starts a walk over the direct subfolders: the table gets the folder columns and the display name
// as its sort column, and OrrabelFolderHierQueryGetRow then reads it row by row.
ORRABEL_EXPORT int32_t OrrabelFolderHierQuerySet(IMAPIFolder* folder, IMAPITable** table) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder || !table) return Failed(-1, "Folder not defined");
    LPMAPITABLE hierarchy = nullptr;
    if (HRESULT hr = folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &hierarchy); FAILED(hr)) return Failed(-1, hr);
    TTagList<kFolderPropCount> columns = FolderPropList();
    return PrepareTable(hierarchy, columns.Get(), PR_DISPLAY_NAME, table);
}

// Asks for one row per call, which is why the row readers below look at the first row alone.
// OrrabelFolderFindByType takes a result of 0 or less as the end of the walk.
ORRABEL_EXPORT int32_t OrrabelFolderHierQueryGetRow(IMAPITable* table, SRowSet** rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    return FetchRows(table, 1, rows);
}

ORRABEL_EXPORT int32_t OrrabelFolderHierQueryAll(IMAPIFolder* folder, IMAPITable** table, SRowSet** rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder || !table || !rows) return Failed(-1, "Folder not defined");
    LPMAPITABLE hierarchy = nullptr;
    if (HRESULT hr = folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &hierarchy); FAILED(hr)) return Failed(-1, hr);
    // The owner holds the table while the columns are built; release() then gives it up to
    // QueryAllSorted.
    TInterfacePtr<IMAPITable> owner(hierarchy);
    // These are the first five tags of FolderPropList in the same order, so the fp positions still
    // fit the rows. The parent id is not fetched here.
    TTagList<5> columns = {5, {PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_SUBFOLDERS, PR_CONTAINER_CLASS}};
    return QueryAllSorted(owner.release(), columns.Get(), PR_DISPLAY_NAME, TABLE_SORT_ASCEND, table, rows);
}

ORRABEL_EXPORT int32_t OrrabelFolderHierGetDisplayName(SRowSet* rows, int32_t size, char* buffer) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    // RowProp checks the tag as well as the position, and a row without a name yields an empty
    // text instead of a failure.
    const SPropValue* name = RowProp(row, fpDisplayName, PR_DISPLAY_NAME);
    return CopyToBuffer(name ? name->Value.lpszA : "", buffer, size);
}

ORRABEL_EXPORT int32_t OrrabelFolderHierGetEID(SRowSet* rows, uint32_t* length, const uint8_t** id) {
    ORRABEL_REQUIRE_SESSION(-1);
    return RowEntryId(rows, 0, fpEntryId, length, id);
}

// A folder without the property reports a count of 0, and a null output is accepted; -1 is left
// for a missing row.
ORRABEL_EXPORT int32_t OrrabelFolderHierGetContentCount(SRowSet* rows, uint32_t* count) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    const SPropValue* value = RowProp(row, fpContentCount, PR_CONTENT_COUNT);
    if (count) *count = value ? value->Value.ul : 0;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelFolderHierGetSubFolderFlag(SRowSet* rows, int32_t* flag) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    const SPropValue* value = RowProp(row, fpSubfolders, PR_SUBFOLDERS);
    // Any nonzero value is brought to exactly 1, and a missing property reads as no subfolders.
    if (flag) *flag = value && value->Value.b ? 1 : 0;
    return 0;
}

// Tells by its result whether there is a first row; no property is read and nothing is written.
ORRABEL_EXPORT int32_t OrrabelFolderHierGetArchiveFlag(SRowSet* rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    return RequireFirstRow(rows) ? 0 : -1;
}

// Opens a child with the best access the store grants. OpenRecordedEntry is given the text for an
// object of the wrong kind, so nothing more is recorded here. On success the caller owns the
// folder and must release it.
ORRABEL_EXPORT int32_t OrrabelFolderGet(IMAPIFolder* parent, uint32_t length, const uint8_t* id, IMAPIFolder** folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!parent || !folder) return Failed(-1, "Folder not defined");
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(parent, length, id, MAPI_BEST_ACCESS, MAPI_FOLDER, "Not Folder Object", &unknown)))
        return -1;
    *folder = static_cast<IMAPIFolder*>(unknown);
    return 0;
}

// Decides the type in two stages: first by comparing the id with the store's special folders, then
// by the folder's container class. The first stage avoids opening the folder. Failures along the
// way give oftOther, so a caller cannot tell them from an ordinary folder by the result.
ORRABEL_EXPORT int32_t OrrabelFolderGetFolderType(IMsgStore* store, uint32_t length, const uint8_t* id) {
    if (!State().Session) return Failed(oftNoSession, "MAPI Session not started");
    if (!store) return oftOther;
    TMapiBuffer<SPropValue> ids;
    ULONG count = 0;
    if (FAILED(StoreFolderIds(store, ids, count))) return oftOther;
    ULONG receiveLength = 0;
    LPENTRYID receiveId = nullptr;
    // A null message class asks for the default receive folder, which is taken as the inbox. MAPI
    // allocates the id, so it goes into an owner at once.
    if (FAILED(store->GetReceiveFolder(nullptr, 0, &receiveLength, &receiveId, nullptr))) return oftOther;
    TMapiBuffer<ENTRYID> receiveOwner(receiveId);
    SBinary receive{receiveLength, reinterpret_cast<LPBYTE>(receiveId)};
    // A null id never matches in SameId, so a store without a receive folder simply skips the
    // inbox comparison.
    const SBinary* inbox = receiveId && receiveLength ? &receive : nullptr;
    const struct {
        const SBinary* Id;
        TOrrabelFolderType Type;
    } identities[] = {
        {StoreFolderId(ids.get(), count, siSubtree), oftSubtree},
        {StoreFolderId(ids.get(), count, siEntryId), oftStore},
        {StoreFolderId(ids.get(), count, siOutbox), oftOutbox},
        {StoreFolderId(ids.get(), count, siWastebasket), oftWastebasket},
        {inbox, oftInbox},
        {StoreFolderId(ids.get(), count, siSentMail), oftSentItems},
    };
    // The first match wins, so the table order decides when two identities name one folder: if the
    // subtree is also the receive folder, the answer is oftSubtree.
    for (const auto& identity : identities)
        if (SameId(store, identity.Id, length, id)) return identity.Type;
    TInterfacePtr<IMAPIFolder> folder;
    if (FAILED(OpenFolderOfStore(store, SBinary{length, const_cast<uint8_t*>(id)}, MAPI_DEFERRED_ERRORS, folder)))
        return oftOther;
    // Only what decides the type: a folder's counts cost the store a walk of its messages.
    enum { tpDisplayName, tpContainerClass, kTypePropCount };
    TTagList<kTypePropCount> tags = {kTypePropCount, {PR_DISPLAY_NAME, PR_CONTAINER_CLASS}};
    ULONG valueCount = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = folder->GetProps(tags.Get(), 0, &valueCount, &values);
    TMapiBuffer<SPropValue> valuesOwner(values);
    // MAPI reports a property it could not supply with a warning, which passes this check; PropAt
    // then decides for each value whether it is there.
    if (FAILED(hr)) return oftOther;
    const SPropValue* containerClass = PropAt(values, valueCount, tpContainerClass, PR_CONTAINER_CLASS);
    if (!containerClass) return oftOther;
    // The comparison is exact and minds upper and lower case: "IPF.Note" matches, while
    // "IPF.Note.Custom" ends as oftOther.
    const std::string_view cls = containerClass->Value.lpszA;
    if (cls == "IPF.Appointment") return oftCalendar;
    if (cls == "IPF.Contact") return oftContacts;
    if (cls == "IPF.Journal") return oftJournal;
    if (cls == "IPF.StickyNote") return oftNotes;
    // Mail folders share one class, so drafts and sent items are told apart by their English
    // display names. A translated or renamed folder gives oftOther unless its id matched above.
    if (cls == "IPF.Note") {
        const SPropValue* name = PropAt(values, valueCount, tpDisplayName, PR_DISPLAY_NAME);
        std::string_view text = name ? name->Value.lpszA : "";
        if (text == "Drafts") return oftDrafts;
        if (text == "Sent Items") return oftSentItems;
        return oftOther;
    }
    if (cls == "IPF.Task") return oftTasks;
    return oftOther;
}

// Argument and session errors give -1. After those checks the result is 0 even when the folder
// cannot be opened or read, so callers learn of such a failure from the error record or from an
// output left unwritten.
ORRABEL_EXPORT int32_t OrrabelFolderGetDisplayName(IMsgStore* store, uint32_t length, const uint8_t* id, char* buffer,
                                                   int32_t size, int32_t* nameLength) {
    if (!store) return Failed(-1, "pMsgStore is missing");
    if (length < 1 || !id) return Failed(-1, "EID is missing");
    ORRABEL_REQUIRE_SESSION(-1);
    TInterfacePtr<IMAPIFolder> folder;
    if (HRESULT hr = OpenFolderOfStore(store, SBinary{length, const_cast<uint8_t*>(id)}, MAPI_DEFERRED_ERRORS, folder);
        FAILED(hr)) {
        // An object of another kind gets a readable message with code 0; other failures keep their
        // result code, from which the record derives its text.
        if (hr == MAPI_E_INVALID_OBJECT) ORRABEL_RECORD("Not Folder Object", 0);
        else ORRABEL_RECORD("", hr);
        return 0;
    }
    TTagList<kFolderPropCount> tags = FolderPropList();
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = folder->GetProps(tags.Get(), 0, &count, &values);
    TMapiBuffer<SPropValue> owner(values);
    if (FAILED(hr)) return Failed(0, hr);
    const SPropValue* name = PropAt(values, count, fpDisplayName, PR_DISPLAY_NAME);
    if (!name) return 0;
    int32_t copied = CopyToBuffer(name->Value.lpszA, buffer, size);
    if (nameLength) *nameLength = copied;
    return 0;
}

// Walks the direct children of the store's root folder and opens the first whose type matches.
// Deeper folders are not searched.
ORRABEL_EXPORT int32_t OrrabelFolderFindByType(IMsgStore* store, int32_t type, IMAPIFolder** folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "pMsgStore param not defined");
    IMAPIFolder* subtree = nullptr;
    uint32_t subtreeLength = 0;
    uint8_t subtreeId[kEntryIdBufferSize];
    if (OrrabelMsgStoreGetRootFolder(store, &subtree, &subtreeLength, subtreeId) != 0)
        return Failed(-1, "OrrabelMsgStoreGetRootFolder failed");
    TInterfacePtr<IMAPIFolder> subtreeOwner(subtree);
    IMAPITable* table = nullptr;
    if (OrrabelFolderHierQuerySet(subtree, &table) != 0) return Failed(-1, "OrrabelFolderHierQuerySet failed");
    TInterfacePtr<IMAPITable> tableOwner(table);
    // Opens the folder and passes its reference to the caller; without an output pointer the
    // reference is released here, so the call serves as a test that the folder opens.
    auto handOut = [&](uint32_t length, const uint8_t* id) -> int32_t {
        IMAPIFolder* found = nullptr;
        if (OrrabelFolderGet(subtree, length, id, &found) != 0) return Failed(-1, "OrrabelFolderGet failed");
        if (folder) *folder = found;
        else found->Release();
        return 0;
    };
    // oftOther is answered with an empty id before any row is read, because as a search type it
    // would match every ordinary folder.
    if (type == oftOther) return handOut(0, nullptr);
    for (;;) {
        SRowSet* rows = nullptr;
        // The end of the table and a failed fetch both end the search with 0 and leave the output
        // alone. A row set that came back anyway is freed first.
        if (OrrabelFolderHierQueryGetRow(table, &rows) <= 0) {
            if (rows) FreeProws(rows);
            return 0;
        }
        // The owner frees the row set at the end of each turn, also on continue, so the id is
        // still usable in the type check and in handOut.
        TMapiRows rowsOwner(rows);
        uint32_t length = 0;
        const uint8_t* id = nullptr;
        if (OrrabelFolderHierGetEID(rows, &length, &id) != 0 || length < 1) continue;
        if (OrrabelFolderGetFolderType(store, length, id) == type) return handOut(length, id);
    }
}

// Hands the caller the property array, to be freed with MAPIFreeBuffer after
// OrrabelFolderPropsRead and after the last use of the pointers taken from it.
ORRABEL_EXPORT int32_t OrrabelFolderPropsGet(IMAPIFolder* folder, SPropValue** props) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder || !props) return Failed(-1, "pFolder is NULL");
    TTagList<kFolderPropCount> tags = FolderPropList();
    ULONG count = 0;
    LPSPropValue values = nullptr;
    if (HRESULT hr = folder->GetProps(tags.Get(), 0, &count, &values); FAILED(hr)) {
        MAPIFreeBuffer(values);
        ORRABEL_RECORD("", hr);
        return -1;
    }
    // An empty answer is refused without a new entry in the error record, which keeps whatever was
    // there before.
    if (count == 0 || !values) {
        MAPIFreeBuffer(values);
        return -1;
    }
    *props = values;
    return 0;
}

// Expects the six-value array of OrrabelFolderPropsGet, since the count is assumed and not passed.
// No text or id is copied, so the param is valid only as long as the array.
ORRABEL_EXPORT int32_t OrrabelFolderPropsRead(IMAPIFolder* folder, SPropValue* props, FolderPropsParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder) return Failed(-1, "pFolder is NULL");
    if (!props || !param) return Failed(-1, "pProps is NULL");
    const SPropValue* count = PropAt(props, kFolderPropCount, fpContentCount, PR_CONTENT_COUNT);
    const SPropValue* subfolders = PropAt(props, kFolderPropCount, fpSubfolders, PR_SUBFOLDERS);
    const SPropValue* id = PropAt(props, kFolderPropCount, fpEntryId, PR_ENTRYID);
    const SPropValue* name = PropAt(props, kFolderPropCount, fpDisplayName, PR_DISPLAY_NAME);
    param->ContentCount = count ? count->Value.ul : 0;
    param->HasSubfolders = subfolders && subfolders->Value.b ? 1 : 0;
    // A length of 0 marks a missing id; the pointer then keeps its former value, so callers should
    // test the length first.
    param->EntryIdLength = id ? id->Value.bin.cb : 0;
    if (id) param->EntryId = id->Value.bin.lpb;
    param->DisplayNameLength = name ? TextLength(name->Value.lpszA) : 0;
    if (name) param->DisplayName = name->Value.lpszA;
    return 0;
}

// Creates the folder under exactly the given name. Unlike OrrabelFolderNew it tries no counters,
// so a name in use comes back as a recorded failure and -1.
ORRABEL_EXPORT int32_t OrrabelFolderAdd(IMAPIFolder* parent, const char* name, IMAPIFolder** folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!parent || !folder) return Failed(-1, "Folder not defined");
    if (HRESULT hr = parent->CreateFolder(FOLDER_GENERIC, name, nullptr, nullptr, MAPI_DEFERRED_ERRORS, folder);
        FAILED(hr))
        return Failed(-1, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelFolderNew(uint32_t storeLength, const uint8_t* storeId, uint32_t parentLength,
                                        const uint8_t* parentId, const char* name, IMAPIFolder** folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    TStoreFolder opened;
    if (int32_t result = OpenStoreAndFolder(storeLength, storeId, parentLength, parentId, opened); result != 0)
        return result;
    // The name is checked only after store and folder are open, so a bad id and a bad name
    // together are reported for the id.
    if (!name || !*name || !folder) return RefuseArgument();
    IMAPIFolder* made = nullptr;
    // Each attempt writes to the local pointer; the caller's output is set only once one of them
    // has succeeded.
    HRESULT hr = WithCollisionRenaming(Rtl::Utf8Left(name, kCopyNameChars), [&](const std::string& tried) {
        return opened.Folder->CreateFolder(FOLDER_GENERIC, tried.c_str(), nullptr, nullptr, MAPI_DEFERRED_ERRORS,
                                           &made);
    });
    // The first argument is the value returned and the second the code recorded, so the caller
    // sees the HRESULT itself rather than -1.
    if (FAILED(hr)) return Failed(hr, hr);
    *folder = made;
    return 0;
}

// Copies or moves a folder within one store. CopyFolder is called on the folder that contains the
// source, so the source is opened first for its name and parent id, and then the parent through
// that id.
ORRABEL_EXPORT int32_t OrrabelFolderCopy(uint32_t storeLength, const uint8_t* storeId, uint32_t sourceLength,
                                         const uint8_t* sourceId, uint32_t destinationLength,
                                         const uint8_t* destinationId, int32_t move) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (storeLength < 1 || !storeId || sourceLength < 1 || !sourceId || destinationLength < 1 || !destinationId)
        return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    TInterfacePtr<IMAPIFolder> destination, source;
    if (int32_t result = OpenStoreOfId(storeLength, storeId, store); result != 0) return result;
    if (int32_t result = OpenFolderOfId(store.get(), destinationLength, destinationId, destination); result != 0)
        return result;
    if (int32_t result = OpenFolderOfId(store.get(), sourceLength, sourceId, source); result != 0) return result;
    TTagList<kFolderPropCount> tags = FolderPropList();
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = source->GetProps(tags.Get(), 0, &count, &values);
    TMapiBuffer<SPropValue> valuesOwner(values);
    if (FAILED(hr)) return Failed(hr, hr);
    // The name sits at position 1, so at least two values must have come back before it is looked
    // up.
    const SPropValue* name = count >= 2 ? PropAt(values, count, fpDisplayName, PR_DISPLAY_NAME) : nullptr;
    if (!name) return RefuseArgument();
    const SPropValue* parentId = PropAt(values, count, fpParentEntryId, PR_PARENT_ENTRYID);
    if (!parentId) {
        // The warning of GetProps tells that the parent id did not come back.
        HRESULT missing = hr != S_OK ? hr : MAPI_E_NOT_FOUND;
        // GetProps succeeded here, so a plain S_OK was replaced by MAPI_E_NOT_FOUND; returning it
        // would have told the caller that the copy was done.
        ORRABEL_RECORD("", missing);
        return missing;
    }
    TInterfacePtr<IMAPIFolder> parent;
    if (hr = OpenFolderOfStore(store.get(), parentId->Value.bin, MAPI_BEST_ACCESS, parent); FAILED(hr))
        return Failed(hr, hr);
    // Subfolders go along in both cases, and FOLDER_DIALOG lets the store show its progress.
    ULONG flags = COPY_SUBFOLDERS | FOLDER_DIALOG | (move == 1 ? FOLDER_MOVE : 0);
    // The counter applies to the name in the destination: copying "Plans" to a folder that already
    // has "Plans" makes "Plans1". The source's name is read once, before the first attempt.
    hr = WithCollisionRenaming(Rtl::Utf8Left(name->Value.lpszA, kCopyNameChars), [&](const std::string& tried) {
        return parent->CopyFolder(sourceLength, AsEntryId(sourceId), nullptr, destination.get(), tried.c_str(), 0,
                                  nullptr, flags);
    });
    if (FAILED(hr)) return Failed(hr, hr);
    return 0;
}

// A folder is deleted through its parent, so this opens the folder just to read its parent id and
// then opens that parent.
ORRABEL_EXPORT int32_t OrrabelFolderDelete(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                           const uint8_t* folderId) {
    ORRABEL_REQUIRE_SESSION(-1);
    TStoreFolder opened;
    if (int32_t result = OpenStoreAndFolder(storeLength, storeId, folderLength, folderId, opened); result != 0)
        return result;
    LPSPropValue parentId = nullptr;
    if (HRESULT hr = HrGetOneProp(opened.Folder.get(), PR_PARENT_ENTRYID, &parentId); FAILED(hr)) return Failed(hr, hr);
    TMapiBuffer<SPropValue> parentOwner(parentId);
    TInterfacePtr<IMAPIFolder> parent;
    if (HRESULT hr = OpenFolderOfStore(opened.Store.get(), parentId->Value.bin, MAPI_BEST_ACCESS, parent); FAILED(hr))
        return Failed(hr, hr);
    // Without these two flags, MAPI refuses to delete a folder that still holds messages or
    // subfolders.
    if (HRESULT hr = parent->DeleteFolder(folderLength, AsEntryId(folderId), 0, nullptr, DEL_MESSAGES | DEL_FOLDERS);
        FAILED(hr))
        return Failed(hr, hr);
    return 0;
}

// For callers who already hold the parent: no store or folder is opened, the id goes to
// DeleteFolder as given, and failure is -1 instead of the HRESULT.
ORRABEL_EXPORT int32_t OrrabelFolderDelete2(IMAPIFolder* parent, uint32_t length, const uint8_t* id) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!parent) return Failed(-1, "Folder not defined");
    if (HRESULT hr = parent->DeleteFolder(length, AsEntryId(id), 0, nullptr, DEL_MESSAGES | DEL_FOLDERS); FAILED(hr))
        return Failed(-1, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelFolderEmpty(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                          const uint8_t* folderId) {
    ORRABEL_REQUIRE_SESSION(-1);
    TStoreFolder opened;
    if (int32_t result = OpenStoreAndFolder(storeLength, storeId, folderLength, folderId, opened); result != 0)
        return result;
    // Removes messages and subfolders but keeps the folder itself. DEL_ASSOCIATED is not passed,
    // so its hidden associated messages stay.
    if (HRESULT hr = opened.Folder->EmptyFolder(0, nullptr, FOLDER_DIALOG); FAILED(hr)) return Failed(hr, hr);
    return 0;
}

// Deletes softly by moving the folder into the store's wastebasket. The store is opened here to
// find the wastebasket id, and OrrabelFolderCopy opens it again for the move.
ORRABEL_EXPORT int32_t OrrabelFolderRecycle(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                            const uint8_t* folderId) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (storeLength < 1 || !storeId || folderLength < 1 || !folderId) return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    if (int32_t result = OpenStoreOfId(storeLength, storeId, store); result != 0) return result;
    TMapiBuffer<SPropValue> ids;
    ULONG count = 0;
    if (HRESULT hr = StoreFolderIds(store.get(), ids, count); FAILED(hr)) return Failed(hr, hr);
    const SBinary* wastebasket = StoreFolderId(ids.get(), count, siWastebasket);
    // The wastebasket cannot be moved into itself; a store without one gives the same
    // MAPI_E_INVALID_OBJECT.
    if (!wastebasket || SameId(store.get(), wastebasket, folderLength, folderId))
        return Failed(MAPI_E_INVALID_OBJECT, MAPI_E_INVALID_OBJECT);
    // The id array must stay alive through this call because the wastebasket id is read from it.
    // The move adds a counter if the wastebasket already has a folder of that name.
    return OrrabelFolderCopy(storeLength, storeId, folderLength, folderId, wastebasket->cb, wastebasket->lpb, 1);
}

ORRABEL_EXPORT int32_t OrrabelFolderRename(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                           const uint8_t* folderId, const char* name) {
    ORRABEL_REQUIRE_SESSION(-1);
    TStoreFolder opened;
    if (int32_t result = OpenStoreAndFolder(storeLength, storeId, folderLength, folderId, opened); result != 0)
        return result;
    if (!name || !*name) return RefuseArgument();
    // No counter is tried on a rename, so a collision is recorded and returned. The temporary
    // string lives until SetFolderName is done.
    if (HRESULT hr = SetFolderName(opened.Folder.get(), RenameText(name)); FAILED(hr)) return Failed(hr, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelFolderSetDisplayName(IMAPIFolder* folder, const char* name) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder) return Failed(-1, "Folder not defined");
    // An empty name gives -1 without touching the error record, whereas OrrabelFolderRename
    // refuses it through RefuseArgument.
    if (!name || !*name) return -1;
    if (HRESULT hr = SetFolderName(folder, RenameText(name)); FAILED(hr)) return Failed(-1, hr);
    return 0;
}
