/*
 * Fills property bags with values derived from an object's record and its store file, so they need
 * not be stored. The folder and message functions start with AddIdentityProps and then add counts,
 * flags and access rights; rows for recipients and attachments take a shorter path that does not
 * touch the file. Values go in through Put, which overwrites what the bag held under the same
 * property id. Callers should therefore load stored values first, as the message flags and the
 * folder type are worked out from them. IsComputedProp lists the ids that belong to this scheme by
 * object type.
 */
#include "MapiComputed.h"

#include "MapiTags.h"

namespace Mapi {

namespace {

std::string UidBytes(const TMapiStoreFile& file) {
    auto uid = file.StoreUid().ToBytes();
    return std::string(reinterpret_cast<const char*>(uid.data()), uid.size());
}

// Lays the object id out as 8 bytes, lowest first: id 258 (0x0102) becomes 02 01 followed by six
// zeros. The key is thus as distinct as the id itself.
std::string InstanceKey(const TMapiStoreObject& object) {
    std::string key(8, '\0');
    auto n = static_cast<uint64_t>(object.Id);
    for (int i = 0; i < 8; ++i) key[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return key;
}

// The key is the id without the type, so a new value replaces an old one even if their types
// differ.
void Put(TMapiPropBag& bag, TMapiValue value) { bag[PROP_ID(value.Tag)] = std::move(value); }

// The six bits together make 0x3F.
constexpr ULONG kFolderAccess = MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE |
                                MAPI_ACCESS_CREATE_HIERARCHY | MAPI_ACCESS_CREATE_CONTENTS |
                                MAPI_ACCESS_CREATE_ASSOCIATED;

// Messages have no children to create, so the three create rights are left out, which gives 0x7.
constexpr ULONG kMessageAccess = MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE;

}  // namespace

void AddIdentityProps(TMapiStoreFile& file, const TMapiStoreObject& object, TMapiPropBag& bag,
                      const std::set<ULONG>* wanted) {
    // Compares ids only, so a wanted tag matches whatever type it was asked with. A null set means
    // that everything is wanted.
    auto isWanted = [wanted](ULONG tag) { return !wanted || wanted->count(PROP_ID(tag)) > 0; };
    if (isWanted(PR_STORE_ENTRYID))
        Put(bag, TMapiValue::Binary(PR_STORE_ENTRYID, file.EntryIdOf(MAPI_STORE, TMapiStoreFile::kStoreObject)));
    if (isWanted(PR_STORE_RECORD_KEY)) Put(bag, TMapiValue::Binary(PR_STORE_RECORD_KEY, UidBytes(file)));
    if (isWanted(PR_OBJECT_TYPE)) Put(bag, TMapiValue::Long(PR_OBJECT_TYPE, object.Type));
    // The store's own values below are put in without asking isWanted, and the early return keeps
    // it away from the parent logic.
    if (object.Type == MAPI_STORE) {
        const std::string storeId = file.EntryIdOf(MAPI_STORE, TMapiStoreFile::kStoreObject);
        const std::string uid = UidBytes(file);
        Put(bag, TMapiValue::Binary(PR_ENTRYID, storeId));
        Put(bag, TMapiValue::Binary(PR_RECORD_KEY, uid));
        Put(bag, TMapiValue::Binary(PR_MDB_PROVIDER, uid));
        // These bits add up to 0x53B39. A capability belongs here only if the store really offers
        // it, as clients decide by this mask what to try.
        Put(bag, TMapiValue::Long(PR_STORE_SUPPORT_MASK, STORE_ENTRYID_UNIQUE | STORE_MODIFY_OK | STORE_CREATE_OK |
                                                             STORE_ATTACH_OK | STORE_NOTIFY_OK | STORE_MV_PROPS_OK |
                                                             STORE_RTF_OK | STORE_RESTRICTION_OK | STORE_SORT_OK |
                                                             STORE_HTML_OK | STORE_UNICODE_OK));
        return;
    }
    // Attachments and recipients stop here with just the store's identity and their object type.
    if (object.Type != MAPI_FOLDER && object.Type != MAPI_MESSAGE) return;
    // Building the id is put off until something needs it. The parent id counts as a need because
    // the root folder reuses its own id there.
    const std::string id = isWanted(PR_ENTRYID) || isWanted(PR_RECORD_KEY) || isWanted(PR_PARENT_ENTRYID)
                               ? file.EntryIdOf(object.Type, object.Id)
                               : std::string();
    if (isWanted(PR_ENTRYID)) Put(bag, TMapiValue::Binary(PR_ENTRYID, id));
    if (isWanted(PR_RECORD_KEY)) Put(bag, TMapiValue::Binary(PR_RECORD_KEY, id));
    if (isWanted(PR_INSTANCE_KEY)) Put(bag, TMapiValue::Binary(PR_INSTANCE_KEY, InstanceKey(object)));
    // The root folder is its own parent.
    bool root = object.Type == MAPI_FOLDER && object.Parent == TMapiStoreFile::kStoreObject;
    if (isWanted(PR_PARENT_ENTRYID))
        Put(bag, TMapiValue::Binary(PR_PARENT_ENTRYID, root ? id : file.EntryIdOf(MAPI_FOLDER, object.Parent)));
}

HRESULT AddFolderProps(TMapiStoreFile& file, const TMapiStoreObject& folder, TMapiPropBag& bag,
                       const std::set<ULONG>* wanted) {
    // Called without the filter, so a folder gets its full identity whatever was wanted.
    AddIdentityProps(file, folder, bag);
    auto isWanted = [wanted](ULONG tag) { return !wanted || wanted->count(PROP_ID(tag)) > 0; };
    if (isWanted(PR_CONTENT_COUNT) || isWanted(PR_CONTENT_UNREAD) || isWanted(PR_ASSOC_CONTENT_COUNT) ||
        isWanted(PR_SUBFOLDERS)) {
        ULONG content = 0, unread = 0, associated = 0, subfolders = 0;
        // The unread count is requested only when wanted, by passing a pointer or null; the other
        // three come together from the one call. On failure the bag already holds the identity
        // values.
        if (HRESULT hr = file.FolderCounts(folder.Id, content, isWanted(PR_CONTENT_UNREAD) ? &unread : nullptr,
                                           associated, subfolders);
            FAILED(hr))
            return hr;
        Put(bag, TMapiValue::Long(PR_CONTENT_COUNT, content));
        if (isWanted(PR_CONTENT_UNREAD)) Put(bag, TMapiValue::Long(PR_CONTENT_UNREAD, unread));
        Put(bag, TMapiValue::Long(PR_ASSOC_CONTENT_COUNT, associated));
        Put(bag, TMapiValue::Bool(PR_SUBFOLDERS, subfolders > 0));
    }
    Put(bag, TMapiValue::Long(PR_ACCESS, kFolderAccess));
    Put(bag, TMapiValue::Long(PR_ACCESS_LEVEL, MAPI_MODIFY));
    // A type already in the bag is kept, so a folder stored with another type is not turned into a
    // generic one.
    if (!bag.count(PROP_ID(PR_FOLDER_TYPE))) Put(bag, TMapiValue::Long(PR_FOLDER_TYPE, FOLDER_GENERIC));
    return S_OK;
}

void AddMessageRowProps(TMapiStoreFile& file, const TMapiStoreObject& message, TMapiPropBag& bag,
                        const std::set<ULONG>* wanted) {
    AddIdentityProps(file, message, bag, wanted);
    ULONG flags = 0;
    if (auto it = bag.find(PROP_ID(PR_MESSAGE_FLAGS)); it != bag.end() && PROP_TYPE(it->second.Tag) == PT_LONG)
        flags = static_cast<ULONG>(it->second.Int);
    // Both bits are rebuilt from their real sources. Stored flags 0x11 (read, has attachment) on
    // an associated message without attachments become 0x01 here and 0x41 at the end.
    flags &= ~(MSGFLAG_ASSOCIATED | MSGFLAG_HASATTACH);
    if (message.Associated) flags |= MSGFLAG_ASSOCIATED;
    // Looks only in the bag, so the caller must have loaded PR_HASATTACH even if the row does not
    // show it; without it the flag stays off.
    if (auto it = bag.find(PROP_ID(PR_HASATTACH));
        it != bag.end() && PROP_TYPE(it->second.Tag) == PT_BOOLEAN && it->second.Int)
        flags |= MSGFLAG_HASATTACH;
    Put(bag, TMapiValue::Long(PR_MESSAGE_FLAGS, flags));
    if (!wanted || wanted->count(PROP_ID(PR_ACCESS))) Put(bag, TMapiValue::Long(PR_ACCESS, kMessageAccess));
    if (!wanted || wanted->count(PROP_ID(PR_ACCESS_LEVEL))) Put(bag, TMapiValue::Long(PR_ACCESS_LEVEL, MAPI_MODIFY));
}

void AddChildRowProps(const TMapiStoreObject& child, TMapiPropBag& bag) {
    Put(bag, TMapiValue::Binary(PR_INSTANCE_KEY, InstanceKey(child)));
    Put(bag, TMapiValue::Long(PR_OBJECT_TYPE, child.Type));
    // The one Number field serves as attachment number or as recipient row id, depending on the
    // child's type.
    if (child.Type == MAPI_ATTACH) Put(bag, TMapiValue::Long(PR_ATTACH_NUM, child.Number));
    if (child.Type == MAPI_MAILUSER) Put(bag, TMapiValue::Long(PR_ROWID, child.Number));
}

// Takes a bare property id, not a tag, so a caller cannot get past it by changing the type. Ids in
// the later groups count as computed only on the object type they name; on others they are
// ordinary properties.
bool IsComputedProp(ULONG objectType, ULONG propId) {
    switch (propId) {
        case PROP_ID(PR_ENTRYID):
        case PROP_ID(PR_RECORD_KEY):
        case PROP_ID(PR_STORE_ENTRYID):
        case PROP_ID(PR_STORE_RECORD_KEY):
        case PROP_ID(PR_OBJECT_TYPE):
        case PROP_ID(PR_INSTANCE_KEY):
        case PROP_ID(PR_PARENT_ENTRYID):
        case PROP_ID(PR_ACCESS):
        case PROP_ID(PR_ACCESS_LEVEL): return true;
        case PROP_ID(PR_MDB_PROVIDER):
        case PROP_ID(PR_STORE_SUPPORT_MASK): return objectType == MAPI_STORE;
        case PROP_ID(PR_CONTENT_COUNT):
        case PROP_ID(PR_CONTENT_UNREAD):
        case PROP_ID(PR_ASSOC_CONTENT_COUNT):
        case PROP_ID(PR_SUBFOLDERS):
        case PROP_ID(PR_FOLDER_TYPE): return objectType == MAPI_FOLDER;
        case PROP_ID(PR_MESSAGE_SIZE):
        case PROP_ID(PR_HASATTACH):
        case PROP_ID(PR_DISPLAY_TO):
        case PROP_ID(PR_DISPLAY_CC):
        case PROP_ID(PR_DISPLAY_BCC):
        case PROP_ID(PR_NORMALIZED_SUBJECT): return objectType == MAPI_MESSAGE;
        case PROP_ID(PR_ATTACH_NUM):
        case PROP_ID(PR_ATTACH_SIZE): return objectType == MAPI_ATTACH;
        case PROP_ID(PR_ROWID): return objectType == MAPI_MAILUSER;
        default: return false;
    }
}

}  // namespace Mapi
