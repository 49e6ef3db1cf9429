// The engine's cost through BTRCALLID against a plain SQLite program doing the same work on the
// same machine: inserts at random and in key order, random Get Equal, a Get Next walk, an extended
// scan with a two-term filter, each also with the files' pages dropped from the page cache first
// (Cold), Get Equal of whole records with a variable part, Get Equal of every other id in
// ascending order, the open of a filled file to its first record, transactions of 100 inserts
// over three files and of 100 deletes, and one durable commit. Last, the rows the engine's store
// writes when the hits of a search are filed into a folder and the folder is emptied again, done
// by plain SQLite alone on a file of the store's own layout: the least those two can cost; and the
// least filing could cost without the identity key's probe, and with two rows a shortcut.
//
//     PEL_BENCH_RECORDS=1000000 RecordManagerBench      (100000 records by default)

#include "BtrCall.h"
#include "BtrKeys.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The variable is read once and the count kept for the whole run. A text that is no number counts
// as 0 through atoi, so it, like any value below 1000, gives 1000 records; an unset variable gives
// 100000.
int RecordCount() {
    static const int count = [] {
        const char* text = std::getenv("PEL_BENCH_RECORDS");
        return text ? std::max(1000, std::atoi(text)) : 100000;
    }();
    return count;
}
// Set while the file's globals are initialised, and it must stay above the BENCHMARK lines: the
// registration of BM_EngineDeleteTransactions already divides it to get its number of iterations.
const int kRecords = RecordCount();
constexpr uint16_t kLength = 150;

// Record: id (u32, unique) at 0, group (u32, duplicates) at 4, name (16 bytes, unique) at 8,
// flag byte at 24, value (u32) at 28, filler to 150 bytes.
std::string CreateBuffer(uint16_t fileFlags = 0) {
    // The create call's description of the file: 16 bytes for the file, then 16 for each of the
    // three keys, 64 in all. The fields not written here stay zero.
    std::string b(16, '\0');
    Btr::PutU16(b.data(), kLength);
    Btr::PutU16(b.data() + 2, 4096);
    Btr::PutU16(b.data() + 4, 3);
    Btr::PutU16(b.data() + 10, fileFlags);
    // Key positions count from 1, so 1, 5 and 9 are the record offsets 0, 4 and 8 at which Record
    // puts id, group and name. The order of the entries makes the key numbers: 0 is the id, 1 the
    // group, 2 the name. Key 0 is the one the Get Equal benchmarks use, key 1 the one EngineWalk
    // follows.
    struct Seg {
        uint16_t Pos, Len, Flags;
        uint8_t Type;
    } segs[] = {{1, 4, 0, BTR_TYPE_UNSIGNED_BINARY},
                {5, 4, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE, BTR_TYPE_UNSIGNED_BINARY},
                {9, 16, BTR_KEY_MODIFIABLE, BTR_TYPE_STRING}};
    for (auto& s : segs) {
        std::string k(16, '\0');
        Btr::PutU16(k.data(), s.Pos);
        Btr::PutU16(k.data() + 2, s.Len);
        // The extended type flag is what makes the type byte at offset 10 of the key's description
        // count.
        Btr::PutU16(k.data() + 4, uint16_t(s.Flags | BTR_KEY_EXTENDED_TYPE));
        k[10] = char(s.Type);
        b += k;
    }
    return b;
}

// The values of one record in plain form. Record packs them for the engine and BindRow hands them
// to SQLite's columns, so both sides store the same data.
struct TRow {
    uint32_t Id, Group, Value;
    uint8_t Flag;
    std::string Name;
};

// Built on first use and then shared by both sides, so engine and SQLite get the same rows in the
// same order. The fixed seed repeats them from run to run. The ids are the numbers 1 to kRecords
// shuffled, which is why a lookup of 1 + rng() % kRecords finds a record.
const std::vector<TRow>& Rows() {
    static std::vector<TRow> rows = [] {
        std::vector<TRow> r(kRecords);
        std::vector<uint32_t> ids(kRecords);
        std::iota(ids.begin(), ids.end(), 1);
        std::mt19937 rng(1);
        std::shuffle(ids.begin(), ids.end(), rng);
        for (int i = 0; i < kRecords; ++i) {
            r[i].Id = ids[i];
            r[i].Group = rng() % 1000;
            r[i].Flag = uint8_t(rng() % 8);
            r[i].Value = rng() % 1000;
            r[i].Name.resize(16);
            for (char& c : r[i].Name) c = char('a' + rng() % 26);
            // Key 2 and the index t_name refuse duplicates. Sixteen random letters would not rule
            // them out, so the first four bytes are replaced by the id's own bytes.
            std::memcpy(r[i].Name.data(), &ids[i], 4);  // unique
        }
        return r;
    }();
    return rows;
}

// Packs a row into the fixed 150 bytes. The offsets must agree with the key positions in
// CreateBuffer and with the field offsets in ScanDescriptor; bytes 25 to 27 and 32 to 149 keep the
// filler 'x'.
std::string Record(const TRow& row) {
    std::string r(kLength, 'x');
    Btr::PutU32(r.data(), row.Id);
    Btr::PutU32(r.data() + 4, row.Group);
    std::memcpy(r.data() + 8, row.Name.data(), 16);
    r[24] = char(row.Flag);
    Btr::PutU32(r.data() + 28, row.Value);
    return r;
}

// The folders the run made; they go when it ends.
std::vector<std::string>& Folders() {
    // Filled by Folder as the benchmarks run and emptied from the disk by main after the last of
    // them.
    static std::vector<std::string> folders;
    return folders;
}

// mkdtemp writes the unique ending into pattern itself, so the string holds the real path
// afterwards. It is noted for removal without a slash and returned with one, since callers append
// the file name directly. An empty TMPDIR counts as unset.
std::string Folder(const char* hint) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pel-bench-" + hint + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    Folders().push_back(pattern);
    return pattern + "/";
}

