/*
 * Registers advise sinks with stores and tables and turns store notifications into calls of a
 * plain routine. Creating one returns a connection number and the sink; for a store, both go back
 * to the destroy call together with the same store. The sink is reference counted, because MAPI
 * and the caller hold it independently, and it deletes itself when the last of them lets go.
 */
#include "OrrabelAdvise.h"

#include "OrrabelUtil.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

constexpr ULONG kStoreEvents = fnevNewMail | fnevObjectCreated | fnevObjectDeleted | fnevObjectModified |
                               fnevObjectMoved | fnevObjectCopied | fnevExtended;

int32_t EventOf(ULONG type) {
    switch (type) {
        case fnevNewMail: return oseNewMail;
        case fnevObjectCreated: return oseCreated;
        case fnevObjectCopied: return oseCopied;
        case fnevObjectDeleted: return oseDeleted;
        case fnevObjectModified: return oseModified;
        case fnevObjectMoved: return oseMoved;
        default: return oseOther;
    }
}

// 1 for a folder, 2 for a message, 0 for other objects, such as the store itself.
int32_t ObjectKindOf(ULONG type) { return type == MAPI_FOLDER ? 1 : type == MAPI_MESSAGE ? 2 : 0; }

const uint8_t* Bytes(LPENTRYID id) { return reinterpret_cast<const uint8_t*>(id); }

}  // namespace

namespace Orrabel {

// The store is kept without adding a reference, so the caller must keep it alive while
// notifications can arrive.
TAdviseSink::TAdviseSink(TKind kind, StoreNotifyProc callback, IMsgStore* store, void* userData)
    : FKind(kind), FCallback(callback), FStore(store), FUserData(userData) {}

HRESULT TAdviseSink::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_INVALIDARG;
    if (riid == IID_IMAPIAdviseSink || riid == IID_IUnknown) {
        AddRef();
        *ppvObject = static_cast<IMAPIAdviseSink*>(this);
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG TAdviseSink::AddRef() { return static_cast<ULONG>(FRefCount.fetch_add(1) + 1); }

ULONG TAdviseSink::Release() {
    // fetch_sub gives the count before the change: 1 becomes 0 and the sink is deleted. The result
    // is kept in a local because the member no longer exists after that.
    int32_t left = FRefCount.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

ULONG TAdviseSink::OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) {
    // Table sinks stop here, as does a store sink created without a callback.
    if (FKind == skTable || cNotif == 0 || !lpNotifications || !FCallback) return 0;
    for (ULONG i = 0; i < cNotif; ++i) {
        const NOTIFICATION& n = lpNotifications[i];
        // New mail has its own part of the union, with no object type and no old ids. It is
        // therefore reported as a message, kind 2, with old ids of length 0.
        if (n.ulEventType == fnevNewMail) {
            const uint8_t* id = Bytes(n.info.newmail.lpEntryID);
            const uint8_t* parent = Bytes(n.info.newmail.lpParentID);
            const uint8_t* none = nullptr;
            // The first argument is the address of the field that holds the store, not the store
            // pointer. The ids are passed the same way, so an absent one is a variable holding
            // null.
            FCallback(&FStore, FUserData, oseNewMail, 2, n.info.newmail.cbEntryID, &id, n.info.newmail.cbParentID,
                      &parent, 0, &none, 0, &none);
            continue;
        }
        const OBJECT_NOTIFICATION& obj = n.info.obj;
        const uint8_t* id = Bytes(obj.lpEntryID);
        const uint8_t* parent = Bytes(obj.lpParentID);
        const uint8_t* oldId = Bytes(obj.lpOldID);
        const uint8_t* oldParent = Bytes(obj.lpOldParentID);
        FCallback(&FStore, FUserData, EventOf(n.ulEventType), ObjectKindOf(obj.ulObjType), obj.cbEntryID, &id,
                  obj.cbParentID, &parent, obj.cbOldID, &oldId, obj.cbOldParentID, &oldParent);
    }
    return 0;
}

}  // namespace Orrabel

ORRABEL_EXPORT int32_t OrrabelAdviseMsgStoreCreate(IMsgStore* store, void* userData, StoreNotifyProc callback,
                                                   uint32_t* connection, TAdviseSink** sink) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (!connection || !sink) return Failed(-1, "Output argument not defined");
    // The count starts at 1, and that reference belongs to the caller once the call succeeds.
    auto* created = new TAdviseSink(TAdviseSink::skStore, callback, store, userData);
    ULONG advised = 0;
    // No entry id is given, so the whole store is watched instead of a single folder or message.
    if (HRESULT hr = store->Advise(0, nullptr, kStoreEvents, created, &advised); FAILED(hr)) {
        ORRABEL_RECORD("", hr);
        // Gives up the creating reference, which deletes the sink unless something else still
        // holds it.
        created->Release();
        return -1;
    }
    *connection = advised;
    *sink = created;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelAdviseMsgStoreDestroy(IMsgStore* store, uint32_t connection, TAdviseSink* sink) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (connection == 0) return Failed(-1, "AdviseConnection not defined");
    if (!sink) return Failed(-1, "pbAdviseSink not defined");
    // Unregister first, then drop the caller's reference. A reference still held by MAPI keeps the
    // sink alive until it too is released.
    store->Unadvise(connection);
    sink->Release();
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelAdviseTableCreate(IMAPITable* table, uint32_t* connection, TAdviseSink** sink) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!table) return Failed(-1, "Table not defined");
    if (!connection || !sink) return Failed(-1, "Output argument not defined");
    // Needs neither callback nor store, since OnNotify returns at once for this kind.
    auto* created = new TAdviseSink(TAdviseSink::skTable, nullptr, nullptr, nullptr);
    ULONG advised = 0;
    if (HRESULT hr = table->Advise(fnevTableModified, created, &advised); FAILED(hr)) {
        ORRABEL_RECORD("", hr);
        created->Release();
        return -1;
    }
    *connection = advised;
    *sink = created;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelAdviseTableDestroy() {
    ORRABEL_REQUIRE_SESSION(-1);
    ORRABEL_RECORD("Table not defined", 0);
    return -1;
}
