/*
 * Implements the folder operations on a store file that keeps folders and messages as numbered
 * objects with a parent. The interface methods report to the fault layer first, then check
 * arguments and work under the file's lock. Entry ids naming children are resolved by ChildFolder
 * and OwnMessages, which accept only direct children of this folder. Copies, moves and deletions
 * run in transactions, each with a journal record beside it, and take effect through Commit at the
 * end. Tables are given row sources that read the file later, when rows are asked for.
 */
#include "MapiFolder.h"

#include "MapiEntryId.h"
#include "MapiMessage.h"
#include "MapiMsgStore.h"
#include "MapiStoreCopy.h"
#include "MapiStoreRows.h"
#include "MapiTable.h"
#include "MapiTags.h"

#include <mutex>

namespace Mapi {

namespace {

const std::vector<ULONG> kHierarchyColumns = {PR_ENTRYID,    PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_CONTENT_UNREAD,
                                              PR_SUBFOLDERS, PR_DEPTH,        PR_INSTANCE_KEY,  PR_OBJECT_TYPE};
const std::vector<ULONG> kFolderContentsColumns = {
    PR_ENTRYID,       PR_INSTANCE_KEY,          PR_MESSAGE_CLASS,        PR_SUBJECT,
    PR_MESSAGE_FLAGS, PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_SIZE,         PR_HASATTACH,
    PR_DISPLAY_TO,    PR_SENDER_NAME,           PR_SENDER_EMAIL_ADDRESS, PR_OBJECT_TYPE};

// Gives an empty string when the name is absent or not held as a string type. CopyFolder uses the
// result when the caller passes no new name.
std::string DisplayNameOf(const TMapiPropBag& bag) {
    auto it = bag.find(PROP_ID(PR_DISPLAY_NAME));
    return it != bag.end() && IsStringType(PROP_TYPE(it->second.Tag)) ? it->second.Bytes : std::string();
}

// The rows of a hierarchy table, made as the table reads them, so that a folder's unread count,
// which looks at each of its messages, is counted only for a reader that asks for it.
class THierarchyRows : public TMapiRowSource {
public:
    // The list of folders and their depths is fixed when the table is made; the properties are
    // loaded on each call of Rows and so can be newer than the list.
    THierarchyRows(std::shared_ptr<TMapiStoreFile> file, std::vector<std::pair<TMapiStoreObject, LONG>> folders)
        : FFile(std::move(file)), FFolders(std::move(folders)) {}
    size_t Size() const override { return FFolders.size(); }
    HRESULT Rows(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                 std::vector<const TMapiTableRow*>& rows) override {
        rows.clear();
        FHeld.clear();
        // Sized in full before any pointer is taken, because growing the vector later would move
        // the rows that `rows` already points to. The pointers last until the next call, which
        // clears FHeld.
        FHeld.resize(count);
        // The table is read after GetHierarchyTable has given up its lock, so the lock is taken
        // again for each batch.
        std::lock_guard lock(FFile->Lock());
        TMapiStoreRead read(*FFile);
        if (FAILED(read.Started())) return read.Started();
        for (size_t i = 0; i < count; ++i) {
            const auto& [folder, depth] = FFolders[numbers[i]];
            TMapiPropBag bag;
            if (HRESULT hr = FFile->LoadProps(folder.Id, bag, wanted); FAILED(hr)) return hr;
            if (HRESULT hr = AddFolderProps(*FFile, folder, bag, wanted); FAILED(hr)) return hr;
            // The depth counts from the folder whose table this is, so it comes from the stored
            // list and not from the folder's properties.
            bag[PROP_ID(PR_DEPTH)] = TMapiValue::Long(PR_DEPTH, depth);
            if (HRESULT hr = MakeTableRow(bag, FHeld[i], wanted); FAILED(hr)) return hr;
            rows.push_back(&FHeld[i]);
        }
        return S_OK;
    }

private:
    // Shared ownership keeps the file object alive for as long as the table can still ask for
    // rows.
    std::shared_ptr<TMapiStoreFile> FFile;
    std::vector<std::pair<TMapiStoreObject, LONG>> FFolders;
    std::vector<TMapiTableRow> FHeld;
};

}  // namespace

TMapiFolder::TMapiFolder(TMapiMsgStore* store, int64_t id)
    : TMapiPropObject<IMAPIFolder>(store->FileRef(), id, "IMAPIFolder"), FStore(store) {
    // The folder holds its own reference to the store, given back in the destructor, so FStore
    // stays valid even if the caller releases the store first.
    FStore->AddRef();
}

TMapiFolder::~TMapiFolder() { FStore->Release(); }

// Uses the same helper as the hierarchy rows, so an open folder and its table row get their
// computed properties by the same rules.
HRESULT TMapiFolder::AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>* wanted) {
    return AddFolderProps(File(), object, bag, wanted);
}

