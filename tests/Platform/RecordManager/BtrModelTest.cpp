// Random sequences of operations from one to three clients, checked against a plain model: the
// model keeps whole records in a map and finds every key order by sorting what a client sees.

#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace BtrTest;

namespace {

// The file: a fixed part of 16 bytes and a variable part.
//   key 0: autoincrement at 0 (4), unique, not modifiable
//   key 1: unsigned binary at 4 (2), unique, modifiable
//   key 2: string at 6 (1), duplicates, null, modifiable
//   key 3: integer at 7 (2) + string at 9 (2), duplicates, modifiable
constexpr uint16_t kFixed = 16;
const std::vector<TKeyDef> kModelKeys = {
    {{0, 4, BTR_TYPE_AUTOINCREMENT, 0}},
    {{4, 2, BTR_TYPE_UNSIGNED_BINARY, BTR_KEY_MODIFIABLE}},
    {{6, 1, BTR_TYPE_STRING, BTR_KEY_DUPLICATES | BTR_KEY_NULL | BTR_KEY_MODIFIABLE}},
    {{7, 2, BTR_TYPE_INTEGER, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE},
     {9, 2, BTR_TYPE_STRING, BTR_KEY_DUPLICATES | BTR_KEY_MODIFIABLE}},
};
// Both arrays are indexed by key number and must follow the flags in kModelKeys: a key is unique
// where its segments lack BTR_KEY_DUPLICATES. The loops over keys count to 4, so adding a key
// means changing those bounds and the stamp count in MRec too.
const bool kUnique[] = {true, true, false, false};
const bool kModifiable[] = {false, true, true, true};

// Segment-by-segment comparison of two records in a key, by the meaning of each type.
int CompareSegments(int key, const std::string& a, const std::string& b) {
    for (const TSeg& s : kModelKeys[key]) {
        const auto* x = reinterpret_cast<const uint8_t*>(a.data() + s.Offset);
        const auto* y = reinterpret_cast<const uint8_t*>(b.data() + s.Offset);
        int c = 0;
        if (s.Type == BTR_TYPE_INTEGER || s.Type == BTR_TYPE_AUTOINCREMENT) {
            int64_t u = Btr::GetInt(x, s.Length), v = Btr::GetInt(y, s.Length);
            c = u < v ? -1 : u > v ? 1 : 0;
        } else if (s.Type == BTR_TYPE_UNSIGNED_BINARY) {
            // The field is little-endian, so the bytes are compared from the last one down. For
            // 256 (00 01) against 255 (ff 00) the high bytes 01 and 00 decide before the low ones
            // are looked at; memcmp would give the opposite answer.
            for (int i = s.Length - 1; i >= 0 && c == 0; --i) c = x[i] < y[i] ? -1 : x[i] > y[i] ? 1 : 0;
        } else {
            c = std::memcmp(x, y, s.Length);
        }
        // The first segment that differs decides. In key 3 the string at 9 matters only between
        // records with the same integer at 7.
        if (c) return c;
    }
    return 0;
}

// The raw field bytes side by side, good for telling whether two values are equal but not for
// ordering them: the integers in them are little-endian. Order comes from CompareSegments.
std::string KeyBytes(int key, const std::string& rec) {
    std::string out;
    for (const TSeg& s : kModelKeys[key]) out += rec.substr(s.Offset, s.Length);
    return out;
}

// Only key 2 carries BTR_KEY_NULL. A record whose byte 6 is zero is left out of that key's order
// but stays in the other three.
bool IsNull(int key, const std::string& rec) { return key == 2 && rec[6] == 0; }

// A record with one stamp per key. A stamp is drawn from NextStamp when the record gets a new
// value in a key with duplicates, and it orders equal values by arrival. Stamps of the unique keys
// stay 0.
struct MRec {
    std::string Data;
    std::vector<uint64_t> Stamp = std::vector<uint64_t>(4, 0);
};

// A place in a key's order: the record's key fields as they were, its stamp and position.
struct MPlace {
    std::string Rec;  // a record holding the key fields
    uint64_t Stamp = 0;
    uint32_t Pos = 0;
};

// One client's transaction and currency. HasRecord says there is a record to update or delete,
// HasPlace says there is a place in key Key to step from, and either can hold without the other: a
// delete clears only HasRecord, and a record that is null in the key has no place.
struct MClient {
    bool InTxn = false;
    // Changes not yet committed, by position. An empty optional marks a record deleted in this
    // transaction, which differs from having no entry, where the committed record still shows.
    std::map<uint32_t, std::optional<MRec>> Changes;
    int Key = -1;
    bool HasPlace = false, HasRecord = false;
    MPlace Place;
    uint32_t Pos = 0;
    // Offset just past the last chunk read or written, where BTR_CHUNK_NEXT_IN_RECORD continues.
    uint32_t ChunkNext = 0;
};

// The expected state of the file. Check decides whether a change is allowed and collects what it
// would claim, Take records the lock and claims, and Apply stores the record. Check alters nothing
// in the model, so a refused change leaves no trace.
struct MModel {
    std::map<uint32_t, MRec> Committed;
    std::map<uint32_t, int> Locks;                      // pos -> client
    std::map<std::pair<int, std::string>, int> Claims;  // (key, value) -> client
    std::vector<MClient> Clients;
    // These three counters only grow, and Release does not wind them back: positions, stamps and
    // autoincrement values used in an aborted transaction are not handed out again. They also
    // survive a reopen, so the engine is expected to go on numbering from the same point.
    uint32_t NextPos = 1;
    uint64_t NextStamp = 1;
    int64_t AutoHigh = 0;

