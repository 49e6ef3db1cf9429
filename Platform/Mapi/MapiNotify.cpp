/*
 * Delivers store changes to advise sinks from one thread, started by the first Advise. Each
 * connection remembers the last journal entry it has looked at; Run wakes on a request or after
 * the poll interval, copies the connection list, and Deliver reads each file's journal once and
 * calls the sinks. FLock guards the list and the counters, and FDeliverLock is held for a whole
 * delivery round. Sinks are called with neither FLock nor a file's lock held, so they can call
 * back into Advise or Unadvise.
 */
#include "MapiNotify.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "MapiTags.h"

namespace Mapi {

namespace {

// Other processes' changes are found by looking at the journals this often.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

struct TConnection {
    ULONG Id = 0;
    std::shared_ptr<TMapiStoreFile> File;
    int64_t Filter = 0;
    ULONG Mask = 0;
    LPMAPIADVISESINK Sink = nullptr;
    int64_t Seen = 0;  // last journal entry looked at; the notification thread's own
    std::atomic<bool> Active{true};
};
using TConnectionRef = std::shared_ptr<TConnection>;

// One journal entry made ready for the sinks: the ids as bytes and what a new-mail report says.
struct TReport {
    TMapiJournalEntry Entry;
    std::string Id, ParentId, OldId, OldParentId, MessageClass;
    ULONG MessageFlags = 0;
};

// Gives null for an empty id, so that a byte count of 0 goes with a null pointer in the
// notification.
LPENTRYID AsEntryId(std::string& bytes) { return bytes.empty() ? nullptr : reinterpret_cast<LPENTRYID>(bytes.data()); }

// The notification only borrows the report's strings, so the report must stay alive and unchanged
// until OnNotify has returned. New mail fills its own member of the info union; the other events
// share the object form.
NOTIFICATION MakeNotification(TReport& report) {
    NOTIFICATION n{};
    n.ulEventType = report.Entry.Event;
    if (report.Entry.Event == fnevNewMail) {
        n.info.newmail.cbEntryID = static_cast<ULONG>(report.Id.size());
        n.info.newmail.lpEntryID = AsEntryId(report.Id);
        n.info.newmail.cbParentID = static_cast<ULONG>(report.ParentId.size());
        n.info.newmail.lpParentID = AsEntryId(report.ParentId);
        n.info.newmail.lpszMessageClass = report.MessageClass.data();
        n.info.newmail.ulMessageFlags = report.MessageFlags;
        return n;
    }
    OBJECT_NOTIFICATION& obj = n.info.obj;
    obj.ulObjType = report.Entry.ObjectType;
    obj.cbEntryID = static_cast<ULONG>(report.Id.size());
    obj.lpEntryID = AsEntryId(report.Id);
    obj.cbParentID = static_cast<ULONG>(report.ParentId.size());
    obj.lpParentID = AsEntryId(report.ParentId);
    obj.cbOldID = static_cast<ULONG>(report.OldId.size());
    obj.lpOldID = AsEntryId(report.OldId);
    obj.cbOldParentID = static_cast<ULONG>(report.OldParentId.size());
    obj.lpOldParentID = AsEntryId(report.OldParentId);
    return n;
}

// A filter matches the object itself, its direct parent or its old parent, so a move from folder 5
// to folder 8 reaches the watchers of both. Objects deeper in the tree don't match.
bool Matches(const TConnection& c, const TMapiJournalEntry& e) {
    if (!(c.Mask & e.Event)) return false;
    return !c.Filter || e.Object == c.Filter || e.Parent == c.Filter || e.OldParent == c.Filter;
}

class TNotifier {
public:
    static TNotifier& Get() {
        static TNotifier notifier;
        return notifier;
    }
    ~TNotifier() { Shutdown(); }