// Looks only at changes waiting to be saved: a save that leaves the display name alone passes
// without a lookup, while one that sets it to an empty name is refused.
HRESULT TMapiFolder::CheckSave(const TMapiStoreObject& object) {
    auto it = Pending().find(PROP_ID(PR_DISPLAY_NAME));
    if (it == Pending().end()) return S_OK;
    if (it->second.Bytes.empty()) return MAPI_E_INVALID_PARAMETER;
    // Folders directly under the store object are not compared with their siblings; the name check
    // starts one level lower.
    if (object.Type != MAPI_FOLDER || object.Parent == TMapiStoreFile::kStoreObject) return S_OK;
    int64_t other = 0;
    // The folder's own id is passed as the one to leave out, so saving its present name again is
    // not taken for a collision.
    if (HRESULT hr = File().FindChildFolder(object.Parent, it->second.Bytes, object.Id, other); FAILED(hr)) return hr;
    return other ? MAPI_E_COLLISION : S_OK;
}

// Resolves an entry id to a direct subfolder; the caller must hold the file's lock. An id that is
// malformed, from another store or of another type gives MAPI_E_INVALID_ENTRYID. A well-formed id
// whose folder is gone or lies elsewhere, a grandchild included, gives MAPI_E_NOT_FOUND.
HRESULT TMapiFolder::ChildFolder(ULONG cbEntryID, LPENTRYID lpEntryID, TMapiStoreObject& child) {
    TMapiEntryId id;
    if (!ParseEntryId(lpEntryID, cbEntryID, id) || id.Store != File().StoreUid() || id.ObjectType != MAPI_FOLDER)
        return MAPI_E_INVALID_ENTRYID;
    if (!Exists() || !File().FindObject(id.Object, child) || child.Type != MAPI_FOLDER || child.Parent != ObjectId())
        return MAPI_E_NOT_FOUND;
    return S_OK;
}

HRESULT TMapiFolder::GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) {
    MAPI_ENTER(this, "IMAPIFolder::GetHierarchyTable", ulFlags);
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    std::vector<std::pair<TMapiStoreObject, LONG>> folders;
    // Depth first, in the order the folders were made.
    std::vector<std::pair<TMapiStoreObject, LONG>> pending;
    std::vector<TMapiStoreObject> children;
    if (HRESULT hr = File().Children(ObjectId(), MAPI_FOLDER, children); FAILED(hr)) return hr;
    // The stack is popped from the back, so children go on in reverse. With A and B under this
    // folder and A1 under A, B and A are pushed, A is popped and A1 is pushed above B, which gives
    // A at depth 1, A1 at depth 2 and B at depth 1.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, 1});
    while (!pending.empty()) {
        // Copied out rather than referenced, because the entry is popped at once and the pushes
        // below may reallocate the stack.
        auto [folder, depth] = pending.back();
        pending.pop_back();
        folders.push_back({folder, depth});
        // Without CONVENIENT_DEPTH nothing more is pushed, so the table holds the direct
        // subfolders alone, all at depth 1.
        if (ulFlags & CONVENIENT_DEPTH) {
            if (HRESULT hr = File().Children(folder.Id, MAPI_FOLDER, children); FAILED(hr)) return hr;
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, depth + 1});
        }
    }
    *lppTable = new TMapiTable(kHierarchyColumns, std::make_unique<THierarchyRows>(FileRef(), std::move(folders)));
    return S_OK;
}