    // What client c sees: the committed records overlaid with its own pending changes. Changes
    // pending at other clients do not show; they are felt only through Locks and Claims.
    std::map<uint32_t, MRec> View(int c) const {
        std::map<uint32_t, MRec> v = Committed;
        if (Clients[c].InTxn)
            for (auto& [pos, rec] : Clients[c].Changes) {
                if (rec) v[pos] = *rec;
                else v.erase(pos);
            }
        return v;
    }
    // <0, 0, >0 for a place against another in a key's order.
    static int ComparePlace(int key, const MPlace& a, const MPlace& b) {
        int c = CompareSegments(key, a.Rec, b.Rec);
        if (c) return c;
        // Stamps count only in keys with duplicates. Two records with the same value and stamps 5
        // and 9 sort in that order whatever their positions. In a unique key a tie can arise
        // between a remembered place and a later record with the same value, and the position
        // settles it.
        uint64_t sa = kUnique[key] ? 0 : a.Stamp, sb = kUnique[key] ? 0 : b.Stamp;
        if (sa != sb) return sa < sb ? -1 : 1;
        return a.Pos < b.Pos ? -1 : a.Pos > b.Pos ? 1 : 0;
    }
    std::vector<MPlace> Order(int c, int key) const {
        std::vector<MPlace> out;
        // Sorted afresh from the view on each call, so there is no index in the model that could
        // drift from its records.
        for (auto& [pos, rec] : View(c))
            if (!IsNull(key, rec.Data)) out.push_back(MPlace{rec.Data, rec.Stamp[key], pos});
        std::sort(out.begin(), out.end(),
                  [key](const MPlace& a, const MPlace& b) { return ComparePlace(key, a, b) < 0; });
        return out;
    }
    bool ClaimedByOther(int c, int key, const std::string& v) const {
        auto it = Claims.find({key, v});
        return it != Claims.end() && it->second != c;
    }
    bool LockedByOther(int c, uint32_t pos) const {
        auto it = Locks.find(pos);
        return it != Locks.end() && it->second != c;
    }
    // The checks of a change: 84 for another's lock, 10, 84 for another's unique value, 5.
    int Check(int c, uint32_t pos, const std::optional<MRec>& before, const MRec* after,
              std::vector<std::pair<int, std::string>>& claims, std::vector<int>& restamp) const {
        // An insert has no earlier record and passes position 0, which no record has because
        // NextPos starts at 1. The lock test is skipped for it, and the duplicate test below
        // compares it with every record in the view.
        if (before && LockedByOther(c, pos)) return BTR_ST_RECORD_LOCKED;
        bool changed[4];
        for (int k = 0; k < 4; ++k) {
            bool b = before && !IsNull(k, before->Data), a = after && !IsNull(k, after->Data);
            // A key changes when the record enters or leaves it, or stays in it with other bytes.
            // The bytes are compared only when a is true and equals b, so before is known to hold
            // a record when it is dereferenced.
            changed[k] = a != b || (a && KeyBytes(k, before->Data) != KeyBytes(k, after->Data));
            // This loop finishes before any claim is looked at, so an update that touches key 0
            // gets this status even if another client also holds one of the unique values.
            if (before && after && changed[k] && !kModifiable[k]) return BTR_ST_KEY_NOT_MODIFIABLE;
        }
        for (int k = 0; k < 4; ++k) {
            if (!changed[k]) continue;
            bool b = before && !IsNull(k, before->Data), a = after && !IsNull(k, after->Data);
            if (!kUnique[k]) {
                // Entering a value of a duplicate key needs a new stamp, which puts the record
                // behind the equal ones already there. The caller draws the stamps only once the
                // whole check has passed.
                if (a) restamp.push_back(k);
                continue;
            }
            if (b) {
                // The value being given up is claimed as well as the new one. If a transaction
                // changes key 1 from 7 to 9, another client is refused both until it ends, since
                // an abort brings the 7 back.
                if (ClaimedByOther(c, k, KeyBytes(k, before->Data))) return BTR_ST_RECORD_LOCKED;
                claims.emplace_back(k, KeyBytes(k, before->Data));
            }
            if (a) {
                if (ClaimedByOther(c, k, KeyBytes(k, after->Data))) return BTR_ST_RECORD_LOCKED;
                claims.emplace_back(k, KeyBytes(k, after->Data));
            }
        }
        // Duplicates are looked for in the client's own view, after the claims. A value pending at
        // another client is not in that view and has already been answered with the locked status
        // above.
        auto view = View(c);
        for (int k = 0; k < 4; ++k)
            if (changed[k] && after && kUnique[k])
                for (auto& [p, rec] : view)
                    if (p != pos && KeyBytes(k, rec.Data) == KeyBytes(k, after->Data)) return BTR_ST_DUPLICATE_KEY;
        return 0;
    }
    void Take(int c, uint32_t pos, const std::vector<std::pair<int, std::string>>& claims) {
        // Outside a transaction a change is committed at once, so there is nothing to hold. The
        // same goes for a get with a lock: the model keeps no lock for it.
        if (!Clients[c].InTxn) return;
        Locks[pos] = c;
        // emplace keeps an existing entry. Check has ruled out one of another client, so what is
        // already there is this client's own.
        for (auto& claim : claims) Claims.emplace(claim, c);
    }
    void Apply(int c, uint32_t pos, std::optional<MRec> rec) {
        if (Clients[c].InTxn) {
            Clients[c].Changes[pos] = std::move(rec);
        } else if (rec) {
            Committed[pos] = *rec;
        } else {
            Committed.erase(pos);
        }
    }
    // Ends the transaction by dropping its locks, claims and pending changes. This alone is an
    // abort; a commit must copy Changes into Committed first, because they are cleared here.
    void Release(int c) {
        for (auto it = Locks.begin(); it != Locks.end();) it = it->second == c ? Locks.erase(it) : std::next(it);
        for (auto it = Claims.begin(); it != Claims.end();) it = it->second == c ? Claims.erase(it) : std::next(it);
        Clients[c].Changes.clear();
        Clients[c].InTxn = false;
    }
};

// The outcome of one operation, filled once from the engine and once from the model and compared
// as a whole. Fields that do not apply to an operation stay at their defaults on both sides.
struct TResult {
    int Status = 0;
    std::string Data;
    std::string Key;
    uint32_t Pos = 0;
    bool operator==(const TResult& o) const {
        return Status == o.Status && Data == o.Data && Key == o.Key && Pos == o.Pos;
    }
};

// Lets a failed comparison print both outcomes; PrintToString escapes the binary bytes of records
// and keys.
std::ostream& operator<<(std::ostream& os, const TResult& r) {
    return os << "status " << r.Status << " pos " << r.Pos << " data " << testing::PrintToString(r.Data) << " key "
              << testing::PrintToString(r.Key);
}

TResult Fail(int status) {
    TResult r;
    r.Status = status;
    return r;
}

// Runs the engine and the model side by side. Each Step performs one random operation on both and
// compares the outcomes, while CheckAll and CheckEqualMany compare everything a client can read.
// The Model functions change the model's state only as a successful engine call should change the
// engine's.
class ModelRun {
public:
    ModelRun(int clients, bool sqlite, uint32_t seed, size_t cacheBytes)
        : FSqlite(sqlite), FCacheBytes(cacheBytes), FRng(seed) {
        FDir = TestSupport::MakeTempDir("model");
        FBackend = sqlite ? std::shared_ptr<Btr::TBtrBackend>(std::make_shared<Btr::TBtrSqliteBackend>())
                          : std::make_shared<Btr::TBtrMemoryBackend>();
        // Start loops over M.Clients to make the engine's clients, so the model must have its full
        // number of them first.
        M.Clients.resize(size_t(clients));
        Start(true);
    }