    HRESULT Advise(std::shared_ptr<TMapiStoreFile> file, int64_t filter, ULONG mask, LPMAPIADVISESINK sink,
                   ULONG& connection) {
        auto c = std::make_shared<TConnection>();
        {
            // The journal's end is read before the connection is listed. A change committed in
            // between has a higher sequence than Seen and is delivered in the next round. A
            // failure here returns before the sink is AddRef'd, so there is nothing to undo. The
            // file's lock is released before FLock is taken.
            std::lock_guard fileLock(file->Lock());
            if (HRESULT hr = file->LastJournalSequence(c->Seen); FAILED(hr)) return hr;
        }
        TMapiStoreFile::SetJournalListener(&TNotifier::JournalWritten);
        sink->AddRef();
        c->File = std::move(file);
        c->Filter = filter;
        c->Mask = mask;
        c->Sink = sink;
        std::lock_guard lock(FLock);
        c->Id = FNextId++;
        connection = c->Id;
        FConnections.push_back(std::move(c));
        // Shutdown moves the thread out of FThread, so a later Advise finds it not joinable,
        // clears FStop and starts a new one.
        if (!FThread.joinable()) {
            FStop = false;
            FThread = std::thread([this] { Run(); });
        }
        return S_OK;
    }

    HRESULT Unadvise(const TMapiStoreFile& file, ULONG connection) {
        TConnectionRef c;
        {
            std::lock_guard lock(FLock);
            // The file must match too, so a connection number can't end a registration made on
            // another open store.
            auto it = std::find_if(FConnections.begin(), FConnections.end(), [&](const TConnectionRef& x) {
                return x->Id == connection && x->File.get() == &file;
            });
            if (it == FConnections.end()) return MAPI_E_NOT_FOUND;
            c = *it;
            FConnections.erase(it);
        }
        // Deliver tests Active before each sink call, so a round that still holds a copy of the
        // list skips this connection. The wait is left out on the notification thread because
        // Deliver already holds FDeliverLock there, and a std::mutex can't be taken twice by one
        // thread.
        c->Active = false;
        // A delivery under way finishes before the sink is given back.
        if (std::this_thread::get_id() != FThreadId.load()) std::lock_guard deliver(FDeliverLock);
        // Gives back the reference taken in Advise. If the sink is unadvising itself inside
        // OnNotify, Deliver's own AddRef keeps it alive until that call returns.
        c->Sink->Release();
        c->Sink = nullptr;
        return S_OK;
    }

    bool WaitForDelivery(uint32_t timeoutMs) {
        if (std::this_thread::get_id() == FThreadId.load()) return true;
        std::unique_lock lock(FLock);
        if (!FThread.joinable()) return true;
        // Asks for a round that starts after this point. With FRequested at 4 the target is 5; a
        // round already under way took generation 4 and may have read the journal too early, so
        // only the next one satisfies the wait.
        uint64_t target = ++FRequested;
        FWake.notify_all();
        return FDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return FCompleted >= target || !FThread.joinable(); });
    }

    void Shutdown() {
        std::vector<TConnectionRef> connections;
        std::thread thread;
        {
            std::lock_guard lock(FLock);
            FStop = true;
            connections.swap(FConnections);
            // The thread is joined after FLock is released, because Run needs that lock to see
            // FStop and leave its loop. A second call finds no thread and no connections and does
            // nothing.
            thread = std::move(FThread);
        }
        FWake.notify_all();
        if (thread.joinable()) {
            // A sink can end up here on the notification thread, which can't join itself.
            if (thread.get_id() == std::this_thread::get_id()) thread.detach();
            else thread.join();
        }
        for (const TConnectionRef& c : connections) {
            c->Active = false;
            if (c->Sink) c->Sink->Release();
            c->Sink = nullptr;
        }
    }

private:
    static void JournalWritten() {
        TNotifier& self = Get();
        std::lock_guard lock(self.FLock);
        ++self.FRequested;
        self.FWake.notify_all();
    }

    void Run() {
        FThreadId = std::this_thread::get_id();
        std::unique_lock lock(FLock);
        while (!FStop) {
            // A timeout goes on to a delivery round as well; that is how changes of other
            // processes are found.
            FWake.wait_for(lock, kPollInterval, [&] { return FStop || FRequested > FCompleted; });
            if (FStop) break;
            // Taken before the journals are read: a request that arrives during delivery leaves
            // FRequested above FCompleted, and the next wait returns at once.
            uint64_t generation = FRequested;
            std::vector<TConnectionRef> connections = FConnections;
            lock.unlock();
            {
                std::lock_guard deliver(FDeliverLock);
                Deliver(connections);
            }
            // Dropped before FLock is taken again, so that a store file whose last reference is in
            // this copy isn't freed under the lock.
            connections.clear();
            lock.lock();
            FCompleted = std::max(FCompleted, generation);
            FDone.notify_all();
        }
        FThreadId = std::thread::id();
    }

