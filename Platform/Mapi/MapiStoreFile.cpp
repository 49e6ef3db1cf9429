/*
 * Keeps a message store in an SQLite file: a tree of objects whose small values lie in props and
 * large ones in largeprops. Two derived tables, largeheads and messagerows, spare the listing of
 * messages from reading whole values; triggers keep the first current and drop outdated rows of
 * the second. Create and Open give one shared object per file, and Open adds the derived tables
 * where they are missing. Writes run in transactions nested by FDepth. The outermost Commit packs
 * the rows of changed messages, commits, and then calls the journal listener.
 */
#include "MapiStoreFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "MapiBytes.h"
#include "MapiEntryId.h"
#include "MapiTags.h"
#include "RtlDateTime.h"
#include "RtlText.h"

namespace Mapi {

namespace {

// Written to meta by InitNew; ReadMeta refuses any other number, so raising it shuts out existing
// files. The derived tables and the index are looked up by name instead and do not depend on it.
constexpr int kFormatVersion = 1;
// A value kept with the keys stays within its cell of a 4 KiB page (SQLite keeps about 1,000 bytes of
// a key's cell on the page), so that looking up a key never reads another value's overflow pages.
constexpr size_t kInlineLimit = 960;

// A table row gives a large value as its first bytes, as the tables of real stores do. The heads
// live in a table of their own, next to nothing else, so that a batch of rows reads a few pages of
// them instead of one page of values and bodies per row; triggers keep them with their values
// whatever statement writes those.
// A head keeps one byte more than a row gives, which tells where the last whole character ends.
static_assert(TMapiStoreFile::kRowHeadBytes + 1 == 256, "the head statements keep 256 bytes");
// The head of a value, an empty one too: SQLite's substr gives NULL for an empty blob.
std::string HeadOf(const char* value) {
    // Strings are stored as text, of which substr would count characters; the cast makes it count
    // bytes. The argument is pasted into the statement, so it must be a column expression from
    // this code. AddHeads recognises current triggers by the word coalesce in this text.
    return std::string("coalesce(substr(CAST(") + value + " AS BLOB), 1, 256), x'')";
}
const std::string kHeadTable =
    "CREATE TABLE largeheads(object INTEGER NOT NULL, id INTEGER NOT NULL, tag INTEGER NOT NULL, head BLOB NOT NULL,"
    " PRIMARY KEY(object, id)) WITHOUT ROWID";
// The insert trigger replaces, because SQLite runs no delete trigger for a row that INSERT OR
// REPLACE pushes out unless recursive triggers are on: the old head is still there then. The
// update trigger deletes under the old key first, as the update may have changed the key.
const std::string kHeadTriggers[] = {
    "CREATE TRIGGER largeheads_insert AFTER INSERT ON largeprops BEGIN INSERT OR REPLACE INTO largeheads(object, id,"
    " tag, head) VALUES(new.object, new.id, new.tag, " +
        HeadOf("new.data") + "); END",
    "CREATE TRIGGER largeheads_update AFTER UPDATE ON largeprops BEGIN DELETE FROM largeheads WHERE object ="
    " old.object AND id = old.id; INSERT OR REPLACE INTO largeheads(object, id, tag, head) VALUES(new.object,"
    " new.id, new.tag, " +
        HeadOf("new.data") + "); END",
    "CREATE TRIGGER largeheads_delete AFTER DELETE ON largeprops BEGIN DELETE FROM largeheads WHERE object ="
    " old.object AND id = old.id; END",
};

// The children of a folder by kind, without a read of their rows: its counts and the messages of
// its contents table.
const char* const kChildrenIndex = "CREATE INDEX objects_children ON objects(parent, type, assoc)";

// The heads of one object's large values from the values, for a file that keeps none.
const std::string kObjectValueHeads = "SELECT id, tag, " + HeadOf("data") + " FROM largeprops WHERE object = ?";

// AUTOINCREMENT keeps SQLite from giving the id of a deleted object to a new one, so an old entry
// id does not come to mean something else; journal numbers likewise go on rising after rows are
// deleted. The unique key of names covers all four parts, so PropIdOfName has to store a fixed
// value in the part that a name does not use.
const char* const kSchema[] = {
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB)",
    "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL, parent INTEGER NOT NULL,"
    " number INTEGER NOT NULL DEFAULT 0, assoc INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX objects_parent ON objects(parent, type)",
    kChildrenIndex,
    "CREATE TABLE props(object INTEGER NOT NULL, id INTEGER NOT NULL, tag INTEGER NOT NULL, value,"
    " PRIMARY KEY(object, id)) WITHOUT ROWID",
    // Large values keep rowids: the key's own index holds only the key, so that a look-up compares
    // small cells instead of reading whole values from their overflow pages. Files made with the
    // values in the key's tree (WITHOUT ROWID) answer the same statements.
    "CREATE TABLE largeprops(object INTEGER NOT NULL, id INTEGER NOT NULL, tag INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY(object, id))",
    "CREATE TABLE names(propid INTEGER PRIMARY KEY, guid BLOB NOT NULL, kind INTEGER NOT NULL,"
    " lid INTEGER NOT NULL, name TEXT NOT NULL, UNIQUE(guid, kind, lid, name))",
    "CREATE TABLE receivefolders(class TEXT PRIMARY KEY, folder INTEGER NOT NULL)",
    "CREATE TABLE journal(seq INTEGER PRIMARY KEY AUTOINCREMENT, event INTEGER NOT NULL, type INTEGER NOT NULL,"
    " object INTEGER NOT NULL, parent INTEGER NOT NULL, oldobject INTEGER NOT NULL, oldparent INTEGER NOT NULL)",
};

// A message's packed row: its values by increasing property id, each as the property id and the tag
// (4 bytes each, least significant first), then 8 bytes of an integer or real type, or 4 bytes of
// length and the bytes of any other (the kept form; a large value's head, already cut as a row gives
// it). A trigger drops the row of an object whose values change, so that a writer that packs none
// leaves no stale row behind, only a missing one; the values are read then.
const char* const kRowTable = "CREATE TABLE messagerows(object INTEGER PRIMARY KEY, data BLOB NOT NULL)";
// Since any write of a value drops the row, a row has to be packed after the last value write of a
// transaction. StorePendingRows does so from the outermost Commit.
const char* const kRowTriggers[] = {
    "CREATE TRIGGER messagerows_props_insert AFTER INSERT ON props BEGIN DELETE FROM messagerows WHERE object ="
    " new.object; END",
    "CREATE TRIGGER messagerows_props_update AFTER UPDATE ON props BEGIN DELETE FROM messagerows WHERE object IN"
    " (old.object, new.object); END",
    "CREATE TRIGGER messagerows_props_delete AFTER DELETE ON props BEGIN DELETE FROM messagerows WHERE object ="
    " old.object; END",
    "CREATE TRIGGER messagerows_large_insert AFTER INSERT ON largeprops BEGIN DELETE FROM messagerows WHERE object ="
    " new.object; END",
    "CREATE TRIGGER messagerows_large_update AFTER UPDATE ON largeprops BEGIN DELETE FROM messagerows WHERE object IN"
    " (old.object, new.object); END",
    "CREATE TRIGGER messagerows_large_delete AFTER DELETE ON largeprops BEGIN DELETE FROM messagerows WHERE object ="
    " old.object; END",
    "CREATE TRIGGER messagerows_object_delete AFTER DELETE ON objects BEGIN DELETE FROM messagerows WHERE object ="
    " old.id; END",
};

// The three ways a value is bound, read and packed.
enum class TValueKind { Int, Real, Bytes };

// Types with the multiple-value flag match no case and fall to Bytes, as do unknown types, which
// ValueFromBytes then refuses. The packed rows depend on this mapping: moving a type to another
// kind makes existing rows unreadable.
TValueKind KindOf(ULONG tag) {
    switch (PROP_TYPE(tag)) {
        case PT_I2:
        case PT_LONG:
        case PT_BOOLEAN:
        case PT_I8:
        case PT_CURRENCY:
        case PT_SYSTIME:
        case PT_ERROR: return TValueKind::Int;
        case PT_R4:
        case PT_DOUBLE:
        case PT_APPTIME: return TValueKind::Real;
        default: return TValueKind::Bytes;
    }
}

// A value of a kept byte form (strings, binaries, multiple values) as TMapiValue holds it.
HRESULT ValueFromBytes(ULONG tag, std::string_view data, TMapiValue& v) {
    const ULONG type = PROP_TYPE(tag);
    // Tested before the plain types, as multiple values have an encoding of their own; bytes that
    // do not decode mean a damaged file.
    if (type & MV_FLAG) return DecodeMultiValue(tag, data, v) ? S_OK : MAPI_E_CORRUPT_DATA;
    if (!IsStorableType(type)) return MAPI_E_CORRUPT_DATA;
    v.Bytes.assign(data);
    return S_OK;
}

// The head of a large value as a table row gives it: PT_UNICODE in whole characters.
void CutHead(ULONG tag, std::string& bytes) {
    // A kept head has up to 256 bytes and a row gives 255. A binary of 255 bytes passes whole, one
    // of 256 loses its last byte, and a PT_UNICODE text may lose a few more so as not to end
    // inside a character.
    if (bytes.size() <= TMapiStoreFile::kRowHeadBytes) return;
    if (PROP_TYPE(tag) == PT_UNICODE) bytes = Rtl::Utf8TruncateBytes(bytes, TMapiStoreFile::kRowHeadBytes);
    else bytes.resize(TMapiStoreFile::kRowHeadBytes);
}

// One value of a packed row from a statement's column: (id, tag, value) at `column`.
void PackColumn(sqlite3_stmt* stmt, ULONG propId, ULONG tag, int column, bool head, std::string& out) {
    // The order and widths written here are what UnpackRow reads; the two change together.
    PutU32(out, propId);
    PutU32(out, tag);
    switch (KindOf(tag)) {
        case TValueKind::Int: PutU64(out, static_cast<uint64_t>(sqlite3_column_int64(stmt, column))); return;
        case TValueKind::Real: {
            const double real = sqlite3_column_double(stmt, column);
            uint64_t bits = 0;
            // Keeps the bit pattern of the double, so the value comes back exactly.
            std::memcpy(&bits, &real, sizeof bits);
            PutU64(out, bits);
            return;
        }
        case TValueKind::Bytes: {
            const void* p = sqlite3_column_blob(stmt, column);
            const int n = sqlite3_column_bytes(stmt, column);
            // SQLite gives a null pointer for an empty blob; that becomes an empty string.
            std::string bytes(p ? static_cast<const char*>(p) : "", p ? static_cast<size_t>(n) : 0);
            // Inline values go in whole; just those from the heads are cut.
            if (head) CutHead(tag, bytes);
            PutU32(out, static_cast<uint32_t>(bytes.size()));
            out += bytes;
            return;
        }
    }
}

// The wanted values of a packed row into the bag, after any it holds of lower ids.
// A value to fill: a spare one, emptied, or a new one.
TMapiPropBag::node_type TakeValue(TMapiStoreFile::TSpareValues* spare, ULONG propId) {
    // A map node cannot be made on its own, so a new one is put into a map of one and taken out
    // again.
    if (!spare || spare->empty()) {
        TMapiPropBag one;
        one.emplace(propId, TMapiValue());
        return one.extract(one.begin());
    }
    // Reusing a node saves its allocation, and the cleared containers can keep their memory for
    // the next value. Tag is not cleared; the caller sets it.
    TMapiPropBag::node_type node = std::move(spare->back());
    spare->pop_back();
    node.key() = propId;
    TMapiValue& v = node.mapped();
    v.Int = 0;
    v.Real = 0;
    v.Bytes.clear();
    v.Items.clear();
    v.Ints.clear();
    v.Reals.clear();
    return node;
}

// Walks the packed values from front to back and moves the wanted ones into the bag. A PT_LONG
// takes 16 bytes (id 4, tag 4, value 8), a binary of three bytes takes 15 (4, 4, length 4, bytes
// 3). Data that ends inside a value gives MAPI_E_CORRUPT_DATA, and the bag then keeps the values
// read before it.
HRESULT UnpackRow(std::string_view packed, const TMapiPropIdFlags& wanted, TMapiPropBag& bag,
                  TMapiStoreFile::TSpareValues* spare) {
    const char* p = packed.data();
    const char* const end = p + packed.size();
    while (p != end) {
        if (end - p < 8) return MAPI_E_CORRUPT_DATA;
        const ULONG propId = ReadU32(p), tag = ReadU32(p + 4);
        p += 8;
        const TValueKind kind = KindOf(tag);
        size_t size = 8;
        if (kind == TValueKind::Bytes) {
            if (end - p < 4) return MAPI_E_CORRUPT_DATA;
            size = ReadU32(p);
            p += 4;
        }
        // Compares with the bytes left rather than adding to the pointer, so a damaged length near
        // 4 GiB cannot carry it past the end.
        if (static_cast<size_t>(end - p) < size) return MAPI_E_CORRUPT_DATA;
        // An unwanted value is stepped over without being copied, though its length is still
        // checked.
        if (wanted.Has(propId)) {
            TMapiPropBag::node_type node = TakeValue(spare, propId);
            TMapiValue& v = node.mapped();
            v.Tag = tag;
            if (kind == TValueKind::Int) {
                v.Int = static_cast<int64_t>(ReadU64(p));
            } else if (kind == TValueKind::Real) {
                const uint64_t bits = ReadU64(p);
                std::memcpy(&v.Real, &bits, sizeof bits);
            } else if (HRESULT hr = ValueFromBytes(tag, std::string_view(p, size), v); FAILED(hr)) {
                return hr;
            }
            // A value of an id met before replaces it.
            auto at = bag.insert(bag.end(), std::move(node));
            // The insert leaves the node full if the id is already there, and empties it
            // otherwise.
            if (node) at->second = std::move(node.mapped());
        }
        p += size;
    }
    return S_OK;
}

// Values that callers read as streams always live out of line.
bool IsStreamProp(ULONG propId) {
    return propId == PROP_ID(PR_BODY) || propId == PROP_ID(PR_RTF_COMPRESSED) || propId == PROP_ID(PR_BODY_HTML) ||
           propId == PROP_ID(PR_ATTACH_DATA_BIN);
}

// Decides between props and largeprops. A string of 960 bytes stays inline and one of 961 goes out
// of line; an empty PR_BODY goes out of line too. Other types, such as multiple values, stay
// inline whatever their size.
bool IsLarge(const TMapiValue& v) {
    ULONG type = PROP_TYPE(v.Tag);
    if (!(IsStringType(type) || type == PT_BINARY)) return false;
    return IsStreamProp(PROP_ID(v.Tag)) || v.Bytes.size() > kInlineLimit;
}

// SQLITE_ROW and SQLITE_DONE both count as success, so a loop over rows has to check for
// SQLITE_DONE itself. SQLITE_CANTOPEN covers a missing file as well as one that cannot be opened.
HRESULT FromSqlite(int rc) {
    switch (rc) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW: return S_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return MAPI_E_BUSY;
        case SQLITE_FULL: return MAPI_E_NOT_ENOUGH_DISK;
        case SQLITE_NOMEM: return MAPI_E_NOT_ENOUGH_MEMORY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return MAPI_E_CORRUPT_STORE;
        case SQLITE_CANTOPEN: return MAPI_E_NOT_FOUND;
        case SQLITE_READONLY: return MAPI_E_NO_ACCESS;
        case SQLITE_IOERR: return MAPI_E_DISK_ERROR;
        default: return MAPI_E_CALL_FAILED;
    }
}