    void Start(bool create) {
        // The clients call into the engine, so they go before it does.
        FPos.clear();
        FClients.clear();
        FEngine.reset();
        // A new backend object for SQLite means a reopened engine has only the file to read from.
        // The memory backend is the store itself and is kept.
        if (FSqlite) FBackend = std::make_shared<Btr::TBtrSqliteBackend>();
        FEngine = std::make_unique<Btr::TBtrEngine>(FBackend, FCacheBytes);
        for (size_t c = 0; c < M.Clients.size(); ++c) {
            FClients.push_back(std::make_unique<TClient>(CallOf(*FEngine), uint16_t(c + 1)));
            ASSERT_EQ(0, FClients[c]->SetDirectory(FDir));
        }
        if (create) {
            ASSERT_EQ(0, FClients[0]->Create("Model.dat", CreateBuffer(kFixed, BTR_FILE_VARIABLE, kModelKeys)));
        }
        FPos.resize(M.Clients.size());
        for (size_t c = 0; c < M.Clients.size(); ++c) {
            ASSERT_EQ(0, FClients[c]->Open(FPos[c], "Model.dat"));
            // A newly opened file has no current key or record. This also wipes InTxn and Changes,
            // so Start may run only while no client is in a transaction.
            M.Clients[c] = MClient();
        }
    }

    uint32_t Rand(uint32_t n) { return uint32_t(FRng() % n); }

    std::string KeyField(int key) {
        switch (key) {
            // The ranges are small so that duplicates, conflicts and hits are frequent. An id of 0
            // asks for an autoincrement value, byte 0 in key 2 makes the record null there, and
            // key 3 runs from -2 to 2 so that the sign matters to the order.
            case 0: return U32(Rand(4) == 0 ? 0 : Rand(60));
            case 1: return U16(uint16_t(Rand(40)));
            case 2: return std::string(1, char(Rand(4)));
            default: return U16(uint16_t(int16_t(Rand(5)) - 2)) + std::string(1, char('a' + Rand(2))) + char('x');
        }
    }
    std::string RandomRecord() {
        // The key fields take 4 + 2 + 1 + 4 = 11 bytes and the text 5, which makes exactly the
        // fixed part of 16. A third of the records get no variable part.
        std::string r = KeyField(0) + KeyField(1) + KeyField(2) + KeyField(3) + "pay12";
        size_t var = Rand(3) == 0 ? 0 : Rand(400);
        for (size_t i = 0; i < var; ++i) r += char('A' + Rand(26));
        return r;
    }