    // Reads the new journal entries of each file once and hands every connection its share.
    void Deliver(const std::vector<TConnectionRef>& connections) {
        std::map<TMapiStoreFile*, std::vector<TConnectionRef>> byFile;
        for (const TConnectionRef& c : connections)
            if (c->Active) byFile[c->File.get()].push_back(c);
        for (auto& [file, list] : byFile) {
            // Reading starts at the connection furthest behind. With connections at 10 and 14 the
            // entries after 10 are read, and the sequence test below keeps 11 to 14 from the
            // second one.
            int64_t from = list.front()->Seen;
            for (const TConnectionRef& c : list) from = std::min(from, c->Seen);
            std::deque<TReport> reports;
            // After a failed read each Seen stays as it was, so the next round tries the same
            // entries again.
            if (FAILED(ReadReports(*file, from, reports)) || reports.empty()) continue;
            for (const TConnectionRef& c : list) {
                std::vector<NOTIFICATION> batch;
                for (TReport& report : reports)
                    if (report.Entry.Sequence > c->Seen && Matches(*c, report.Entry))
                        batch.push_back(MakeNotification(report));
                // Moves on even when no entry matched, so the same entries aren't looked at again.
                // Active is tested afterwards because a sink called earlier in this round may have
                // unadvised this one.
                c->Seen = reports.back().Entry.Sequence;
                if (batch.empty() || !c->Active) continue;
                LPMAPIADVISESINK sink = c->Sink;
                sink->AddRef();
                sink->OnNotify(static_cast<ULONG>(batch.size()), batch.data());
                sink->Release();
            }
        }
    }

    static HRESULT ReadReports(TMapiStoreFile& file, int64_t from, std::deque<TReport>& reports) {
        std::lock_guard lock(file.Lock());
        std::vector<TMapiJournalEntry> entries;
        if (HRESULT hr = file.JournalSince(from, entries); FAILED(hr)) return hr;
        for (const TMapiJournalEntry& e : entries) {
            TReport& r = reports.emplace_back();
            r.Entry = e;
            r.Id = file.EntryIdOf(e.ObjectType, e.Object);
            r.ParentId = file.EntryIdOf(MAPI_FOLDER, e.Parent);
            if (e.OldObject) r.OldId = file.EntryIdOf(e.ObjectType, e.OldObject);
            if (e.OldParent) r.OldParentId = file.EntryIdOf(MAPI_FOLDER, e.OldParent);
            // Class and flags are read now, not when the entry was written. If a value can't be
            // read, its field stays empty or 0 and the report still goes out.
            if (e.Event == fnevNewMail) {
                TMapiValue value;
                if (SUCCEEDED(file.ReadValue(e.Object, PROP_ID(PR_MESSAGE_CLASS), value))) r.MessageClass = value.Bytes;
                if (SUCCEEDED(file.ReadValue(e.Object, PROP_ID(PR_MESSAGE_FLAGS), value)))
                    r.MessageFlags = static_cast<ULONG>(value.Int);
            }
        }
        return S_OK;
    }

    std::mutex FLock;
    std::condition_variable FWake, FDone;
    std::vector<TConnectionRef> FConnections;
    std::thread FThread;
    std::atomic<std::thread::id> FThreadId{};
    std::mutex FDeliverLock;
    bool FStop = false;
    uint64_t FRequested = 0, FCompleted = 0;
    // Ids start at 1, while TMapiNotifications::Advise leaves the connection at 0 on failure.
    ULONG FNextId = 1;
};

}  // namespace

HRESULT TMapiNotifications::Advise(std::shared_ptr<TMapiStoreFile> file, int64_t objectFilter, ULONG eventMask,
                                   LPMAPIADVISESINK sink, ULONG& connection) {
    connection = 0;
    if (!file || !sink || !eventMask) return MAPI_E_INVALID_PARAMETER;
    return TNotifier::Get().Advise(std::move(file), objectFilter, eventMask, sink, connection);
}

HRESULT TMapiNotifications::Unadvise(const TMapiStoreFile& file, ULONG connection) {
    return TNotifier::Get().Unadvise(file, connection);
}

bool TMapiNotifications::WaitForDelivery(uint32_t timeoutMs) { return TNotifier::Get().WaitForDelivery(timeoutMs); }

void TMapiNotifications::Shutdown() { TNotifier::Get().Shutdown(); }

}  // namespace Mapi