// Resets a cached statement when the use ends.
class TUse {
public:
    // Statements are shared through the cache of Prepare, so two live uses of the same SQL are the
    // same statement and would disturb each other. A loop has to finish before anything that runs
    // the same text again. A null statement (a failed Prepare) is accepted; test for it before
    // binding.
    explicit TUse(sqlite3_stmt* stmt) : FStmt(stmt) {}
    ~TUse() {
        if (FStmt) {
            // A statement left in the middle of its rows keeps its read open. Clearing the
            // bindings makes an unset parameter NULL for the next use, which LoadProps relies on.
            sqlite3_reset(FStmt);
            sqlite3_clear_bindings(FStmt);
        }
    }
    explicit operator bool() const { return FStmt != nullptr; }
    sqlite3_stmt* operator*() const { return FStmt; }
    TUse& Int(int i, int64_t v) {
        sqlite3_bind_int64(FStmt, i, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view need not last until the
    // step.
    TUse& Text(int i, std::string_view v) {
        // An empty view may have no data; SQLite would take that for NULL.
        sqlite3_bind_text(FStmt, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // An empty view is bound as a blob of no bytes, not as NULL, which the NOT NULL columns would
    // refuse.
    TUse& Blob(int i, std::string_view v) {
        sqlite3_bind_blob(FStmt, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(FStmt); }
    // Steps a statement that returns no rows.
    HRESULT Run() {
        // A row counts as success too and is not read.
        int rc = sqlite3_step(FStmt);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? S_OK : FromSqlite(rc);
    }
    int64_t ColInt(int c) const { return sqlite3_column_int64(FStmt, c); }
    // Copies the bytes, because SQLite's memory for them ends with the next step or reset. NULL
    // gives an empty string.
    std::string ColBytes(int c) const {
        const void* p = sqlite3_column_blob(FStmt, c);
        int n = sqlite3_column_bytes(FStmt, c);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* FStmt;
};

// Called by the outermost Commit of a transaction that journalled something; atomic because it may
// be set while other threads commit.
std::atomic<void (*)()> GJournalListener{nullptr};

std::mutex GOpenLock;
// Open files by canonical path, guarded by GOpenLock. The pointers are weak, so the map keeps no
// file open; an expired entry is replaced at the next Open.
std::map<std::string, std::weak_ptr<TMapiStoreFile>> GOpenFiles;

// Two spellings of a path, such as one through a symbolic link, give one key and so one
// connection. A path that cannot be resolved is returned unchanged.
std::string CanonicalPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result(real);
    std::free(real);
    return result;
}

// Every use of a connection holds the file's lock (its prepared statements are shared), so SQLite
// need not lock the connection again for each call.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// The UTC time in FILETIME units of 100 nanoseconds, the form in which PT_SYSTIME values are kept.
int64_t NowFileTime() { return static_cast<int64_t>(Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(Rtl::NowUtc()))); }

}  // namespace

TMapiStoreFile::TMapiStoreFile(std::string path, sqlite3* db) : FPath(std::move(path)), FDb(db) {}

// The statements go first: sqlite3_close refuses to close a connection that still has some.
TMapiStoreFile::~TMapiStoreFile() {
    for (auto& [sql, stmt] : FStatements) sqlite3_finalize(stmt);
    sqlite3_close(FDb);
}

// Makes the file itself with O_EXCL, so an existing file is not touched (MAPI_E_COLLISION), then
// lets SQLite open the empty file and InitNew fill it. If a later step fails, the new file is
// removed again.
HRESULT TMapiStoreFile::Create(const std::string& path, const std::string& displayName,
                               std::shared_ptr<TMapiStoreFile>& result) {
    result.reset();
    // The file holds the user's mail, so it is the user's alone; SQLite gives its -wal and -shm files
    // the same mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Other errors, such as a folder that does not exist, are reported as MAPI_E_NOT_FOUND.
    if (fd < 0) return errno == EEXIST ? MAPI_E_COLLISION : (errno == EACCES ? MAPI_E_NO_ACCESS : MAPI_E_NOT_FOUND);
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, kOpenFlags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it has to be closed; closing
        // null does nothing.
        sqlite3_close(db);
        ::unlink(path.c_str());
        // The low byte of an extended result code is the primary one: 1034 (SQLITE_IOERR_FSYNC)
        // gives 10 (SQLITE_IOERR).
        return FromSqlite(rc & 0xFF);
    }
    std::shared_ptr<TMapiStoreFile> file(new TMapiStoreFile(path, db));
    if (HRESULT hr = file->InitNew(displayName); FAILED(hr)) {
        // Closes the connection before the file is removed.
        file.reset();
        ::unlink(path.c_str());
        return hr;
    }
    std::lock_guard lock(GOpenLock);
    // Registered so that a later Open of the path shares this object instead of making a second
    // connection.
    GOpenFiles[CanonicalPath(path)] = file;
    result = std::move(file);
    return S_OK;
}

// Gives the object already open for the path, if there is one, else opens, checks and completes
// the file.
HRESULT TMapiStoreFile::Open(const std::string& path, std::shared_ptr<TMapiStoreFile>& result) {
    result.reset();
    // Held to the end, so that two threads opening one path cannot both make a connection.
    std::lock_guard lock(GOpenLock);
    std::string key = CanonicalPath(path);
    // A null from lock() means that the last user of the file has gone; the file is then opened
    // afresh.
    if (auto it = GOpenFiles.find(key); it != GOpenFiles.end())
        if ((result = it->second.lock())) return S_OK;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return FromSqlite(rc);
    }
    std::shared_ptr<TMapiStoreFile> file(new TMapiStoreFile(path, db));
    // Milliseconds: SQLite retries for up to ten seconds while another connection holds the lock,
    // before it gives SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    // SQLite opens a file without reading it, so one that is not a database is first noticed here.
    if (HRESULT hr = file->ReadMeta(); FAILED(hr)) return hr;
    // Neither of these two can fail the open; each leaves a flag that tells the readers what the
    // file has. The heads come first, since packing rows reads them.
    file->AddHeads();
    file->AddContentsAids();
    GOpenFiles[key] = file;
    result = std::move(file);
    return S_OK;
}

// For statements without parameters whose rows, if any, are not wanted. They are not cached.
HRESULT TMapiStoreFile::Exec(const char* sql) { return FromSqlite(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr)); }