    // One random step of one client; engine and model must agree.
    void Step(int step) {
        const int c = int(Rand(uint32_t(M.Clients.size())));
        MClient& mc = M.Clients[size_t(c)];
        TClient& ec = *FClients[size_t(c)];
        TPos& pos = FPos[size_t(c)];
        TResult want, got;
        const uint32_t dice = Rand(100);
        std::string what;
        if (dice < 22) {
            what = "insert";
            std::string rec = RandomRecord();
            // Key numbers run from -1 to 3; -1 stands for no key, and the insert then leaves the
            // currency where it was.
            int key = int(Rand(5)) - 1;
            // Insert gets its own copy because it writes the assigned autoincrement value into the
            // record. The model works out that value from the untouched one, and the two full
            // records are compared.
            std::string engineRec = rec;
            got.Status = ec.Insert(pos, engineRec, key);
            got.Data = got.Status == 0 ? engineRec : std::string();
            want = ModelInsert(c, rec, key);
        } else if (dice < 30) {
            what = "delete";
            got.Status = ec.Delete(pos);
            want.Status = ModelDelete(c);
        } else if (dice < 44) {
            what = "update";
            uint32_t sub, offset = 0;
            std::string bytes;
            uint32_t r = Rand(10);
            if (r < 6) {
                sub = BTR_CHUNK_RANDOM;
                // Mostly an offset from 0 to 13, where the key fields lie, and now and then one up
                // to 499, which may be past the end and must be refused. Bytes written below
                // offset 12 are 0 to 3, so the changed keys often collide.
                offset = Rand(4) == 0 ? Rand(500) : Rand(14);
                size_t n = 1 + Rand(4);
                for (size_t i = 0; i < n; ++i) bytes += char(offset < 12 ? Rand(4) : 'a' + Rand(26));
            } else if (r < 7) {
                sub = BTR_CHUNK_NEXT_IN_RECORD;
                bytes = "nx";
            } else if (r < 8) {
                sub = BTR_CHUNK_APPEND;
                bytes = std::string(1 + Rand(40), 'q');
            } else {
                sub = BTR_CHUNK_TRUNCATE;
                // Offsets 14 and 15 would cut into the fixed part of 16 bytes and must be refused,
                // as must those beyond the record's length.
                offset = 14 + Rand(300);
            }
            int key = int(Rand(5)) - 1;
            got.Status = sub == BTR_CHUNK_TRUNCATE ? ec.Truncate(pos, offset, key)
                                                   : ec.UpdateChunk(pos, sub, offset, bytes, key);
            want.Status = ModelUpdate(c, sub, offset, bytes, key);
        } else if (dice < 88) {
            static const int ops[] = {BTR_OP_GET_EQUAL,
                                      BTR_OP_GET_NEXT,
                                      BTR_OP_GET_PREVIOUS,
                                      BTR_OP_GET_GREATER,
                                      BTR_OP_GET_GREATER_OR_EQUAL,
                                      BTR_OP_GET_LESS,
                                      BTR_OP_GET_LESS_OR_EQUAL,
                                      BTR_OP_GET_FIRST,
                                      BTR_OP_GET_LAST,
                                      BTR_OP_GET_NEXT,
                                      BTR_OP_GET_PREVIOUS};
            int op = ops[Rand(11)];
            // Three times in four the current key is kept, since a step in another key only yields
            // a status and would leave Next and Previous hardly exercised.
            int key = mc.Key >= 0 && Rand(4) != 0 ? mc.Key : int(Rand(4));
            bool keyOnly = Rand(8) == 0;
            bool lock = Rand(4) == 0;
            // One get in five has room for 10 to 39 bytes, so longer records come back cut, with
            // the data buffer status.
            uint16_t buffer = Rand(5) == 0 ? uint16_t(10 + Rand(30)) : 2000;
            std::string probe;
            for (const TSeg& s : kModelKeys[key]) probe += KeyField(key).substr(0, s.Length);
            probe = probe.substr(0, kModelKeys[key].size() == 1 ? kModelKeys[key][0].Length : 4);
            int fullOp = op + (keyOnly ? BTR_OP_KEY_ONLY : 0) + (lock && !keyOnly ? BTR_OP_BIAS_NOWAIT : 0);
            what = "get " + std::to_string(fullOp) + " key " + std::to_string(key);
            TGot g = ec.Get(pos, fullOp, key, probe, buffer);
            got.Status = g.Status;
            // A get that is cut short still returns the start of the record and its key, so these
            // are compared too.
            if (g.Status == 0 || g.Status == BTR_ST_DATA_BUFFER_TOO_SHORT) {
                got.Data = keyOnly ? std::string() : g.Data;
                got.Key = g.Key.substr(0, KeyLength(key));
            }
            want = ModelGet(c, op, key, probe, keyOnly, lock && !keyOnly, buffer);
        } else if (dice < 92) {
            what = "direct";
            // Picks from 1 up to NextPos itself. NextPos has not been given out yet, so addresses
            // without a record are tried as well as those of deleted ones.
            uint32_t target = M.NextPos > 1 ? 1 + Rand(M.NextPos) : 1;
            int key = int(Rand(5)) - 1;
            TGot g = ec.GetDirect(pos, target, key, 0, 2000);
            got.Status = g.Status;
            if (g.Status == 0) {
                got.Data = g.Data;
                if (key >= 0) got.Key = g.Key.substr(0, KeyLength(key));
            }
            want = ModelDirect(c, target, key);
        } else if (dice < 96) {
            what = "transaction";
            if (!mc.InTxn) {
                got.Status = ec.Begin();
                want.Status = 0;
                mc.InTxn = true;
            } else if (Rand(3) == 0) {
                got.Status = ec.Abort();
                M.Release(c);
            } else {
                got.Status = ec.End();
                // The commit: pending records replace the committed ones and empty entries erase
                // them. It has to come before Release, which clears Changes.
                for (auto& [p, rec] : mc.Changes) {
                    if (rec) M.Committed[p] = *rec;
                    else M.Committed.erase(p);
                }
                M.Release(c);
            }
        } else if (dice < 97 && FSqlite &&
                   std::none_of(M.Clients.begin(), M.Clients.end(), [](const MClient& x) { return x.InTxn; })) {
            what = "reopen";
            // Start replaces the clients and positions that ec and pos refer to, so neither may be
            // used after this call. The lines at the end of Step touch them only for gets.
            Start(false);
        } else {
            what = "chunk read";
            uint32_t p = 0;
            // Without a current record the engine's own status for the position is the outcome, to
            // be matched with the invalid positioning that ModelChunkRead returns.
            int ps = ec.GetPosition(pos, p);
            std::string out;
            uint32_t offset = Rand(600);
            got.Status = ps ? ps : ec.ReadChunk(pos, p, BTR_CHUNK_RANDOM, offset, 100, out);
            got.Data = out;
            want = ModelChunkRead(c, offset, 100);
        }
        // Only a get that succeeded in full has its position compared. This shows that the engine
        // stands on the same record, not merely on one with equal data.
        if (got.Status == 0 && what.rfind("get", 0) == 0) ec.GetPosition(pos, got.Pos);
        if (want.Status == 0 && what.rfind("get", 0) == 0) want.Pos = mc.Pos;
        ASSERT_EQ(want, got) << "step " << step << " client " << c << " " << what;
    }