HRESULT TMapiFolder::GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) {
    MAPI_ENTER(this, "IMAPIFolder::GetContentsTable", ulFlags);
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    // The rows are read from the file as the table is read, a batch at a time.
    std::unique_ptr<TMapiStoreRows> rows;
    // The table object is created only after its row source exists, so on failure the caller is
    // left with the null set above.
    if (HRESULT hr = TMapiStoreRows::Make(FileRef(), ObjectId(), (ulFlags & MAPI_ASSOCIATED) != 0, rows); FAILED(hr))
        return hr;
    *lppTable = new TMapiTable(kFolderContentsColumns, std::move(rows));
    return S_OK;
}

HRESULT TMapiFolder::OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                               ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
    MAPI_ENTER(this, "IMAPIFolder::OpenEntry", ulFlags);
    if (!lppUnk || !lpulObjType) return MAPI_E_INVALID_PARAMETER;
    // An empty entry id stands for this folder itself; any other id is passed on to the store,
    // which can open objects outside this folder.
    if (cbEntryID == 0 || !lpEntryID) {
        *lppUnk = nullptr;
        *lpulObjType = 0;
        std::lock_guard lock(File().Lock());
        if (!Exists()) return MAPI_E_NOT_FOUND;
        // The pointer handed out needs a reference of its own. The other callers of HandOut pass a
        // newly made object, which already comes with one.
        AddRef();
        *lpulObjType = MAPI_FOLDER;
        return HandOut(this, lpInterface, lppUnk);
    }
    return FStore->OpenEntry(cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk);
}

HRESULT TMapiFolder::CreateMessage(LPCIID lpInterface, ULONG ulFlags, IMessage** lppMessage) {
    MAPI_ENTER(this, "IMAPIFolder::CreateMessage", ulFlags);
    if (!lppMessage) return MAPI_E_INVALID_PARAMETER;
    *lppMessage = nullptr;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    TMapiPropBag bag;
    // A new message starts out as read and unsent.
    bag[PROP_ID(PR_MESSAGE_FLAGS)] = TMapiValue::Long(PR_MESSAGE_FLAGS, MSGFLAG_READ | MSGFLAG_UNSENT);
    int64_t id = 0;
    // Detached (parent 0) until its first SaveChanges.
    if (HRESULT hr = File().CreateObject(MAPI_MESSAGE, 0, bag, (ulFlags & MAPI_ASSOCIATED) != 0, id, nullptr, false);
        FAILED(hr))
        return hr;
    LPUNKNOWN out = nullptr;
    // The stored object has no parent yet, so the message is told this folder's id separately to
    // know where its first save belongs.
    HRESULT hr = HandOut(new TMapiMessage(FStore, id, ObjectId()), lpInterface, &out);
    *lppMessage = static_cast<IMessage*>(out);
    return hr;
}

// Collects the listed messages that lie directly in this folder, in list order, and returns false
// if any entry was passed over. Of three entries where the second belongs to another folder, two
// messages come back with false, and the callers turn that into MAPI_W_PARTIAL_COMPLETION. An
// empty list returns true. The caller must hold the file's lock.
bool TMapiFolder::OwnMessages(LPENTRYLIST list, std::vector<TMapiStoreObject>& messages) {
    messages.clear();
    bool all = true;
    for (ULONG i = 0; i < list->cValues; ++i) {
        const SBinary& entry = list->lpbin[i];
        TMapiEntryId id;
        TMapiStoreObject message;
        if (ParseEntryId(entry.lpb, entry.cb, id) && id.Store == File().StoreUid() && id.ObjectType == MAPI_MESSAGE &&
            File().FindObject(id.Object, message) && message.Type == MAPI_MESSAGE && message.Parent == ObjectId())
            messages.push_back(message);
        else all = false;
    }
    return all;
}

