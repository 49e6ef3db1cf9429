#include "QoEventQueue.h"

#include <algorithm>

namespace {
constexpr uint8_t kEidShortcut = 5;
constexpr uint8_t kEidSummary = 6;
}  // namespace

void TQoEventQueue::RollbackTransaction() {
    while (FEvents.size() > Mark) FEvents.pop_back();
}

void TQoEventQueue::PostEvent(uint8_t eventType) {
    if (Enabled) FEvents.push_back(std::make_unique<TQoEvent>(eventType));
}

void TQoEventQueue::PostEventFirst(uint8_t eventType) {
    if (!Enabled) return;
    FEvents.push_front(std::make_unique<TQoEvent>(eventType));
    // The mark counts from the head: a marker in front moves it along.
    ++Mark;
}

void TQoEventQueue::PostUniqueEvent(uint8_t eventType) {
    if (!Enabled) return;
    size_t before = FEvents.size();
    auto removed = std::remove_if(FEvents.begin(), FEvents.end(), [&](const std::unique_ptr<TQoEvent>& e) {
        return e->EventType == eventType;
    });
    FEvents.erase(removed, FEvents.end());
    size_t dropped = before - FEvents.size();
    Mark = Mark > dropped ? Mark - dropped : 0;
    PostEvent(eventType);
}

void TQoEventQueue::PostFolderEvent(uint8_t eventType, const TDbDataFolder& folder) {
    if (!Enabled) return;
    auto event = std::make_unique<TQoFolderEvent>(eventType);
    event->Folder.SetFrom(folder, CatalogGuid, FolderNameFormat);
    event->Folder.ChildCount = 0;
    FEvents.push_back(std::move(event));
}

void TQoEventQueue::PostShortcutEvent(uint8_t eventType, const TDbDataShortcut& shortcut) {
    if (!Enabled) return;
    auto event = std::make_unique<TQoShortcutEvent>(eventType);
    MakeEid(kEidShortcut, 0, CatalogGuid, event->ShortcutEid,
            {static_cast<int32_t>(shortcut.FolderId), static_cast<int32_t>(shortcut.MessageId),
             static_cast<int32_t>(shortcut.AttachNumber)});
    event->SortKey = shortcut.SortKey;
    event->Kind = shortcut.Kind;
    event->Unsorted = shortcut.Unsorted;
    FEvents.push_back(std::move(event));
}

void TQoEventQueue::PostSummaryEvent(uint8_t eventType, const TDbDataSummary& summary, const TDbDataDetail* detail,
                                     const TDbDataDetail* previousDetail, const TDbDataSummary* previousSummary) {
    if (!Enabled) return;
    auto event = std::make_unique<TQoSummaryEvent>(eventType);
    MakeEid(kEidSummary, 0, CatalogGuid, event->SummaryEid, {0, static_cast<int32_t>(summary.MessageId), 0});
    event->Summary.SummaryEid = event->SummaryEid;
    event->Summary.SetFrom(summary);
    if (previousSummary) event->DisplayChanged = TextsDiffer(summary, *previousSummary);
    if (detail && previousDetail && previousSummary)
        event->DetailChanged = DetailDiffers(*previousSummary, *previousDetail, summary, *detail);
    FEvents.push_back(std::move(event));
}

void TQoEventQueue::RemoveHead() {
    if (!FEvents.empty()) FEvents.pop_front();
    if (Mark > 0) --Mark;
}
