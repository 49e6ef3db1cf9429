#pragma once
// Store notifications while the program runs. The bridge's callback only queues a notification;
// the store-event thread applies the queued ones one at a time with the synchronisation pass's
// own find and write routines on the session "ClientEvent"; the main thread then delivers the
// change events they posted to the views.
//
// How the two threads and the main thread meet:
//  1. The queue lock guards the queue, the enabled and terminated flags, the folder-class cache and
//     the pending main-thread call; it is never held during store or catalog access. The
//     processing lock is held while one notification is handled (and by UnregisterMapiEvents,
//     which so waits for it). Lock order: processing lock, then queue lock.
//  2. The callback takes the queue lock only. It drops unknown kinds and duplicates of
//     notifications that have not been started yet (a change arriving while its object is being
//     read is kept), appends, and wakes the thread.
//  3. The thread waits on a predicate (terminated, or enabled with something queued), so a
//     wake-up given while it is busy, or an Enable or Stop, is never lost.
//  4. The head stays queued while it is handled, marked as started, and is removed by its number:
//     a suspend or unregister may have emptied the queue in the meantime.
//  5. Handlers never touch the GUI. Change events, the sync icon and the error report are handed
//     to the main thread with neither lock held; the thread waits for each, and StopEventServer
//     abandons a call the main thread has not run yet.

#include "MdoDriver.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCltSources;
class TCltStatusPanel;
class TQoSession;

// What the bridge hands back with every notification: the event driver's default store.
struct TMapiContext {
    TMdoEntryId StoreId;
};

enum TMapiObjectKind : int32_t { mokFolder = 1, mokMessage = 2 };
enum TMapiEventKind : int32_t {
    mekNewMail = 1,
    mekCreated = 2,
    mekCopied = 3,
    mekDeleted = 4,
    mekModified = 5,
    mekMoved = 6
};

// One queued notification; ids are empty when the notification carries none.
struct TMapiEvent {
    TMapiContext* Context = nullptr;
    int32_t ObjectKind = 0;
    int32_t EventKind = 0;
    TMdoEntryId EntryId;
    TMdoEntryId ParentEntryId;
    TMdoEntryId OldEntryId;
    TMdoEntryId OldParentEntryId;
};

// Folder classes of ClassifyStoreFolder.
enum : uint8_t { fcNormal = 0, fcRecycled = 1, fcExcluded = 2 };

// Whether b repeats a: same object kind and ids, and both changes of a folder, or both new,
// created or changed messages. Deletions, copies and moves never repeat.
bool SameMapiEvent(const TMapiEvent& a, const TMapiEvent& b);
// The trace's text of a notification, without its long-term ids.
std::string DescribeMapiEvent(const TMapiEvent& event);

// The routines from here to MapiEventsQueued are the main thread's.
// The status panel shows the red sync-error text; it must outlive StopEventServer.
void StartEventServer(TCltStatusPanel* statusPanel);
// Ends the store-event thread and waits for it (a thread that does not end in time is logged).
void StopEventServer();
// Registers for the notifications of the first source's store, through a driver of the event
// thread's own, and applies them on the session. Failures go to the central exception handler
// and leave the program without notifications.
void RegisterMapiEvents(TCltSources* sources, TQoSession* eventSession);
// Waits for the notification being handled, drops the queue and frees the event driver.
void UnregisterMapiEvents();
void EnableMapiEvents();
void DisableMapiEvents();
// Before a synchronisation run: processing off, the queue discarded, the error latch cleared.
void SuspendMapiEvents();
// After the run: what was queued since is processed.
void ResumeMapiEvents();
bool MapiEventsRegistered();
// Notifications queued, the one being handled included.
size_t MapiEventsQueued();

// What a synchronisation run learns from the moves of messages queued meanwhile, so that it and
// the reports agree on each message's identity. The entry id a message had before the queued moves
// that gave it this one, followed back through earlier queued moves; empty when no queued move
// made it.
TMdoEntryId QueuedMoveOrigin(const TMdoEntryId& entryId);
// The entry ids that queued moves took messages away from.
std::vector<TMdoEntryId> QueuedMovedAwayIds();

// The bridge's callback (see StoreNotifyProc).
int32_t MapiEventCallback(void* storeField, void* userData, int32_t event, int32_t objectKind, uint32_t idLength,
                          const uint8_t* const* id, uint32_t parentLength, const uint8_t* const* parentId,
                          uint32_t oldIdLength, const uint8_t* const* oldId, uint32_t oldParentLength,
                          const uint8_t* const* oldParentId);

// fcNormal, fcRecycled (under Deleted Items) or fcExcluded (no folder, not a mail folder, or a
// walk up that cannot go on); cached by entry id. The folder, when given, saves reading it.
// Called on the store-event thread.
uint8_t ClassifyStoreFolder(const TMapiContext& context, const TMdoEntryId& folderEntryId, TMdoFolder* folder);
void ClearFolderClassCache();

// Called on the store-event thread when a notification is taken up (done false, before it is
// handled, the processing lock held) and when it is finished (done true, nothing held); empty to
// remove. Lets a caller watch or hold the thread.
using TMapiEventWatcher = std::function<void(const TMapiEvent& event, bool done)>;
void SetMapiEventWatcher(TMapiEventWatcher watcher);
