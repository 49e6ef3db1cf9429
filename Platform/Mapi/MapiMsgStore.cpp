/*
 * Answers store calls by turning entry ids and text arguments into object numbers and UTF-8, then
 * asking the store file behind the object. OpenEntry and the receive folder calls hold the file's
 * lock across all their lookups, while Advise and Unadvise check their arguments and pass on to
 * TMapiNotifications. Opened objects are built over this store and leave through HandOut, which
 * settles their reference count. Output pointers are cleared before the lookup, so an early
 * failure leaves no stale pointer with the caller.
 */
#include "MapiMsgStore.h"

#include "MapiEntryId.h"
#include "MapiFolder.h"
#include "MapiMessage.h"
#include "MapiNotify.h"
#include "MapiTags.h"

namespace Mapi {

// A null text gives an empty string. With MAPI_UNICODE the pointer must lead to zero-terminated
// UTF-16, whatever its declared type; without it the bytes are taken as they stand.
std::string ArgumentText(LPCTSTR text, ULONG flags) {
    if (!text) return {};
    if (flags & MAPI_UNICODE) return Rtl::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
    return text;
}

TMapiMsgStore::TMapiMsgStore(std::shared_ptr<TMapiStoreFile> file)
    : TMapiPropObject<IMsgStore>(std::move(file), TMapiStoreFile::kStoreObject, "IMsgStore") {}

HRESULT TMapiMsgStore::Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                              ULONG* lpulConnection) {
    MAPI_ENTER(this, "IMsgStore::Advise", ulEventMask);
    if (!lpulConnection || !lpAdviseSink) return MAPI_E_INVALID_PARAMETER;
    *lpulConnection = 0;
    // Filter 0 stands for the whole store. The store's own entry id leaves it at 0 too, so both
    // forms of the call register alike; other ids narrow the reports to their object.
    int64_t filter = 0;
    if (cbEntryID && lpEntryID) {
        TMapiEntryId id;
        if (!ParseEntryId(lpEntryID, cbEntryID, id) || id.Store != File().StoreUid()) return MAPI_E_INVALID_ENTRYID;
        if (id.ObjectType != MAPI_STORE) filter = id.Object;
    }
    // The file's lock isn't taken here, since TNotifier::Advise takes it itself to read the
    // journal's end.
    return TMapiNotifications::Advise(FileRef(), filter, ulEventMask, lpAdviseSink, *lpulConnection);
}

HRESULT TMapiMsgStore::Unadvise(ULONG ulConnection) {
    MAPI_ENTER(this, "IMsgStore::Unadvise", 0);
    return TMapiNotifications::Unadvise(File(), ulConnection);
}

HRESULT TMapiMsgStore::CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                                       ULONG ulFlags, ULONG* lpulResult) {
    MAPI_ENTER(this, "IMsgStore::CompareEntryIDs", ulFlags);
    if (!lpulResult) return MAPI_E_INVALID_PARAMETER;
    *lpulResult = 0;
    // An id that can't be parsed fails the call instead of counting as different. The Store part
    // isn't tested against this file, so ids of other stores can be compared as well.
    TMapiEntryId a, b;
    if (!ParseEntryId(lpEntryID1, cbEntryID1, a) || !ParseEntryId(lpEntryID2, cbEntryID2, b))
        return MAPI_E_INVALID_ENTRYID;
    *lpulResult = SameEntryId(a, b) ? 1 : 0;
    return S_OK;
}

HRESULT TMapiMsgStore::OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                 ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
    MAPI_ENTER(this, "IMsgStore::OpenEntry", ulFlags);
    if (!lppUnk || !lpulObjType) return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    *lpulObjType = 0;
    std::lock_guard lock(File().Lock());
    TMapiEntryId id;
    if (cbEntryID == 0 || !lpEntryID) {
        // No id: the store's root folder.
        id = TMapiEntryId{File().StoreUid(), MAPI_FOLDER, TMapiStoreFile::kRootFolder};
    } else if (!ParseEntryId(lpEntryID, cbEntryID, id) || id.Store != File().StoreUid()) {
        return MAPI_E_INVALID_ENTRYID;
    }
    // A message's lookups (itself, then its folder) take the file's locks once.
    TMapiStoreRead read(File());
    if (FAILED(read.Started())) return read.Started();
    TMapiStoreObject object;
    // The stored type must match the type in the id, so an id whose number names an object of
    // another type is answered as not found.
    if (!File().FindObject(id.Object, object) || object.Type != id.ObjectType) return MAPI_E_NOT_FOUND;
    switch (object.Type) {
        case MAPI_STORE:
            // HandOut uses up one reference: it passes it on when lpInterface is null and
            // otherwise releases it after QueryInterface. New folders and messages bring their
            // first reference along, but the store is already in use and needs an extra one, or a
            // reference held elsewhere would be lost.
            AddRef();
            *lpulObjType = MAPI_STORE;
            return HandOut(this, lpInterface, lppUnk);
        case MAPI_FOLDER:
            *lpulObjType = MAPI_FOLDER;
            return HandOut(new TMapiFolder(this, object.Id), lpInterface, lppUnk);
        case MAPI_MESSAGE: {
            // Only messages of folders have entry ids of their own.
            TMapiStoreObject parent;
            if (!File().FindObject(object.Parent, parent) || parent.Type != MAPI_FOLDER) return MAPI_E_NOT_FOUND;
            *lpulObjType = MAPI_MESSAGE;
            return HandOut(new TMapiMessage(this, object.Id), lpInterface, lppUnk);
        }
        default: return MAPI_E_NO_SUPPORT;
    }
}