    void CheckAll() {
        // Every client's view, every key, walked by the engine, against the model.
        for (size_t c = 0; c < M.Clients.size(); ++c)
            for (int key = 0; key < 4; ++key) {
                std::vector<std::string> expected, actual;
                for (const MPlace& p : M.Order(int(c), key)) expected.push_back(M.View(int(c)).at(p.Pos).Data);
                TGot g = FClients[c]->Get(FPos[c], BTR_OP_GET_FIRST, key, "", 4000);
                while (g.Status == 0) {
                    actual.push_back(g.Data);
                    g = FClients[c]->Get(FPos[c], BTR_OP_GET_NEXT, key, "", 4000);
                }
                ASSERT_EQ(expected, actual) << "client " << c << " key " << key;
                // The walk moved the engine's currency only. Closing and reopening the file clears
                // it there, and these two lines clear it in the model. The transaction is left as
                // it is, so pending changes are expected to outlast the close.
                M.Clients[c].Key = -1;  // currency after the walk is not modelled
                M.Clients[c].HasPlace = M.Clients[c].HasRecord = false;
                FClients[c]->Close(FPos[c]);
                ASSERT_EQ(0, FClients[c]->Open(FPos[c], "Model.dat"));
            }
    }

    // Every key value any record has (and one none has), read by every client in one call per
    // key where the buffer holds them all, against the model's Get Equal; currency stays.
    void CheckEqualMany() {
        for (size_t c = 0; c < M.Clients.size(); ++c)
            for (int key = 0; key < 4; ++key) {
                std::set<std::string> values{std::string(KeyLength(key), '\xfe')};
                // Committed values are included even where this client has changed or deleted the
                // record, so values it must no longer find are asked for too.
                for (const auto& [pos, rec] : M.Committed) values.insert(KeyBytes(key, rec.Data));
                for (const auto& [pos, rec] : M.View(int(c))) values.insert(KeyBytes(key, rec.Data));
                std::vector<std::pair<uint32_t, std::string>> expected, actual;
                const std::vector<MPlace> order = M.Order(int(c), key);
                for (const std::string& v : values) {
                    // The first match in key order is the one with the lowest stamp among
                    // duplicates. The value of a record that is null in key 2 has no match,
                    // because Order leaves such records out, and is expected as position 0 with no
                    // data.
                    auto it = std::find_if(order.begin(), order.end(),
                                           [&](const MPlace& p) { return KeyBytes(key, p.Rec) == v; });
                    expected.emplace_back(it == order.end() ? 0 : it->Pos, it == order.end() ? "" : it->Rec);
                }
                uint32_t before = 0, after = 0;
                const int positioned = FClients[c]->GetPosition(FPos[c], before);
                // A buffer of 3000 bytes takes a few records at a time: the rest is asked for again.
                std::vector<std::string> left(values.begin(), values.end());
                while (!left.empty()) {
                    // The request is a 2-byte count followed by the values. The answer comes back
                    // in the same buffer: a 2-byte count, then for each value a 4-byte position, a
                    // 2-byte length and the record.
                    std::string data = U16(uint16_t(left.size()));
                    for (const std::string& v : left) data += v;
                    data.resize(std::max<size_t>(data.size(), 3000));
                    uint16_t length = uint16_t(data.size());
                    ASSERT_EQ(0, FClients[c]->Call(BTR_OP_GET_EQUAL_MANY, &FPos[c], data.data(), length, nullptr, key));
                    const size_t answered = uint16_t(uint8_t(data[0]) | uint8_t(data[1]) << 8);
                    // Each call must answer at least one value, or this loop would not end.
                    ASSERT_GT(answered, 0u);
                    ASSERT_LE(answered, left.size());
                    for (size_t i = 0, at = 2; i < answered; ++i) {
                        const uint32_t pos = ReadU32(data, at);
                        const size_t n = uint8_t(data[at + 4]) | uint8_t(data[at + 5]) << 8;
                        actual.emplace_back(pos, data.substr(at + 6, n));
                        // The first answer starts at 2, after the count. A 16-byte record takes 6
                        // + 16 = 22 bytes, so the next starts at 24; a value without a record
                        // takes only the 6.
                        at += 6 + n;
                        ASSERT_LE(at, size_t(length));
                    }
                    // Answers come in the order of the request, so those given are the front of
                    // the list and the next call asks for the rest.
                    left.erase(left.begin(), left.begin() + std::ptrdiff_t(answered));
                }
                ASSERT_EQ(expected, actual) << "client " << c << " key " << key;
                ASSERT_EQ(positioned, FClients[c]->GetPosition(FPos[c], after));
                ASSERT_EQ(before, after);
            }
    }