// Looks the statement up by its SQL text and prepares it the first time. The cache owns it until
// the destructor, so callers do not finalise it. A failure gives null and is not cached, so the
// same text can succeed later, for instance once its table exists.
sqlite3_stmt* TMapiStoreFile::Prepare(const char* sql) {
    auto it = FStatements.find(sql);
    if (it != FStatements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
    FStatements.emplace(sql, stmt);
    return stmt;
}

// Reads the uid and checks the format. Both rows must be there; rows of other names are passed
// over.
HRESULT TMapiStoreFile::ReadMeta() {
    TUse q(Prepare("SELECT name, value FROM meta"));
    if (!q) return MAPI_E_CORRUPT_STORE;
    bool haveUid = false, haveFormat = false;
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        std::string name = q.ColBytes(0);
        if (name == "uid") {
            std::string uid = q.ColBytes(1);
            // FromBytes reads 16 bytes, so the length is checked first.
            if (uid.size() != 16) return MAPI_E_CORRUPT_STORE;
            FUid = GUID::FromBytes(reinterpret_cast<const uint8_t*>(uid.data()));
            haveUid = true;
        } else if (name == "format") {
            if (q.ColInt(1) != kFormatVersion) return MAPI_E_VERSION;
            haveFormat = true;
        }
    }
    // A file that is busy is told apart from a damaged one, as it may open on another try.
    if (rc != SQLITE_DONE) return rc == SQLITE_BUSY ? MAPI_E_BUSY : MAPI_E_CORRUPT_STORE;
    return haveUid && haveFormat ? S_OK : MAPI_E_CORRUPT_STORE;
}

// Finds out whether the file keeps heads, and adds or renews them if it can. Failure is no error:
// FHeads then says which source the readers use.
void TMapiStoreFile::AddHeads() {
    std::lock_guard lock(FLock);
    TUse q(
        Prepare("SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'largeheads'), "
                "(SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'largeheads_insert')"));
    if (!q || q.Step() != SQLITE_ROW) return;
    const bool haveTable = q.ColInt(0) != 0;
    const std::string insertTrigger = q.ColBytes(1);
    // The use lasts until the function returns, so the read has to be ended by hand before the
    // transaction below begins.
    sqlite3_reset(*q);
    // The insert trigger's own text shows whether it is the current one.
    if (haveTable && insertTrigger.find("coalesce(") != std::string::npos) {
        FHeads = true;
        return;
    }
    // A file made before heads were kept gets them once, and one whose triggers fail on an empty
    // value gets the triggers of today; one that cannot be written now (busy, read only) keeps what
    // it has, or gives the same heads from the values themselves.
    FHeads = haveTable;
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return;
    // A file with the table keeps the heads it has, and just its triggers are replaced.
    if (haveTable) {
        for (const char* sql : {"DROP TRIGGER IF EXISTS largeheads_insert", "DROP TRIGGER IF EXISTS largeheads_update",
                                "DROP TRIGGER IF EXISTS largeheads_delete"})
            if (FAILED(Exec(sql))) return;
    } else if (FAILED(Exec(kHeadTable.c_str()))) {
        return;
    }
    for (const std::string& sql : kHeadTriggers)
        if (FAILED(Exec(sql.c_str()))) return;
    // Fills a new table from the values, in the same transaction that makes it and its triggers.
    if (!haveTable && FAILED(Exec(("INSERT INTO largeheads(object, id, tag, head) SELECT object, id, tag, " +
                                   HeadOf("data") + " FROM largeprops")
                                      .c_str())))
        return;
    // With a table from before, the heads stay usable even if the commit fails, as the old
    // triggers then remain. A new table counts once it is committed; the early returns above leave
    // FHeads false for it.
    FHeads = SUCCEEDED(txn.Commit()) || haveTable;
}

// Adds the index over children and the packed message rows to a file that lacks them. FRows
// becomes true once the rows are committed, and each early return leaves it false.
void TMapiStoreFile::AddContentsAids() {
    std::lock_guard lock(FLock);
    bool haveIndex = false;
    {
        // The block ends the read before anything below writes.
        TUse q(
            Prepare("SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'messagerows'), "
                    "(SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'objects_children')"));
        if (!q || q.Step() != SQLITE_ROW) return;
        FRows = q.ColInt(0) != 0;
        haveIndex = q.ColInt(1) != 0;
    }
    // Without the index the same statements walk the rows; a file that cannot be written now does.
    if (!haveIndex) Exec(kChildrenIndex);
    // A file with the table is taken as it is; rows missing from it are no harm, as LoadRowValues
    // reads the values for them.
    if (FRows) return;
    // A file made before rows were packed gets them once. One that cannot be written now (busy, read
    // only) keeps none, and its tables read the values; so do they for a message that a program
    // packing no rows wrote since.
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started()) || FAILED(Exec(kRowTable))) return;
    for (const char* sql : kRowTriggers)
        if (FAILED(Exec(sql))) return;
    // Lists the ids first, so that no read of objects is under way while the rows are written.
    std::vector<int64_t> ids;
    if (FAILED(MessageIds(ids))) return;
    for (int64_t id : ids)
        if (FAILED(StoreMessageRow(id))) return;
    FRows = SUCCEEDED(txn.Commit());
}