HRESULT TMapiMsgStore::SetReceiveFolder(LPCTSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) {
    MAPI_ENTER(this, "IMsgStore::SetReceiveFolder", ulFlags);
    std::lock_guard lock(File().Lock());
    // Without an entry id the file is given folder number 0, which says that the call named no
    // folder.
    int64_t folder = 0;
    if (cbEntryID && lpEntryID) {
        TMapiEntryId id;
        TMapiStoreObject object;
        if (!ParseEntryId(lpEntryID, cbEntryID, id) || id.Store != File().StoreUid() || id.ObjectType != MAPI_FOLDER)
            return MAPI_E_INVALID_ENTRYID;
        if (!File().FindObject(id.Object, object)) return MAPI_E_NOT_FOUND;
        folder = id.Object;
    }
    return File().SetReceiveFolder(ArgumentText(lpszMessageClass, ulFlags), folder);
}

HRESULT TMapiMsgStore::GetReceiveFolder(LPCTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID,
                                        LPENTRYID* lppEntryID, LPTSTR* lppszExplicitClass) {
    MAPI_ENTER(this, "IMsgStore::GetReceiveFolder", ulFlags);
    if (!lpcbEntryID || !lppEntryID) return MAPI_E_INVALID_PARAMETER;
    *lpcbEntryID = 0;
    *lppEntryID = nullptr;
    if (lppszExplicitClass) *lppszExplicitClass = nullptr;
    std::lock_guard lock(File().Lock());
    int64_t folder = 0;
    std::string explicitClass;
    if (HRESULT hr = File().GetReceiveFolder(ArgumentText(lpszMessageClass, ulFlags), folder, explicitClass);
        FAILED(hr))
        return hr;
    std::string id = File().EntryIdOf(MAPI_FOLDER, folder);
    // Both results are separate MAPIAllocateBuffer blocks, which the caller has to free with
    // MAPIFreeBuffer.
    void* block = nullptr;
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(id.size()), &block); FAILED(sc)) return sc;
    std::memcpy(block, id.data(), id.size());
    if (lppszExplicitClass) {
        bool wide = (ulFlags & MAPI_UNICODE) != 0;
        std::u16string text16 = Rtl::Utf8ToUtf16(explicitClass);
        // Both sizes count the closing zero: the class "IPM" takes (3 + 1) * 2 = 8 bytes wide and
        // 3 + 1 = 4 bytes narrow.
        size_t size = wide ? (text16.size() + 1) * 2 : explicitClass.size() + 1;
        void* text = nullptr;
        if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(size), &text); FAILED(sc)) {
            // The caller hasn't been given the id block yet, so it must be freed here or it would
            // leak.
            MAPIFreeBuffer(block);
            return sc;
        }
        std::memcpy(text, wide ? static_cast<const void*>(text16.c_str()) : explicitClass.c_str(), size);
        *lppszExplicitClass = static_cast<LPTSTR>(text);
    }
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = static_cast<LPENTRYID>(block);
    return S_OK;
}

HRESULT TMapiMsgStore::StoreLogoff(ULONG* lpulFlags) {
    MAPI_ENTER(this, "IMsgStore::StoreLogoff", lpulFlags ? *lpulFlags : 0);
    return S_OK;
}

HRESULT CreateMsgStoreFile(const std::string& path, const std::string& displayName) {
    MAPI_ENTER(nullptr, "CreateMsgStoreFile", 0);
    // The file object is dropped on return; a caller that wants the store opens it with
    // OpenMsgStoreFile.
    std::shared_ptr<TMapiStoreFile> file;
    return TMapiStoreFile::Create(path, displayName, file);
}

HRESULT OpenMsgStoreFile(const std::string& path, LPMDB* lppMDB) {
    MAPI_ENTER(nullptr, "OpenMsgStoreFile", 0);
    if (!lppMDB) return MAPI_E_INVALID_PARAMETER;
    *lppMDB = nullptr;
    std::shared_ptr<TMapiStoreFile> file;
    // A failed open leaves *lppMDB null. On success the new store carries the one reference that
    // the caller must release.
    if (HRESULT hr = TMapiStoreFile::Open(path, file); FAILED(hr)) return hr;
    *lppMDB = new TMapiMsgStore(std::move(file));
    return S_OK;
}

}  // namespace Mapi