HRESULT TMapiFolder::CopyMessages(LPENTRYLIST lpMsgList, LPCIID, LPVOID lpDestFolder, ULONG_PTR, LPMAPIPROGRESS,
                                  ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPIFolder::CopyMessages", ulFlags);
    if (!lpMsgList || !lpDestFolder) return MAPI_E_INVALID_PARAMETER;
    // The void pointer has to be an IMAPIFolder pointer, so it is cast back to that type before
    // the dynamic cast. A folder of another implementation fails the cast and is refused, since
    // the copy works on the destination's file directly.
    auto* dest = dynamic_cast<TMapiFolder*>(static_cast<IMAPIFolder*>(lpDestFolder));
    if (!dest) return MAPI_E_INVALID_PARAMETER;
    bool move = (ulFlags & MESSAGE_MOVE) != 0;
    // Compares the files and not the store objects, so two folders reached through different store
    // objects on one shared file still count as the same store.
    bool across = dest->FileRef() != FileRef();
    // Taking both locks in one step avoids a deadlock when two threads copy between the same
    // stores in opposite directions. Within one store both arguments are the same lock, so it must
    // allow one thread to take it twice.
    std::scoped_lock lock(File().Lock(), dest->File().Lock());
    TMapiStoreObject target;
    // The destination is looked up afresh under the lock, because an open folder object can
    // outlive the folder it stands for.
    if (!Exists() || !dest->File().FindObject(dest->ObjectId(), target) || target.Type != MAPI_FOLDER)
        return MAPI_E_NOT_FOUND;
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    TMapiStoreTransaction destTxn(dest->File());
    if (FAILED(destTxn.Started())) return destTxn.Started();
    std::vector<TMapiStoreObject> messages;
    bool partial = !OwnMessages(lpMsgList, messages);
    for (const TMapiStoreObject& message : messages) {
        // A moved message gets a new entry id, as a copied one does.
        int64_t copy = 0;
        if (across) {
            if (HRESULT hr = CopyTreeAcross(File(), message.Id, dest->File(), target.Id, false, copy); FAILED(hr))
                return hr;
            // Each file keeps its own journal, so a copy into another store is recorded there as a
            // new object. Within one store a single record names both the new and the old message
            // with their parents.
            if (HRESULT hr = dest->File().Journal(fnevObjectCreated, MAPI_MESSAGE, copy, target.Id); FAILED(hr))
                return hr;
        } else {
            if (HRESULT hr = File().CopyTree(message.Id, target.Id, false, copy); FAILED(hr)) return hr;
            if (HRESULT hr = File().Journal(move ? fnevObjectMoved : fnevObjectCopied, MAPI_MESSAGE, copy, target.Id,
                                            message.Id, ObjectId());
                FAILED(hr))
                return hr;
        }
        if (move) {
            if (HRESULT hr = File().DeleteTree(message.Id); FAILED(hr)) return hr;
            // Within one store the moved record above already tells of the old message, so a
            // deletion is recorded only in a source store that differs from the destination.
            if (across)
                if (HRESULT hr = File().Journal(fnevObjectDeleted, MAPI_MESSAGE, message.Id, ObjectId()); FAILED(hr))
                    return hr;
        }
    }
    // The destination commits first. If the source's commit then fails during a move between
    // stores, the message is left in both stores instead of in neither.
    if (HRESULT hr = destTxn.Commit(); FAILED(hr)) return hr;
    if (HRESULT hr = txn.Commit(); FAILED(hr)) return hr;
    // Entries that were passed over do not hold back the others: the valid messages are committed
    // and the warning tells the caller that some were not handled.
    return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
}

