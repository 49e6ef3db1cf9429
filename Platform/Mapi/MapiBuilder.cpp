/*
 * Builds store content through the same MAPI interfaces that clients call: a path is walked folder
 * by folder, and a message description is written into a newly created message. AddContact only
 * prepares a description and hands it to AddMessage. DeliverNewMail goes beneath the interfaces
 * and journals an event straight in the store file, under its lock and in a transaction. Interface
 * pointers that are returned carry a reference the caller must release.
 */
#include "MapiBuilder.h"

#include "MapiEntryId.h"
#include "MapiMemory.h"
#include "MapiMsgStore.h"
#include "MapiTags.h"
#include "MapiUtil.h"

namespace Mapi {

namespace {

// Hands the reference from OpenEntry to the caller. The const_cast is there because OpenEntry
// takes a non-const id.
LPMAPIFOLDER OpenFolderById(LPMDB store, const std::string& id) {
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()),
                                reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())), nullptr, MAPI_BEST_ACCESS,
                                &type, &unknown)))
        return nullptr;
    // The static_cast below does no check of its own, so another object type must be turned away,
    // and its reference dropped, here.
    if (type != MAPI_FOLDER) {
        unknown->Release();
        return nullptr;
    }
    return static_cast<LPMAPIFOLDER>(unknown);
}

}  // namespace

std::string TMapiBuilder::EntryIdOf(LPMAPIPROP object) {
    LPSPropValue value = nullptr;
    if (HrGetOneProp(object, PR_ENTRYID, &value) != S_OK) return {};
    // Copied by length, since a binary id may contain zero bytes, and copied before the buffer
    // that owns it is freed.
    std::string id(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
    MAPIFreeBuffer(value);
    return id;
}

LPMDB TMapiBuilder::NewStore(const std::string& path, const std::string& displayName) {
    if (FAILED(CreateMsgStoreFile(path, displayName))) return nullptr;
    LPMDB store = nullptr;
    return SUCCEEDED(OpenMsgStoreFile(path, &store)) ? store : nullptr;
}

LPMAPIFOLDER TMapiBuilder::Folder(LPMDB store, const std::string& path) {
    if (!store) return nullptr;
    LPSPropValue subtree = nullptr;
    if (HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree) != S_OK) return nullptr;
    LPMAPIFOLDER folder = OpenFolderById(
        store, std::string(reinterpret_cast<const char*>(subtree->Value.bin.lpb), subtree->Value.bin.cb));
    MAPIFreeBuffer(subtree);
    size_t pos = 0;
    // For "Inbox/Projects" the first turn finds the slash at 5 and moves pos to 6; the second
    // finds none, takes end as 14 and sets pos to 15, which ends the loop.
    while (folder && pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        // Leading, doubled and trailing slashes give empty names, which are skipped; pos has
        // already moved on, so the loop still advances.
        if (name.empty()) continue;
        LPMAPIFOLDER child = nullptr;
        HRESULT hr = folder->CreateFolder(FOLDER_GENERIC, name.c_str(), nullptr, nullptr, OPEN_IF_EXISTS, &child);
        // The parent is released whether or not the child opened, so one folder reference is held
        // at a time.
        folder->Release();
        folder = SUCCEEDED(hr) ? child : nullptr;
    }
    return folder;
}

HRESULT TMapiBuilder::AddMessage(LPMAPIFOLDER folder, const TMapiMessageDesc& desc, std::string* entryId) {
    if (!folder) return MAPI_E_INVALID_PARAMETER;
    IMessage* message = nullptr;
    if (HRESULT hr = folder->CreateMessage(nullptr, 0, &message); FAILED(hr)) return hr;
    HRESULT hr = WriteMessageDesc(message, desc);
    // A failed write leaves *entryId as it was.
    if (SUCCEEDED(hr) && entryId) *entryId = EntryIdOf(message);
    message->Release();
    return hr;
}

HRESULT TMapiBuilder::AddContact(LPMAPIFOLDER folder, const std::string& displayName, const std::string& address,
                                 std::string* entryId) {
    if (!folder) return MAPI_E_INVALID_PARAMETER;
    // Email1AddrType, Email1Address, Email1OriginalDisplayName and FileUnder of PSETID_Address.
    const LONG ids[] = {0x8082, 0x8083, 0x8084, 0x8005};
    MAPINAMEID names[4];
    LPMAPINAMEID list[4];
    GUID set = PSETID_Address;
    for (int i = 0; i < 4; ++i) {
        // The four names point at the one local GUID, which has to live until GetIDsFromNames
        // returns.
        names[i].lpguid = &set;
        names[i].ulKind = MNID_ID;
        names[i].Kind.lID = ids[i];
        list[i] = &names[i];
    }
    LPSPropTagArray tags = nullptr;
    if (HRESULT hr = folder->GetIDsFromNames(4, list, MAPI_CREATE, &tags); FAILED(hr)) return hr;
    TMapiMessageDesc desc;
    desc.MessageClass = "IPM.Contact";
    desc.Subject = displayName;
    desc.Extra[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, displayName);
    // Order must match ids: 0x8082 gets "SMTP", 0x8083 and 0x8084 the address, 0x8005 the display
    // name.
    const std::string texts[] = {"SMTP", address, address, displayName};
    for (int i = 0; i < 4; ++i) {
        // The store chooses the id half of the tag; only the type half is set here, so that it
        // agrees with the 8-bit text.
        ULONG tag = CHANGE_PROP_TYPE(tags->aulPropTag[i], PT_STRING8);
        desc.Extra[PROP_ID(tag)] = TMapiValue::String(tag, texts[i]);
    }
    MAPIFreeBuffer(tags);
    return AddMessage(folder, desc, entryId);
}

HRESULT TMapiBuilder::DeliverNewMail(LPMDB store, const std::string& entryId) {
    // The cast gives null for a null store and for another implementation of the interface; both
    // end as an invalid parameter.
    auto* own = dynamic_cast<TMapiMsgStore*>(store);
    TMapiEntryId id;
    if (!own || !ParseEntryId(entryId.data(), static_cast<ULONG>(entryId.size()), id) || id.ObjectType != MAPI_MESSAGE)
        return MAPI_E_INVALID_PARAMETER;
    TMapiStoreFile& file = own->File();
    std::lock_guard lock(file.Lock());
    TMapiStoreObject message;
    // The type inside the entry id is only a claim, so the stored object is checked as well.
    if (!file.FindObject(id.Object, message) || message.Type != MAPI_MESSAGE) return MAPI_E_NOT_FOUND;
    // Declared after the lock, so the transaction is destroyed first, while the lock is still
    // held.
    TMapiStoreTransaction txn(file);
    if (FAILED(txn.Started())) return txn.Started();
    if (HRESULT hr = file.Journal(fnevNewMail, MAPI_MESSAGE, message.Id, message.Parent); FAILED(hr)) return hr;
    return txn.Commit();
}

}  // namespace Mapi