// Takes the pages of every file in the folder out of the page cache (written pages are synced first).
void DropPageCache(const std::string& dir) {
    // A folder that cannot be opened is passed over in silence; the caller then simply measures
    // with whatever is cached. SQLite's log file lies in the same folder and is dropped along with
    // the database.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // A read-only descriptor will do for both calls below. The sync comes first because
        // POSIX_FADV_DONTNEED leaves pages that are still to be written in the cache; the length 0
        // means up to the end of the file.
        int fd = ::open((dir + e->d_name).c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    ::closedir(d);
}

// Elapsed seconds, the unit SetIterationTime takes.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- the engine

struct TEngine {
    // The client block that goes with the calls. The shared files keep 1 in byte 14; benchmarks
    // with an engine object of their own put 2, 3 or 4 there, so that their transactions run under
    // another client than the shared files.
    uint8_t Client[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 1, 0};
    // Serves in both directions: file and folder names go in through it, and so do key values,
    // while the engine returns the key of the record it found in it. Its content must be set again
    // before a call that depends on it.
    char Key[256] = {};
    // The engine writes the returned length through the pointer, so it gets a copy, which is
    // passed on only when out is given. A call answered with BTR_ST_WRITES_HELD is repeated after
    // BTRWAITWRITES; the caller sees the first other status. The timed reads call BTRCALLID
    // directly and do without this loop.
    int Call(uint16_t op, char* pos, void* data, uint16_t len, int key, uint16_t* out = nullptr) {
        uint16_t l = len;
        int status;
        while ((status = BTRCALLID(op, pos, data, &l, Key, 255, int8_t(key), Client)) == BTR_ST_WRITES_HELD)
            BTRWAITWRITES(op);
        if (out) *out = l;
        return status;
    }
    // The whole buffer is cleared first, or the end of a longer earlier name would follow a
    // shorter new one. The name has to be shorter than the 256 bytes of Key, so that a zero ends
    // it.
    void Name(const std::string& name) {
        std::memset(Key, 0, sizeof Key);
        std::memcpy(Key, name.data(), name.size());
    }
    // Turns any status other than 0 into an exception that names the step. Calls whose end of file
    // or missing record is expected must not go through it.
    void Check(int status, const char* what) {
        if (status != 0) throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
    }
    // The order matters: the directory is set first because the file is created and opened by its
    // bare name. The name is put into Key again before the open, since the buffer is shared with
    // the calls before it. On return pos stands for the open file and has to be passed to all
    // later calls on it.
    void OpenNew(const std::string& dir, const std::string& name, char* pos, uint16_t fileFlags = 0) {
        Name(dir);
        Check(Call(BTR_OP_SET_DIRECTORY, nullptr, nullptr, 0, 0), "set directory");
        std::string spec = CreateBuffer(fileFlags);
        Name(name);
        Check(Call(BTR_OP_CREATE, pos, spec.data(), uint16_t(spec.size()), 0), "create");
        char owner[2] = {};
        Name(name);
        Check(Call(BTR_OP_OPEN, pos, owner, 1, 0), "open");
    }
};

// An engine file shared by several benchmarks. Pos holds the engine's state for the open file, its
// current record included, so the object is handed around by reference. Filled lets a benchmark
// chosen by a filter make the file itself when none before it did.
struct TEngineFile {
    TEngine E;
    char Pos[128] = {};
    bool Filled = false;
    std::string Dir;
    // Opens the file by its whole name: another benchmark's file may have moved the engine's
    // directory since.
    void Open() {
        char owner[2] = {};
        // The name is fixed, so Open and Reopen suit the file that FillEngine makes and not
        // Variable.dat of SharedVariable.
        E.Name(Dir + "Bench.dat");
        E.Check(E.Call(BTR_OP_OPEN, Pos, owner, 1, 0), "open");
    }
    // Closes the file and opens it again: the engine starts with empty caches.
    void Reopen() {
        E.Check(E.Call(BTR_OP_CLOSE, Pos, nullptr, 0, 0), "close");
        Open();
    }
};

// The one file of the random and ascending reads, the walks, the scan and the open. Whoever needs
// it first fills it.
TEngineFile& Shared() {
    static TEngineFile f;
    return f;
}

// Inserts the rows in their shuffled order with no transaction around them. Filled is set last, so
// a failed insert does not pass for a finished file.
void FillEngine(TEngineFile& f) {
    f.Dir = Folder("engine");
    f.E.OpenNew(f.Dir, "Bench.dat", f.Pos);
    for (const TRow& row : Rows()) {
        std::string r = Record(row);
        // The key number -1 asks for an insert that leaves the current position in the file alone,
        // as nothing here reads on from the new record.
        f.E.Check(f.E.Call(BTR_OP_INSERT, f.Pos, r.data(), kLength, -1), "insert");
    }
    f.Filled = true;
}

// ---- plain SQLite

struct TSqlite {
    // The connection and its prepared statements, with no destructor: the shared object stays open
    // to the end of the process, and a benchmark that makes its own finalises and closes it
    // itself.
    sqlite3* Db = nullptr;
    std::string Dir;
    sqlite3_stmt* Insert = nullptr;
    sqlite3_stmt* Equal = nullptr;
    sqlite3_stmt* Walk = nullptr;
    sqlite3_stmt* Scan = nullptr;
    bool Filled = false;
    void Exec(const char* sql) {
        if (sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    }
    // The statement belongs to the caller. The tables it names must exist by now, because SQLite
    // resolves them while preparing.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(Db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
        return s;
    }
};

// The three indexes stand for the engine's three keys: id and name unique, grp with duplicates.
// The id has an index of its own instead of being the primary key, so a lookup goes through the
// index to the row. BM_SqliteTransactions searches this text for "TABLE t" and "INDEX t_id" and
// the like, so their spelling and single spaces must stay.
const char* const kTable =
    "CREATE TABLE t(id INTEGER NOT NULL, grp INTEGER NOT NULL, name BLOB NOT NULL, flag INTEGER NOT NULL,"
    " val INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX t_id ON t(id); CREATE INDEX t_grp ON t(grp); CREATE UNIQUE INDEX t_name ON t(name);";

// Binds in the order of the INSERT's columns. SQLITE_STATIC makes SQLite keep the pointers without
// copying, so row and rec must live unchanged until the statement has been stepped.
void BindRow(sqlite3_stmt* s, const TRow& row, const std::string& rec) {
    sqlite3_bind_int64(s, 1, row.Id);
    sqlite3_bind_int64(s, 2, row.Group);
    sqlite3_bind_blob(s, 3, row.Name.data(), 16, SQLITE_STATIC);
    sqlite3_bind_int(s, 4, row.Flag);
    sqlite3_bind_int64(s, 5, row.Value);
    sqlite3_bind_blob(s, 6, rec.data(), int(rec.size()), SQLITE_STATIC);
}

// The counterpart of Shared: one filled database for the SQLite reads, walks and scans.
TSqlite& SharedSqlite() {
    static TSqlite s;
    return s;
}

// The same rows in the same order as FillEngine, each insert a commit of its own because no
// transaction is open.
void FillSqlite(TSqlite& s) {
    s.Dir = Folder("sqlite");
    std::string path = s.Dir + "plain.db";
    sqlite3_open(path.c_str(), &s.Db);
    // With a write-ahead log, NORMAL does not sync at each commit, so these inserts are not
    // durable one by one. The transaction benchmark uses FULL for that.
    s.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA locking_mode=EXCLUSIVE;");
    s.Exec(kTable);
    s.Insert = s.Prepare("INSERT INTO t(id, grp, name, flag, val, data) VALUES(?, ?, ?, ?, ?, ?)");
    for (const TRow& row : Rows()) {
        std::string rec = Record(row);
        BindRow(s.Insert, row, rec);
        if (sqlite3_step(s.Insert) != SQLITE_DONE) throw std::runtime_error("insert");
        // A statement must be reset before its parameters can be bound for the next row.
        sqlite3_reset(s.Insert);
    }
    s.Equal = s.Prepare("SELECT data FROM t WHERE id = ?");
    // Goes along the index on grp and fetches the row behind each entry, as the engine's walk
    // along key 1 does.
    s.Walk = s.Prepare("SELECT data FROM t ORDER BY grp");
    // Neither flag nor val has an index, so the condition has to be tested row by row, as in the
    // engine's extended scan. The order by id matches that scan's path along key 0.
    s.Scan = s.Prepare("SELECT id FROM t WHERE flag = ? AND val < ? ORDER BY id");
    s.Filled = true;
}

// The work the benchmarks time, warm and cold.

void EngineGetEqual(TEngineFile& f, std::mt19937& rng) {
    // The key value goes straight into the engine's buffer. Ids run from 1 to kRecords without a
    // gap, so each call finds its record, and 512 bytes hold the 150 of it.
    char data[512];
    Btr::PutU32(f.E.Key, 1 + rng() % kRecords);
    uint16_t len = sizeof data;
    benchmark::DoNotOptimize(BTRCALLID(BTR_OP_GET_EQUAL, f.Pos, data, &len, f.E.Key, 255, 0, f.E.Client));
}

// Copies the blob out, because the engine too delivers the record into the caller's buffer. With
// the same seed both sides look up the same ids in the same order.
void SqliteGetEqual(TSqlite& s, std::mt19937& rng) {
    char data[512];
    sqlite3_bind_int64(s.Equal, 1, 1 + rng() % kRecords);
    if (sqlite3_step(s.Equal) == SQLITE_ROW)
        std::memcpy(data, sqlite3_column_blob(s.Equal, 0), size_t(sqlite3_column_bytes(s.Equal, 0)));
    // Ends the read and frees the parameter for the next id.
    sqlite3_reset(s.Equal);
    benchmark::DoNotOptimize(data);
}

// A Get Next walk of the duplicate key; the rows walked.
int64_t EngineWalk(TEngineFile& f) {
    // Get First sets the position at the lowest group and Get Next moves on from it, so nothing
    // else may use this Pos in between. Any status other than 0 ends the walk, the end of the file
    // being the usual one.
    char data[512];
    int64_t rows = 0;
    uint16_t len = sizeof data;
    int status = BTRCALLID(BTR_OP_GET_FIRST, f.Pos, data, &len, f.E.Key, 255, 1, f.E.Client);
    while (status == 0) {
        ++rows;
        // The call before has overwritten len with the length it returned; the full room must be
        // offered again.
        len = sizeof data;
        status = BTRCALLID(BTR_OP_GET_NEXT, f.Pos, data, &len, f.E.Key, 255, 1, f.E.Client);
    }
    return rows;
}

// Copies each record out as EngineWalk receives it, so that both walks move the same bytes. The
// reset lets the next iteration start again from the first row.
int64_t SqliteWalk(TSqlite& s) {
    char data[512];
    int64_t rows = 0;
    while (sqlite3_step(s.Walk) == SQLITE_ROW) {
        std::memcpy(data, sqlite3_column_blob(s.Walk, 0), size_t(sqlite3_column_bytes(s.Walk, 0)));
        ++rows;
    }
    sqlite3_reset(s.Walk);
    benchmark::DoNotOptimize(data);
    return rows;
}

// ---- insert, each its own commit

void BM_EngineInsert(benchmark::State& state) {
    // Times the making of the shared file, which can happen once per process. If a benchmark
    // before it has already filled the file there is nothing left to measure, and it reports an
    // error instead of a false time.
    for (auto _ : state) {
        TEngineFile& f = Shared();
        if (f.Filled) {
            state.SkipWithError("filled once per run");
            return;
        }
        FillEngine(f);
    }
    state.SetItemsProcessed(kRecords);
}
// One iteration only: a second would find the file filled and end in the error above.
BENCHMARK(BM_EngineInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        TSqlite& s = SharedSqlite();
        // The same guard as on the engine's side: a database already filled cannot be timed being
        // filled.
        if (s.Filled) {
            state.SkipWithError("filled once per run");
            return;
        }
        FillSqlite(s);
    }
    state.SetItemsProcessed(kRecords);
}
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- random Get Equal