HRESULT TMapiFolder::DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPIFolder::DeleteMessages", ulFlags);
    if (!lpMsgList) return MAPI_E_INVALID_PARAMETER;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    std::vector<TMapiStoreObject> messages;
    bool partial = !OwnMessages(lpMsgList, messages);
    for (const TMapiStoreObject& message : messages) {
        if (HRESULT hr = File().DeleteTree(message.Id); FAILED(hr)) return hr;
        // The message's id and parent come from the copy taken by OwnMessages, so they can still
        // be recorded after its tree is gone.
        if (HRESULT hr = File().Journal(fnevObjectDeleted, MAPI_MESSAGE, message.Id, ObjectId()); FAILED(hr)) return hr;
    }
    if (HRESULT hr = txn.Commit(); FAILED(hr)) return hr;
    return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
}

HRESULT TMapiFolder::SetReadFlags(LPENTRYLIST lpMsgList, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPIFolder::SetReadFlags", ulFlags);
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    std::vector<TMapiStoreObject> messages;
    bool partial = false;
    // A null list is valid here, unlike in CopyMessages and DeleteMessages, and means the messages
    // of the whole folder. In that case the result cannot be partial.
    if (!lpMsgList) {
        if (HRESULT hr = File().Children(ObjectId(), MAPI_MESSAGE, messages); FAILED(hr)) return hr;
    } else {
        partial = !OwnMessages(lpMsgList, messages);
    }
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    // The first failure returns before Commit, so the messages already changed in this call are
    // not committed either.
    for (const TMapiStoreObject& message : messages)
        if (HRESULT hr = SetMessageReadState(File(), message.Id, ulFlags); FAILED(hr)) return hr;
    if (HRESULT hr = txn.Commit(); FAILED(hr)) return hr;
    return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
}

HRESULT TMapiFolder::CreateFolder(ULONG ulFolderType, LPCTSTR lpszFolderName, LPCTSTR lpszFolderComment,
                                  LPCIID lpInterface, ULONG ulFlags, IMAPIFolder** lppFolder) {
    MAPI_ENTER(this, "IMAPIFolder::CreateFolder", ulFlags);
    if (!lppFolder) return MAPI_E_INVALID_PARAMETER;
    *lppFolder = nullptr;
    std::string name = ArgumentText(lpszFolderName, ulFlags);
    if (name.empty()) return MAPI_E_INVALID_PARAMETER;
    if (ulFolderType != FOLDER_GENERIC) return MAPI_E_NO_SUPPORT;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    int64_t existing = 0;
    // The third argument leaves one folder out of the search; 0 leaves out none, as the new folder
    // has no id yet.
    if (HRESULT hr = File().FindChildFolder(ObjectId(), name, 0, existing); FAILED(hr)) return hr;
    int64_t id = existing;
    // With OPEN_IF_EXISTS the folder already there is opened as it is, and the comment passed by
    // the caller is not applied to it.
    if (existing) {
        if (!(ulFlags & OPEN_IF_EXISTS)) return MAPI_E_COLLISION;
    } else {
        TMapiPropBag bag;
        bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, name);
        bag[PROP_ID(PR_FOLDER_TYPE)] = TMapiValue::Long(PR_FOLDER_TYPE, FOLDER_GENERIC);
        std::string comment = ArgumentText(lpszFolderComment, ulFlags);
        if (!comment.empty()) bag[PROP_ID(PR_COMMENT)] = TMapiValue::String(PR_COMMENT, comment);
        // Fills `id` with the new folder's number, so both branches go on to open a folder by
        // `id`.
        if (HRESULT hr = File().CreateObject(MAPI_FOLDER, ObjectId(), bag, false, id); FAILED(hr)) return hr;
    }
    LPUNKNOWN out = nullptr;
    HRESULT hr = HandOut(new TMapiFolder(FStore, id), lpInterface, &out);
    *lppFolder = static_cast<IMAPIFolder*>(out);
    return hr;
}