// All messages of the file, associated ones and those inside attachments included, as just the
// type is asked for.
HRESULT TMapiStoreFile::MessageIds(std::vector<int64_t>& ids) {
    ids.clear();
    TUse q(Prepare("SELECT id FROM objects WHERE type = ? ORDER BY id"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, MAPI_MESSAGE);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) ids.push_back(q.ColInt(0));
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Builds the packed row of a message from its two sources of values. An id that is gone or is not
// a message gives S_OK with isMessage false, so a message deleted later in the same transaction is
// simply passed over by StorePendingRows.
HRESULT TMapiStoreFile::PackMessageRow(int64_t id, std::string& packed, bool& isMessage) {
    packed.clear();
    TMapiStoreObject object;
    isMessage = FindObject(id, object) && object.Type == MAPI_MESSAGE;
    if (!isMessage) return S_OK;
    // Both tables give an object's values by increasing id; a large value wins over an inline one of
    // the same id, as for the reads of the value tables.
    TUse props(Prepare("SELECT id, tag, value FROM props WHERE object = ?"));
    // Both statements give the same heads; the second computes them from the values.
    TUse heads(Prepare(FHeads ? "SELECT id, tag, head FROM largeheads WHERE object = ?" : kObjectValueHeads.c_str()));
    if (!props || !heads) return MAPI_E_CALL_FAILED;
    props.Int(1, id);
    heads.Int(1, id);
    int propsRc = props.Step(), headsRc = heads.Step();
    // Merges two lists sorted by id. With inline ids 1 and 5 and head ids 5 and 7 the row gets 1
    // inline, then 5 from the heads, while the inline 5 is skipped, then 7.
    while (propsRc == SQLITE_ROW || headsRc == SQLITE_ROW) {
        const bool fromHeads = propsRc != SQLITE_ROW || (headsRc == SQLITE_ROW && heads.ColInt(0) <= props.ColInt(0));
        TUse& q = fromHeads ? heads : props;
        const auto propId = static_cast<ULONG>(q.ColInt(0));
        PackColumn(*q, propId, static_cast<ULONG>(q.ColInt(1)), 2, fromHeads, packed);
        if (fromHeads) {
            if (propsRc == SQLITE_ROW && props.ColInt(0) == propId) propsRc = props.Step();
            headsRc = heads.Step();
        } else {
            propsRc = props.Step();
        }
    }
    // A read that fails ends its side of the merge just like the end of the rows, so the result
    // codes are checked before the packed bytes may be used.
    if (propsRc != SQLITE_DONE) return FromSqlite(propsRc);
    return headsRc == SQLITE_DONE ? S_OK : FromSqlite(headsRc);
}

// Packs the row and writes it over any there is; nothing is written for an object that is not a
// message.
HRESULT TMapiStoreFile::StoreMessageRow(int64_t id) {
    std::string packed;
    bool isMessage = false;
    if (HRESULT hr = PackMessageRow(id, packed, isMessage); FAILED(hr) || !isMessage) return hr;
    TUse q(Prepare("INSERT OR REPLACE INTO messagerows(object, data) VALUES(?, ?)"));
    if (!q) return MAPI_E_CALL_FAILED;
    return q.Int(1, id).Blob(2, packed).Run();
}

HRESULT TMapiStoreFile::StorePendingRows() {
    std::set<int64_t> pending;
    // Empties the set before packing. If one row fails, the rest are dropped with it, and Commit
    // rolls the transaction back.
    pending.swap(FPendingRows);
    for (int64_t id : pending)
        if (HRESULT hr = StoreMessageRow(id); FAILED(hr)) return hr;
    return S_OK;
}

// Checks the packed rows without changing them: each message is packed anew and compared byte for
// byte. A missing row counts as stale, so without the table the result is every message.
HRESULT TMapiStoreFile::StaleMessageRows(std::vector<int64_t>& stale) {
    stale.clear();
    std::vector<int64_t> messages;
    if (HRESULT hr = MessageIds(messages); FAILED(hr)) return hr;
    for (int64_t id : messages) {
        std::string packed;
        bool isMessage = false;
        if (HRESULT hr = PackMessageRow(id, packed, isMessage); FAILED(hr)) return hr;
        // The table can be missing from the file, and its statement is then not prepared; the null
        // use counts as no row.
        TUse q(FRows ? Prepare("SELECT data FROM messagerows WHERE object = ?") : nullptr);
        if (!q || q.Int(1, id).Step() != SQLITE_ROW || q.ColBytes(0) != packed) stale.push_back(id);
    }
    return S_OK;
}

// Lays out a new file: tables, triggers, uid, store object, root folder and the standard folders,
// all in one transaction.
HRESULT TMapiStoreFile::InitNew(const std::string& displayName) {
    std::lock_guard lock(FLock);
    sqlite3_busy_timeout(FDb, 10000);
    // SQLite cannot change to write-ahead logging inside a transaction, so this comes first. The
    // mode is kept in the file, so Open does not set it.
    if (HRESULT hr = Exec("PRAGMA journal_mode=WAL"); FAILED(hr)) return hr;
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    for (const char* sql : kSchema)
        if (HRESULT hr = Exec(sql); FAILED(hr)) return hr;
    if (HRESULT hr = Exec(kHeadTable.c_str()); FAILED(hr)) return hr;
    for (const std::string& sql : kHeadTriggers)
        if (HRESULT hr = Exec(sql.c_str()); FAILED(hr)) return hr;
    // Can be set before the commit, as Create discards the whole object if anything here fails.
    FHeads = true;
    if (HRESULT hr = Exec(kRowTable); FAILED(hr)) return hr;
    for (const char* sql : kRowTriggers)
        if (HRESULT hr = Exec(sql); FAILED(hr)) return hr;
    FRows = true;
    // Must be set before the first EntryIdOf below, which puts it into the ids.
    FUid = Rtl::CreateGuid();
    auto uid = FUid.ToBytes();
    {
        TUse q(Prepare("INSERT INTO meta(name, value) VALUES(?, ?)"));
        if (HRESULT hr =
                q.Text(1, "uid").Blob(2, std::string_view(reinterpret_cast<const char*>(uid.data()), 16)).Run();
            FAILED(hr))
            return hr;
    }
    {
        // The same SQL text and so the same cached statement as above; the blocks end one use
        // before the next begins.
        TUse q(Prepare("INSERT INTO meta(name, value) VALUES(?, ?)"));
        if (HRESULT hr = q.Text(1, "format").Int(2, kFormatVersion).Run(); FAILED(hr)) return hr;
    }
    // The order of creation fixes the ids: the store, the root folder and the top of the visible
    // tree come first, and the code refers to them by the constants kStoreObject, kRootFolder and
    // kIpmSubtree. Nothing may be created before or between them.
    int64_t id = 0;
    TMapiPropBag store;
    store[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, displayName);
    store[PROP_ID(PR_PROVIDER_DISPLAY)] = TMapiValue::String(PR_PROVIDER_DISPLAY, "Personal Folders");
    // Parent 0 means none; it ends the climb in IsAncestorOrSelf.
    if (HRESULT hr = CreateObject(MAPI_STORE, 0, store, false, id); FAILED(hr)) return hr;
    TMapiPropBag root;
    root[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, "");
    root[PROP_ID(PR_FOLDER_TYPE)] = TMapiValue::Long(PR_FOLDER_TYPE, FOLDER_ROOT);
    if (HRESULT hr = CreateObject(MAPI_FOLDER, kStoreObject, root, false, id); FAILED(hr)) return hr;
    if (HRESULT hr = CreateFolderObject(kRootFolder, "Top of Personal Folders", nullptr, id); FAILED(hr)) return hr;

    // StoreTag is the property of the store that holds the folder's entry id, or 0 if the store
    // has none for it.
    struct TSpecial {
        const char* Name;
        const char* Class;
        ULONG StoreTag;
    };
    const TSpecial specials[] = {
        {"Deleted Items", "IPF.Note", PR_IPM_WASTEBASKET_ENTRYID},
        {"Inbox", "IPF.Note", 0},
        {"Outbox", "IPF.Note", PR_IPM_OUTBOX_ENTRYID},
        {"Sent Items", "IPF.Note", PR_IPM_SENTMAIL_ENTRYID},
        {"Drafts", "IPF.Note", 0},
        {"Calendar", "IPF.Appointment", 0},
        {"Contacts", "IPF.Contact", 0},
        {"Journal", "IPF.Journal", 0},
        {"Notes", "IPF.StickyNote", 0},
        {"Tasks", "IPF.Task", 0},
    };
    TMapiPropBag ids;
    ids[PROP_ID(PR_IPM_SUBTREE_ENTRYID)] =
        TMapiValue::Binary(PR_IPM_SUBTREE_ENTRYID, EntryIdOf(MAPI_FOLDER, kIpmSubtree));
    for (const TSpecial& special : specials) {
        if (HRESULT hr = CreateFolderObject(kIpmSubtree, special.Name, special.Class, id); FAILED(hr)) return hr;
        if (special.StoreTag)
            ids[PROP_ID(special.StoreTag)] = TMapiValue::Binary(special.StoreTag, EntryIdOf(MAPI_FOLDER, id));
        // The empty class matches any message class, so GetReceiveFolder finds the Inbox for
        // classes with no better entry.
        if (std::string_view(special.Name) == "Inbox")
            for (const char* cls : {"", "IPM", "REPORT.IPM"})
                if (HRESULT hr = SetReceiveFolder(cls, id); FAILED(hr)) return hr;
    }
    ids[PROP_ID(PR_VALID_FOLDER_MASK)] = TMapiValue::Long(
        PR_VALID_FOLDER_MASK, FOLDER_IPM_SUBTREE_VALID | FOLDER_IPM_INBOX_VALID | FOLDER_IPM_OUTBOX_VALID |
                                  FOLDER_IPM_WASTEBASKET_VALID | FOLDER_IPM_SENTMAIL_VALID);
    // Adds to the values written when the store object was created; those not named here stay.
    if (HRESULT hr = WriteProps(kStoreObject, ids, {}); FAILED(hr)) return hr;
    // The journal starts empty: making the store is not a change anyone follows.
    if (HRESULT hr = Exec("DELETE FROM journal"); FAILED(hr)) return hr;
    return txn.Commit();
}

// A null containerClass leaves PR_CONTAINER_CLASS out altogether. Siblings of the same name are
// not looked for.
HRESULT TMapiStoreFile::CreateFolderObject(int64_t parent, const char* name, const char* containerClass, int64_t& id) {
    TMapiPropBag bag;
    bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, name);
    bag[PROP_ID(PR_FOLDER_TYPE)] = TMapiValue::Long(PR_FOLDER_TYPE, FOLDER_GENERIC);
    if (containerClass) bag[PROP_ID(PR_CONTAINER_CLASS)] = TMapiValue::String(PR_CONTAINER_CLASS, containerClass);
    return CreateObject(MAPI_FOLDER, parent, bag, false, id);
}

// Builds the id from the numbers alone; whether such an object exists is not checked.
std::string TMapiStoreFile::EntryIdOf(ULONG type, int64_t id) const {
    return MakeEntryId(TMapiEntryId{FUid, type, id});
}

// False if there is no such object or the read fails, and `object` is then unchanged.
bool TMapiStoreFile::FindObject(int64_t id, TMapiStoreObject& object) {
    TUse q(Prepare("SELECT type, parent, number, assoc FROM objects WHERE id = ?"));
    if (!q || q.Int(1, id).Step() != SQLITE_ROW) return false;
    object.Id = id;
    object.Type = static_cast<ULONG>(q.ColInt(0));
    object.Parent = q.ColInt(1);
    object.Number = static_cast<ULONG>(q.ColInt(2));
    object.Associated = q.ColInt(3) != 0;
    return true;
}