void BM_EngineGetEqual(benchmark::State& state) {
    TEngineFile& f = Shared();
    // Outside the loop, so the filling is not timed when a filter runs this benchmark alone.
    if (!f.Filled) FillEngine(f);
    std::mt19937 rng(5);
    for (auto _ : state) EngineGetEqual(f, rng);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineGetEqual);

void BM_SqliteGetEqual(benchmark::State& state) {
    TSqlite& s = SharedSqlite();
    if (!s.Filled) FillSqlite(s);
    // The seed of the engine's benchmark, for the same sequence of ids.
    std::mt19937 rng(5);
    for (auto _ : state) SqliteGetEqual(s, rng);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteGetEqual);

// ---- Get Equal of whole records with a variable part, as a search's candidates are read

constexpr size_t kVariableLength = 400;

// Made on first use. Its records are 550 bytes long: the 150 fixed bytes that CreateBuffer
// declares and 400 more, which BTR_FILE_VARIABLE allows.
TEngineFile& SharedVariable() {
    static TEngineFile f;
    if (!f.Filled) {
        f.Dir = Folder("engine-variable");
        f.E.OpenNew(f.Dir, "Variable.dat", f.Pos, BTR_FILE_VARIABLE);
        for (const TRow& row : Rows()) {
            // The letter of the variable part follows the id, 'b' for id 27 for instance, so
            // neighbouring records differ.
            std::string r = Record(row) + std::string(kVariableLength, char('a' + row.Id % 26));
            f.E.Check(f.E.Call(BTR_OP_INSERT, f.Pos, r.data(), uint16_t(r.size()), -1), "insert");
        }
        f.Filled = true;
    }
    return f;
}