HRESULT TMapiFolder::CopyFolder(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, LPVOID lpDestFolder,
                                LPCTSTR lpszNewFolderName, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPIFolder::CopyFolder", ulFlags);
    if (!cbEntryID || !lpEntryID || !lpDestFolder) return MAPI_E_INVALID_PARAMETER;
    auto* dest = dynamic_cast<TMapiFolder*>(static_cast<IMAPIFolder*>(lpDestFolder));
    if (!dest) return MAPI_E_INVALID_PARAMETER;
    bool across = dest->FileRef() != FileRef();
    std::scoped_lock lock(File().Lock(), dest->File().Lock());
    TMapiStoreFile& to = dest->File();
    TMapiStoreObject child, target;
    // Also confirms that this folder itself still exists, so no separate check is made.
    if (HRESULT hr = ChildFolder(cbEntryID, lpEntryID, child); FAILED(hr)) return hr;
    if (!to.FindObject(dest->ObjectId(), target)) return MAPI_E_NOT_FOUND;
    // A folder may not go into itself or its own descendants: with Y inside X, putting X under Y
    // is refused, for a copy as well as a move. Between two stores the trees are separate, so no
    // cycle can arise.
    if (!across && File().IsAncestorOrSelf(child.Id, target.Id)) return MAPI_E_FOLDER_CYCLE;
    bool move = (ulFlags & FOLDER_MOVE) != 0;
    std::string name = ArgumentText(lpszNewFolderName, ulFlags);
    TMapiPropBag childProps;
    if (HRESULT hr = File().LoadProps(child.Id, childProps); FAILED(hr)) return hr;
    std::string oldName = DisplayNameOf(childProps);
    if (name.empty()) name = oldName;
    int64_t clash = 0;
    // A move within one store leaves the folder itself out of the search, so it can be moved to
    // its present parent under its present name. A copy leaves out nothing: copying a folder
    // beside itself without a new name finds the original and gives MAPI_E_COLLISION.
    if (HRESULT hr = to.FindChildFolder(target.Id, name, move && !across ? child.Id : 0, clash); FAILED(hr)) return hr;
    if (clash) return MAPI_E_COLLISION;
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    TMapiStoreTransaction destTxn(to);
    if (FAILED(destTxn.Started())) return destTxn.Started();
    TMapiPropBag rename;
    rename[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, name);
    if (across) {
        // Into another store: the folder is made anew there.
        int64_t copy = 0;
        // A move takes the subfolders along even without COPY_SUBFOLDERS, because the whole source
        // tree is deleted below and they would be lost.
        if (HRESULT hr = CopyTreeAcross(File(), child.Id, to, target.Id, move || (ulFlags & COPY_SUBFOLDERS), copy);
            FAILED(hr))
            return hr;
        // The copy is written first and then given its final name, which may differ from the one
        // it was copied with.
        if (HRESULT hr = to.WriteProps(copy, rename, {}); FAILED(hr)) return hr;
        if (HRESULT hr = to.Journal(fnevObjectCreated, MAPI_FOLDER, copy, target.Id); FAILED(hr)) return hr;
        if (move) {
            if (HRESULT hr = File().DeleteTree(child.Id); FAILED(hr)) return hr;
            if (HRESULT hr = File().Journal(fnevObjectDeleted, MAPI_FOLDER, child.Id, child.Parent); FAILED(hr))
                return hr;
        }
    } else if (move) {
        // A move within one store changes the parent and keeps the object's number, so existing
        // entry ids of the folder stay valid. The journal record below therefore carries the same
        // id as new and old, and only the parents differ.
        if (HRESULT hr = File().MoveObject(child.Id, target.Id); FAILED(hr)) return hr;
        if (name != oldName)
            if (HRESULT hr = File().WriteProps(child.Id, rename, {}); FAILED(hr)) return hr;
        if (HRESULT hr = File().Journal(fnevObjectMoved, MAPI_FOLDER, child.Id, target.Id, child.Id, child.Parent);
            FAILED(hr))
            return hr;
    } else {
        int64_t copy = 0;
        if (HRESULT hr = File().CopyTree(child.Id, target.Id, (ulFlags & COPY_SUBFOLDERS) != 0, copy); FAILED(hr))
            return hr;
        if (HRESULT hr = File().WriteProps(copy, rename, {}); FAILED(hr)) return hr;
        if (HRESULT hr = File().Journal(fnevObjectCopied, MAPI_FOLDER, copy, target.Id, child.Id, child.Parent);
            FAILED(hr))
            return hr;
    }
    // As in CopyMessages, the transaction opened last is committed first, and a failure here
    // returns with the source's transaction uncommitted.
    if (HRESULT hr = destTxn.Commit(); FAILED(hr)) return hr;
    return txn.Commit();
}

