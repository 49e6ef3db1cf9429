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
#include <random>
#include <span>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace Btr {

namespace {

// Every key's entries in one ordered table: the key number, the encoded key (whose byte order is
// the key's order), the insertion order among duplicates and the position.
#define KEY_SCHEMA                                                                                           \
    "CREATE TABLE keyent(k INTEGER NOT NULL, key BLOB NOT NULL, seq INTEGER NOT NULL, pos INTEGER NOT NULL," \
    " PRIMARY KEY(k, key, seq, pos)) WITHOUT ROWID;"

const char* const kSchema =
    "CREATE TABLE file(id INTEGER PRIMARY KEY CHECK (id = 1), spec BLOB NOT NULL, fileid BLOB NOT NULL,"
    " meta BLOB NOT NULL, gen BLOB NOT NULL, lsn INTEGER NOT NULL);"
    "CREATE TABLE rec(pos INTEGER PRIMARY KEY, fixed BLOB NOT NULL, var BLOB NOT NULL, seqs BLOB NOT NULL);" KEY_SCHEMA;

std::string DirOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? std::string("/") : dir;
}

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

std::string RandomId() {
    std::random_device rd;
    std::string id(16, '\0');
    for (size_t i = 0; i < 16; i += 4) PutU32(id.data() + i, rd());
    return id;
}

int StatusOf(sqlite3* db) {
    int rc = db ? sqlite3_errcode(db) : SQLITE_CANTOPEN;
    if (rc == SQLITE_FULL) return BTR_ST_DISK_FULL;
    return BTR_ST_IO_ERROR;
}

// Counting every allocation takes a global mutex around each of SQLite's mallocs and frees, and
// nothing in the process reads the counts. Set as the library loads, before SQLite starts; should
// SQLite have started already, the call is refused and changes nothing.
[[maybe_unused]] const int kMemoryCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Insertion orders are below 2^63; a probe's "after every order" maps to the largest stored value.
int64_t StoredSeq(uint64_t seq) { return seq > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(seq); }

}  // namespace

// A prepared statement, made once per store; outside the anonymous namespace, as the store's members
// have this type.
class TStmt {
public:
    TStmt() = default;
    TStmt(const TStmt&) = delete;
    TStmt& operator=(const TStmt&) = delete;
    ~TStmt() { sqlite3_finalize(FStmt); }
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* operator*() const { return FStmt; }
    void Blob(int i, std::string_view v) { sqlite3_bind_blob(FStmt, i, v.data(), int(v.size()), SQLITE_STATIC); }
    void Int(int i, int64_t v) { sqlite3_bind_int64(FStmt, i, v); }
    int Step() { return sqlite3_step(FStmt); }
    // Runs a statement that returns no rows.
    bool Run() {
        int rc = sqlite3_step(FStmt);
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
        return rc == SQLITE_DONE;
    }
    void Reset() {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    std::string_view ColumnBlob(int i) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(FStmt, i));
        return std::string_view(p ? p : "", size_t(sqlite3_column_bytes(FStmt, i)));
    }

private:
    sqlite3_stmt* FStmt = nullptr;
};

class TBtrSqliteStore : public TBtrStore {
public:
    ~TBtrSqliteStore() override {
        EndRead();
        FStmts.clear();
        FHold.reset();
        FKeep.reset();
        FEqualMany.reset();
        for (auto& kind : FRowStmts)
            for (auto& stmt : kind) stmt.reset();
        if (FDb) sqlite3_close_v2(FDb);
        // Closing the lock descriptor only after SQLite has let go keeps SQLite's own locks intact.
        if (FLockFd >= 0) ::close(FLockFd);
    }

    // lockMode: LOCK_SH or LOCK_EX held on the file while it is open, 0 for none; cacheBytes: the
    // most SQLite's page cache of the file holds.
    static int Open(const std::string& path, int lockMode, size_t cacheBytes, std::unique_ptr<TBtrSqliteStore>& out) {
        if (!IsFile(path)) return BTR_ST_FILE_NOT_FOUND;
        std::unique_ptr<TBtrSqliteStore> s(new TBtrSqliteStore());
        s->Path = path;
        s->Name = NameOf(path);
        if (lockMode) {
            s->FLockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (s->FLockFd < 0) return errno == ENOENT ? BTR_ST_FILE_NOT_FOUND : BTR_ST_ACCESS_DENIED;
            if (::flock(s->FLockFd, lockMode | LOCK_NB) != 0) return BTR_ST_FILE_LOCKED;
        }
        if (sqlite3_open_v2(path.c_str(), &s->FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, FaultVfsName()) !=
            SQLITE_OK)
            return BTR_ST_ACCESS_DENIED;
        if (!s->Setup(cacheBytes)) {
            // Another process's connection that holds the file keeps SQLite from reading it.
            const int rc = sqlite3_errcode(s->FDb);
            return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? BTR_ST_FILE_LOCKED : BTR_ST_IO_ERROR;
        }
        out = std::move(s);
        return BTR_ST_SUCCESS;
    }