    MModel M;

private:
    static size_t KeyLength(int key) {
        size_t n = 0;
        for (const TSeg& s : kModelKeys[key]) n += s.Length;
        return n;
    }

    // Sets the currency after an operation that succeeded. The place is a copy of the record's
    // fields, so a later change or delete by another client does not move it. ChunkNext goes back
    // to 0, so callers that set it must do so after this call.
    void Position(MClient& mc, int key, const MRec& rec, uint32_t pos, bool indexed) {
        mc.Key = key;
        mc.HasPlace = indexed;
        if (indexed) mc.Place = MPlace{rec.Data, rec.Stamp[size_t(key)], pos};
        mc.HasRecord = true;
        mc.Pos = pos;
        mc.ChunkNext = 0;
    }

    TResult ModelInsert(int c, std::string rec, int key) {
        TResult r;
        if (key > 3) return Fail(BTR_ST_INVALID_KEY_NUMBER);
        MRec m;
        m.Data = rec;
        int64_t id = Btr::GetInt(rec.data(), 4);
        if (id == 0) {
            // AutoHigh is one number for all clients and grows with uncommitted inserts too, so
            // two open transactions get different ids.
            id = M.AutoHigh + 1;
            Btr::PutInt(m.Data.data(), 4, id);
        }
        std::vector<std::pair<int, std::string>> claims;
        std::vector<int> restamp;
        r.Status = M.Check(c, 0, std::nullopt, &m, claims, restamp);
        if (r.Status) return r;
        for (int k : restamp) m.Stamp[size_t(k)] = M.NextStamp++;
        uint32_t pos = M.NextPos++;
        // An id given by the caller raises the mark as well: with the mark at 12, inserting 50
        // makes the next automatic id 51. An insert refused by Check has returned earlier and
        // leaves the mark alone.
        M.AutoHigh = std::max(M.AutoHigh, id);
        M.Take(c, pos, claims);
        M.Apply(c, pos, m);
        if (key >= 0) Position(M.Clients[size_t(c)], key, m, pos, !IsNull(key, m.Data));
        r.Data = m.Data;
        return r;
    }

    std::optional<MRec> Current(int c) {
        MClient& mc = M.Clients[size_t(c)];
        if (!mc.HasRecord) return std::nullopt;
        // The record is looked up again in the view each time, because another client may have
        // deleted or changed it since this one was positioned.
        auto view = M.View(c);
        auto it = view.find(mc.Pos);
        if (it == view.end()) return std::nullopt;
        return it->second;
    }

    int ModelDelete(int c) {
        MClient& mc = M.Clients[size_t(c)];
        std::optional<MRec> before = Current(c);
        if (!before) return BTR_ST_INVALID_POSITIONING;
        std::vector<std::pair<int, std::string>> claims;
        std::vector<int> restamp;
        int status = M.Check(c, mc.Pos, before, nullptr, claims, restamp);
        if (status) return status;
        M.Take(c, mc.Pos, claims);
        M.Apply(c, mc.Pos, std::nullopt);
        // Key and Place are kept, so Next and Previous go on from where the deleted record stood.
        mc.HasRecord = false;
        return 0;
    }