HRESULT TMapiFolder::DeleteFolder(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPIFolder::DeleteFolder", ulFlags);
    if (!cbEntryID || !lpEntryID) return MAPI_E_INVALID_PARAMETER;
    std::lock_guard lock(File().Lock());
    TMapiStoreObject child;
    if (HRESULT hr = ChildFolder(cbEntryID, lpEntryID, child); FAILED(hr)) return hr;
    ULONG content = 0, associated = 0, subfolders = 0;
    if (HRESULT hr = File().FolderCounts(child.Id, content, nullptr, associated, subfolders); FAILED(hr)) return hr;
    // Both refusals come before the transaction, so they change nothing. Subfolders are checked
    // first: a folder holding both subfolders and messages, deleted without flags, reports
    // MAPI_E_HAS_FOLDERS, and with DEL_FOLDERS alone it reports MAPI_E_HAS_MESSAGES.
    if (subfolders && !(ulFlags & DEL_FOLDERS)) return MAPI_E_HAS_FOLDERS;
    // Associated messages count as content here, so a folder holding nothing else still needs
    // DEL_MESSAGES.
    if ((content || associated) && !(ulFlags & DEL_MESSAGES)) return MAPI_E_HAS_MESSAGES;
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    if (HRESULT hr = File().DeleteTree(child.Id); FAILED(hr)) return hr;
    if (HRESULT hr = File().Journal(fnevObjectDeleted, MAPI_FOLDER, child.Id, ObjectId()); FAILED(hr)) return hr;
    return txn.Commit();
}

HRESULT TMapiFolder::EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) {
    MAPI_ENTER(this, "IMAPIFolder::EmptyFolder", ulFlags);
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    // Both lists are read in full before the first deletion, so the loops do not walk children
    // that are being removed. The folder itself stays.
    std::vector<TMapiStoreObject> folders, messages;
    if (HRESULT hr = File().Children(ObjectId(), MAPI_FOLDER, folders); FAILED(hr)) return hr;
    if (HRESULT hr = File().Children(ObjectId(), MAPI_MESSAGE, messages); FAILED(hr)) return hr;
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    for (const auto* list : {&messages, &folders})
        for (const TMapiStoreObject& child : *list) {
            // Associated messages are kept unless the caller asks for them with DEL_ASSOCIATED.
            // The test looks at the direct children only; a subfolder is removed with its whole
            // tree.
            if (child.Associated && !(ulFlags & DEL_ASSOCIATED)) continue;
            if (HRESULT hr = File().DeleteTree(child.Id); FAILED(hr)) return hr;
            // One record is written for each direct child, with the child's own type, because the
            // loop handles messages and folders alike.
            if (HRESULT hr = File().Journal(fnevObjectDeleted, child.Type, child.Id, ObjectId()); FAILED(hr)) return hr;
        }
    return txn.Commit();
}

}  // namespace Mapi
