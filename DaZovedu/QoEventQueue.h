#pragma once
// The change events of one session: posted by server code during a transaction, dropped when it
// aborts, delivered by the router after it.

#include "TxnData.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum TQoEventType : uint8_t {
    QoEventFolderAdded = 1,
    QoEventFolderDeleted = 2,
    QoEventFolderChanged = 3,
    QoEventFolderMoved = 4,
    QoEventFolderHot = 5,
    QoEventFolderNotHot = 6,
    QoEventFolderRefresh = 7,
    QoEventFolderReset = 8,
    QoEventShortcutAdded = 9,
    QoEventShortcutDeleted = 10,
    QoEventSummaryChanged = 11,
    QoEventDeliveryBegin = 12,
    QoEventDeliveryEnd = 13,
    QoEventBulkBegin = 14,
    QoEventBulkEnd = 15,
    QoEventFolderOrder = 16,
    QoEventRedisplay = 17,
    QoEventFolderNames = 18,
    QoEventSummaryNames = 19,
};

class TQoEvent {
public:
    explicit TQoEvent(uint8_t eventType) : EventType(eventType) {}
    virtual ~TQoEvent() = default;
    uint8_t EventType;
};

class TQoFolderEvent : public TQoEvent {
public:
    using TQoEvent::TQoEvent;
    TTxnDataFolder Folder;
};

class TQoShortcutEvent : public TQoEvent {
public:
    using TQoEvent::TQoEvent;
    TrQoEid ShortcutEid;
    TDbKey16 SortKey{};
    uint8_t Kind = 0;
    uint8_t Unsorted = 0;
};

class TQoSummaryEvent : public TQoEvent {
public:
    using TQoEvent::TQoEvent;
    TrQoEid SummaryEid;
    TTxnDataSummary Summary;
    bool DisplayChanged = false;
    bool DetailChanged = false;
};

class TQoEventQueue {
public:
    TQoEventQueue(const Rtl::TGUID& catalog, bool enabled);

    Rtl::TGUID CatalogGuid;
    bool Enabled;
    size_t Mark = 0;
    // The router sets the user's format before each transaction; until then, the configured one.
    std::string FolderNameFormat;

    void BeginTransaction();
    void CommitTransaction();
    // Drops the events posted since the last begin or commit; committed events stay.
    void RollbackTransaction();

    void PostEvent(uint8_t eventType);
    void PostEventFirst(uint8_t eventType);
    // Removes the queued events of that type, then appends one. Committed events it removes come
    // back when the transaction aborts.
    void PostUniqueEvent(uint8_t eventType);
    void PostFolderEvent(uint8_t eventType, const TDbDataFolder& folder);
    void PostShortcutEvent(uint8_t eventType, const TDbDataShortcut& shortcut);
    // The flags compare with the previous records when they are given.
    void PostSummaryEvent(uint8_t eventType, const TDbDataSummary& summary, const TDbDataDetail* detail,
                          const TDbDataDetail* previousDetail, const TDbDataSummary* previousSummary);

    bool Empty() const { return FEvents.empty(); }
    size_t Count() const { return FEvents.size(); }
    TQoEvent* Head() const { return FEvents.empty() ? nullptr : FEvents.front().get(); }
    void RemoveHead();
    // Takes the head event out of the queue (delivery owns it while it runs).
    std::unique_ptr<TQoEvent> TakeHead();
    TQoEvent* At(size_t index) const { return FEvents.at(index).get(); }

private:
    std::deque<std::unique_ptr<TQoEvent>> FEvents;
    // Committed events removed by the running transaction's unique posts, with the position each
    // had when it was removed.
    std::vector<std::pair<size_t, std::unique_ptr<TQoEvent>>> FDisplaced;
};
