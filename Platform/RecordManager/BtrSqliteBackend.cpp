#include "BtrSqliteBackend.h"

#include "BtrSqliteStore.h"

#include "BtrCall.h"
#include "BtrDiskFaults.h"
#include "BtrKeys.h"
#include "BtrSyncLog.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Btr {

namespace {

std::string DirOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? std::string("/") : dir;
}

// Only a file that is not there is missing; one that cannot be looked at is not.
bool Missing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A file name from the journal, joined under its folder only when it names a file there.
bool IsSafeName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == '/' || ch == '\\') return false;
    return true;
}

// Journal payload: the changes of one commit to the files of one folder.
std::string EncodePayload(const std::vector<const TBtrFileChange*>& changes) {
    size_t size = 4;
    for (const TBtrFileChange* c : changes) {
        size += 64 + 4 * c->Deletes.size();
        for (const TBtrPut& put : c->Puts) size += 12 + put.Data.size() + 8 * put.Seqs.size();
    }
    std::string out;
    out.reserve(size);
    out.assign(4, '\0');
    PutU32(out.data(), uint32_t(changes.size()));
    auto u32 = [&out](uint32_t v) {
        char b[4];
        PutU32(b, v);
        out.append(b, 4);
    };
    auto bytes = [&](std::string_view v) {
        u32(uint32_t(v.size()));
        out.append(v);
    };
    for (const TBtrFileChange* c : changes) {
        auto* store = static_cast<TBtrSqliteStore*>(c->Store);
        bytes(store->Name);
        bytes(store->FileId);
        bytes(c->Meta.Encode());
        u32(uint32_t(c->Puts.size()));
        for (const TBtrPut& put : c->Puts) {
            u32(put.Pos);
            bytes(put.Data);
            u32(uint32_t(8 * put.Seqs.size()));
            AppendSeqs(put.Seqs, out);
        }
        u32(uint32_t(c->Deletes.size()));
        for (uint32_t pos : c->Deletes) u32(pos);
    }
    return out;
}

struct TJournalFile {
    std::string Name;
    std::string FileId;
    TBtrFileChange Change;
};

// Whether the file lacks the journal's record `lsn` for it: the file the record was written for
// (not one made anew since) that has not taken it.
bool Lacks(const TBtrSqliteStore& store, const TJournalFile& jf, const std::string& generation, uint64_t lsn) {
    return store.FileId == jf.FileId && !(store.FGeneration == generation && store.FLsn >= lsn);
}

// Reads a payload back; false when any length runs past what is there.
bool DecodePayload(std::string_view p, std::vector<TJournalFile>& out) {
    size_t at = 0;
    auto u32 = [&](uint32_t& v) {
        if (p.size() - at < 4) return false;
        v = GetU32(p.data() + at);
        at += 4;
        return true;
    };
    auto bytes = [&](std::string& v) {
        uint32_t n;
        if (!u32(n) || p.size() - at < n) return false;
        v.assign(p.data() + at, n);
        at += n;
        return true;
    };
    uint32_t files;
    if (!u32(files)) return false;
    for (uint32_t f = 0; f < files; ++f) {
        TJournalFile jf;
        std::string meta, seqs;
        uint32_t puts, deletes;
        if (!bytes(jf.Name) || !bytes(jf.FileId) || !bytes(meta) || !TBtrMeta::Decode(meta, jf.Change.Meta) ||
            !u32(puts))
            return false;
        for (uint32_t i = 0; i < puts; ++i) {
            TBtrPut put;
            if (!u32(put.Pos) || !bytes(put.Data) || !bytes(seqs)) return false;
            put.Seqs = DecodeSeqs(seqs);
            jf.Change.Puts.push_back(std::move(put));
        }
        if (!u32(deletes)) return false;
        for (uint32_t i = 0; i < deletes; ++i) {
            uint32_t pos;
            if (!u32(pos)) return false;
            jf.Change.Deletes.push_back(pos);
        }
        out.push_back(std::move(jf));
    }
    return at == p.size();
}

}  // namespace

TBtrSqliteBackend::TBtrSqliteBackend() = default;

TBtrSqliteBackend::~TBtrSqliteBackend() {
    Flush();
    for (auto& [path, dir] : FDirs)
        if (dir->LockFd >= 0) ::close(dir->LockFd);
}

bool TBtrSqliteBackend::Exists(const std::string& path) { return IsFile(path); }

