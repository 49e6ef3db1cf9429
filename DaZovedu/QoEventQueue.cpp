#include "QoEventQueue.h"

#include "TxnFolder.h"

#include <algorithm>
#include <cstddef>

namespace {
constexpr uint8_t kEidShortcut = 5;
constexpr uint8_t kEidSummary = 6;
}  // namespace

TQoEventQueue::TQoEventQueue(const Rtl::TGUID& catalog, bool enabled)
    : CatalogGuid(catalog), Enabled(enabled), FolderNameFormat(ConfiguredFolderNameFormat()) {}

void TQoEventQueue::BeginTransaction() {
    Mark = FEvents.size();
    FDisplaced.clear();
}

void TQoEventQueue::CommitTransaction() {
    Mark = FEvents.size();
    FDisplaced.clear();
}

void TQoEventQueue::RollbackTransaction() {
    while (FEvents.size() > Mark) FEvents.pop_back();
    // Committed events that unique posts of the transaction took away come back where they stood,
    // the last one taken first.
    for (auto it = FDisplaced.rbegin(); it != FDisplaced.rend(); ++it) {
        FEvents.insert(FEvents.begin() + static_cast<std::ptrdiff_t>(std::min(it->first, FEvents.size())),
                       std::move(it->second));
        ++Mark;
    }
    FDisplaced.clear();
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
    for (size_t i = 0; i < FEvents.size();) {
        if (FEvents[i]->EventType != eventType) {
            ++i;
            continue;
        }
        // An event before the mark is committed: it moves the mark and waits aside until the
        // transaction ends, as an abort gives it back.
        if (i < Mark) {
            FDisplaced.emplace_back(i, std::move(FEvents[i]));
            --Mark;
        }
        FEvents.erase(FEvents.begin() + static_cast<std::ptrdiff_t>(i));
    }
    PostEvent(eventType);
}

void TQoEventQueue::PostFolderEvent(uint8_t eventType, const TDbDataFolder& folder) {
    if (!Enabled) return;
    // A folder changed twice in a row by one transaction reaches the views once, as it stands
    // last; an event before the mark is kept, as an abort would drop the newer one only.
    if (eventType == QoEventFolderChanged && FEvents.size() > Mark) {
        auto* last = dynamic_cast<TQoFolderEvent*>(FEvents.back().get());
        if (last && last->EventType == eventType &&
            last->Folder.FolderEid.Key1 == static_cast<int32_t>(folder.FolderId)) {
            last->Folder = TTxnDataFolder();
            last->Folder.SetFrom(folder, CatalogGuid, FolderNameFormat);
            last->Folder.ChildCount = 0;
            return;
        }
    }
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

void TQoEventQueue::RemoveHead() { TakeHead(); }

std::unique_ptr<TQoEvent> TQoEventQueue::TakeHead() {
    if (FEvents.empty()) return nullptr;
    std::unique_ptr<TQoEvent> head = std::move(FEvents.front());
    FEvents.pop_front();
    if (Mark > 0) --Mark;
    for (auto& displaced : FDisplaced)
        if (displaced.first > 0) --displaced.first;
    return head;
}