    int ModelUpdate(int c, uint32_t sub, uint32_t offset, const std::string& bytes, int key) {
        MClient& mc = M.Clients[size_t(c)];
        std::optional<MRec> before = Current(c);
        if (!before) return BTR_ST_INVALID_POSITIONING;
        MRec after = *before;
        uint32_t len = uint32_t(after.Data.size());
        if (sub == BTR_CHUNK_TRUNCATE) {
            // Cutting to the present length is allowed, and the fixed part must stay whole. The
            // offset tests come before the lock test, so a bad offset on a locked record gives the
            // offset status.
            if (offset > len || offset < kFixed) return BTR_ST_CHUNK_OFFSET;
        } else {
            if (sub == BTR_CHUNK_NEXT_IN_RECORD) offset = mc.ChunkNext;
            if (sub == BTR_CHUNK_APPEND) offset = len;
            if (offset > len) return BTR_ST_CHUNK_OFFSET;
        }
        if (M.LockedByOther(c, mc.Pos)) return BTR_ST_RECORD_LOCKED;
        if (sub == BTR_CHUNK_TRUNCATE) {
            after.Data.resize(offset);
        } else {
            // The record grows only when the chunk reaches past its end: 4 bytes at 18 in a record
            // of 20 make it 22. A shorter chunk leaves the bytes behind it as they were.
            if (offset + bytes.size() > after.Data.size()) after.Data.resize(offset + bytes.size());
            after.Data.replace(offset, bytes.size(), bytes);
        }
        std::vector<std::pair<int, std::string>> claims;
        std::vector<int> restamp;
        int status = M.Check(c, mc.Pos, before, &after, claims, restamp);
        if (status) return status;
        // after started as a copy of before, so keys that did not change keep their stamps and
        // their place among equal values.
        for (int k : restamp) after.Stamp[size_t(k)] = M.NextStamp++;
        M.Take(c, mc.Pos, claims);
        M.Apply(c, mc.Pos, after);
        // A key number outside 0 to 3 means the current key stays. The place is then taken from
        // the changed record, so the next step starts at its new value.
        int k = key >= 0 && key < 4 ? key : mc.Key;
        if (k >= 0) Position(mc, k, after, mc.Pos, !IsNull(k, after.Data));
        else mc.HasPlace = false, mc.Key = -1, mc.HasRecord = true;
        mc.ChunkNext = sub == BTR_CHUNK_TRUNCATE ? offset : offset + uint32_t(bytes.size());
        return 0;
    }

    TResult Deliver(int c, int key, const MPlace& found, bool keyOnly, bool lock, uint16_t buffer) {
        TResult r;
        MClient& mc = M.Clients[size_t(c)];
        // A locked record is refused before the currency is touched, so the client stays where it
        // was.
        if (lock && M.LockedByOther(c, found.Pos)) return Fail(BTR_ST_RECORD_LOCKED);
        if (lock) M.Take(c, found.Pos, {});
        const MRec rec = M.View(c).at(found.Pos);
        if (!keyOnly) {
            r.Data = rec.Data.substr(0, buffer);
            // A cut record is still a delivered one: the key is returned and the currency moves to
            // it.
            if (rec.Data.size() > buffer) r.Status = BTR_ST_DATA_BUFFER_TOO_SHORT;
        }
        r.Key = KeyBytes(key, rec.Data);
        Position(mc, key, rec, found.Pos, true);
        return r;
    }

    TResult ModelGet(int c, int op, int key, const std::string& probe, bool keyOnly, bool lock, uint16_t buffer) {
        MClient& mc = M.Clients[size_t(c)];
        std::vector<MPlace> order = M.Order(c, key);
        // The probe is laid into an otherwise zero record at the key's own offsets, so that
        // CompareSegments can treat it like any other. The comparison ignores stamps and
        // positions, so all duplicates of a value compare equal to it.
        std::string probeRec(kFixed, '\0');
        size_t at = 0;
        for (const TSeg& s : kModelKeys[key]) {
            probeRec.replace(s.Offset, s.Length, probe.substr(at, s.Length));
            at += s.Length;
        }
        auto cmp = [&](const MPlace& p) { return CompareSegments(key, p.Rec, probeRec); };
        const MPlace* found = nullptr;
        switch (op) {
            case BTR_OP_GET_NEXT:
            case BTR_OP_GET_PREVIOUS:
                if (mc.Key != key) return Fail(mc.Key < 0 ? BTR_ST_INVALID_POSITIONING : BTR_ST_DIFFERENT_KEY_NUMBER);
                if (!mc.HasPlace) return Fail(BTR_ST_INVALID_POSITIONING);
                if (op == BTR_OP_GET_NEXT) {
                    for (const MPlace& p : order)
                        if (MModel::ComparePlace(key, p, mc.Place) > 0) {
                            found = &p;
                            break;
                        }
                } else {
                    for (const MPlace& p : order)
                        if (MModel::ComparePlace(key, p, mc.Place) < 0) found = &p;
                }
                break;
            case BTR_OP_GET_FIRST:
                if (!order.empty()) found = &order.front();
                break;
            case BTR_OP_GET_LAST:
                if (!order.empty()) found = &order.back();
                break;
            case BTR_OP_GET_EQUAL:
                for (const MPlace& p : order)
                    if (cmp(p) == 0) {
                        found = &p;
                        break;
                    }
                // Only Get Equal reports a missing key; the other searches fall through to end of
                // file. Neither touches the currency.
                if (!found) return Fail(BTR_ST_KEY_NOT_FOUND);
                break;
            case BTR_OP_GET_GREATER:
            case BTR_OP_GET_GREATER_OR_EQUAL:
                for (const MPlace& p : order)
                    if (op == BTR_OP_GET_GREATER ? cmp(p) > 0 : cmp(p) >= 0) {
                        found = &p;
                        break;
                    }
                break;
            default:
                // The last match wins, so Less Or Equal lands on the newest of the duplicates,
                // where Equal and Greater Or Equal land on the oldest.
                for (const MPlace& p : order)
                    if (op == BTR_OP_GET_LESS ? cmp(p) < 0 : cmp(p) <= 0) found = &p;
        }
        if (!found) return Fail(BTR_ST_END_OF_FILE);
        return Deliver(c, key, *found, keyOnly, lock, buffer);
    }