    static int Create(const std::string& path, const std::string& spec) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
        // A table file may hold a user's mail: it is the user's alone, and SQLite gives its -wal and
        // -shm files the same mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return BTR_ST_CREATE_IO_ERROR;
        ::close(fd);
        sqlite3* db = nullptr;
        int status = BTR_ST_SUCCESS;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            FaultVfsName()) != SQLITE_OK ||
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            status = BTR_ST_CREATE_IO_ERROR;
        } else {
            TStmt ins;
            std::string id = RandomId();
            std::string meta = TBtrMeta().Encode();
            if (!ins.Prepare(db, "INSERT INTO file(id, spec, fileid, meta, gen, lsn) VALUES(1, ?, ?, ?, x'', 0)"))
                status = BTR_ST_CREATE_IO_ERROR;
            else {
                ins.Blob(1, spec);
                ins.Blob(2, id);
                ins.Blob(3, meta);
                if (!ins.Run() || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                    status = BTR_ST_CREATE_IO_ERROR;
            }
        }
        sqlite3_close_v2(db);
        if (status != BTR_ST_SUCCESS) ::unlink(path.c_str());
        return status;
    }

    const std::string& Spec() const override { return FSpec; }

    TBtrMeta ReadMeta() override {
        TBtrMeta meta;
        TBtrMeta::Decode(FMetaBytes, meta);
        return meta;
    }

    uint32_t LastPos() override {
        BeginRead();
        TStmt& q = Stmt(kLastPos);
        const int rc = q.Step();
        const uint32_t pos = rc == SQLITE_ROW ? uint32_t(sqlite3_column_int64(*q, 0)) : 0;
        q.Reset();
        if (rc != SQLITE_ROW) Fail("the last position");
        return pos;
    }

    bool ReadRecord(uint32_t pos, TBtrStoredRecord& out) override {
        BeginRead();
        TStmt& q = Stmt(kRecord);
        q.Int(1, pos);
        const int rc = q.Step();
        if (rc == SQLITE_ROW) {
            out.Fixed.assign(q.ColumnBlob(0));
            out.VarLength = uint32_t(sqlite3_column_int64(*q, 1));
            DecodeSeqsInto(q.ColumnBlob(2), out.Seqs);
        }
        q.Reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("a record");
        // A fixed part of another length is not a record of this file.
        return rc == SQLITE_ROW && out.Fixed.size() == FFixedLength;
    }

    void Scan(size_t key, const TBtrEntry& probe, bool forward, bool inclusive, size_t limit,
              std::vector<TBtrEntry>& out, std::vector<TBtrStoredRecord>* records,
              std::vector<std::string>* vars) override {
        BeginRead();
        size_t n = 0;
        if (!records) vars = nullptr;
        const int which = (forward ? 0 : 2) + (inclusive ? 0 : 1) + (records ? 4 : 0) + (vars ? 8 : 0);
        TStmt& q = Stmt(kScan + which);
        q.Int(1, int64_t(key));
        q.Blob(2, probe.Key);
        q.Int(3, StoredSeq(probe.Seq));
        q.Int(4, probe.Pos);
        q.Int(5, int64_t(limit));
        int rc;
        // Elements of earlier reads are filled again, so that their buffers serve once more.
        while ((rc = q.Step()) == SQLITE_ROW) {
            if (out.size() <= n) out.resize(n + 1);
            TBtrEntry& e = out[n];
            e.Key.assign(q.ColumnBlob(0));
            e.Seq = uint64_t(sqlite3_column_int64(*q, 1));
            e.Pos = uint32_t(sqlite3_column_int64(*q, 2));
            if (records) {
                if (records->size() <= n) records->resize(n + 1);
                TBtrStoredRecord& r = (*records)[n];
                r.Fixed.assign(q.ColumnBlob(3));
                r.VarLength = uint32_t(sqlite3_column_int64(*q, 4));
                DecodeSeqsInto(q.ColumnBlob(5), r.Seqs);
            }
            if (vars) {
                if (vars->size() <= n) vars->resize(n + 1);
                (*vars)[n].assign(q.ColumnBlob(6));
            }
            ++n;
        }
        out.resize(n);
        if (records) records->resize(n);
        if (vars) vars->resize(n);
        q.Reset();
        if (rc != SQLITE_DONE) Fail("a key");
    }

    bool ReadVariable(uint32_t pos, std::string& out) override {
        BeginRead();
        TStmt& q = Stmt(kVar);
        q.Int(1, pos);
        const int rc = q.Step();
        if (rc == SQLITE_ROW) out.assign(q.ColumnBlob(0));
        q.Reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("a variable part");
        return rc == SQLITE_ROW;
    }

    // The values go to SQLite kEqualBatch at a time, each batch one statement: a search reads the
    // records of many keys, and a statement of its own for each costs more than its two look-ups.
    void ReadEqual(size_t key, const std::vector<std::string>& values, std::vector<TBtrEqualRead>& out) override {
        BeginRead();
        out.resize(values.size());
        for (TBtrEqualRead& read : out) read.Found = false;
        if (!FEqualMany) {
            FEqualMany = std::make_unique<TStmt>();
            [[maybe_unused]] const bool prepared = FEqualMany->Prepare(FDb, EqualManySql().c_str());
            assert(prepared);
        }
        TStmt& q = *FEqualMany;
        for (size_t first = 0; first < values.size(); first += kEqualBatch) {
            const size_t n = std::min(kEqualBatch, values.size() - first);
            q.Int(1, int64_t(key));
            for (size_t i = 0; i < n; ++i) q.Blob(int(i) + 2, values[first + i]);
            int rc;
            while ((rc = q.Step()) == SQLITE_ROW) {
                const auto i = size_t(sqlite3_column_int64(*q, 0));
                if (i >= n) continue;
                TBtrEqualRead& read = out[first + i];
                read.Record.Fixed.assign(q.ColumnBlob(2));
                // A fixed part of another length is not a record of this file.
                read.Found = read.Record.Fixed.size() == FFixedLength;
                read.Pos = uint32_t(sqlite3_column_int64(*q, 1));
                read.Record.VarLength = uint32_t(sqlite3_column_int64(*q, 3));
                DecodeSeqsInto(q.ColumnBlob(4), read.Record.Seqs);
                read.Var.assign(q.ColumnBlob(5));
            }
            q.Reset();
            if (rc != SQLITE_DONE) Fail("records by key");
        }
    }

    // An equality look-up: one descent of the key table, without the bounds, order and limit of a run.
    bool AnyEqual(size_t key, std::string_view value, const std::function<bool(uint32_t pos)>& counts) override {
        BeginRead();
        TStmt& q = Stmt(kEqualPos);
        q.Int(1, int64_t(key));
        q.Blob(2, value);
        int rc = SQLITE_DONE;
        bool accepted = false;
        while (!accepted && (rc = q.Step()) == SQLITE_ROW) accepted = counts(uint32_t(sqlite3_column_int64(*q, 0)));
        q.Reset();
        if (!accepted && rc != SQLITE_DONE) Fail("a key");
        return accepted;
    }

    // One commit's changes to this file; lsn 0 leaves the journal mark. Alone it is one SQLite
    // transaction; grouped, it joins the file's open transaction, which CommitGroup ends at the
    // checkpoint, after the journal holding the commit is synced, so that no file is ahead of it.
    int Apply(const TBtrFileChange& change, const std::string& generation, uint64_t lsn, bool grouped = false) {
        EndRead();
        if (!grouped && !CommitGroup()) return StatusOf(FDb);
        if (grouped && !FGroupOpen) {
            if (!Stmt(kBegin).Run()) return StatusOf(FDb);
            FGroupOpen = true;
        }
        if (!Stmt(grouped ? kSavepoint : kBegin).Run()) return StatusOf(FDb);
        // The commit's rows go to SQLite a run at a time: the records, then every key entry it
        // removes and every one it adds, whose pages the next reads of the keys find in the cache.
        // Positions are unique within a commit, so no row depends on another row's write.
        FKeyDeletes.Clear();
        FKeyAdds.Clear();
        bool ok = true;
        const bool deletedKnown = change.Deleted.size() == change.Deletes.size();
        for (size_t i = 0; ok && i < change.Deletes.size(); ++i)
            ok = Reindex(change.Deletes[i], nullptr, deletedKnown, deletedKnown ? &change.Deleted[i] : nullptr);
        for (size_t i = 0; ok && i < change.Puts.size(); ++i) {
            const TBtrPut& put = change.Puts[i];
            ok = put.Data.size() >= FFixedLength &&
                 Reindex(put.Pos, &put, put.BeforeKnown, put.Before ? &*put.Before : nullptr);
        }
        ok = ok && WriteRecordRows(change);
        ok = ok && WriteKeyRows();
        std::string meta = change.Meta.Encode();
        if (ok) {
            TStmt& m = Stmt(lsn ? kMark : kMeta);
            m.Blob(1, meta);
            if (lsn) {
                m.Blob(2, generation);
                m.Int(3, int64_t(lsn));
            }
            ok = m.Run();
        }
        if (!ok || !Stmt(grouped ? kRelease : kCommit).Run()) {
            int status = StatusOf(FDb);
            // Undoes this commit only; the group's earlier commits stay, unless the failure
            // ended the whole transaction.
            sqlite3_exec(FDb, grouped ? "ROLLBACK TO apply; RELEASE apply" : "ROLLBACK", nullptr, nullptr, nullptr);
            if (grouped) NoteGroupEnded();
            return status;
        }
        FMetaBytes = std::move(meta);
        if (lsn) {
            FGeneration = generation;
            FLsn = lsn;
        }
        if (!grouped) LogSync(TSyncEvent::FileCommit, Path, FGeneration, FLsn);
        return BTR_ST_SUCCESS;
    }

    // Ends the open transaction of grouped commits (their journal must be synced first), or of reads.
    bool CommitGroup() {
        EndRead();
        if (!FGroupOpen) return true;
        if (!Stmt(kCommit).Run()) {
            NoteGroupEnded();
            return false;
        }
        FGroupOpen = false;
        LogSync(TSyncEvent::FileCommit, Path, FGeneration, FLsn);
        return true;
    }

    // A commit's changes to this file wait in a savepoint of the file's group until every file of
    // the commit took them: Keep adds them to the group, Drop undoes them.
    int Hold() {
        EndRead();
        if (!FGroupOpen) {
            if (!Stmt(kBegin).Run()) return StatusOf(FDb);
            FGroupOpen = true;
        }
        if (!Held(FHold, "SAVEPOINT held").Run()) {
            NoteGroupEnded();
            return StatusOf(FDb);
        }
        FHeldMark = {FMetaBytes, FGeneration, FLsn};
        return BTR_ST_SUCCESS;
    }
    void Keep() {
        // Releasing a savepoint within a transaction writes nothing, so it cannot fail.
        [[maybe_unused]] const bool released = Held(FKeep, "RELEASE held").Run();
        assert(released);
    }
    void Drop() {
        FMetaBytes = std::move(FHeldMark.Meta);
        FGeneration = std::move(FHeldMark.Generation);
        FLsn = FHeldMark.Lsn;
        if (FGroupOpen && !sqlite3_get_autocommit(FDb))
            sqlite3_exec(FDb, "ROLLBACK TO held; RELEASE held", nullptr, nullptr, nullptr);
        NoteGroupEnded();
        if (FGroupLost) ReadMark();
    }
    // The file's group ended without its commits (a failed write makes SQLite roll back the
    // whole transaction): the file holds what it held before the group, and only the journal
    // has the group's commits.
    bool GroupLost() const { return FGroupLost; }
    void GroupRestored() { FGroupLost = false; }
    // An open group is an open transaction of the file (debug builds check it after each commit).
    void DebugCheckGroup() const { assert(!FGroupOpen || !sqlite3_get_autocommit(FDb)); }
    void SetGroupLost() { FGroupLost = true; }

    // True while the file may lack commits that only the journal of this generation holds.
    bool DependsOn(const std::string& generation) const { return FDependent && FGeneration == generation; }
    // A file that depends on a journal says so in its own header (user_version 1) before it
    // takes a commit that only that journal holds; its journal mark then names the journal.
    // lsn: the journal's record that names the file, on stable storage already.
    int MarkDependent(const std::string& generation, uint64_t lsn) {
        if (FGroupOpen) return BTR_ST_IO_ERROR;  // a group opens only once the file is marked
        const int status = SetMark(generation, true);
        if (status == BTR_ST_SUCCESS) LogSync(TSyncEvent::FileDependent, Path, generation, lsn);
        return status;
    }
    // The file holds every commit it took and stands alone; grouped commits must have been committed.
    int MarkStandalone() {
        if (FGroupLost) return BTR_ST_IO_ERROR;
        if (!FDependent) return BTR_ST_SUCCESS;
        if (!CommitGroup()) return StatusOf(FDb);
        return SetMark(std::string(), false);
    }
    bool Dependent() const { return FDependent; }

    // Moves everything into the database file itself, on stable storage; grouped commits must
    // have been committed.
    bool Checkpoint() {
        EndRead();
        if (sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
            return false;
        LogSync(TSyncEvent::FileCheckpoint, Path);
        return true;
    }

    std::string Path;
    std::string Name;
    std::string FileId;
    std::string FGeneration;
    uint64_t FLsn = 0;

private:
    enum {
        kBegin,
        kBeginRead,
        kCommit,
        kSavepoint,
        kRelease,
        kDelete,
        kRecordCount,
        kDeleteRange,
        kMeta,
        kMark,
        kKeyDelete,
        kKeyCount,
        kKeyDeleteRange,
        kVar,
        kRecord,
        kLastPos,
        kDepend,
        kStandalone,
        kEqualPos,
        // Twelve reads of a key's run: forward or backward, inclusive or not, with records or
        // without, and with records, with their variable parts or without.
        kScan,
        kCount = kScan + 16
    };
    // A key entry that a commit removes or adds.
    struct TKeyRow {
        size_t K = 0;
        std::string Key;
        int64_t Seq = 0;
        uint32_t Pos = 0;
    };
    // The first Count rows are a commit's; the rest keep their buffers for the next commit.
    struct TKeyRows {
        std::vector<TKeyRow> Rows;
        size_t Count = 0;
        void Clear() { Count = 0; }
        void Add(size_t k, const TBtrEntry& e, uint32_t pos) {
            if (Count == Rows.size()) Rows.emplace_back();
            TKeyRow& r = Rows[Count++];
            r.K = k;
            r.Key.assign(e.Key);
            r.Seq = StoredSeq(e.Seq);
            r.Pos = pos;
        }
        std::span<const TKeyRow> View() const { return {Rows.data(), Count}; }
    };
    // Kinds of rows a commit writes.
    enum { kRowsKeyAdd, kRowsRecordPut, kRowKinds };
    TBtrSqliteStore() = default;

    [[noreturn]] void Fail(const char* what) const {
        // Pages that do not hold together are damage, which no retry mends: it has a status of its
        // own, so that the catalog says so instead of reporting an I/O error.
        const int rc = sqlite3_errcode(FDb) & 0xff;
        const int status = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB ? BTR_ST_NOT_MKDE_FILE : StatusOf(FDb);
        throw TBtrReadError(status, std::string("cannot read ") + what + " of " + Path + ": " + sqlite3_errmsg(FDb));
    }

    bool Setup(size_t cacheBytes) {
        // The folder is held by one process, so SQLite may keep its locks for the whole session
        // and needs no shared-memory file; the redo journal covers what NORMAL leaves unsynced.
        // Each grouped commit is a savepoint, whose undo pages stay in memory instead of a
        // temporary file written for every commit.
        const std::string pragmas =
            "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            " PRAGMA temp_store=MEMORY;"
            " PRAGMA cache_size=-" +
            std::to_string(std::max<size_t>(cacheBytes / 1024, 64)) + ";";
        if (sqlite3_exec(FDb, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        TStmt head;
        if (!head.Prepare(FDb, "SELECT spec, fileid, meta, gen, lsn FROM file WHERE id = 1") ||
            head.Step() != SQLITE_ROW)
            return false;
        FSpec.assign(head.ColumnBlob(0));
        FileId.assign(head.ColumnBlob(1));
        FMetaBytes.assign(head.ColumnBlob(2));
        FGeneration.assign(head.ColumnBlob(3));
        FLsn = uint64_t(sqlite3_column_int64(*head, 4));
        head.Reset();
        if (TBtrFileSpec::Parse(FSpec, FFileSpec) != BTR_ST_SUCCESS) return false;
        FFixedLength = FFileSpec.RecordLength;
        if (!AddKeysIfMissing()) return false;
        static const char* const sql[kCount] = {
            "BEGIN IMMEDIATE",
            "BEGIN",
            "COMMIT",
            "SAVEPOINT apply",
            "RELEASE apply",
            "DELETE FROM rec WHERE pos = ?",
            "SELECT count(*) FROM (SELECT 1 FROM rec WHERE pos BETWEEN ?1 AND ?2 LIMIT ?3)",
            "DELETE FROM rec WHERE pos BETWEEN ?1 AND ?2",
            "UPDATE file SET meta = ? WHERE id = 1",
            "UPDATE file SET meta = ?, gen = ?, lsn = ? WHERE id = 1",
            "DELETE FROM keyent WHERE k = ? AND key = ? AND seq = ? AND pos = ?",
            "SELECT count(*) FROM (SELECT 1 FROM keyent WHERE k = ?1 AND (key, seq, pos) >= (?2, ?3, ?4)"
            " AND (key, seq, pos) <= (?5, ?6, ?7) LIMIT ?8)",
            "DELETE FROM keyent WHERE k = ?1 AND (key, seq, pos) >= (?2, ?3, ?4) AND (key, seq, pos) <= (?5, ?6, ?7)",
            "SELECT var FROM rec WHERE pos = ?",
            "SELECT fixed, length(var), seqs FROM rec WHERE pos = ?",
            "SELECT coalesce(max(pos), 0) FROM rec",
            "PRAGMA user_version = 1",
            "PRAGMA user_version = 0",
            "SELECT pos FROM keyent WHERE k = ?1 AND key = ?2",
        };
        FStmts.resize(kCount);
        for (int i = 0; i < kCount; ++i) {
            FStmts[i] = std::make_unique<TStmt>();
            // A variable part comes only with its record.
            if (i >= kScan && ((i - kScan) & 12) == 8) continue;
            const std::string text = i >= kScan ? ScanSql(i - kScan) : std::string(sql[i]);
            if (!FStmts[i]->Prepare(FDb, text.c_str())) return false;
        }
        TStmt version;
        if (!version.Prepare(FDb, "PRAGMA user_version") || version.Step() != SQLITE_ROW) return false;
        FDependent = sqlite3_column_int(*version, 0) == 1;
        version.Reset();
        return true;
    }

    // A file made before keys were kept on disk gets its key table once, built from its records.
    bool AddKeysIfMissing() {
        TStmt exists;
        if (!exists.Prepare(FDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'keyent'")) return false;
        const int rc = exists.Step();
        exists.Reset();
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE ||
            sqlite3_exec(FDb, "BEGIN IMMEDIATE; " KEY_SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        TStmt all, add;
        bool ok = all.Prepare(FDb, "SELECT pos, fixed, seqs FROM rec") &&
                  add.Prepare(FDb, "INSERT OR IGNORE INTO keyent(k, key, seq, pos) VALUES(?, ?, ?, ?)");
        TBtrEntry entry;
        int step = SQLITE_DONE;
        while (ok && (step = all.Step()) == SQLITE_ROW) {
            const std::string_view fixed = all.ColumnBlob(1);
            if (fixed.size() != FFixedLength) continue;
            const auto pos = uint32_t(sqlite3_column_int64(*all, 0));
            const std::vector<uint64_t> seqs = DecodeSeqs(all.ColumnBlob(2));
            for (size_t k = 0; ok && k < FFileSpec.Keys.size(); ++k)
                if (RecordEntry(FFileSpec, k, fixed.data(), seqs, pos, entry)) ok = AddEntry(add, k, entry);
        }
        all.Reset();
        ok = ok && step == SQLITE_DONE && sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }

    static bool AddEntry(TStmt& add, size_t key, const TBtrEntry& e) {
        add.Int(1, int64_t(key));
        add.Blob(2, e.Key);
        add.Int(3, StoredSeq(e.Seq));
        add.Int(4, e.Pos);
        return add.Run();
    }

    // The key entries that take the key table from the record now at pos (known: given as before,
    // nullptr for none; else read back) to its new image (nullptr: deleted), added to the commit's
    // removals and additions; entries that stay the same are left alone.
    bool Reindex(uint32_t pos, const TBtrPut* put, bool known, const TBtrStoredRecord* before) {
        if (!known) {
            TStmt& old = Stmt(kRecord);
            old.Int(1, pos);
            const int rc = old.Step();
            if (rc == SQLITE_ROW) {
                FBefore.Fixed.assign(old.ColumnBlob(0));
                DecodeSeqsInto(old.ColumnBlob(2), FBefore.Seqs);  // fixed, length(var), seqs
            }
            old.Reset();
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
            if (rc == SQLITE_ROW) before = &FBefore;
        }
        const bool had = before && before->Fixed.size() == FFixedLength;
        TBtrEntry& b = FEntryBefore;
        TBtrEntry& a = FEntryAfter;
        for (size_t k = 0; k < FFileSpec.Keys.size(); ++k) {
            const bool inBefore = had && RecordEntry(FFileSpec, k, before->Fixed.data(), before->Seqs, pos, b);
            const bool inAfter = put && RecordEntry(FFileSpec, k, put->Data.data(), put->Seqs, pos, a);
            if (inBefore && inAfter && b.Seq == a.Seq && b.Key == a.Key) continue;
            if (inBefore) FKeyDeletes.Add(k, b, pos);
            if (inAfter) FKeyAdds.Add(k, a, pos);
        }
        return true;
    }

    // A statement that writes rows of one kind, rows at a time; made when first needed.
    TStmt* RowStmt(int kind, size_t rows) {
        size_t size = 0;
        while (kRowRuns[size] != rows) ++size;
        std::unique_ptr<TStmt>& stmt = FRowStmts[size_t(kind)][size];
        if (stmt) return stmt.get();
        std::string sql = kind == kRowsKeyAdd ? "INSERT OR IGNORE INTO keyent(k, key, seq, pos) VALUES"
                                              : "INSERT OR REPLACE INTO rec(pos, fixed, var, seqs) VALUES";
        for (size_t i = 0; i < rows; ++i) sql += i ? ", (?, ?, ?, ?)" : " (?, ?, ?, ?)";
        stmt = std::make_unique<TStmt>();
        if (!stmt->Prepare(FDb, sql.c_str())) {
            stmt.reset();
            return nullptr;
        }
        return stmt.get();
    }

    // Writes n rows in runs of the sizes statements are made for, largest first: bind(q, row, at)
    // binds one row's four values from parameter at + 1 on.
    template <typename F>
    bool WriteRows(int kind, size_t n, F bind) {
        size_t first = 0;
        for (size_t run : kRowRunsLargestFirst)
            for (; n - first >= run; first += run) {
                TStmt* q = RowStmt(kind, run);
                if (!q) return false;
                for (size_t i = 0; i < run; ++i) bind(*q, first + i, int(i) * 4);
                if (!q->Run()) return false;
            }
        return true;
    }

    // Binds the bounds lo and hi of a run of one key number's entries.
    static TStmt& BindRun(TStmt& q, const TKeyRow& lo, const TKeyRow& hi) {
        q.Int(1, int64_t(lo.K));
        q.Blob(2, lo.Key);
        q.Int(3, lo.Seq);
        q.Int(4, lo.Pos);
        q.Blob(5, hi.Key);
        q.Int(6, hi.Seq);
        q.Int(7, hi.Pos);
        return q;
    }

    static bool Less(const TKeyRow& a, const TKeyRow& b) {
        return std::tie(a.Key, a.Seq, a.Pos) < std::tie(b.Key, b.Seq, b.Pos);
    }

    // Entries removed from keyent: the n entries of a key number that are every entry of the key
    // between the lowest and the highest of them go in one range delete (the key holds each of
    // them, so counting that run, no further than n + 1, tells); others go one by one, as a
    // delete of a list of row values in one statement would find them by the key number alone
    // (SQLite looks such a list up by its first column).
    bool WriteKeyRows() {
        for (size_t k = 0; k < FFileSpec.Keys.size(); ++k) {
            const TKeyRow *lo = nullptr, *hi = nullptr;
            size_t n = 0;
            for (const TKeyRow& r : FKeyDeletes.View()) {
                if (r.K != k) continue;
                ++n;
                if (!lo || Less(r, *lo)) lo = &r;
                if (!hi || Less(*hi, r)) hi = &r;
            }
            if (n >= kRangeRows) {
                TStmt& q = BindRun(Stmt(kKeyCount), *lo, *hi);
                q.Int(8, int64_t(n + 1));
                const int rc = q.Step();
                const bool alone = rc == SQLITE_ROW && uint64_t(sqlite3_column_int64(*q, 0)) == n;
                q.Reset();
                if (rc != SQLITE_ROW) return false;
                if (alone) {
                    if (!BindRun(Stmt(kKeyDeleteRange), *lo, *hi).Run()) return false;
                    continue;
                }
            }
            for (const TKeyRow& r : FKeyDeletes.View()) {
                if (r.K != k) continue;
                TStmt& d = Stmt(kKeyDelete);
                d.Int(1, int64_t(r.K));
                d.Blob(2, r.Key);
                d.Int(3, r.Seq);
                d.Int(4, r.Pos);
                if (!d.Run()) return false;
            }
        }
        return WriteRows(kRowsKeyAdd, FKeyAdds.Count, [&](TStmt& q, size_t row, int at) {
            const TKeyRow& r = FKeyAdds.Rows[row];
            q.Int(at + 1, int64_t(r.K));
            q.Blob(at + 2, r.Key);
            q.Int(at + 3, r.Seq);
            q.Int(at + 4, r.Pos);
        });
    }

    bool WriteRecordRows(const TBtrFileChange& change) {
        // Removed records that are every record between the first and the last go in one range
        // delete, as key entries do.
        const std::vector<uint32_t>& gone = change.Deletes;
        bool whole = false;
        if (gone.size() >= kRangeRows) {
            const auto [lo, hi] = std::minmax_element(gone.begin(), gone.end());
            TStmt& q = Stmt(kRecordCount);
            q.Int(1, *lo);
            q.Int(2, *hi);
            q.Int(3, int64_t(gone.size() + 1));
            const int rc = q.Step();
            whole = rc == SQLITE_ROW && uint64_t(sqlite3_column_int64(*q, 0)) == gone.size();
            q.Reset();
            if (rc != SQLITE_ROW) return false;
            if (whole) {
                TStmt& d = Stmt(kDeleteRange);
                d.Int(1, *lo);
                d.Int(2, *hi);
                if (!d.Run()) return false;
            }
        }
        for (size_t i = 0; !whole && i < gone.size(); ++i) {
            TStmt& d = Stmt(kDelete);
            d.Int(1, gone[i]);
            if (!d.Run()) return false;
        }
        if (FSeqs.size() < change.Puts.size()) FSeqs.resize(change.Puts.size());
        for (size_t i = 0; i < change.Puts.size(); ++i) {
            FSeqs[i].clear();
            AppendSeqs(change.Puts[i].Seqs, FSeqs[i]);
        }
        return WriteRows(kRowsRecordPut, change.Puts.size(), [&](TStmt& q, size_t row, int at) {
            const TBtrPut& put = change.Puts[row];
            q.Int(at + 1, put.Pos);
            q.Blob(at + 2, std::string_view(put.Data).substr(0, FFixedLength));
            q.Blob(at + 3, std::string_view(put.Data).substr(FFixedLength));
            q.Blob(at + 4, FSeqs[row]);
        });
    }

    TStmt& Stmt(int i) { return *FStmts[size_t(i)]; }

    // Reads outside a group of commits share one SQLite read transaction, opened by the first of
    // them and left open until the file writes, checkpoints, ends its groups or closes: the file
    // alone changes the database (one process holds it), so the reads see what a transaction of
    // their own would, without starting one (and a stat call of the file) each time.
    void BeginRead() {
        // Better no answer than one without commits the journal holds for the file.
        if (FGroupLost) throw TBtrReadError(BTR_ST_IO_ERROR, Path + " lacks commits that only its journal holds");
        if (FGroupOpen || FReadOpen || !sqlite3_get_autocommit(FDb)) return;
        FReadOpen = Stmt(kBeginRead).Run();
    }
    void EndRead() {
        if (!FReadOpen) return;
        FReadOpen = false;
        // A failed read may have ended the transaction already.
        if (!sqlite3_get_autocommit(FDb)) Stmt(kCommit).Run();
    }

    // Values the statement of ReadEqual takes at once; the ones a batch leaves over stay NULL,
    // which equals no key.
    static constexpr size_t kEqualBatch = 32;
    // ?1 the key number, ?2.. the values; each value's first entry by insertion order and position.
    static std::string EqualManySql() {
        std::string values;
        for (size_t i = 0; i < kEqualBatch; ++i)
            values += (i ? ", (" : "(") + std::to_string(i) + ", ?" + std::to_string(i + 2) + ")";
        return "WITH v(i, key) AS (VALUES " + values +
               "), f(i, pos) AS (SELECT i, (SELECT e.pos FROM keyent e WHERE e.k = ?1 AND e.key = v.key"
               " ORDER BY e.seq, e.pos LIMIT 1) FROM v)"
               // r.pos, not f.pos: the planner puts the subquery in place of each use of f.pos.
               " SELECT f.i, r.pos, r.fixed, length(r.var), r.seqs, r.var FROM f CROSS JOIN rec r ON r.pos = f.pos";
    }

    // which: 0 forward from the probe on, 1 forward after it, 2 backward from it, 3 backward before
    // it; plus 4 with each entry's record (the key table leads, each record found by position),
    // plus 8 with the record's variable part as well.
    static std::string ScanSql(int which) {
        const bool forward = (which & 2) == 0, inclusive = (which & 1) == 0, records = (which & 4) != 0;
        const char* order = forward ? " ORDER BY e.key, e.seq, e.pos" : " ORDER BY e.key DESC, e.seq DESC, e.pos DESC";
        const char* compare = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
        return std::string("SELECT e.key, e.seq, e.pos") + (records ? ", r.fixed, length(r.var), r.seqs" : "") +
               ((which & 8) ? ", r.var" : "") + " FROM keyent e" +
               (records ? " CROSS JOIN rec r ON r.pos = e.pos" : "") + " WHERE e.k = ?1 AND (e.key, e.seq, e.pos) " +
               compare + " (?2, ?3, ?4)" + order + " LIMIT ?5";
    }

    // One transaction that sets the journal mark (no commit of it applied yet) and the header's word.
    int SetMark(const std::string& generation, bool dependent) {
        EndRead();
        if (!Stmt(kBegin).Run()) return StatusOf(FDb);
        TStmt& m = Stmt(kMark);
        m.Blob(1, FMetaBytes);
        m.Blob(2, std::string_view(generation.data(), generation.size()));  // never NULL, even when empty
        m.Int(3, 0);
        if (!m.Run() || !Stmt(dependent ? kDepend : kStandalone).Run() || !Stmt(kCommit).Run()) {
            int status = StatusOf(FDb);
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
            return status;
        }
        FDependent = dependent;
        FGeneration = generation;
        FLsn = 0;
        if (!dependent) LogSync(TSyncEvent::FileStandalone, Path);
        return BTR_ST_SUCCESS;
    }

    TStmt& Held(std::unique_ptr<TStmt>& stmt, const char* sql) {
        if (!stmt) {
            stmt = std::make_unique<TStmt>();
            [[maybe_unused]] const bool prepared = stmt->Prepare(FDb, sql);
            assert(prepared);
        }
        return *stmt;
    }

    // Called after a failure inside the group: when the transaction is gone, the file's journal
    // mark is read back, as the file has it now.
    void NoteGroupEnded() {
        if (!FGroupOpen || !sqlite3_get_autocommit(FDb)) return;
        FGroupOpen = false;
        FGroupLost = true;
        ReadMark();
    }
    void ReadMark() {
        TStmt head;
        if (head.Prepare(FDb, "SELECT meta, gen, lsn FROM file WHERE id = 1") && head.Step() == SQLITE_ROW) {
            FMetaBytes.assign(head.ColumnBlob(0));
            FGeneration.assign(head.ColumnBlob(1));
            FLsn = uint64_t(sqlite3_column_int64(*head, 2));
        } else {
            FLsn = 0;  // unknown: every commit of the journal goes to the file again
        }
        head.Reset();
    }

    struct THeldMark {
        std::string Meta;
        std::string Generation;
        uint64_t Lsn = 0;
    };

    sqlite3* FDb = nullptr;
    bool FGroupOpen = false;
    bool FGroupLost = false;
    std::unique_ptr<TStmt> FHold, FKeep;  // the savepoint of a commit held
    THeldMark FHeldMark;
    bool FReadOpen = false;
    bool FDependent = false;
    int FLockFd = -1;
    std::vector<std::unique_ptr<TStmt>> FStmts;
    std::unique_ptr<TStmt> FEqualMany;  // made at the first ReadEqual
    std::string FSpec;
    TBtrFileSpec FFileSpec;
    std::string FMetaBytes;
    size_t FFixedLength = 0;
    // Buffers of Reindex, kept from one record to the next.
    TBtrStoredRecord FBefore;
    TBtrEntry FEntryBefore, FEntryAfter;
    TKeyRows FKeyDeletes, FKeyAdds;
    std::vector<std::string> FSeqs;
    // Statements that write rows a run at a time, by kind and run size.
    static constexpr size_t kRowRuns[] = {1, 4, 16, 64};
    static constexpr size_t kRowRunsLargestFirst[] = {64, 16, 4, 1};
    std::unique_ptr<TStmt> FRowStmts[kRowKinds][std::size(kRowRuns)];
    // Removals of at least this many entries of one key, or records, try one range delete first.
    static constexpr size_t kRangeRows = 8;
};

namespace {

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
    switch (TBtrJournal::Open(path, dir->Journal, why)) {
        case TBtrJournal::TOpened::Existing: status = Recover(*dir); break;
        case TBtrJournal::TOpened::Made: break;
        case TBtrJournal::TOpened::Damaged: status = Damaged(*dir, why); break;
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

int TBtrSqliteBackend::Damaged(TDir& dir, const std::string& why) {
    const std::string path = dir.Journal->Path();
    const std::string aside = dir.Journal->SetAside();
    dir.Journal.reset();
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
    if (TBtrJournal::Open(dir.Path, dir.Journal, ignored) != TBtrJournal::TOpened::Made) dir.ReadOnly = true;
    return BTR_ST_SUCCESS;
}

void TBtrSqliteBackend::ReleaseIfIdle(TDir* dir) {
    if (!dir->Stores.empty()) return;
    // A journal that holds commits some file may lack stays for the next open to replay.
    if (dir->Journal && !dir->KeepJournal && !dir->ReadOnly) dir->Journal->Remove();
    ::close(dir->LockFd);
    FDirs.erase(dir->Path);
}

int TBtrSqliteBackend::Recover(TDir& dir) {
    TBtrJournal::TScan scan = dir.Journal->Scan();
    if (scan.Records.empty() && !scan.Damaged) {
        if (!scan.Torn) return BTR_ST_SUCCESS;
        // A torn first record: nothing to replay, and nothing may be appended after it.
        if (!dir.Journal->Reset()) dir.ReadOnly = true;
        return BTR_ST_SUCCESS;
    }
    // The files take no record that is not on stable storage, as in a session.
    dir.Journal->Continue(scan);
    if (!scan.Damaged && !dir.Journal->Sync()) {
        Report("the journal " + dir.Journal->Path() + " cannot be synced; it is kept for the next open.");
        return BTR_ST_IO_ERROR;
    }
    std::map<std::string, std::unique_ptr<TBtrSqliteStore>> stores;
    std::set<std::string> missing;
    const std::string& generation = dir.Journal->Generation();
    int status = BTR_ST_SUCCESS;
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
                           dir.Journal->Path() + " (status " + std::to_string(opened) +
                           "); the journal is kept for the next open.");
                    return opened == BTR_ST_FILE_NOT_FOUND ? BTR_ST_IO_ERROR : opened;
                }
                it = stores.emplace(jf.Name, std::move(store)).first;
            }
            TBtrSqliteStore& store = *it->second;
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
        return Damaged(dir, scan.Why);
    }
    if (status == BTR_ST_DISK_FULL) {
        // The files as they are would lack commits of the journal, some of them in one file and
        // not another: the folder waits for room, and the journal stays whole for that open.
        Report("the files of " + dir.Path + " lack commits that their journal holds, and the disk is full; the " +
               "folder opens once there is room again.");
        return BTR_ST_DISK_FULL;
    }
    if (status != BTR_ST_SUCCESS) return status;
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
    if (dir.Failed) return;
    Report("the journal " + dir.Journal->Path() + " could not be synced; " + dir.Path +
           " takes no more commits until it is opened again, and the journal is kept for that open.");
    dir.Failed = true;
    dir.KeepJournal = true;
}

bool TBtrSqliteBackend::FlushDir(TDir& dir) {
    // The journal first: a file never holds a commit that the synced journal lacks.
    if (!SyncJournal(dir) || RestoreGroups(dir, dir.Journal->LastLsn()) != BTR_ST_SUCCESS) return false;
    for (TBtrSqliteStore* store : dir.Stores)
        if (!store->CommitGroup()) {
            RestoreGroups(dir, dir.Journal->LastLsn());
            return false;
        }
    dir.GroupsOpen = false;
    return true;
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
        if (!dir->Failed && (dir->Pending || dir->GroupsOpen)) return true;
    return false;
}

int TBtrSqliteBackend::Flush() {
    int status = BTR_ST_SUCCESS;
    for (auto& [path, dir] : FDirs)
        if (!FlushDir(*dir)) status = BTR_ST_IO_ERROR;
    return status;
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

int TBtrSqliteBackend::Open(const std::string& path, bool exclusive, std::unique_ptr<TBtrStore>& out) {
    TDir* dir = nullptr;
    int status = Acquire(DirOf(path), dir);
    if (status != BTR_ST_SUCCESS) return status;
    std::unique_ptr<TBtrSqliteStore> store;
    status = TBtrSqliteStore::Open(path, exclusive ? LOCK_EX : LOCK_SH, CacheBytes, store);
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
    out = std::move(store);
    return BTR_ST_SUCCESS;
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
    const uint64_t lsn = dir.Journal->Append(EncodePayload(list));
    if (lsn == 0) return NoSpace(errno) ? BTR_ST_DISK_FULL : BTR_ST_IO_ERROR;
    if (!dir.Pending) {
        dir.Pending = true;
        dir.PendingSince = now;
    }
    for (const TBtrFileChange* change : list) {
        auto* store = static_cast<TBtrSqliteStore*>(change->Store);
        if (!store->DependsOn(generation)) {
            // The record that names the file is on stable storage before the file says it
            // depends on the journal, so recovery always finds every file that does.
            if (!SyncOrFail(dir)) return BTR_ST_IO_ERROR;
            if (int status = store->MarkDependent(generation, lsn)) return status;
        }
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
    if (dir.Journal->Size() > JournalLimit) Checkpoint(dir);
    else if (!dir.SyncRunning && now - dir.PendingSince >= SyncInterval) SyncJournal(dir);
}

void TBtrSqliteBackend::Close(std::unique_ptr<TBtrStore> base) {
    if (!base) return;
    auto* store = static_cast<TBtrSqliteStore*>(base.get());
    auto it = FDirs.find(DirOf(store->Path));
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
    ReleaseIfIdle(dir);
}

}  // namespace Btr