namespace {

// What the engine says of a journal it does not trust; the program sees the status alone.
void Report(const std::string& text) { std::fprintf(stderr, "Record manager: %s\n", text.c_str()); }

bool NoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace

const std::string& TBtrSqliteBackend::TDir::Generation() const {
    static const std::string none;
    return Journal ? Journal->Generation() : none;
}

uint64_t TBtrSqliteBackend::TDir::Append(std::string_view payload, std::chrono::steady_clock::time_point now) {
    const uint64_t lsn = Journal->Append(payload);
    if (lsn != 0 && !Pending) {
        Pending = true;
        PendingSince = now;
    }
    return lsn;
}

int TBtrSqliteBackend::Acquire(const std::string& path, TDir*& out) {
    auto it = FDirs.find(path);
    if (it != FDirs.end()) {
        out = it->second.get();
        return BTR_ST_SUCCESS;
    }
    auto dir = std::make_unique<TDir>();
    dir->Path = path;
    dir->LockFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir->LockFd < 0) return BTR_ST_FILE_NOT_FOUND;
    // One process at a time owns a folder's files and its journal.
    if (::flock(dir->LockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(dir->LockFd);
        return BTR_ST_FILE_LOCKED;
    }
    const std::string accept = path + "/" + kAcceptName;
    if (IsFile(accept)) {
        dir->AcceptLost = true;
        ::unlink(accept.c_str());
    }
    std::string why;
    int status = BTR_ST_SUCCESS;
    const TBtrJournal::TOpened opened = TBtrJournal::Open(path, dir->Journal, why);
    // The run before the journal's that a checkpoint left beside it (BtrJournal.h, 7).
    std::unique_ptr<TBtrJournal> older;
    if (opened == TBtrJournal::TOpened::Existing || opened == TBtrJournal::TOpened::Made) {
        std::string olderWhy;
        switch (TBtrJournal::OpenOlder(path, older, olderWhy)) {
            case TBtrJournal::TOpened::Existing:
            case TBtrJournal::TOpened::Made: break;
            case TBtrJournal::TOpened::Damaged:
                status = Damaged(*dir, *older, olderWhy);
                older.reset();
                break;
            case TBtrJournal::TOpened::Failed: status = BTR_ST_ACCESS_DENIED; break;
        }
    }
    if (status == BTR_ST_SUCCESS) switch (opened) {
            case TBtrJournal::TOpened::Existing: status = Recover(*dir, std::move(older)); break;
            case TBtrJournal::TOpened::Made:
                if (older) status = Recover(*dir, std::move(older));
                break;
            case TBtrJournal::TOpened::Damaged: status = Damaged(*dir, *dir->Journal, why); break;
            case TBtrJournal::TOpened::Failed:
                // Without room for a journal the files can still be read.
                if (NoSpace(errno)) dir->ReadOnly = true;
                else status = BTR_ST_ACCESS_DENIED;
                break;
        }
    if (status != BTR_ST_SUCCESS) {
        ::close(dir->LockFd);
        return status;
    }
    ::fsync(dir->LockFd);  // the journal's own entry in the folder must survive as well
    out = dir.get();
    FDirs.emplace(path, std::move(dir));
    return BTR_ST_SUCCESS;
}

int TBtrSqliteBackend::Damaged(TDir& dir, TBtrJournal& journal, const std::string& why) {
    const bool own = &journal == dir.Journal.get();
    const std::string path = journal.Path();
    const std::string aside = journal.SetAside();
    if (own) dir.Journal.reset();
    if (aside.empty()) {
        Report("the journal " + path + " is damaged (" + why + ") and cannot be moved aside.");
        return BTR_ST_PRE_IMAGE_IO_ERROR;
    }
    if (!dir.AcceptLost || dir.ReadOnly) {
        Report("the journal " + path + " is damaged (" + why + "); it is kept as " + aside +
               ", and the files it held commits for are not opened until the catalog is rebuilt or the folder is "
               "restored.");
        return BTR_ST_PRE_IMAGE_IO_ERROR;
    }
    Report("the journal " + path + " is damaged (" + why + "); it is kept as " + aside +
           ", and the files open as they are, as the rebuild asked.");
    std::string ignored;
    if (own && TBtrJournal::Open(dir.Path, dir.Journal, ignored) != TBtrJournal::TOpened::Made) dir.ReadOnly = true;
    return BTR_ST_SUCCESS;
}

void TBtrSqliteBackend::ReleaseIfIdle(TDir* dir) {
    if (!dir->Stores.empty()) return;
    // A journal that holds commits some file may lack stays for the next open to replay.
    if (dir->Journal && !dir->KeepJournal && !dir->ReadOnly) dir->Journal->Remove();
    ::close(dir->LockFd);
    FDirs.erase(dir->Path);
}

int TBtrSqliteBackend::Recover(TDir& dir, std::unique_ptr<TBtrJournal> older) {
    // The older run that a checkpoint left, if any, then the journal's (BtrJournal.h, 7).
    std::vector<TBtrJournal*> runs;
    if (older) runs.push_back(older.get());
    runs.push_back(dir.Journal.get());
    std::vector<TBtrJournal::TScan> scans;
    for (TBtrJournal* run : runs) scans.push_back(run->Scan());
    if (older && scans[0].Damaged) {
        // An older run that is not whole refuses the folder like a damaged journal.
        if (int status = Damaged(dir, *older, scans[0].Why)) return status;
        older.reset();
        runs.erase(runs.begin());
        scans.erase(scans.begin());
    }
    if (!older && scans[0].Records.empty() && !scans[0].Damaged) {
        if (!scans[0].Torn) return BTR_ST_SUCCESS;
        // A torn first record: nothing to replay, and nothing may be appended after it.
        if (!dir.Journal->Reset()) dir.ReadOnly = true;
        return BTR_ST_SUCCESS;
    }
    for (size_t r = 0; r < runs.size(); ++r) {
        // The files take no record that is not on stable storage, as in a session.
        if (scans[r].Records.empty()) continue;
        runs[r]->Continue(scans[r]);
        if (!scans[r].Damaged && !runs[r]->Sync()) {
            Report("the journal " + runs[r]->Path() + " cannot be synced; it is kept for the next open.");
            return BTR_ST_IO_ERROR;
        }
    }
    // Beside an older run, a file that depends on the journal's took every record of the older
    // one first, and only such a file took a record of the journal's.
    const std::string& newest = dir.Journal->Generation();
    std::map<std::string, std::unique_ptr<TBtrSqliteStore>> stores;
    std::set<std::string> missing;
    int status = BTR_ST_SUCCESS;
    for (size_t r = 0; r < runs.size() && status == BTR_ST_SUCCESS; ++r) {
        TBtrJournal::TScan& scan = scans[r];
        const std::string& generation = runs[r]->Generation();
        const bool olderRun = runs[r] == older.get();
        for (const TBtrJournal::TRecord& record : scan.Records) {
            std::vector<TJournalFile> files;
            if (!DecodePayload(record.Payload, files)) {
                scan.Damaged = true;
                scan.Why = "record " + std::to_string(record.Lsn) + " cannot be read";
                break;
            }
            for (TJournalFile& jf : files) {
                // A file deleted since holds nothing the journal could bring back.
                if (missing.count(jf.Name)) continue;
                auto it = stores.find(jf.Name);
                if (it == stores.end()) {
                    std::unique_ptr<TBtrSqliteStore> store;
                    const std::string path = dir.Path + "/" + jf.Name;
                    if (!IsSafeName(jf.Name) || Missing(path)) {
                        missing.insert(jf.Name);
                        continue;
                    }
                    // A file that is there but cannot be opened now (another process holds it, no
                    // descriptor or memory is left) still needs its records: the folder stays closed
                    // and the journal whole for the next open.
                    if (int opened = TBtrSqliteStore::Open(path, 0, CacheBytes, store)) {
                        Report("the file " + path + " cannot be opened to take its commits from the journal " +
                               runs[r]->Path() + " (status " + std::to_string(opened) +
                               "); the journal is kept for the next open.");
                        return opened == BTR_ST_FILE_NOT_FOUND ? BTR_ST_IO_ERROR : opened;
                    }
                    it = stores.emplace(jf.Name, std::move(store)).first;
                }
                TBtrSqliteStore& store = *it->second;
                if (older && olderRun == (store.FGeneration == newest)) continue;
                if (!Lacks(store, jf, generation, record.Lsn)) continue;
                jf.Change.Store = &store;
                status = store.Apply(jf.Change, generation, record.Lsn);
                if (status != BTR_ST_SUCCESS) break;
            }
            if (status != BTR_ST_SUCCESS) break;
        }
        // A file that took a record the journal no longer holds proves the journal was cut.
        const uint64_t last = scan.Records.empty() ? 0 : scan.Records.back().Lsn;
        for (auto& [name, store] : stores)
            if (!scan.Damaged && store->FGeneration == generation && store->FLsn > last) {
                scan.Damaged = true;
                scan.Why = "it ends after record " + std::to_string(last) + ", and the file " + name + " took record " +
                           std::to_string(store->FLsn);
            }
        if (scan.Damaged) {
            stores.clear();
            return Damaged(dir, *runs[r], scan.Why);
        }
    }
    if (status == BTR_ST_DISK_FULL) {
        // The files as they are would lack commits of the journal, some of them in one file and
        // not another: the folder waits for room, and the journal stays whole for that open.
        Report("the files of " + dir.Path + " lack commits that their journal holds, and the disk is full; the " +
               "folder opens once there is room again.");
        return BTR_ST_DISK_FULL;
    }
    if (status != BTR_ST_SUCCESS) return status;
    if (older) {
        // The older run goes once the files hold it on the disk, and before they stand alone: a
        // file that stands alone would take it again over what the journal's run gave it.
        for (auto& [name, store] : stores)
            if (!store->Checkpoint()) return BTR_ST_IO_ERROR;
        if (!older->Drop()) return BTR_ST_IO_ERROR;
    }
    for (auto& [name, store] : stores) {
        status = store->MarkStandalone();
        if (status == BTR_ST_SUCCESS && !store->Checkpoint()) status = BTR_ST_IO_ERROR;
        if (status != BTR_ST_SUCCESS) break;
    }
    stores.clear();
    if (status == BTR_ST_SUCCESS && !dir.Journal->Reset()) status = NoSpace(errno) ? BTR_ST_DISK_FULL : BTR_ST_IO_ERROR;
    if (status == BTR_ST_DISK_FULL) {
        dir.ReadOnly = true;
        dir.KeepJournal = true;
        return BTR_ST_SUCCESS;
    }
    return status;
}

bool TBtrSqliteBackend::SyncJournal(TDir& dir) {
    if (dir.Failed) return false;
    if (!dir.Pending) return true;
    if (!SyncOrFail(dir)) return false;
    dir.Pending = false;
    return true;
}

bool TBtrSqliteBackend::SyncOrFail(TDir& dir) {
    if (dir.Failed) return false;
    if (dir.Journal->Sync()) return true;
    Fail(dir);
    return false;
}

void TBtrSqliteBackend::Fail(TDir& dir) {
    // After a failed sync the system may have dropped the journal's unwritten pages and a retry
    // can succeed without them: what the disk holds is unknown until the folder is opened again.
    if (dir.FailReported) return;
    dir.FailReported = true;
    Report("the journal " + dir.Journal->Path() + " could not be synced; " + dir.Path +
           " takes no more commits until it is opened again, and the journal is kept for that open.");
    dir.Failed = true;
    dir.KeepJournal = true;
}

bool TBtrSqliteBackend::FlushDir(TDir& dir) {
    if (!StartFlush(dir)) return false;
    for (TBtrSqliteStore* store : dir.Stores)
        if (!EndGroup(dir, *store)) return false;
    dir.GroupsOpen = false;
    return true;
}

bool TBtrSqliteBackend::StartFlush(TDir& dir) {
    // The journal first: a file never holds a commit that the synced journal lacks.
    return SyncJournal(dir) && RestoreGroups(dir, dir.Journal->LastLsn()) == BTR_ST_SUCCESS;
}

bool TBtrSqliteBackend::EndGroup(TDir& dir, TBtrSqliteStore& store) { return GroupEnded(dir, store.CommitGroup()); }

bool TBtrSqliteBackend::GroupEnded(TDir& dir, bool committed) {
    if (committed) return true;
    // The journal's commits stand at hand for the file whose group failed.
    RestoreGroups(dir, dir.Journal->LastLsn());
    return false;
}

int TBtrSqliteBackend::RestoreGroups(TDir& dir, uint64_t through) {
    int status = BTR_ST_SUCCESS;
    for (TBtrSqliteStore* store : dir.Stores)
        if (int restored = RestoreGroup(dir, *store, through)) status = restored;
    return status;
}

int TBtrSqliteBackend::RestoreGroup(TDir& dir, TBtrSqliteStore& store, uint64_t through) {
    if (!store.GroupLost()) return BTR_ST_SUCCESS;
    // The file's part of each commit since its mark goes into a new group, which needs no write
    // until it is committed: the journal holds each of them.
    const std::string& generation = dir.Journal->Generation();
    TBtrJournal::TScan scan = dir.Journal->Scan();
    std::vector<TJournalFile> files;
    for (const TBtrJournal::TRecord& record : scan.Records) {
        if (record.Lsn > through) break;
        files.clear();
        if (!DecodePayload(record.Payload, files)) return BTR_ST_IO_ERROR;
        for (TJournalFile& jf : files) {
            if (jf.Name != store.Name || !Lacks(store, jf, generation, record.Lsn)) continue;
            jf.Change.Store = &store;
            dir.GroupsOpen = true;
            if (int status = store.Apply(jf.Change, generation, record.Lsn, true)) return status;
        }
    }
    store.GroupRestored();
    return BTR_ST_SUCCESS;
}

bool TBtrSqliteBackend::FlushPending() const {
    // A folder whose sync failed waits for no sync: it has none to make this session.
    for (const auto& [path, dir] : FDirs)
        if (!dir->Failed && (dir->Pending || dir->GroupsOpen || dir->CheckpointDue)) return true;
    return false;
}

int TBtrSqliteBackend::Flush() {
    int status = BTR_ST_SUCCESS;
    for (auto& [path, dir] : FDirs)
        if (!FlushDir(*dir)) status = BTR_ST_IO_ERROR;
    return status;
}

// A group's end whose write into the file's log holds no lock.
class TBtrSqliteBackend::TGroupWrite : public TBtrBackend::TGroupEnd {
public:
    TGroupWrite(TDir& dir, TBtrSqliteStore& store) : Dir(dir), Store(store) {}
    void Wait() override { Committed = Store.CommitGroup(); }
    TDir& Dir;
    TBtrSqliteStore& Store;
    bool Committed = false;
};

std::unique_ptr<TBtrBackend::TGroupEnd> TBtrSqliteBackend::StartGroupEnd(
    std::chrono::steady_clock::time_point openedBefore) {
    for (auto& [path, dir] : FDirs) {
        if (dir->Failed || !dir->GroupsOpen) continue;
        bool left = false;
        for (TBtrSqliteStore* store : dir->Stores) {
            if (!store->GroupOpen()) {
                left = left || store->GroupLost();
                continue;
            }
            left = true;
            // The journal first: a file never holds a commit that the synced journal lacks.
            const bool synced = !dir->Pending || (store->FGeneration == dir->Generation() &&
                                                  store->FLsn <= dir->Journal->SyncedThrough());
            if (synced && dir->GroupSince[store] < openedBefore) {
                // No write may reach any file meanwhile: a commit may touch this one.
                FWritesHeld = true;
                FBusy = store;
                return std::make_unique<TGroupWrite>(*dir, *store);
            }
        }
        if (!left) dir->GroupsOpen = false;
    }
    return nullptr;
}

bool TBtrSqliteBackend::FinishGroupEnd(TGroupEnd& base) {
    TGroupWrite& end = static_cast<TGroupWrite&>(base);
    FWritesHeld = false;
    FBusy = nullptr;
    return GroupEnded(end.Dir, end.Committed);
}

namespace {

// The journals that waited for a sync when it started, each as a duplicate of its descriptor.
class TSqliteJournalSync : public TBtrBackend::TJournalSync {
public:
    struct TJournal {
        std::string Dir;
        TBtrJournal::TTicket Ticket;
        std::chrono::steady_clock::time_point Started;
        bool Synced = false;
    };
    ~TSqliteJournalSync() override {
        for (TJournal& j : Journals)
            if (j.Ticket.Fd >= 0) ::close(j.Ticket.Fd);
    }
    void Wait() override {
        RunJournalSyncHook();
        for (TJournal& j : Journals) j.Synced = TBtrJournal::SyncTicket(j.Ticket);
    }
    std::vector<TJournal> Journals;
};

}  // namespace

std::unique_ptr<TBtrBackend::TJournalSync> TBtrSqliteBackend::StartJournalSync() {
    auto sync = std::make_unique<TSqliteJournalSync>();
    const auto now = std::chrono::steady_clock::now();
    for (auto& [path, dir] : FDirs) {
        if (!dir->Pending || dir->SyncRunning || dir->Failed) continue;
        dir->SyncRunning = true;
        sync->Journals.push_back({path, dir->Journal->StartSync(), now});
    }
    if (sync->Journals.empty()) return nullptr;
    return sync;
}

void TBtrSqliteBackend::FinishJournalSync(TJournalSync& base) {
    auto& sync = static_cast<TSqliteJournalSync&>(base);
    for (const TSqliteJournalSync::TJournal& j : sync.Journals) {
        auto it = FDirs.find(j.Dir);
        if (it == FDirs.end()) continue;  // the folder closed meanwhile, and synced as it did
        TDir& dir = *it->second;
        dir.SyncRunning = false;
        // A journal started anew meanwhile began at a checkpoint, which synced everything before.
        if (dir.Journal->Generation() != j.Ticket.Generation) continue;
        if (!j.Synced) {
            Fail(dir);
            continue;
        }
        dir.Journal->Synced(j.Ticket);
        if (!dir.Pending) continue;
        if (dir.Journal->LastLsn() == j.Ticket.Through) dir.Pending = false;
        else dir.PendingSince = j.Started;  // commits made during the sync wait for the next
    }
}

bool TBtrSqliteBackend::Checkpoint(TDir& dir) {
    if (!FlushDir(dir)) return false;
    for (TBtrSqliteStore* store : dir.Stores)
        if (store->MarkStandalone() != BTR_ST_SUCCESS || !store->Checkpoint()) {
            RestoreGroups(dir, dir.Journal->LastLsn());
            return false;
        }
    // The journal starts over only once no file, open or closed, needs a record of it.
    for (auto it = dir.Closed.begin(); it != dir.Closed.end();) {
        if (!CatchUp(dir, *it)) return false;
        it = dir.Closed.erase(it);
    }
    return dir.Journal->Reset();
}

// A folder's checkpoint in steps, the disk's waits without the engine's lock. While writes are
// held (reads go on): the journal is synced and starts its next run, the older one kept beside
// it (BtrJournal.h, 7), its first record naming every file; the files' groups end, a file a step
// written without the engine's lock while no call touches it, and each file depends on the new
// run; the files' logs reach the disk and are copied into the files. Then commits go on, in the
// new run and in the files' open groups, which reach no log meanwhile, while the files reach the
// disk; only then does the older run go.
class TBtrSqliteBackend::TRun : public TBtrBackend::TCheckpointRun {
public:
    TRun(TBtrSqliteBackend& backend, TDir& dir) : FBackend(backend), FDir(dir) {}
    ~TRun() override {
        if (FTicket.Fd >= 0) ::close(FTicket.Fd);
    }
    bool Step() override;
    void Wait() override;

private:
    enum class TPhase { Start, SyncJournal, EndGroups, NextRun, SyncLogs, Backfill, SyncFiles };
    bool End();
    TBtrSqliteBackend& FBackend;
    TDir& FDir;  // stays: a folder goes only at the close of its last file, which waits for the end
    TPhase FPhase = TPhase::Start;
    TBtrJournal::TTicket FTicket;
    // The run that the journal ended, needed until the files are on the disk; once it is there,
    // a failure ends the folder's commits, and the next open replays both runs.
    std::unique_ptr<TBtrJournal> FOlder;
    bool FDropped = false;
    // The new run's first record names every file, so that they depend on it from the start and
    // no file's first commit waits for a sync of the journal.
    std::string FNames;
    uint64_t FNamed = 0;
    std::vector<TBtrSqliteStore*> FStores;
    size_t FNext = 0;
    bool FOk = true;
    bool FGroupWritten = false;  // the last Wait wrote the busy file's group
};

bool TBtrSqliteBackend::TRun::Step() {
    switch (FPhase) {
        case TPhase::Start: {
            FDir.CheckpointDue = false;
            if (FDir.Failed || FDir.ReadOnly) return false;
            if (!FDir.Closed.empty()) {
                // Closed files take their commits from the journal first; a rare case, done at once.
                FBackend.Checkpoint(FDir);
                return false;
            }
            FBackend.FWritesHeld = true;
            FBackend.FRunDir = &FDir;
            FStores.assign(FDir.Stores.begin(), FDir.Stores.end());
            std::vector<TBtrFileChange> changes(FStores.size());
            std::vector<const TBtrFileChange*> list;
            for (size_t i = 0; i < FStores.size(); ++i) {
                changes[i].Store = FStores[i];
                changes[i].Meta = FStores[i]->ReadMeta();
                list.push_back(&changes[i]);
            }
            FNames = EncodePayload(list);
            if (FDir.Pending) FTicket = FDir.Journal->StartSync();
            FPhase = TPhase::SyncJournal;
            return true;
        }
        case TPhase::SyncJournal:
            if (FTicket.Fd >= 0) {
                ::close(FTicket.Fd);
                FTicket.Fd = -1;
                if (!FOk) {
                    FBackend.Fail(FDir);
                    return End();
                }
                // Nothing was appended meanwhile: the writes were held.
                FDir.Journal->Synced(FTicket);
                FDir.Pending = false;
            }
            // The groups end one file a step, so that calls get in between.
            if (!FBackend.StartFlush(FDir)) return End();
            FPhase = TPhase::EndGroups;
            [[fallthrough]];
        case TPhase::EndGroups:
            // One file a step, written without the engine's lock while no call touches the file.
            if (FBackend.FBusy) {
                FBackend.FBusy = nullptr;
                if (!FBackend.GroupEnded(FDir, FGroupWritten)) return End();
            }
            if (FNext < FStores.size()) {
                FBackend.FBusy = FStores[FNext++];
                return true;
            }
            FDir.GroupsOpen = false;
            FNext = 0;
            FPhase = TPhase::NextRun;
            return true;
        case TPhase::NextRun:
            // The journal goes on as it was, for a later checkpoint.
            if (!FOlder) return End();
            FDir.Pending = false;  // the new run holds no commit yet
            for (TBtrSqliteStore* store : FStores)
                FOk = FOk && FNamed != 0 && store->MarkDependent(FDir.Journal->Generation(), FNamed) == BTR_ST_SUCCESS;
            if (!FOk) return End();
            FPhase = TPhase::SyncLogs;
            return true;
        case TPhase::SyncLogs:
            if (!FOk) return End();
            FPhase = TPhase::Backfill;
            [[fallthrough]];
        case TPhase::Backfill:
            // One file a step, copied without the engine's lock while no call touches the file;
            // the calls on the other files get in meanwhile.
            FBackend.FBusy = FNext < FStores.size() ? FStores[FNext] : nullptr;
            if (FBackend.FBusy) return true;
            if (!FOk) return End();
            // Every file's log is in the file: commits go on in their groups, which must reach no
            // log until the files are on the disk, and which start the log over when they end.
            for (TBtrSqliteStore* store : FStores) {
                store->KeepGroupInMemory(true);
                store->LogRestartsUnsynced();
            }
            FBackend.FWritesHeld = false;
            FNext = 0;
            FPhase = TPhase::SyncFiles;
            return true;
        case TPhase::SyncFiles:
            // One file a step, so that the engine's thread syncs the commits' journal in between.
            if (++FNext < FStores.size()) return true;
            return End();
    }
    return false;
}

void TBtrSqliteBackend::TRun::Wait() {
    if (FPhase == TPhase::SyncJournal) {
        RunCheckpointStepHook(TBtrCheckpointStep::SyncJournal);
        if (FTicket.Fd >= 0) {
            RunJournalSyncHook();
            FOk = TBtrJournal::SyncTicket(FTicket);
            if (!FOk) return;
        }
    } else if (FPhase == TPhase::NextRun) {
        // Nothing is appended meanwhile: the journal is this thread's until the next Step.
        RunCheckpointStepHook(TBtrCheckpointStep::StartRun);
        if (!FDir.Journal->StartNextRun(FOlder)) return;
        const uint64_t lsn = FDir.Journal->Append(FNames);
        if (lsn != 0 && FDir.Journal->Sync()) FNamed = lsn;
        RunCheckpointStepHook(TBtrCheckpointStep::RunStarted);
    } else if (FPhase == TPhase::EndGroups) {
        FGroupWritten = FBackend.FBusy->CommitGroup();
    } else if (FPhase == TPhase::Backfill) {
        FOk = FStores[FNext++]->Backfill() && FOk;
    } else if (FPhase == TPhase::SyncLogs) {
        RunCheckpointStepHook(TBtrCheckpointStep::SyncLogs);
        for (TBtrSqliteStore* store : FStores) FOk = store->SyncLog() && FOk;
    } else if (FPhase == TPhase::SyncFiles) {
        if (FNext == 0) RunCheckpointStepHook(TBtrCheckpointStep::SyncFiles);
        // A file that was not copied whole is synced as well: what was copied must reach the disk
        // before a write starts its log over.
        if (FNext < FStores.size()) FOk = FStores[FNext]->SyncFile() && FOk;
        if (!FOk) {
            // Commits stop at once, not at the end of the run.
            FDir.Failed = true;
            return;
        }
        if (FNext + 1 < FStores.size()) return;
        // No file needs the older run now.
        RunCheckpointStepHook(TBtrCheckpointStep::DropOlder);
        FDropped = FOlder->Drop();
        RunCheckpointStepHook(TBtrCheckpointStep::OlderDropped);
    }
}

bool TBtrSqliteBackend::TRun::End() {
    // Files that depend on the journal's run may lack what the older one holds.
    if (FOlder && !FDropped) FBackend.Fail(FDir);
    for (TBtrSqliteStore* store : FStores) {
        store->KeepGroupInMemory(false);
        // A file whose copy did not reach the disk keeps its log as it is: the folder takes no
        // more commits, as after a failed sync of the journal.
        if (store->Unsynced()) {
            FBackend.Fail(FDir);
        } else if (FDropped && !store->GroupOpen()) {
            // A file with an open group starts its log over at the group's end instead.
            store->EndCheckpoint();
            store->LogRestartsUnsynced();
        }
    }
    FBackend.FWritesHeld = false;
    FBackend.FBusy = nullptr;
    FBackend.FRunDir = nullptr;
    // Files closed meanwhile close now, as the run no longer needs them.
    std::vector<std::unique_ptr<TBtrSqliteStore>> closing = std::move(FDir.Closing);
    for (std::unique_ptr<TBtrSqliteStore>& store : closing) FBackend.Close(std::move(store));
    return false;
}

const TBtrStore* TBtrSqliteBackend::Busy() const { return FBusy; }

bool TBtrSqliteBackend::CheckpointDue() const {
    for (const auto& [path, dir] : FDirs)
        if (dir->CheckpointDue && !dir->Failed && !dir->ReadOnly) return true;
    return false;
}

std::unique_ptr<TBtrBackend::TCheckpointRun> TBtrSqliteBackend::StartCheckpoint() {
    for (auto& [path, dir] : FDirs)
        if (dir->CheckpointDue) return std::make_unique<TRun>(*this, *dir);
    return nullptr;
}

bool TBtrSqliteBackend::CatchUp(TDir& dir, const std::string& path) {
    std::unique_ptr<TBtrSqliteStore> store;
    const int opened = TBtrSqliteStore::Open(path, LOCK_EX, CacheBytes, store);
    if (opened == BTR_ST_FILE_NOT_FOUND) return true;  // deleted since: nothing to bring back
    if (opened != BTR_ST_SUCCESS) return false;
    if (!store->DependsOn(dir.Journal->Generation())) return true;
    store->SetGroupLost();
    return RestoreGroup(dir, *store, dir.Journal->LastLsn()) == BTR_ST_SUCCESS &&
           store->MarkStandalone() == BTR_ST_SUCCESS && store->Checkpoint();
}

int TBtrSqliteBackend::Create(const std::string& path, const std::string& spec) {
    TDir* dir = nullptr;
    int status = Acquire(DirOf(path), dir);
    if (status != BTR_ST_SUCCESS) return status == BTR_ST_FILE_NOT_FOUND ? BTR_ST_CREATE_IO_ERROR : status;
    status = dir->ReadOnly ? BTR_ST_DISK_FULL : TBtrSqliteStore::Create(path, spec);
    ReleaseIfIdle(dir);
    return status;
}

int TBtrSqliteBackend::Open(const std::string& path, TBtrOpenMode mode, std::unique_ptr<TBtrStore>& out) {
    TDir* dir = nullptr;
    int status = Acquire(DirOf(path), dir);
    if (status != BTR_ST_SUCCESS) return status;
    std::unique_ptr<TBtrSqliteStore> store;
    status = TBtrSqliteStore::Open(path, mode == TBtrOpenMode::Exclusive ? LOCK_EX : LOCK_SH, CacheBytes, store);
    if (status == BTR_ST_SUCCESS && store->Dependent() && !store->DependsOn(dir->Generation()))
        status = Lost(*dir, *store);
    if (status != BTR_ST_SUCCESS) {
        store.reset();
        ReleaseIfIdle(dir);
        return status;
    }
    // A file closed in this session without its group (a failed write) takes it from the journal;
    // a read-only folder's files are read as they are.
    if (!dir->ReadOnly && store->DependsOn(dir->Generation())) {
        store->SetGroupLost();
        status = RestoreGroup(*dir, *store, dir->Journal->LastLsn());
        if (status != BTR_ST_SUCCESS) {
            store.reset();
            ReleaseIfIdle(dir);
            return status;
        }
    }
    dir->Closed.erase(store->Path);
    dir->Stores.insert(store.get());
    if (!dir->ReadOnly && !store->DependsOn(dir->Generation())) Name(*dir, *store);
    out = std::move(store);
    return BTR_ST_SUCCESS;
}

void TBtrSqliteBackend::Name(TDir& dir, TBtrSqliteStore& store) {
    TBtrFileChange change;
    change.Store = &store;
    change.Meta = store.ReadMeta();
    const uint64_t lsn = dir.Append(EncodePayload({&change}), std::chrono::steady_clock::now());
    if (lsn == 0) return;  // the first commit syncs instead
    dir.Named[&store] = {dir.Journal->Generation(), lsn};
}

uint64_t TBtrSqliteBackend::SyncedName(const TDir& dir, const TBtrSqliteStore& store) const {
    auto it = dir.Named.find(&store);
    if (it == dir.Named.end() || it->second.first != dir.Journal->Generation()) return 0;
    return it->second.second <= dir.Journal->SyncedThrough() ? it->second.second : 0;
}

int TBtrSqliteBackend::Lost(TDir& dir, TBtrSqliteStore& store) {
    // Recovery brings every file its journal names forward and makes it stand alone, so a file
    // that still depends on another journal lacks commits that journal held.
    if (!dir.AcceptLost) {
        Report("the file " + store.Path + " lacks commits that only its journal held, and the journal " + dir.Path +
               "/" + TBtrJournal::kFileName + " is gone or was set aside as damaged.");
        return BTR_ST_PRE_IMAGE_IO_ERROR;
    }
    Report("the file " + store.Path + " opens without the commits its lost journal held, as the rebuild asked.");
    return store.MarkStandalone();
}

struct TBtrSqliteBackend::TStaged {
    TDir* Dir = nullptr;
    TBtrJournal::TMark Mark;  // where the journal ended before the commit's record
    std::vector<TBtrSqliteStore*> Held;
};

int TBtrSqliteBackend::Commit(std::vector<TBtrFileChange>& changes) {
    std::map<TDir*, std::vector<const TBtrFileChange*>> byDir;
    for (const TBtrFileChange& change : changes) {
        auto* store = static_cast<TBtrSqliteStore*>(change.Store);
        auto it = FDirs.find(DirOf(store->Path));
        if (it == FDirs.end()) return BTR_ST_FILE_NOT_OPEN;
        if (it->second->Failed) return BTR_ST_IO_ERROR;
        if (it->second->ReadOnly) return BTR_ST_DISK_FULL;
        byDir[it->second.get()].push_back(&change);
    }
    // Every commit goes to the journal, which reaches the disk once for a group of commits: the
    // files take a commit into their open transaction, ended at the checkpoint, so that a page
    // that many commits change is written once between checkpoints.
    const auto now = std::chrono::steady_clock::now();
    std::vector<TStaged> staged(byDir.size());
    size_t n = 0;
    for (auto& [dir, list] : byDir) {
        staged[n].Dir = dir;
        if (int status = Stage(*dir, list, now, /*LastDir=*/n + 1 == staged.size(), staged[n])) {
            staged.resize(n + 1);
            Undo(staged);
#ifndef NDEBUG
            for (const TBtrFileChange& change : changes) static_cast<TBtrSqliteStore*>(change.Store)->DebugCheckGroup();
#endif
            return status;
        }
        ++n;
    }
    for (TStaged& s : staged)
        for (TBtrSqliteStore* store : s.Held) store->Keep();
    for (TStaged& s : staged) Settle(*s.Dir, now);
    return BTR_ST_SUCCESS;
}

int TBtrSqliteBackend::Stage(TDir& dir, const std::vector<const TBtrFileChange*>& list,
                             std::chrono::steady_clock::time_point now, bool lastDir, TStaged& staged) {
    const std::string& generation = dir.Journal->Generation();
    staged.Mark = dir.Journal->End();
    // A file that lost its group takes the journal's commits again before this one.
    for (const TBtrFileChange* change : list)
        if (int status = RestoreGroup(dir, *static_cast<TBtrSqliteStore*>(change->Store), dir.Journal->LastLsn()))
            return status;
    const uint64_t lsn = dir.Append(EncodePayload(list), now);
    if (lsn == 0) return NoSpace(errno) ? BTR_ST_DISK_FULL : BTR_ST_IO_ERROR;
    for (const TBtrFileChange* change : list) {
        auto* store = static_cast<TBtrSqliteStore*>(change->Store);
        if (!store->DependsOn(generation)) {
            // The record that names the file is on stable storage before the file says it
            // depends on the journal, so recovery always finds every file that does (7).
            const uint64_t named = SyncedName(dir, *store);
            if (named == 0 && !SyncOrFail(dir)) return BTR_ST_IO_ERROR;
            if (int status = store->MarkDependent(generation, named ? named : lsn)) return status;
            dir.Named.erase(store);
        }
        if (!store->GroupOpen()) dir.GroupSince[store] = now;
        // Nothing can fail after the commit's last file applied, so that file needs no hold.
        if (!lastDir || change != list.back()) {
            if (int status = store->Hold()) return status;
            staged.Held.push_back(store);
        }
        dir.GroupsOpen = true;
        if (int status = store->Apply(*change, generation, lsn, true)) return status;
    }
    return BTR_ST_SUCCESS;
}

void TBtrSqliteBackend::Undo(std::vector<TStaged>& staged) {
    for (TStaged& s : staged) {
        for (TBtrSqliteStore* store : s.Held) store->Drop();
        TDir& dir = *s.Dir;
        if (dir.Journal->LastLsn() >= s.Mark.NextLsn) {
            if (dir.Journal->CutBack(s.Mark)) {
                dir.Pending = true;  // the next sync makes the cut durable if this one could not
            } else {
                // Recovery would replay the record: the folder takes no more commits, and its
                // journal stays for the next open.
                Report("the journal " + dir.Journal->Path() + " cannot withdraw a commit that failed.");
                dir.ReadOnly = true;
                dir.KeepJournal = true;
            }
        }
        RestoreGroups(dir, s.Mark.NextLsn - 1);
    }
}

void TBtrSqliteBackend::Settle(TDir& dir, std::chrono::steady_clock::time_point now) {
    // The engine's thread checkpoints and syncs without the lock; a commit checkpoints itself
    // only when that thread falls far behind, so that the journal stays bounded.
    const uint64_t size = dir.Journal->Size();
    if (size > JournalLimit && (!FCheckpointsApart || size > 2 * JournalLimit) && FRunDir != &dir) Checkpoint(dir);
    else if (size > JournalLimit) dir.CheckpointDue = true;
    else if (!FCheckpointsApart && now - dir.PendingSince >= SyncInterval) SyncJournal(dir);
}

void TBtrSqliteBackend::Close(std::unique_ptr<TBtrStore> base) {
    if (!base) return;
    auto* store = static_cast<TBtrSqliteStore*>(base.get());
    auto it = FDirs.find(DirOf(store->Path));
    if (it != FDirs.end() && it->second.get() == FRunDir) {
        // The checkpoint's run still syncs the file; it closes at the run's end.
        (void)base.release();
        FRunDir->Closing.emplace_back(store);
        return;
    }
    bool standalone = it != FDirs.end() && FlushDir(*it->second);
    standalone = standalone && store->MarkStandalone() == BTR_ST_SUCCESS;
    standalone = store->Checkpoint() && standalone;
    const bool dependent = store->Dependent();
    const std::string path = store->Path;
    base.reset();
    if (it == FDirs.end()) return;
    TDir* dir = it->second.get();
    if (!standalone) {
        dir->KeepJournal = true;
        if (dependent) dir->Closed.insert(path);
    }
    dir->Stores.erase(store);
    dir->GroupSince.erase(store);
    dir->Named.erase(store);
    ReleaseIfIdle(dir);
}

}  // namespace Btr