// The direct children of one type in the order of their ids, associated ones among them;
// Associated tells the two apart.
HRESULT TMapiStoreFile::Children(int64_t parent, ULONG type, std::vector<TMapiStoreObject>& children) {
    children.clear();
    TUse q(Prepare("SELECT id, number, assoc FROM objects WHERE parent = ? AND type = ? ORDER BY id"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, parent).Int(2, type);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        children.push_back(
            TMapiStoreObject{q.ColInt(0), type, parent, static_cast<ULONG>(q.ColInt(1)), q.ColInt(2) != 0});
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// The index objects_children holds all that is asked for, with the ids in order, so no row of
// objects is read.
HRESULT TMapiStoreFile::ChildIds(int64_t parent, ULONG type, bool associated, std::vector<int64_t>& ids) {
    ids.clear();
    TUse q(Prepare("SELECT id FROM objects WHERE parent = ? AND type = ? AND assoc = ? ORDER BY id"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, parent).Int(2, type).Int(3, associated ? 1 : 0);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) ids.push_back(q.ColInt(0));
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Makes an object with its values, and with a journal entry where that applies. `number` may be
// null.
HRESULT TMapiStoreFile::CreateObject(ULONG type, int64_t parent, const TMapiPropBag& props, bool associated,
                                     int64_t& id, ULONG* number, bool journal) {
    // The transaction covers finding the number and using it, so no other writer can take the same
    // one in between.
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    // Attachments and recipients are numbered within their parent and type; others keep 0.
    ULONG next = 0;
    if (type == MAPI_ATTACH || type == MAPI_MAILUSER)
        if (HRESULT hr = NextNumber(parent, type, next); FAILED(hr)) return hr;
    if (HRESULT hr = InsertObject(type, parent, props, associated, next, journal, id); FAILED(hr)) return hr;
    if (number) *number = next;
    return txn.Commit();
}

HRESULT TMapiStoreFile::NextNumber(int64_t parent, ULONG type, ULONG& next) {
    // The index gives the children of the parent, not their numbers: each of them is read.
    TUse q(Prepare("SELECT coalesce(max(number) + 1, 0) FROM objects WHERE parent = ? AND type = ?"));
    // Without children the number is 0; after 0, 1 and 4 it is 5, so gaps are not filled. An
    // aggregate gives a row even for no children, so no row means that the read failed.
    if (!q || q.Int(1, parent).Int(2, type).Step() != SQLITE_ROW) return MAPI_E_CALL_FAILED;
    next = static_cast<ULONG>(q.ColInt(0));
    return S_OK;
}

// For a caller that knows the number already, which saves reading the siblings. It is not checked
// against theirs, and nothing is journalled.
HRESULT TMapiStoreFile::CreateNumberedChild(ULONG type, int64_t parent, const TMapiPropBag& props, ULONG number,
                                            int64_t& id) {
    if (type != MAPI_ATTACH && type != MAPI_MAILUSER) return MAPI_E_INVALID_PARAMETER;
    return InsertObject(type, parent, props, false, number, false, id);
}

HRESULT TMapiStoreFile::InsertObject(ULONG type, int64_t parent, const TMapiPropBag& props, bool associated,
                                     ULONG number, bool journal, int64_t& id) {
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    {
        TUse q(Prepare("INSERT INTO objects(type, parent, number, assoc) VALUES(?, ?, ?, ?)"));
        if (!q) return MAPI_E_CALL_FAILED;
        if (HRESULT hr = q.Int(1, type).Int(2, parent).Int(3, number).Int(4, associated ? 1 : 0).Run(); FAILED(hr))
            return hr;
    }
    // Has to be read before WriteProps, whose inserts into largeprops make rowids of their own.
    id = sqlite3_last_insert_rowid(FDb);
    // A copy, since the caller's bag is not to change. Times that the caller gives win, so a
    // copied message keeps its own; missing ones get the same moment.
    TMapiPropBag values = props;
    int64_t now = NowFileTime();
    if (!values.count(PROP_ID(PR_CREATION_TIME)))
        values[PROP_ID(PR_CREATION_TIME)] = TMapiValue::Long(PR_CREATION_TIME, now);
    if (!values.count(PROP_ID(PR_LAST_MODIFICATION_TIME)))
        values[PROP_ID(PR_LAST_MODIFICATION_TIME)] = TMapiValue::Long(PR_LAST_MODIFICATION_TIME, now);
    if (HRESULT hr = WriteProps(id, values, {}); FAILED(hr)) return hr;
    TMapiStoreObject parentObject;
    // Messages not yet saved, and messages inside attachments, are nobody's news.
    if (journal && (type == MAPI_FOLDER || type == MAPI_MESSAGE) && FindObject(parent, parentObject) &&
        parentObject.Type == MAPI_FOLDER)
        if (HRESULT hr = Journal(fnevObjectCreated, type, id, parent); FAILED(hr)) return hr;
    return txn.Commit();
}

// Deletes an object and all below it. The ids are gathered first with a list instead of recursion,
// so a deep tree does not use up the stack. An id that does not exist is no error, and nothing is
// journalled here.
HRESULT TMapiStoreFile::DeleteTree(int64_t id) {
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    std::vector<int64_t> pending{id}, all;
    while (!pending.empty()) {
        int64_t current = pending.back();
        pending.pop_back();
        all.push_back(current);
        // The use ends with each round, so that the next one can step the same statement for
        // another parent.
        TUse q(Prepare("SELECT id FROM objects WHERE parent = ?"));
        if (!q) return MAPI_E_CALL_FAILED;
        q.Int(1, current);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) pending.push_back(q.ColInt(0));
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    for (int64_t object : all) {
        // Heads and packed rows need no statement of their own; the triggers remove them.
        for (const char* sql : {"DELETE FROM props WHERE object = ?", "DELETE FROM largeprops WHERE object = ?",
                                "DELETE FROM objects WHERE id = ?"}) {
            TUse q(Prepare(sql));
            if (!q) return MAPI_E_CALL_FAILED;
            if (HRESULT hr = q.Int(1, object).Run(); FAILED(hr)) return hr;
        }
    }
    return txn.Commit();
}

// Copies the values inside SQLite, so even large ones do not pass through this process's own
// buffers. The target must have no values yet, as a plain INSERT fails on an id already there. The
// caller must have a transaction open, whose Commit packs the rows noted here.
HRESULT TMapiStoreFile::CopyProps(int64_t from, int64_t to) {
    if (FRows) FPendingRows.insert(to);
    for (const char* sql :
         {"INSERT INTO props(object, id, tag, value) SELECT ?, id, tag, value FROM props WHERE object = ?",
          "INSERT INTO largeprops(object, id, tag, data) SELECT ?, id, tag, data FROM largeprops "
          "WHERE object = ?"}) {
        TUse q(Prepare(sql));
        if (!q) return MAPI_E_CALL_FAILED;
        if (HRESULT hr = q.Int(1, to).Int(2, from).Run(); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Copies an object and its children within the file. newParent must lie outside the copied tree:
// the new row is inserted before the children are listed, and would be found among them.
HRESULT TMapiStoreFile::CopyTree(int64_t id, int64_t newParent, bool withSubfolders, int64_t& newId) {
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    TMapiStoreObject object;
    if (!FindObject(id, object)) return MAPI_E_NOT_FOUND;
    {
        // The number is copied as it is, so attachments and recipients keep theirs.
        TUse q(Prepare("INSERT INTO objects(type, parent, number, assoc) VALUES(?, ?, ?, ?)"));
        if (!q) return MAPI_E_CALL_FAILED;
        if (HRESULT hr = q.Int(1, object.Type).Int(2, newParent).Int(3, object.Number).Int(4, object.Associated).Run();
            FAILED(hr))
            return hr;
    }
    newId = sqlite3_last_insert_rowid(FDb);
    if (HRESULT hr = CopyProps(id, newId); FAILED(hr)) return hr;
    // Listed in full before the recursion, which runs the same cached statement for the next
    // level.
    std::vector<int64_t> children;
    {
        TUse q(Prepare("SELECT id, type FROM objects WHERE parent = ? ORDER BY id"));
        if (!q) return MAPI_E_CALL_FAILED;
        q.Int(1, id);
        int rc;
        // Without subfolders, the messages and other children still come along.
        while ((rc = q.Step()) == SQLITE_ROW)
            if (withSubfolders || q.ColInt(1) != MAPI_FOLDER) children.push_back(q.ColInt(0));
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    for (int64_t child : children) {
        int64_t copied = 0;
        // Subfolders of a copied folder come along with all of theirs.
        if (HRESULT hr = CopyTree(child, newId, true, copied); FAILED(hr)) return hr;
    }
    return txn.Commit();
}

// Changes the parent and nothing else: no journal entry and no new modification time. newParent
// must not be the object itself or lie below it.
HRESULT TMapiStoreFile::MoveObject(int64_t id, int64_t newParent) {
    TUse q(Prepare("UPDATE objects SET parent = ? WHERE id = ?"));
    if (!q) return MAPI_E_CALL_FAILED;
    if (HRESULT hr = q.Int(1, newParent).Int(2, id).Run(); FAILED(hr)) return hr;
    // No changed row means that there is no such object.
    return sqlite3_changes(FDb) == 1 ? S_OK : MAPI_E_NOT_FOUND;
}

// The counterpart of ReadColumnValue. The buffers are copied by SQLite, so the value may go away
// before the step.
HRESULT TMapiStoreFile::BindValue(sqlite3_stmt* stmt, int index, const TMapiValue& v) {
    switch (KindOf(v.Tag)) {
        case TValueKind::Int: sqlite3_bind_int64(stmt, index, v.Int); return S_OK;
        case TValueKind::Real: sqlite3_bind_double(stmt, index, v.Real); return S_OK;
        case TValueKind::Bytes: break;
    }
    ULONG type = PROP_TYPE(v.Tag);
    switch (type) {
        case PT_STRING8:
        case PT_UNICODE:
            // c_str() is not null even for an empty string, so the column gets an empty text and
            // not NULL.
            sqlite3_bind_text(stmt, index, v.Bytes.c_str(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
            return S_OK;
        case PT_BINARY:
        case PT_CLSID:
            sqlite3_bind_blob(stmt, index, v.Bytes.c_str(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
            return S_OK;
        default:
            // A plain type with no stored form is refused, which makes the write that holds it
            // fail.
            if (!(type & MV_FLAG)) return MAPI_E_INVALID_TYPE;
            std::string encoded = EncodeMultiValue(v);
            sqlite3_bind_blob(stmt, index, encoded.c_str(), static_cast<int>(encoded.size()), SQLITE_TRANSIENT);
            return S_OK;
    }
}

// The type comes from the tag kept with the value, as the column alone cannot tell a PT_LONG from
// a PT_BOOLEAN.
HRESULT TMapiStoreFile::ReadColumnValue(sqlite3_stmt* stmt, int column, ULONG tag, TMapiValue& v) {
    v = TMapiValue{};
    v.Tag = tag;
    switch (KindOf(tag)) {
        case TValueKind::Int: v.Int = sqlite3_column_int64(stmt, column); return S_OK;
        case TValueKind::Real: v.Real = sqlite3_column_double(stmt, column); return S_OK;
        case TValueKind::Bytes: break;
    }
    const void* p = sqlite3_column_blob(stmt, column);
    int n = sqlite3_column_bytes(stmt, column);
    return ValueFromBytes(tag, std::string_view(p ? static_cast<const char*>(p) : "", p ? static_cast<size_t>(n) : 0),
                          v);
}

// The statement must take the object as its one parameter and give id, tag and value in that
// order. Values are added to the bag and replace those of the same id, so the order of two calls
// decides which wins.
HRESULT TMapiStoreFile::ReadPropRows(const char* sql, int64_t id, TMapiPropBag& bag) {
    TUse q(Prepare(sql));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, id);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        TMapiValue v;
        if (HRESULT hr = ReadColumnValue(*q, 2, static_cast<ULONG>(q.ColInt(1)), v); FAILED(hr)) return hr;
        bag[static_cast<ULONG>(q.ColInt(0))] = std::move(v);
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Loads the values as GetProps gives them. Inline values come in whatever is wanted, so the bag
// may hold more than was asked for; `wanted` limits the large ones.
HRESULT TMapiStoreFile::LoadProps(int64_t id, TMapiPropBag& bag, const std::set<ULONG>* wanted) {
    bag.clear();
    if (HRESULT hr = ReadPropRows("SELECT id, tag, value FROM props WHERE object = ?", id, bag); FAILED(hr)) return hr;
    // One walk of the object's large values; only a wanted value is measured and read (",id," in
    // the list of wanted ids; no list: every id): the length of a text reads the whole text, and an
    // unwanted body is passed over unread.
    std::string list;
    if (wanted) {
        // The ids 55 and 4096 give ",55,4096,". The commas on both sides keep 5 from matching in
        // 55. An empty set gives "," and matches nothing.
        list = ",";
        for (ULONG propId : *wanted) list += std::to_string(propId) + ",";
    }
    TUse q(
        Prepare("SELECT id, tag, CASE WHEN ?3 IS NULL OR instr(?3, ',' || id || ',') > 0 THEN length(data) END, "
                "CASE WHEN (?3 IS NULL OR instr(?3, ',' || id || ',') > 0) AND length(data) <= ?2 THEN data END "
                "FROM largeprops WHERE object = ?1"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, id).Int(2, static_cast<int64_t>(kGetPropsLimit));
    // Left unset for null, the parameter is NULL and the statement takes every id.
    if (wanted) q.Text(3, list);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        const auto propId = static_cast<ULONG>(q.ColInt(0));
        // An unwanted row carries NULL for length and data, so it must not be read as a value.
        if (wanted && !wanted->count(propId)) continue;
        const auto tag = static_cast<ULONG>(q.ColInt(1));
        TMapiValue v;
        // A value over the limit is replaced by an error value, which tells the caller to read it
        // as a stream.
        if (static_cast<size_t>(q.ColInt(2)) > kGetPropsLimit) v = TMapiValue::Error(tag, MAPI_E_NOT_ENOUGH_MEMORY);
        else if (HRESULT hr = ReadColumnValue(*q, 3, tag, v); FAILED(hr)) return hr;
        bag[propId] = std::move(v);
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Collects what ForEachChildProps gives. The bag may be moved out, as a new one is made for each
// child. After a failure the list is empty, not half filled.
HRESULT TMapiStoreFile::LoadChildProps(int64_t parent, ULONG type, bool associated,
                                       std::vector<std::pair<TMapiStoreObject, TMapiPropBag>>& children) {
    children.clear();
    HRESULT hr = ForEachChildProps(parent, type, associated, [&](const TMapiStoreObject& child, TMapiPropBag& bag) {
        children.emplace_back(child, std::move(bag));
        return S_OK;
    });
    if (FAILED(hr)) children.clear();
    return hr;
}

// Calls proc for each child with its values, without a statement per child. The three statements
// are in the middle of their rows while proc runs, so proc must not come back into this method on
// the same file.
HRESULT TMapiStoreFile::ForEachChildProps(int64_t parent, ULONG type, bool associated, const TChildProc& proc) {
    // Three reads in object order side by side: the children, their inline values and their large ones
    // (ordered by o.id, which the parent index gives without a sort).
    TUse objects(Prepare("SELECT id, number FROM objects WHERE parent = ? AND type = ? AND assoc = ? ORDER BY id"));
    TUse props(
        Prepare("SELECT p.object, p.id, p.tag, p.value FROM props p JOIN objects o ON o.id = p.object "
                "WHERE o.parent = ? AND o.type = ? AND o.assoc = ? ORDER BY o.id"));
    // Tables carry large values only as far as GetProps would.
    TUse large(
        Prepare("SELECT l.object, l.id, l.tag, length(l.data), CASE WHEN length(l.data) <= ? THEN l.data END "
                "FROM largeprops l JOIN objects o ON o.id = l.object WHERE o.parent = ? AND o.type = ? "
                "AND o.assoc = ? ORDER BY o.id"));
    if (!objects || !props || !large) return MAPI_E_CALL_FAILED;
    const int assoc = associated ? 1 : 0;
    objects.Int(1, parent).Int(2, type).Int(3, assoc);
    props.Int(1, parent).Int(2, type).Int(3, assoc);
    large.Int(1, static_cast<int64_t>(kGetPropsLimit)).Int(2, parent).Int(3, type).Int(4, assoc);
    // Each value read stands one row ahead, on the first row not yet taken.
    int propsRc = props.Step(), largeRc = large.Step();
    // Moves a read past the rows of objects before `id`, then takes the rows of `id` into the bag.
    auto gather = [&](TUse& q, int& rc, int64_t id, TMapiPropBag& bag, bool isLarge) -> HRESULT {
        // Stops at the first row of a later object and leaves the read there. With rows for 10, 10
        // and 12, child 10 takes two and the read waits on 12 for its turn.
        for (; rc == SQLITE_ROW && q.ColInt(0) <= id; rc = q.Step()) {
            if (q.ColInt(0) < id) continue;
            auto tag = static_cast<ULONG>(q.ColInt(2));
            TMapiValue v;
            if (isLarge && static_cast<size_t>(q.ColInt(3)) > kGetPropsLimit)
                v = TMapiValue::Error(tag, MAPI_E_NOT_ENOUGH_MEMORY);
            else if (HRESULT hr = ReadColumnValue(*q, isLarge ? 4 : 3, tag, v); FAILED(hr)) return hr;
            bag[static_cast<ULONG>(q.ColInt(1))] = std::move(v);
        }
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
    };
    int rc;
    while ((rc = objects.Step()) == SQLITE_ROW) {
        const int64_t id = objects.ColInt(0);
        TMapiStoreObject child{id, type, parent, static_cast<ULONG>(objects.ColInt(1)), associated};
        TMapiPropBag bag;
        if (HRESULT hr = gather(props, propsRc, id, bag, false); FAILED(hr)) return hr;
        // After the inline values, so that a large value replaces an inline one of the same id.
        if (HRESULT hr = gather(large, largeRc, id, bag, true); FAILED(hr)) return hr;
        // A failure of proc ends the walk and becomes the result.
        if (HRESULT hr = proc(child, bag); FAILED(hr)) return hr;
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

namespace {

// The value statements name their objects, so that the values of the objects between them (a
// message's recipients and attachments) are passed over unread; a group of more ids is split.
constexpr int kListedObjects = 20;

// Gives "?1, ?2" and so on up to "?20", the places that LoadRowValues fills.
std::string ListedObjectParameters() {
    std::string list;
    for (int i = 0; i < kListedObjects; ++i) list += (i ? ", ?" : "?") + std::to_string(i + 1);
    return list;
}

// The wanted ids are not named in the statements: a message's values are about the columns of its
// table, and a list of ids costs SQLite a lookup table per group and a probe per value.
const std::string kGroupProps =
    "SELECT object, id, tag, value FROM props WHERE object IN (" + ListedObjectParameters() + ")";
// Gives its columns in the same order as kGroupProps, so takeValues can read either.
const std::string kGroupHeads =
    "SELECT object, id, tag, head FROM largeheads WHERE object IN (" + ListedObjectParameters() + ")";
// The same heads from the values, for a file that keeps none.
const std::string kGroupValueHeads =
    "SELECT object, id, tag, " + HeadOf("data") + " FROM largeprops WHERE object IN (" + ListedObjectParameters() + ")";

}  // namespace

// Loads the wanted values of the listed objects, large ones as heads. `ids` must rise, since the
// runs and the merges below depend on it; the rows come out in the same order, without the ids
// that do not exist. Messages with a packed row are filled from it, the rest from the value
// tables.
HRESULT TMapiStoreFile::LoadRowValues(const std::vector<int64_t>& ids, const std::set<ULONG>* wanted,
                                      std::vector<TRowValues>& rows, TSpareValues* spare) {
    rows.clear();
    // The objects table is walked over a run of near ids (past the recipients and attachments between
    // them); the value tables are asked for the run's ids by name.
    constexpr int64_t kRunGap = 16;
    const TMapiPropIdFlags isWanted(wanted);
    TUse objects(Prepare("SELECT id, type, parent, number, assoc FROM objects WHERE id BETWEEN ?1 AND ?2"));
    TUse props(Prepare(kGroupProps.c_str()));
    TUse large(Prepare(FHeads ? kGroupHeads.c_str() : kGroupValueHeads.c_str()));
    TUse packed(FRows ? Prepare("SELECT object, data FROM messagerows WHERE object BETWEEN ?1 AND ?2") : nullptr);
    if (!objects || !props || !large || (FRows && !packed)) return MAPI_E_CALL_FAILED;
    // The row of an object of the run, or null; a walk gives an object's values one after another.
    int64_t lastObject = 0;
    TRowValues* lastRow = nullptr;
    // Searches the rows of the current run, which are sorted by id. Repeated questions for one
    // object are answered from the last answer, a null one too.
    auto rowOf = [&](size_t first, int64_t object) -> TRowValues* {
        if (object == lastObject) return lastRow;
        auto it = std::lower_bound(rows.begin() + static_cast<ptrdiff_t>(first), rows.end(), object,
                                   [](const TRowValues& row, int64_t id) { return row.Object.Id < id; });
        lastObject = object;
        lastRow = it != rows.end() && it->Object.Id == object ? &*it : nullptr;
        return lastRow;
    };
    // Puts the values a value statement gives into the rows of the run from `first`; heads are cut.
    auto takeValues = [&](TUse& q, size_t first, bool heads) -> HRESULT {
        // The row remembered from an earlier statement may be out of date, as `rows` can have
        // grown and moved since.
        lastObject = 0;
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            const auto propId = static_cast<ULONG>(q.ColInt(1));
            // The property is tested first, so an unwanted value costs no search for its row.
            TRowValues* row = isWanted.Has(propId) ? rowOf(first, q.ColInt(0)) : nullptr;
            if (!row) continue;
            TMapiValue v;
            if (HRESULT hr = ReadColumnValue(*q, 3, static_cast<ULONG>(q.ColInt(2)), v); FAILED(hr)) return hr;
            if (heads) CutHead(v.Tag, v.Bytes);
            // An object's values come in the order of their ids.
            row->Bag.insert_or_assign(row->Bag.end(), propId, std::move(v));
        }
        if (rc != SQLITE_DONE) return FromSqlite(rc);
        // SQLite refuses new bindings on a statement that was stepped and not reset, and the next
        // group binds again.
        sqlite3_reset(*q);
        return S_OK;
    };
    for (size_t start = 0; start < ids.size();) {
        // The run grows while the next id is at most 16 further on. The ids 100, 103, 110 and 200
        // make the run 100 to 110 and the run 200.
        size_t end = start + 1;
        while (end < ids.size() && ids[end] - ids[end - 1] <= kRunGap) ++end;
        const int64_t low = ids[start], high = ids[end - 1];
        const size_t first = rows.size();
        objects.Int(1, low).Int(2, high);
        int rc;
        // Walks the objects between low and high beside the wanted ids; those in between that were
        // not asked for are skipped.
        for (size_t next = start; (rc = objects.Step()) == SQLITE_ROW;) {
            const int64_t id = objects.ColInt(0);
            while (next < end && ids[next] < id) ++next;
            if (next == end || ids[next] != id) continue;
            rows.push_back({{id, static_cast<ULONG>(objects.ColInt(1)), objects.ColInt(2),
                             static_cast<ULONG>(objects.ColInt(3)), objects.ColInt(4) != 0},
                            {}});
        }
        if (rc != SQLITE_DONE) return FromSqlite(rc);
        sqlite3_reset(*objects);
        // The run's messages with a packed row take their values from it; the others from the value
        // tables.
        std::vector<int64_t> unpacked;
        // Merges the packed rows with the rows of the run, both by increasing id. With the rows
        // 100, 103 and 110 and packed rows for 100 and 110, 103 goes to `unpacked`.
        if (FRows) {
            packed.Int(1, low).Int(2, high);
            size_t next = first;
            while ((rc = packed.Step()) == SQLITE_ROW) {
                const int64_t id = packed.ColInt(0);
                for (; next < rows.size() && rows[next].Object.Id < id; ++next)
                    unpacked.push_back(rows[next].Object.Id);
                // Leaves the loop on a row, which is why SQLITE_ROW is accepted after it.
                if (next == rows.size()) break;
                // The packed row of a message that was not asked for.
                if (rows[next].Object.Id != id) continue;
                const void* data = sqlite3_column_blob(*packed, 1);
                const auto size = static_cast<size_t>(sqlite3_column_bytes(*packed, 1));
                if (HRESULT hr = UnpackRow(std::string_view(data ? static_cast<const char*>(data) : "", size), isWanted,
                                           rows[next].Bag, spare);
                    FAILED(hr))
                    return hr;
                ++next;
            }
            if (rc != SQLITE_DONE && rc != SQLITE_ROW) return FromSqlite(rc);
            sqlite3_reset(*packed);
            // Rows after the last packed one have none either.
            for (; next < rows.size(); ++next) unpacked.push_back(rows[next].Object.Id);
        } else {
            // May hold ids without an object; rowOf gives null for them and their values are
            // dropped.
            unpacked.assign(ids.begin() + static_cast<ptrdiff_t>(start), ids.begin() + static_cast<ptrdiff_t>(end));
        }
        // 45 ids make groups of 20, 20 and 5; in the last group the places 6 to 20 all hold its
        // fifth id. An id repeated in the list does not repeat its rows.
        for (size_t group = 0; group < unpacked.size(); group += kListedObjects) {
            const size_t groupEnd = std::min(unpacked.size(), group + kListedObjects);
            // Unused places repeat the group's last id.
            for (int place = 0; place < kListedObjects; ++place) {
                const int64_t id = unpacked[std::min(group + static_cast<size_t>(place), groupEnd - 1)];
                props.Int(place + 1, id);
                large.Int(place + 1, id);
            }
            if (HRESULT hr = takeValues(props, first, false); FAILED(hr)) return hr;
            // After the inline values, so a head wins over an inline value of the same id, as in a
            // packed row.
            if (HRESULT hr = takeValues(large, first, true); FAILED(hr)) return hr;
        }
        start = end;
    }
    return S_OK;
}

// Gives one inline property of each child that has it; children without it and associated ones are
// passed over. The statement is in the middle of its rows while proc runs, so proc must not call
// this again on the same file.
HRESULT TMapiStoreFile::ForEachChildValue(int64_t parent, ULONG type, ULONG propId, const TChildValueProc& proc) {
    TUse q(
        Prepare("SELECT o.id, p.tag, p.value FROM objects o JOIN props p ON p.object = o.id AND p.id = ? "
                "WHERE o.parent = ? AND o.type = ? AND o.assoc = 0 ORDER BY o.id"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, propId).Int(2, parent).Int(3, type);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        TMapiValue value;
        if (HRESULT hr = ReadColumnValue(*q, 2, static_cast<ULONG>(q.ColInt(1)), value); FAILED(hr)) return hr;
        if (HRESULT hr = proc(q.ColInt(0), value); FAILED(hr)) return hr;
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Removes the deleted ids, then writes the values over those there; other values stay. The packed
// row is dropped by the triggers and made anew at the outermost Commit.
HRESULT TMapiStoreFile::WriteProps(int64_t id, const TMapiPropBag& values, const std::vector<ULONG>& deletedIds) {
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    auto remove = [&](ULONG propId, bool inlineToo, bool largeToo) -> HRESULT {
        if (inlineToo) {
            TUse q(Prepare("DELETE FROM props WHERE object = ? AND id = ?"));
            if (!q) return MAPI_E_CALL_FAILED;
            if (HRESULT hr = q.Int(1, id).Int(2, propId).Run(); FAILED(hr)) return hr;
        }
        if (largeToo) {
            TUse q(Prepare("DELETE FROM largeprops WHERE object = ? AND id = ?"));
            if (!q) return MAPI_E_CALL_FAILED;
            if (HRESULT hr = q.Int(1, id).Int(2, propId).Run(); FAILED(hr)) return hr;
        }
        return S_OK;
    };
    for (ULONG propId : deletedIds)
        if (HRESULT hr = remove(propId, true, true); FAILED(hr)) return hr;
    if (FRows) FPendingRows.insert(id);
    // A write without a modification time sets the present one, so deleting properties alone moves
    // it too.
    TMapiPropBag all = values;
    if (!all.count(PROP_ID(PR_LAST_MODIFICATION_TIME)))
        all[PROP_ID(PR_LAST_MODIFICATION_TIME)] = TMapiValue::Long(PR_LAST_MODIFICATION_TIME, NowFileTime());
    for (const auto& [propId, value] : all) {
        bool large = IsLarge(value);
        // Clears the other table, for a value may cross the limit. When an inline text of 900
        // bytes grows to 2,000 it goes to largeprops; without this the old one would stay in
        // props, where ReadValue looks first.
        if (HRESULT hr = remove(propId, large, !large); FAILED(hr)) return hr;
        TUse q(Prepare(large ? "INSERT OR REPLACE INTO largeprops(object, id, tag, data) VALUES(?, ?, ?, ?)"
                             : "INSERT OR REPLACE INTO props(object, id, tag, value) VALUES(?, ?, ?, ?)"));
        if (!q) return MAPI_E_CALL_FAILED;
        q.Int(1, id).Int(2, propId).Int(3, value.Tag);
        if (HRESULT hr = BindValue(*q, 4, value); FAILED(hr)) return hr;
        if (HRESULT hr = q.Run(); FAILED(hr)) return hr;
    }
    return txn.Commit();
}

// Loads all values in full, with no limit on their size and no error values, as a copy to another
// file needs. The large ones are read second and win.
HRESULT TMapiStoreFile::LoadFullProps(int64_t id, TMapiPropBag& bag) {
    bag.clear();
    for (const char* sql :
         {"SELECT id, tag, value FROM props WHERE object = ?", "SELECT id, tag, data FROM largeprops WHERE object = ?"})
        if (HRESULT hr = ReadPropRows(sql, id, bag); FAILED(hr)) return hr;
    return S_OK;
}

// Adds up the values of the object and of all below it, found by a recursive query from the id
// itself. Values of no object give 0.
HRESULT TMapiStoreFile::TreeSize(int64_t id, int64_t& bytes) {
    bytes = 0;
    TUse q(
        Prepare("WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT o.id FROM objects o JOIN t ON o.parent = t.id) "
                "SELECT (SELECT coalesce(sum(length(value)), 0) FROM props WHERE object IN t) + "
                "(SELECT coalesce(sum(length(data)), 0) FROM largeprops WHERE object IN t)"));
    if (!q || q.Int(1, id).Step() != SQLITE_ROW) return MAPI_E_CALL_FAILED;
    bytes = q.ColInt(0);
    return S_OK;
}

// The packed row holds values alone and so stays right. An id that does not exist is no error.
HRESULT TMapiStoreFile::SetAssociated(int64_t id, bool associated) {
    TUse q(Prepare("UPDATE objects SET assoc = ? WHERE id = ?"));
    if (!q) return MAPI_E_CALL_FAILED;
    return q.Int(1, associated ? 1 : 0).Int(2, id).Run();
}

// Reads one value in full whatever its size, inline first. MAPI_E_NOT_FOUND means that neither
// table has it.
HRESULT TMapiStoreFile::ReadValue(int64_t id, ULONG propId, TMapiValue& value) {
    for (const char* sql : {"SELECT tag, value FROM props WHERE object = ? AND id = ?",
                            "SELECT tag, data FROM largeprops WHERE object = ? AND id = ?"}) {
        TUse q(Prepare(sql));
        if (!q) return MAPI_E_CALL_FAILED;
        int rc = q.Int(1, id).Int(2, propId).Step();
        if (rc == SQLITE_ROW) return ReadColumnValue(*q, 1, static_cast<ULONG>(q.ColInt(0)), value);
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    return MAPI_E_NOT_FOUND;
}

// Looks for a folder of that name under the parent, leaving out exceptId, so that a folder being
// renamed does not meet itself. No match is S_OK with `found` 0.
HRESULT TMapiStoreFile::FindChildFolder(int64_t parent, std::string_view name, int64_t exceptId, int64_t& found) {
    found = 0;
    TUse q(
        Prepare("SELECT o.id, p.value FROM objects o JOIN props p ON p.object = o.id AND p.id = ? "
                "WHERE o.parent = ? AND o.type = ?"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, PROP_ID(PR_DISPLAY_NAME)).Int(2, parent).Int(3, MAPI_FOLDER);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        if (q.ColInt(0) == exceptId) continue;
        // Compared here and not in the statement, so that Rtl::SameText decides what counts as the
        // same name.
        if (Rtl::SameText(q.ColBytes(1), name)) {
            found = q.ColInt(0);
            return S_OK;
        }
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Counts the direct children in one query; in MAPI type 5 is a message and 3 a folder. Bit 1 of
// PR_MESSAGE_FLAGS is the read flag: flags of 1 count as read, 8 or no flags at all as unread. A
// null `unread` takes the second statement, which needs no values. It names its parameter ?2, so
// the same bindings serve both.
HRESULT TMapiStoreFile::FolderCounts(int64_t id, ULONG& content, ULONG* unread, ULONG& associated, ULONG& subfolders) {
    TUse q(unread ? Prepare("SELECT coalesce(sum(o.type = 5 AND o.assoc = 0), 0), "
                            "coalesce(sum(o.type = 5 AND o.assoc = 0 AND (coalesce(p.value, 0) & 1) = 0), 0), "
                            "coalesce(sum(o.type = 5 AND o.assoc = 1), 0), coalesce(sum(o.type = 3), 0) "
                            "FROM objects o LEFT JOIN props p ON p.object = o.id AND p.id = ? WHERE o.parent = ?")
                  : Prepare(
                        "SELECT coalesce(sum(type = 5 AND assoc = 0), 0), 0, coalesce(sum(type = 5 AND assoc = 1), 0), "
                        "coalesce(sum(type = 3), 0) FROM objects WHERE parent = ?2"));
    if (!q) return MAPI_E_CALL_FAILED;
    if (q.Int(1, PROP_ID(PR_MESSAGE_FLAGS)).Int(2, id).Step() != SQLITE_ROW) return MAPI_E_CALL_FAILED;
    content = static_cast<ULONG>(q.ColInt(0));
    if (unread) *unread = static_cast<ULONG>(q.ColInt(1));
    associated = static_cast<ULONG>(q.ColInt(2));
    subfolders = static_cast<ULONG>(q.ColInt(3));
    return S_OK;
}

// Climbs from the object to its parents until it meets `ancestor` or runs out at parent 0. An
// object counts as its own ancestor; a missing object on the way gives false.
bool TMapiStoreFile::IsAncestorOrSelf(int64_t ancestor, int64_t id) {
    // Bounded by the number of objects so that a damaged tree cannot loop.
    for (int guard = 0; id > 0 && guard < 1000000; ++guard) {
        if (id == ancestor) return true;
        TMapiStoreObject object;
        if (!FindObject(id, object)) return false;
        id = object.Parent;
    }
    return false;
}

// The names table in the order of the property ids. A guid that is not 16 bytes long means a
// damaged file.
HRESULT TMapiStoreFile::NamedProps(std::vector<TMapiNamedProp>& names) {
    names.clear();
    TUse q(Prepare("SELECT propid, guid, kind, lid, name FROM names ORDER BY propid"));
    if (!q) return MAPI_E_CALL_FAILED;
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        std::string guid = q.ColBytes(1);
        if (guid.size() != 16) return MAPI_E_CORRUPT_STORE;
        TMapiNamedProp name;
        name.PropId = static_cast<ULONG>(q.ColInt(0));
        name.Set = GUID::FromBytes(reinterpret_cast<const uint8_t*>(guid.data()));
        name.Kind = static_cast<ULONG>(q.ColInt(2));
        name.Id = static_cast<LONG>(q.ColInt(3));
        name.Name = q.ColBytes(4);
        names.push_back(std::move(name));
    }
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Gives the property id of a name in this file, and with `create` assigns the next free one. A
// known name is answered before any transaction begins, so it needs no write lock.
HRESULT TMapiStoreFile::PropIdOfName(const TMapiNamedProp& name, bool create, ULONG& propId) {
    propId = 0;
    auto guid = name.Set.ToBytes();
    std::string_view guidBytes(reinterpret_cast<const char*>(guid.data()), 16);
    // The part that the kind does not use is stored as 0 or as an empty text. Otherwise leftovers
    // in it would make a second entry of the same name.
    LONG lid = name.Kind == MNID_ID ? name.Id : 0;
    std::string_view text = name.Kind == MNID_STRING ? std::string_view(name.Name) : std::string_view();
    {
        TUse q(Prepare("SELECT propid FROM names WHERE guid = ? AND kind = ? AND lid = ? AND name = ?"));
        if (!q) return MAPI_E_CALL_FAILED;
        int rc = q.Blob(1, guidBytes).Int(2, name.Kind).Int(3, lid).Text(4, text).Step();
        if (rc == SQLITE_ROW) {
            propId = static_cast<ULONG>(q.ColInt(0));
            return S_OK;
        }
        if (rc != SQLITE_DONE) return FromSqlite(rc);
    }
    if (!create) return MAPI_E_NOT_FOUND;
    TMapiStoreTransaction txn(*this);
    if (FAILED(txn.Started())) return txn.Started();
    int64_t next;
    {
        // The first name gets MAPI_NAMED_PROP_FIRST, later ones the highest id plus one.
        TUse q(Prepare("SELECT coalesce(max(propid) + 1, ?) FROM names"));
        if (!q || q.Int(1, MAPI_NAMED_PROP_FIRST).Step() != SQLITE_ROW) return MAPI_E_CALL_FAILED;
        next = q.ColInt(0);
    }
    // Property ids have 16 bits, and 0xFFFE is the last one that MAPI gives to names.
    if (next > 0xFFFE) return MAPI_E_NOT_ENOUGH_RESOURCES;
    TUse q(Prepare("INSERT INTO names(propid, guid, kind, lid, name) VALUES(?, ?, ?, ?, ?)"));
    if (!q) return MAPI_E_CALL_FAILED;
    if (HRESULT hr = q.Int(1, next).Blob(2, guidBytes).Int(3, name.Kind).Int(4, lid).Text(5, text).Run(); FAILED(hr))
        return hr;
    propId = static_cast<ULONG>(next);
    return txn.Commit();
}

// Keeps the class in upper case, as GetReceiveFolder compares it. Folder 0 removes the entry;
// removing one that is not there succeeds.
HRESULT TMapiStoreFile::SetReceiveFolder(std::string_view messageClass, int64_t folder) {
    std::string key = Rtl::UpperCase(messageClass);
    if (folder == 0) {
        TUse q(Prepare("DELETE FROM receivefolders WHERE class = ?"));
        return q ? q.Text(1, key).Run() : MAPI_E_CALL_FAILED;
    }
    TUse q(Prepare("INSERT OR REPLACE INTO receivefolders(class, folder) VALUES(?, ?)"));
    return q ? q.Text(1, key).Int(2, folder).Run() : MAPI_E_CALL_FAILED;
}

// Finds the entry with the longest class that is the wanted one or a prefix of it ending at a dot.
// With entries for "", IPM and REPORT.IPM, IPM.Note gives IPM, while IPMX gives the empty class.
// explicitClass comes back in upper case.
HRESULT TMapiStoreFile::GetReceiveFolder(std::string_view messageClass, int64_t& folder, std::string& explicitClass) {
    folder = 0;
    explicitClass.clear();
    std::string wanted = Rtl::UpperCase(messageClass);
    TUse q(Prepare("SELECT class, folder FROM receivefolders"));
    if (!q) return MAPI_E_CALL_FAILED;
    size_t best = 0;
    bool found = false;
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        std::string cls = q.ColBytes(0);
        bool prefix =
            cls.empty() || wanted == cls ||
            (wanted.size() > cls.size() && wanted.compare(0, cls.size(), cls) == 0 && wanted[cls.size()] == '.');
        // The empty class has length 0, which is not above the initial `best`; `found` lets it in.
        if (prefix && (!found || cls.size() > best)) {
            found = true;
            best = cls.size();
            folder = q.ColInt(1);
            explicitClass = cls;
        }
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    return found ? S_OK : MAPI_E_NOT_FOUND;
}

// Adds a change for others to follow. The flag makes the Commit that keeps it call the listener.
HRESULT TMapiStoreFile::Journal(ULONG event, ULONG type, int64_t object, int64_t parent, int64_t oldObject,
                                int64_t oldParent) {
    TUse q(Prepare("INSERT INTO journal(event, type, object, parent, oldobject, oldparent) VALUES(?, ?, ?, ?, ?, ?)"));
    if (!q) return MAPI_E_CALL_FAILED;
    HRESULT hr = q.Int(1, event).Int(2, type).Int(3, object).Int(4, parent).Int(5, oldObject).Int(6, oldParent).Run();
    if (SUCCEEDED(hr)) FJournalled = true;
    return hr;
}

// The number to hand to JournalSince later to get what came after now; 0 for an empty journal.
HRESULT TMapiStoreFile::LastJournalSequence(int64_t& sequence) {
    sequence = 0;
    TUse q(Prepare("SELECT coalesce(max(seq), 0) FROM journal"));
    if (!q || q.Step() != SQLITE_ROW) return MAPI_E_CALL_FAILED;
    sequence = q.ColInt(0);
    return S_OK;
}

void TMapiStoreFile::SetJournalListener(void (*listener)()) { GJournalListener.store(listener); }

// The entries after `sequence`, which itself is left out, oldest first.
HRESULT TMapiStoreFile::JournalSince(int64_t sequence, std::vector<TMapiJournalEntry>& entries) {
    entries.clear();
    TUse q(Prepare(
        "SELECT seq, event, type, object, parent, oldobject, oldparent FROM journal WHERE seq > ? ORDER BY seq"));
    if (!q) return MAPI_E_CALL_FAILED;
    q.Int(1, sequence);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        entries.push_back(TMapiJournalEntry{q.ColInt(0), static_cast<ULONG>(q.ColInt(1)),
                                            static_cast<ULONG>(q.ColInt(2)), q.ColInt(3), q.ColInt(4), q.ColInt(5),
                                            q.ColInt(6)});
    return rc == SQLITE_DONE ? S_OK : FromSqlite(rc);
}

// Lets several reads see one state of the file. S_FALSE means that a transaction is already open
// and covers them; the caller should then leave EndRead to whoever got S_OK, as it would end the
// outer read.
HRESULT TMapiStoreFile::BeginRead() {
    if (FDepth > 0 || FReading || !sqlite3_get_autocommit(FDb)) return S_FALSE;
    // Prepared once: a message's reads begin and end one of these for each call.
    TUse begin(Prepare("BEGIN"));
    if (!begin) return MAPI_E_CALL_FAILED;
    if (HRESULT hr = begin.Run(); FAILED(hr)) return hr;
    FReading = true;
    return S_OK;
}

void TMapiStoreFile::EndRead() {
    if (!FReading) return;
    FReading = false;
    // A read-only transaction has nothing to lose; its end only lets the file's state move on.
    TUse end(Prepare("COMMIT"));
    // The plain call is a second try if the cached statement cannot be used.
    if (!end || FAILED(end.Run())) Exec("COMMIT");
}

// Opens a transaction or joins the one there is. The depth rises after success alone, so a failed
// Begin needs no Commit or Rollback.
HRESULT TMapiStoreFile::Begin() {
    if (FDepth == 0) {
        FFailed = false;
        // Takes the write lock at once, so that a busy file shows here and not halfway through the
        // writes.
        if (HRESULT hr = Exec("BEGIN IMMEDIATE"); FAILED(hr)) return hr;
    }
    ++FDepth;
    return S_OK;
}

HRESULT TMapiStoreFile::Commit() {
    if (FDepth == 0) return MAPI_E_CALL_FAILED;
    // An inner commit writes nothing; it reports whether some inner step has already failed the
    // whole.
    if (--FDepth > 0) return FFailed ? MAPI_E_CALL_FAILED : S_OK;
    // The SQLite transaction is still open here, though FDepth is already 0, so packing must not
    // begin one of its own.
    if (!FFailed && FAILED(StorePendingRows())) FFailed = true;
    if (FFailed) {
        Exec("ROLLBACK");
        FFailed = false;
        FJournalled = false;
        FPendingRows.clear();
        return MAPI_E_CALL_FAILED;
    }
    HRESULT hr = Exec("COMMIT");
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
    if (FAILED(hr)) Exec("ROLLBACK");
    // Read and cleared before the call, so that nothing is left over if the listener leads to
    // another transaction. It runs on this thread, after the commit, when the entries can be read.
    bool journalled = FJournalled;
    FJournalled = false;
    if (SUCCEEDED(hr) && journalled)
        if (auto listener = GJournalListener.load()) listener();
    return hr;
}

// Starts a step that can be undone without its transaction. It needs an open transaction that has
// not failed. From depth 1 it goes to 2; an inner write goes to 3 and back, and EndSavepoint
// returns to 1.
HRESULT TMapiStoreFile::BeginSavepoint() {
    if (FDepth == 0 || FFailed) return MAPI_E_CALL_FAILED;
    TUse q(Prepare("SAVEPOINT step"));
    if (!q) return MAPI_E_CALL_FAILED;
    if (HRESULT hr = q.Run(); FAILED(hr)) return hr;
    // Inner transactions of the step neither commit nor roll back the outer one.
    ++FDepth;
    return S_OK;
}

HRESULT TMapiStoreFile::EndSavepoint(bool keep) {
    // Below 2 there is no step inside a transaction to end.
    if (FDepth < 2) return MAPI_E_CALL_FAILED;
    --FDepth;
    // Set by an inner Rollback. It belongs to this step, since BeginSavepoint refuses a
    // transaction that had failed before.
    const bool failed = FFailed;
    if (keep && !failed) {
        TUse release(Prepare("RELEASE step"));
        if (release && SUCCEEDED(release.Run())) return S_OK;
    }
    // SQLite ends the whole transaction itself after some failures (a full disk, an I/O error); the
    // step cannot be undone alone then.
    TUse undo(Prepare("ROLLBACK TO step"));
    // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE removes it.
    TUse release(Prepare("RELEASE step"));
    if (sqlite3_get_autocommit(FDb) || !undo || FAILED(undo.Run()) || !release || FAILED(release.Run())) {
        FFailed = true;
        return MAPI_E_CALL_FAILED;
    }
    // The failure was undone with the step, so the outer transaction may still commit. Ids the
    // step left in FPendingRows do no harm, as their rows are packed from the values in the file
    // at that time.
    FFailed = false;
    // Asked to keep a step that failed inside: it is undone, the transaction goes on.
    return keep ? MAPI_E_CALL_FAILED : S_OK;
}

// An inner rollback cannot undo its part alone; it marks the transaction, whose outermost Commit
// then rolls everything back and returns MAPI_E_CALL_FAILED. Just the outermost Rollback ends the
// transaction here and forgets the pending rows and the journal flag.
void TMapiStoreFile::Rollback() {
    if (FDepth == 0) return;
    if (--FDepth > 0) {
        FFailed = true;
        return;
    }
    Exec("ROLLBACK");
    FFailed = false;
    FJournalled = false;
    FPendingRows.clear();
}

}  // namespace Mapi
