#pragma once
// Store notifications: the bridge's own advise sink, registered with a store, hands every report of
// new mail and of created, copied, deleted, modified and moved folders and messages to a callback
// of the caller with plain arguments.

#include <atomic>

#include "MapiInterfaces.h"
#include "OrrabelTypes.h"

// The caller's routine, called on MAPI's notification thread. Each id argument is the address of
// a variable that holds the pointer to the id's bytes; both are valid only during the call. The
// result is not used.
using StoreNotifyProc = int32_t (*)(void* storeField, void* userData, int32_t event, int32_t objectKind,
                                    uint32_t idLength, const uint8_t* const* id, uint32_t parentLength,
                                    const uint8_t* const* parentId, uint32_t oldIdLength, const uint8_t* const* oldId,
                                    uint32_t oldParentLength, const uint8_t* const* oldParentId);

// Events of the callback.
enum TOrrabelStoreEvent : int32_t {
    oseOther = 0,
    oseNewMail = 1,
    oseCreated = 2,
    oseCopied = 3,
    oseDeleted = 4,
    oseModified = 5,
    oseMoved = 6,
};

namespace Orrabel {

class TAdviseSink : public Mapi::IMAPIAdviseSink {
public:
    enum TKind : int32_t { skStore = 0, skTable = 1 };

    TAdviseSink(TKind kind, StoreNotifyProc callback, Mapi::IMsgStore* store, void* userData);

    Mapi::HRESULT QueryInterface(Mapi::REFIID riid, void** ppvObject) override;
    Mapi::ULONG AddRef() override;
    Mapi::ULONG Release() override;
    Mapi::ULONG OnNotify(Mapi::ULONG cNotif, Mapi::LPNOTIFICATION lpNotifications) override;

private:
    ~TAdviseSink() override = default;

    TKind FKind;
    // MAPI's notification thread holds references too.
    std::atomic<int32_t> FRefCount{1};
    StoreNotifyProc FCallback;
    Mapi::IMsgStore* FStore;
    void* FUserData;
};

}  // namespace Orrabel

ORRABEL_EXPORT int32_t OrrabelAdviseMsgStoreCreate(Mapi::IMsgStore* store, void* userData, StoreNotifyProc callback,
                                                   uint32_t* connection, Orrabel::TAdviseSink** sink);
ORRABEL_EXPORT int32_t OrrabelAdviseMsgStoreDestroy(Mapi::IMsgStore* store, uint32_t connection,
                                                    Orrabel::TAdviseSink* sink);
// A sink that ignores every report of the table.
ORRABEL_EXPORT int32_t OrrabelAdviseTableCreate(Mapi::IMAPITable* table, uint32_t* connection,
                                                Orrabel::TAdviseSink** sink);
// Unregisters nothing; -1 always.
ORRABEL_EXPORT int32_t OrrabelAdviseTableDestroy();