    TResult ModelDirect(int c, uint32_t target, int key) {
        MClient& mc = M.Clients[size_t(c)];
        auto view = M.View(c);
        auto it = view.find(target);
        if (it == view.end()) return Fail(BTR_ST_INVALID_RECORD_ADDRESS);
        TResult r;
        r.Data = it->second.Data.substr(0, 2000);
        // The data is dropped because Step collects the engine's data only on status 0. The
        // currency below moves all the same.
        if (it->second.Data.size() > 2000) r.Status = BTR_ST_DATA_BUFFER_TOO_SHORT, r.Data.clear();
        int k = key >= 0 ? key : mc.Key;
        if (k >= 0) {
            Position(mc, k, it->second, target, !IsNull(k, it->second.Data));
        } else {
            // With no key given and none current, the client has a record it can change but no
            // place, so a step is refused.
            mc.HasRecord = true, mc.Pos = target, mc.ChunkNext = 0, mc.HasPlace = false;
        }
        if (key >= 0 && r.Status == 0) r.Key = KeyBytes(key, it->second.Data);
        if (key >= 0 && IsNull(key, it->second.Data) && r.Status == 0) r.Key = std::string(KeyLength(key), '\0');
        return r;
    }

    TResult ModelChunkRead(int c, uint32_t offset, uint32_t length) {
        MClient& mc = M.Clients[size_t(c)];
        std::optional<MRec> rec = Current(c);
        if (!rec) return Fail(BTR_ST_INVALID_POSITIONING);
        // Reading at the very end is refused, while an update there is accepted and extends the
        // record.
        if (offset >= rec->Data.size()) return Fail(BTR_ST_CHUNK_OFFSET);
        TResult r;
        r.Data = rec->Data.substr(offset, length);
        if (mc.Key >= 0) {
            // A chunk read takes the place afresh from the record as it is now. If its key value
            // changed since the client was positioned, the next step goes on from the new value.
            Position(mc, mc.Key, *rec, mc.Pos, !IsNull(mc.Key, rec->Data));
        }
        mc.ChunkNext = offset + uint32_t(r.Data.size());
        return r;
    }

    bool FSqlite;
    size_t FCacheBytes;
    std::mt19937 FRng;
    std::string FDir;
    std::shared_ptr<Btr::TBtrBackend> FBackend;
    // Members are destroyed in reverse order, so the clients go before the engine and the engine
    // before its backend, as in Start.
    std::unique_ptr<Btr::TBtrEngine> FEngine;
    std::vector<std::unique_ptr<TClient>> FClients;
    std::vector<TPos> FPos;
};

struct TModelCase {
    int Clients;
    bool Sqlite;
    uint32_t Seed;
    int Steps;
    // A cache that holds about one record makes every read go to the store.
    size_t CacheBytes = Btr::TBtrEngine::kDefaultCacheBytes;
};

class ModelTest : public ::testing::TestWithParam<TModelCase> {};

TEST_P(ModelTest, EngineAgreesWithTheModel) {
    const TModelCase& p = GetParam();
    ModelRun run(p.Clients, p.Sqlite, p.Seed, p.CacheBytes);
    for (int i = 0; i < p.Steps; ++i) {
        // An ASSERT inside Step only leaves Step. This wrapper ends the test at the first
        // mismatch, since later steps would compare states that have already parted.
        ASSERT_NO_FATAL_FAILURE(run.Step(i));
        if (i % 500 == 499) {
            // This runs before CheckAll because it checks that the currency stays put, and
            // CheckAll clears the currency of every client.
            ASSERT_NO_FATAL_FAILURE(run.CheckEqualMany());
            ASSERT_NO_FATAL_FAILURE(run.CheckAll());
        }
    }
    ASSERT_NO_FATAL_FAILURE(run.CheckAll());
}

INSTANTIATE_TEST_SUITE_P(Runs, ModelTest,
                         ::testing::Values(TModelCase{1, false, 11, 4000}, TModelCase{1, true, 12, 2000},
                                           TModelCase{2, false, 21, 4000}, TModelCase{2, true, 22, 2000},
                                           TModelCase{3, false, 31, 4000}, TModelCase{3, true, 32, 2000},
                                           TModelCase{2, false, 41, 4000, 256}, TModelCase{2, true, 42, 2000, 256}),
                         [](const auto& info) {
                             // Test names must be unique within the suite, and the seed is not
                             // part of them. Another case with the same clients, backend and cache
                             // class would need something more in its name.
                             return std::to_string(info.param.Clients) + "clients_" +
                                    (info.param.Sqlite ? "sqlite" : "memory") +
                                    (info.param.CacheBytes < 4096 ? "_tinycache" : "");
                         });

}  // namespace