void BM_EngineGetEqualWhole(benchmark::State& state) {
    TEngineFile& f = SharedVariable();
    std::mt19937 rng(5);
    // Room for the whole 550 bytes, so that the variable part is returned as well.
    char data[2048];
    for (auto _ : state) {
        Btr::PutU32(f.E.Key, 1 + rng() % kRecords);
        uint16_t len = sizeof data;
        benchmark::DoNotOptimize(BTRCALLID(BTR_OP_GET_EQUAL, f.Pos, data, &len, f.E.Key, 255, 0, f.E.Client));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineGetEqualWhole);

// ---- Get Equal of every other id in ascending order, as a search's hits are read

void BM_EngineGetEqualAscending(benchmark::State& state) {
    TEngineFile& f = Shared();
    if (!f.Filled) FillEngine(f);
    char data[512];
    uint32_t next = 0;
    for (auto _ : state) {
        Btr::PutU32(f.E.Key, 1 + next);
        // Ids 1, 3, 5 and so on. With 100000 records next goes from 99998 back to 0 and the odd
        // ids come again; with 1001 records it goes from 1000 to 1 and the even ids follow. 1 +
        // next stays within 1 to kRecords either way.
        next = (next + 2) % uint32_t(kRecords);
        uint16_t len = sizeof data;
        benchmark::DoNotOptimize(BTRCALLID(BTR_OP_GET_EQUAL, f.Pos, data, &len, f.E.Key, 255, 0, f.E.Client));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineGetEqualAscending);

// ---- a Get Next walk of the duplicate key

void BM_EngineWalk(benchmark::State& state) {
    TEngineFile& f = Shared();
    if (!f.Filled) FillEngine(f);
    int64_t rows = 0;
    // Adds up the rows of all iterations, so the rate is per record and not per walk.
    for (auto _ : state) rows += EngineWalk(f);
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_EngineWalk)->Unit(benchmark::kMillisecond);

void BM_SqliteWalk(benchmark::State& state) {
    TSqlite& s = SharedSqlite();
    if (!s.Filled) FillSqlite(s);
    int64_t rows = 0;
    for (auto _ : state) rows += SqliteWalk(s);
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_SqliteWalk)->Unit(benchmark::kMillisecond);

// ---- an extended scan: flag = 3 and value < 500, ids extracted, in id order

std::string ScanDescriptor(bool first) {
    // Builds the request in four parts: a head of 8 bytes, a term of 7 plus a one-byte constant, a
    // term of 7 plus a four-byte constant, and 8 bytes saying what to extract, 35 bytes in all.
    std::string d(8, '\0');
    // "UC" lets the scan begin with the current record, which the Get First before it has set;
    // "EG" makes the later calls go on behind the record where the last one stopped. With "UC"
    // throughout, that record would be tested twice.
    std::memcpy(d.data() + 2, first ? "UC" : "EG", 2);
    Btr::PutU16(d.data() + 6, 2);
    std::string t1(7, '\0');
    t1[0] = char(BTR_TYPE_UNSIGNED_BINARY);
    Btr::PutU16(t1.data() + 1, 1);
    // Field offsets count from 0 here, unlike the key positions in CreateBuffer: 24 is the flag
    // byte, and 28 below is the value.
    Btr::PutU16(t1.data() + 3, 24);
    t1[5] = char(BTR_CMP_EQ);
    t1[6] = char(BTR_CONNECT_AND);
    d += t1 + std::string(1, '\3');
    std::string t2(7, '\0');
    t2[0] = char(BTR_TYPE_UNSIGNED_BINARY);
    Btr::PutU16(t2.data() + 1, 4);
    Btr::PutU16(t2.data() + 3, 28);
    t2[5] = char(BTR_CMP_LT);
    // The first term's connector joins it to this one; this one's marks the end of the filter.
    t2[6] = char(BTR_CONNECT_LAST);
    std::string v(4, '\0');
    Btr::PutU32(v.data(), 500);
    d += t2 + v;
    std::string x(8, '\0');
    // At most 1000 matches a call, and of each one field: the 4 bytes at offset 0, which are the
    // id.
    Btr::PutU16(x.data(), 1000);
    Btr::PutU16(x.data() + 2, 1);
    Btr::PutU16(x.data() + 4, 4);
    Btr::PutU16(x.data() + 6, 0);
    d += x;
    // The total length stands in the first two bytes, but is known only when all parts have been
    // appended.
    Btr::PutU16(d.data(), uint16_t(d.size()));
    return d;
}

void BM_EngineExtendedScan(benchmark::State& state) {
    TEngineFile& f = Shared();
    if (!f.Filled) FillEngine(f);
    // Exactly the room for a full answer: 2 bytes for the count, then for each of 1000 records 2
    // of length, 4 of position and the 4 of the id, 2 + 1000 * 10 = 10002.
    std::vector<char> buffer(10002);
    int64_t found = 0;
    for (auto _ : state) {
        uint16_t len = uint16_t(buffer.size());
        // Just sets the position for the scan; the record it returns is overwritten by the
        // descriptor.
        BTRCALLID(BTR_OP_GET_FIRST, f.Pos, buffer.data(), &len, f.E.Key, 255, 0, f.E.Client);
        int status = 0;
        for (bool first = true; status == 0; first = false) {
            std::string d = ScanDescriptor(first);
            // Request and answer share the buffer, so the descriptor has to be written again
            // before each call.
            std::memcpy(buffer.data(), d.data(), d.size());
            // The full size of the buffer and not the descriptor's, since it tells the engine how
            // much room the answer has.
            len = uint16_t(buffer.size());
            status = BTRCALLID(BTR_OP_GET_NEXT_EXTENDED, f.Pos, buffer.data(), &len, f.E.Key, 255, 0, f.E.Client);
            // Added before the loop tests the status, because the call that reaches the end of the
            // file can still bring the last matches.
            found += Btr::GetU16(buffer.data());
        }
    }
    // Counts the records looked through, not those found. About one in 16 matches, an eighth by
    // flag and half of those by value: some 6250 of 100000.
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_EngineExtendedScan)->Unit(benchmark::kMillisecond);

void BM_SqliteExtendedScan(benchmark::State& state) {
    TSqlite& s = SharedSqlite();
    if (!s.Filled) FillSqlite(s);
    int64_t found = 0;
    for (auto _ : state) {
        // The same 3 and 500 as in ScanDescriptor. Both benchmarks report "found", and equal
        // figures show that they did the same work.
        sqlite3_bind_int(s.Scan, 1, 3);
        sqlite3_bind_int(s.Scan, 2, 500);
        while (sqlite3_step(s.Scan) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(s.Scan, 0));
            ++found;
        }
        sqlite3_reset(s.Scan);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_SqliteExtendedScan)->Unit(benchmark::kMillisecond);

// ---- cold: the files' pages dropped from the page cache, the engine's file opened anew

void BM_EngineGetEqualCold(benchmark::State& state) {
    TEngineFile& f = Shared();
    if (!f.Filled) FillEngine(f);
    std::mt19937 rng(6);
    for (auto _ : state) {
        // First the reopening, which empties the engine's own caches, then the page cache: the
        // other way round, pages that the open reads would be back in memory when the clock
        // starts.
        f.Reopen();
        DropPageCache(f.Dir);
        const auto start = std::chrono::steady_clock::now();
        // A thousand lookups from one cold start, so later ones profit from pages that earlier
        // ones read. The generator runs on between iterations, and each draws new ids.
        for (int i = 0; i < 1000; ++i) EngineGetEqual(f, rng);
        state.SetIterationTime(Since(start));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
// With manual time just the interval given to SetIterationTime counts; reopening and dropping the
// caches stay out.
BENCHMARK(BM_EngineGetEqualCold)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SqliteGetEqualCold(benchmark::State& state) {
    TSqlite& s = SharedSqlite();
    if (!s.Filled) FillSqlite(s);
    std::mt19937 rng(6);
    for (auto _ : state) {
        // Makes the connection give back its cached pages. It stays open, because a new one would
        // need all its statements prepared again.
        s.Exec("PRAGMA shrink_memory");
        DropPageCache(s.Dir);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) SqliteGetEqual(s, rng);
        state.SetIterationTime(Since(start));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_SqliteGetEqualCold)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EngineWalkCold(benchmark::State& state) {
    TEngineFile& f = Shared();
    if (!f.Filled) FillEngine(f);
    int64_t rows = 0;
    for (auto _ : state) {
        f.Reopen();
        // Placed after the reopening for the same reason as in the cold lookups.
        DropPageCache(f.Dir);
        const auto start = std::chrono::steady_clock::now();
        rows += EngineWalk(f);
        state.SetIterationTime(Since(start));
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_EngineWalkCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SqliteWalkCold(benchmark::State& state) {
    TSqlite& s = SharedSqlite();
    if (!s.Filled) FillSqlite(s);
    int64_t rows = 0;
    for (auto _ : state) {
        // SQLite's own page cache goes before the system's, or the walk would be served from the
        // connection's memory.
        s.Exec("PRAGMA shrink_memory");
        DropPageCache(s.Dir);
        const auto start = std::chrono::steady_clock::now();
        rows += SqliteWalk(s);
        state.SetIterationTime(Since(start));
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_SqliteWalkCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- opening a filled file up to its first record

void BM_EngineOpen(benchmark::State& state) {
    TEngineFile& f = Shared();
    if (!f.Filled) FillEngine(f);
    char data[512];
    for (auto _ : state) {
        // The shared file is open from the filling or from the iteration before, so it is closed
        // first, before the clock starts. Each iteration leaves it open again for the benchmarks
        // that follow.
        f.E.Check(f.E.Call(BTR_OP_CLOSE, f.Pos, nullptr, 0, 0), "close");
        const auto start = std::chrono::steady_clock::now();
        f.Open();
        // The read belongs to the measured time, so that work an open puts off until the first
        // access is counted too. The page cache is not dropped here: this is an open with the
        // file's pages probably still in memory.
        uint16_t len = sizeof data;
        f.E.Check(BTRCALLID(BTR_OP_GET_FIRST, f.Pos, data, &len, f.E.Key, 255, 0, f.E.Client), "first");
        state.SetIterationTime(Since(start));
    }
}
BENCHMARK(BM_EngineOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- inserts in key order, each its own commit

std::vector<TRow> RowsInKeyOrder() {
    // A sorted copy; the shared rows keep their shuffled order. The records are the same ones, so
    // this insert and the one into the shared file differ in the order of the keys.
    std::vector<TRow> rows = Rows();
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Id < b.Id; });
    return rows;
}

void BM_EngineInsertInKeyOrder(benchmark::State& state) {
    // Copying and sorting happen before the loop and are not timed.
    const std::vector<TRow> rows = RowsInKeyOrder();
    for (auto _ : state) {
        TEngine e;
        e.Client[14] = 4;
        char pos[128] = {};
        // A new folder and file for this run, so the shared file is left as it is. Creating and
        // closing the file are part of the time.
        e.OpenNew(Folder("engine-ordered"), "Ordered.dat", pos);
        for (const TRow& row : rows) {
            std::string r = Record(row);
            e.Check(e.Call(BTR_OP_INSERT, pos, r.data(), kLength, -1), "insert");
        }
        e.Call(BTR_OP_CLOSE, pos, nullptr, 0, 0);
    }
    state.SetItemsProcessed(kRecords);
}
BENCHMARK(BM_EngineInsertInKeyOrder)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SqliteInsertInKeyOrder(benchmark::State& state) {
    const std::vector<TRow> rows = RowsInKeyOrder();
    for (auto _ : state) {
        TSqlite s;
        sqlite3_open((Folder("sqlite-ordered") + "ordered.db").c_str(), &s.Db);
        // The settings of FillSqlite, so that the two SQLite insert figures can be compared.
        s.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA locking_mode=EXCLUSIVE;");
        s.Exec(kTable);
        sqlite3_stmt* ins = s.Prepare("INSERT INTO t(id, grp, name, flag, val, data) VALUES(?, ?, ?, ?, ?, ?)");
        for (const TRow& row : rows) {
            std::string rec = Record(row);
            BindRow(ins, row, rec);
            if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error("insert");
            sqlite3_reset(ins);
        }
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(ins);
        sqlite3_close(s.Db);
    }
    state.SetItemsProcessed(kRecords);
}
BENCHMARK(BM_SqliteInsertInKeyOrder)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- transactions of 100 inserts over three files, each commit durable

void BM_EngineTransactions(benchmark::State& state) {
    TEngine e;
    e.Client[14] = 2;
    std::string dir = Folder("engine-txn");
    // One position block per file, all three under the same client, so that one transaction covers
    // them.
    char pos[3][128] = {};
    for (int i = 0; i < 3; ++i) e.OpenNew(dir, "T" + std::to_string(i) + ".dat", pos[i]);
    uint32_t next = 1;
    std::mt19937 rng(9);
    for (auto _ : state) {
        e.Check(e.Call(BTR_OP_BEGIN_TRANSACTION + BTR_OP_CONCURRENT, nullptr, nullptr, 0, 0), "begin");
        for (int i = 0; i < 100; ++i) {
            // The row serves as a pattern only. The index wraps at kRecords, but the id is next
            // itself and never wraps, so the unique id key accepts the record however many
            // iterations run.
            TRow row = Rows()[size_t(next % kRecords)];
            row.Id = next;
            // The name's first four bytes take the id as well, or the unique name key would refuse
            // a pattern used for the second time. next is raised here, after Id has taken its
            // value.
            Btr::PutU32(row.Name.data(), next++);
            std::string r = Record(row);
            // The inserts go round the files: of 100, T0 gets 34 and T1 and T2 get 33 each.
            e.Check(e.Call(BTR_OP_INSERT, pos[i % 3], r.data(), kLength, -1), "insert");
        }
        e.Check(e.Call(BTR_OP_END_TRANSACTION, nullptr, nullptr, 0, 0), "end");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
    for (auto& p : pos) e.Call(BTR_OP_CLOSE, p, nullptr, 0, 0);
}
BENCHMARK(BM_EngineTransactions)->Unit(benchmark::kMillisecond);

void BM_SqliteTransactions(benchmark::State& state) {
    TSqlite s;
    std::string dir = Folder("sqlite-txn");
    sqlite3_open((dir + "t0.db").c_str(), &s.Db);
    // FULL syncs the log at each commit, which makes these commits durable like the engine's.
    s.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    for (int i = 1; i < 3; ++i) {
        std::string attach = "ATTACH '" + dir + "t" + std::to_string(i) + ".db' AS f" + std::to_string(i) + ";";
        s.Exec(attach.c_str());
        // Both settings belong to a single database, so each attached file needs its own.
        std::string mode =
            "PRAGMA f" + std::to_string(i) + ".journal_mode=WAL; PRAGMA f" + std::to_string(i) + ".synchronous=FULL;";
        s.Exec(mode.c_str());
    }
    const char* schemas[] = {"main", "f1", "f2"};
    sqlite3_stmt* ins[3];
    for (int i = 0; i < 3; ++i) {
        std::string ddl = kTable;
        std::string prefix = std::string(schemas[i]) + ".";
        // The shared text names no schema, so the prefix is put in after the first word of each
        // find: "TABLE t" becomes "TABLE f1.t" and "INDEX t_id ON t(id)" becomes "INDEX f1.t_id ON
        // t(id)". The table after ON stays bare, as SQLite looks for it in the index's own schema.
        for (const char* name : {"TABLE t", "INDEX t_id", "INDEX t_grp", "INDEX t_name"}) {
            std::string n(name);
            size_t at = ddl.find(n);
            ddl.insert(at + n.find(' ') + 1, prefix);
        }
        s.Exec(ddl.c_str());
        std::string sql = "INSERT INTO " + prefix + "t(id, grp, name, flag, val, data) VALUES(?, ?, ?, ?, ?, ?)";
        ins[i] = s.Prepare(sql.c_str());
    }
    uint32_t next = 1;
    for (auto _ : state) {
        // One BEGIN and COMMIT cover all three files. With write-ahead logs SQLite makes the
        // commit atomic within each file, not across the set.
        s.Exec("BEGIN");
        for (int i = 0; i < 100; ++i) {
            TRow row = Rows()[size_t(next % kRecords)];
            row.Id = next;
            // The id and the name are renewed as in the engine's transactions, for the same unique
            // keys.
            Btr::PutU32(row.Name.data(), next++);
            std::string r = Record(row);
            BindRow(ins[i % 3], row, r);
            sqlite3_step(ins[i % 3]);
            sqlite3_reset(ins[i % 3]);
        }
        s.Exec("COMMIT");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
    for (auto* st : ins) sqlite3_finalize(st);
    sqlite3_close(s.Db);
}
BENCHMARK(BM_SqliteTransactions)->Unit(benchmark::kMillisecond);

// ---- transactions of 100 deletes, each record read with a lock by its unique key first

void BM_EngineDeleteTransactions(benchmark::State& state) {
    TEngine e;
    e.Client[14] = 4;
    char pos[128] = {};
    e.OpenNew(Folder("engine-delete"), "D.dat", pos);
    const uint32_t records = uint32_t(kRecords);
    for (uint32_t id = 1; id <= records; ++id) {
        // The filling is not timed and is grouped to save commits: with 1500 records transactions
        // begin at ids 1 and 1001 and end at 1000 and 1500. The test for the last id closes a
        // group that is not full.
        if (id % 1000 == 1)
            e.Check(e.Call(BTR_OP_BEGIN_TRANSACTION + BTR_OP_CONCURRENT, nullptr, nullptr, 0, 0), "begin");
        TRow row = Rows()[id - 1];
        row.Id = id;
        Btr::PutU32(row.Name.data(), id);
        std::string r = Record(row);
        e.Check(e.Call(BTR_OP_INSERT, pos, r.data(), kLength, -1), "insert");
        if (id % 1000 == 0 || id == records) e.Check(e.Call(BTR_OP_END_TRANSACTION, nullptr, nullptr, 0, 0), "end");
    }
    // Every id once, in a shuffled order, as a folder's messages come in their folder's order.
    std::vector<uint32_t> ids(records);
    std::iota(ids.begin(), ids.end(), 1);
    // A fixed seed, so each run deletes in the same order.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
    size_t next = 0;
    char data[512];
    for (auto _ : state) {
        e.Check(e.Call(BTR_OP_BEGIN_TRANSACTION + BTR_OP_CONCURRENT, nullptr, nullptr, 0, 0), "begin");
        for (int i = 0; i < 100; ++i) {
            Btr::PutU32(e.Key, ids[next++ % ids.size()]);
            uint16_t len = sizeof data;
            // The read makes the record the current one at pos, and the delete, which takes no
            // key, removes just that. A record that is not found or not free at once is passed
            // over, though it still counts as an item.
            if (BTRCALLID(BTR_OP_BIAS_NOWAIT + BTR_OP_GET_EQUAL, pos, data, &len, e.Key, 255, 0, e.Client) == 0)
                e.Check(e.Call(BTR_OP_DELETE, pos, nullptr, 0, 0), "delete");
        }
        e.Check(e.Call(BTR_OP_END_TRANSACTION, nullptr, nullptr, 0, 0), "end");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
    e.Call(BTR_OP_CLOSE, pos, nullptr, 0, 0);
}
// As many iterations as the ids last: 100000 records give 1000 transactions of 100. More would
// come back to ids already deleted and time failed lookups.
BENCHMARK(BM_EngineDeleteTransactions)->Iterations(std::max(1, kRecords / 100))->Unit(benchmark::kMillisecond);

// ---- one durable commit of one record

void BM_EngineDurableCommit(benchmark::State& state) {
    TEngine e;
    e.Client[14] = 3;
    char pos[128] = {};
    e.OpenNew(Folder("engine-commit"), "C.dat", pos);
    uint32_t next = 1;
    for (auto _ : state) {
        // The same pattern row each time; a new id and the id in the name keep both unique keys
        // satisfied.
        TRow row = Rows()[0];
        row.Id = next;
        Btr::PutU32(row.Name.data(), next++);
        std::string r = Record(row);
        // The single insert is wrapped in a transaction so that its end is the commit being timed.
        e.Call(BTR_OP_BEGIN_TRANSACTION + BTR_OP_CONCURRENT, nullptr, nullptr, 0, 0);
        e.Check(e.Call(BTR_OP_INSERT, pos, r.data(), kLength, -1), "insert");
        e.Check(e.Call(BTR_OP_END_TRANSACTION, nullptr, nullptr, 0, 0), "end");
    }
    e.Call(BTR_OP_CLOSE, pos, nullptr, 0, 0);
}
BENCHMARK(BM_EngineDurableCommit)->Unit(benchmark::kMicrosecond);

// ---- the store's own rows of filing a search's hits into a folder and of emptying it

// A folder's shortcuts as the store keeps them: a record row (40 fixed bytes) and per key an entry
// row, by identity (catalog, message, attach, folder: 12 bytes) and by folder (folder, kind, sort
// key, catalog, message, attach: 29 bytes). Three shortcuts a message stand in other folders.
struct TShortcutRows {
    // The filing and emptying benchmarks work on this one object in turn: filing leaves its rows
    // in kSearchFolder and emptying takes them out again.
    TSqlite S;
    // Each statement is prepared when its size is first needed and kept for reuse.
    std::map<size_t, sqlite3_stmt*> RowStmts[2];  // by rows a statement writes; [1]: records
    sqlite3_stmt *Probe = nullptr, *Walk = nullptr, *Read = nullptr, *DropEntry = nullptr, *DropEntries = nullptr,
                 *DropRecs = nullptr;
    // Positions are given out here and not by SQLite, so that the key entries can name their
    // record. Records filed one after another get consecutive positions, on which the range delete
    // in the emptying relies.
    uint32_t NextPos = 1;
    std::vector<uint32_t> Hits;  // ascending message ids, about 57% of the messages
    // Lies apart from the folders that Fill uses, 100 to 149, 200 to 249 and 300 to 349.
    static constexpr uint32_t kSearchFolder = 9;
    static constexpr size_t kBatch = 100;

    // Encoded keys sort as their bytes, so numbers go in most significant byte first.
    static void PutBig(char* at, uint32_t v) {
        // Fills the four bytes from the last to the first. 255 becomes 00 00 00 FF and 256 becomes
        // 00 00 01 00, so comparing bytes gives the order of the numbers.
        for (int i = 3; i >= 0; --i, v >>= 8) at[i] = char(v & 0xFF);
    }
    static uint32_t GetBig(const char* at) {
        uint32_t v = 0;
        // The cast matters: a byte from 0x80 up is negative where char is signed, and would set
        // all the higher bits of v.
        for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(at[i]);
        return v;
    }
    // Catalog and attach stay zero; the message stands at offset 2 and the folder at 8. With the
    // message ahead of the folder, all shortcuts of a message lie together.
    static std::string Identity(uint32_t message, uint32_t folder) {
        std::string k(12, '\0');
        PutBig(k.data() + 2, message);
        PutBig(k.data() + 8, folder);
        return k;
    }
    // The folder leads, so a folder's entries form one run in the table, ordered by the sort key
    // inside it. The bytes not written stay zero; the message at offset 23 is read back when the
    // folder is emptied.
    static std::string InFolder(uint32_t message, uint32_t folder, uint32_t sort) {
        std::string k(29, '\0');
        PutBig(k.data(), folder);
        PutBig(k.data() + 5, sort);
        PutBig(k.data() + 23, message);
        return k;
    }
    // A batch of one, which WriteRows sends through its one-row statements.
    void Put(uint32_t message, uint32_t folder, uint32_t sort) {
        PutBatch({message}, folder, [&](uint32_t) { return sort; });
    }
    // The records of a batch and their entries, written as the store writes a commit's rows: in
    // statements of 64, 16, 4 and 1 rows, largest first; without the records, only the entries.
    template <typename FSort>
    void PutBatch(const std::vector<uint32_t>& messages, uint32_t folder, FSort sort, bool records = true) {
        static const std::string fixed(40, 'x');
        if (records)
            WriteRows(true, messages.size(), [&](sqlite3_stmt* q, size_t row, int at) {
                // SQLite numbers parameters from 1, and at is how many of them the rows before
                // this one in the statement have used.
                sqlite3_bind_int64(q, at + 1, NextPos + row);
                sqlite3_bind_blob(q, at + 2, fixed.data(), 40, SQLITE_STATIC);
            });
        // All identity entries of the batch go in before its folder entries; k keeps the two keys
        // apart within the one table.
        for (int k = 0; k < 2; ++k)
            WriteRows(false, messages.size(), [&](sqlite3_stmt* q, size_t row, int at) {
                const uint32_t m = messages[row];
                const std::string key = k == 0 ? Identity(m, folder) : InFolder(m, folder, sort(m));
                sqlite3_bind_int(q, at + 1, k);
                // SQLite has to copy the key, because the string is gone when this function
                // returns and the statement is stepped later.
                sqlite3_bind_blob(q, at + 2, key.data(), int(key.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(q, at + 3, NextPos + row);
            });
        // Raised only after both kinds of rows are written, since record and entries compute the
        // same NextPos + row. It moves on even when the records are left out.
        NextPos += uint32_t(messages.size());
    }
    template <typename FBind>
    void WriteRows(bool records, size_t n, FBind bind) {
        // Takes the largest statement as often as it fits, then the next smaller. 100 rows go as
        // 64 + 16 + 16 + 4; 57 as three times 16, twice 4 and 1. No rows means no statement.
        size_t first = 0;
        for (size_t run : {64, 16, 4, 1})
            for (; n - first >= run; first += run) {
                // A reference into the map: a size asked for the first time appears as null, and
                // the statement prepared for it is stored there.
                sqlite3_stmt*& q = RowStmts[records][run];
                if (!q) {
                    std::string sql = records ? "INSERT INTO rec(pos, fixed, var, seqs) VALUES"
                                              : "INSERT INTO keyent(k, key, seq, pos) VALUES";
                    // One group of values for each row, two parameters for a record and three for
                    // an entry. The offset passed to bind below must use the same 2 and 3.
                    for (size_t i = 0; i < run; ++i)
                        sql += records ? (i ? ", (?, ?, x'', x'')" : " (?, ?, x'', x'')")
                                       : (i ? ", (?, ?, 0, ?)" : " (?, ?, 0, ?)");
                    q = S.Prepare(sql.c_str());
                }
                for (size_t i = 0; i < run; ++i) bind(q, first + i, int(i) * (records ? 2 : 3));
                Step(q);
            }
    }
    static int Step(sqlite3_stmt* q) {
        // The reset comes at once, so a row that was found cannot be read afterwards. Callers use
        // this where the work counts and not the result; a loop over rows steps by itself.
        const int rc = sqlite3_step(q);
        sqlite3_reset(q);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error("step failed");
        return rc;
    }
    void Fill() {
        S.Dir = Folder("shortcut-rows");
        sqlite3_open((S.Dir + "Tsh.dat").c_str(), &S.Db);
        // keyent has no rowid, so the table itself is the tree of keys and an entry is stored
        // once. The negative cache size is in KiB, 8 MiB here.
        S.Exec(
            "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            " PRAGMA temp_store=MEMORY; PRAGMA cache_size=-8192;"
            "CREATE TABLE rec(pos INTEGER PRIMARY KEY, fixed BLOB NOT NULL, var BLOB NOT NULL, seqs BLOB NOT NULL);"
            "CREATE TABLE keyent(k INTEGER NOT NULL, key BLOB NOT NULL, seq INTEGER NOT NULL, pos INTEGER NOT NULL,"
            " PRIMARY KEY(k, key, seq, pos)) WITHOUT ROWID;");
        // One seek in the identity key to the first entry above the given one. What it finds is
        // not looked at; its cost is what counts.
        Probe = S.Prepare("SELECT pos FROM keyent WHERE k = 0 AND key > ? ORDER BY key LIMIT 1");
        Walk = S.Prepare("SELECT key, pos FROM keyent WHERE k = 1 AND key > ? ORDER BY key LIMIT 100");
        Read = S.Prepare("SELECT fixed FROM rec WHERE pos = ?");
        // Gives all four columns of the primary key, so it goes directly to one entry.
        DropEntry = S.Prepare("DELETE FROM keyent WHERE k = 0 AND key = ? AND seq = 0 AND pos = ?");
        DropEntries = S.Prepare("DELETE FROM keyent WHERE k = 1 AND key >= ? AND key <= ?");
        DropRecs = S.Prepare("DELETE FROM rec WHERE pos BETWEEN ? AND ?");
        std::mt19937 rng(11);
        S.Exec("BEGIN");
        for (uint32_t m = 1; m <= uint32_t(kRecords); ++m) {
            // A message's three shortcuts go to three different folders, message 7 to 107, 207 and
            // 307, so no identity occurs twice.
            for (uint32_t f : {100u, 200u, 300u}) Put(m, f + m % 50, rng());
            // The messages come in ascending order, and so do the hits.
            if (rng() % 100 < 57) Hits.push_back(m);
        }
        S.Exec("COMMIT");
        // Moves the filling's pages into the database and empties the log, so the timed part does
        // not start with that work outstanding.
        S.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

TShortcutRows& ShortcutRows() {
    static TShortcutRows rows;
    // The open connection doubles as the mark that the file is filled.
    if (!rows.S.Db) rows.Fill();
    return rows;
}

// Per hit: the probe of the identity key, the record and its two entries; a savepoint a batch,
// whose rows go as a commit writes them. Argument 1 leaves the probe out (the bound of a store that
// knew without SQLite that each identity is new); 2 also the record row (the bound of a layout
// that kept a record in the row of one of its keys, so that a shortcut took two rows).
void BM_SqliteFilingRows(benchmark::State& state) {
    TShortcutRows& r = ShortcutRows();
    const bool probe = state.range(0) == 0, records = state.range(0) < 2;
    // Each variant files into a folder of its own, so that no run finds the shortcuts of another.
    const uint32_t folder = TShortcutRows::kSearchFolder + 1000 * uint32_t(state.range(0));
    for (auto _ : state) {
        // Remembered so that the rows of a bound can be found again: positions only grow, and all
        // from this one on belong to this iteration.
        const uint32_t firstPos = r.NextPos;
        r.S.Exec("BEGIN");
        for (size_t first = 0; first < r.Hits.size(); first += TShortcutRows::kBatch) {
            // The first batch has no savepoint before it to release. The last one is released
            // together with the commit.
            r.S.Exec(first ? "RELEASE a; SAVEPOINT a" : "SAVEPOINT a");
            const std::vector<uint32_t> batch(
                r.Hits.begin() + std::ptrdiff_t(first),
                r.Hits.begin() + std::ptrdiff_t(std::min(first + TShortcutRows::kBatch, r.Hits.size())));
            for (uint32_t m : batch) {
                // The bounds leave the loop at its first message, without a probe.
                if (!probe) break;
                const std::string id = TShortcutRows::Identity(m, folder);
                sqlite3_bind_blob(r.Probe, 1, id.data(), 12, SQLITE_STATIC);
                TShortcutRows::Step(r.Probe);
            }
            // The inverted id puts later messages first: 1 gives FFFFFFFE and 2 gives FFFFFFFD,
            // which sorts lower. New entries therefore go in at the front of the folder's run.
            r.PutBatch(batch, folder, [](uint32_t m) { return ~m; }, records);
        }
        r.S.Exec("RELEASE a; COMMIT");
        // The rows of argument 0 stay in the file; they are what BM_SqliteEmptyingRows removes.
        if (probe) continue;
        // The bounds' rows go again, so that the emptying below finds the file as the store has it.
        state.PauseTiming();
        // keyent has no index that begins with pos, so the first delete reads the whole table. The
        // clock is stopped for it.
        for (const char* sql : {"DELETE FROM keyent WHERE pos >= ?", "DELETE FROM rec WHERE pos >= ?"}) {
            sqlite3_stmt* drop = r.S.Prepare(sql);
            sqlite3_bind_int64(drop, 1, firstPos);
            TShortcutRows::Step(drop);
            sqlite3_finalize(drop);
        }
        // Winds the positions back too, so the removed rows leave no gap in them.
        r.NextPos = firstPos;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(r.Hits.size()));
}
BENCHMARK(BM_SqliteFilingRows)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Per batch: the folder key walked; per shortcut its record read again and its identity entry
// removed; then the batch's folder entries and records in one range delete each.
void BM_SqliteEmptyingRows(benchmark::State& state) {
    TShortcutRows& r = ShortcutRows();
    int64_t removed = 0;
    for (auto _ : state) {
        r.S.Exec("BEGIN");
        // The lowest key the folder can have. Message ids begin at 1, so all its entries lie above
        // it.
        std::string after = TShortcutRows::InFolder(0, TShortcutRows::kSearchFolder, 0);
        for (;;) {
            std::vector<std::pair<std::string, uint32_t>> batch;
            sqlite3_bind_blob(r.Walk, 1, after.data(), int(after.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(r.Walk) == SQLITE_ROW) {
                const auto* key = static_cast<const char*>(sqlite3_column_blob(r.Walk, 0));
                // Copied because SQLite's pointer holds only until the next step or reset.
                std::string k(key, size_t(sqlite3_column_bytes(r.Walk, 0)));
                // The walk is bounded by its limit of 100 and not by the folder, so it can run on
                // into the next one; the first foreign key ends the batch.
                if (TShortcutRows::GetBig(k.data()) != TShortcutRows::kSearchFolder) break;
                batch.emplace_back(std::move(k), uint32_t(sqlite3_column_int64(r.Walk, 1)));
            }
            // Needed after the break as well, which leaves the statement in the middle of its
            // rows.
            sqlite3_reset(r.Walk);
            // No entry of the folder is left, or it had none because the filing did not run before
            // in this process; then nothing is removed.
            if (batch.empty()) break;
            r.S.Exec("SAVEPOINT a");
            // The lowest and highest position of the batch. The filing gave consecutive positions
            // in the order of the hits, and the walk goes through the hits backwards, so 100
            // entries in a row cover one unbroken range that holds no other folder's record.
            uint32_t lo = UINT32_MAX, hi = 0;
            for (const auto& [key, pos] : batch) {
                sqlite3_bind_int64(r.Read, 1, pos);
                TShortcutRows::Step(r.Read);
                // The identity key is rebuilt from the folder key alone: the message stands at
                // offset 23 in it and the folder is known.
                const uint32_t message = TShortcutRows::GetBig(key.data() + 23);
                const std::string id = TShortcutRows::Identity(message, TShortcutRows::kSearchFolder);
                sqlite3_bind_blob(r.DropEntry, 1, id.data(), 12, SQLITE_STATIC);
                sqlite3_bind_int64(r.DropEntry, 2, pos);
                TShortcutRows::Step(r.DropEntry);
                lo = std::min(lo, pos);
                hi = std::max(hi, pos);
            }
            // The walk returned the keys in ascending order, so the first and the last enclose the
            // batch. The batch outlives the step, so SQLite need not copy them.
            sqlite3_bind_blob(r.DropEntries, 1, batch.front().first.data(), 29, SQLITE_STATIC);
            sqlite3_bind_blob(r.DropEntries, 2, batch.back().first.data(), 29, SQLITE_STATIC);
            TShortcutRows::Step(r.DropEntries);
            sqlite3_bind_int64(r.DropRecs, 1, lo);
            sqlite3_bind_int64(r.DropRecs, 2, hi);
            TShortcutRows::Step(r.DropRecs);
            r.S.Exec("RELEASE a");
            removed += int64_t(batch.size());
            // The next walk starts behind the last key removed and so skips the emptied stretch.
            after = batch.back().first;
        }
        r.S.Exec("COMMIT");
    }
    state.SetItemsProcessed(removed);
}
// One iteration, because a second would find the folder empty.
BENCHMARK(BM_SqliteEmptyingRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An argument the library does not know ends the program before any folder has been made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared files are still open at this point; on Linux their names can go all the same, and
    // the space is freed when the process ends.
    for (const std::string& folder : Folders()) std::filesystem::remove_all(folder);
    return 0;
}
