// A read, write, sync or open of a table file that fails is reported, never turned into data: a
// call that answers 0 gave the stored bytes, and after any one failure the folder reopens with
// exactly the transactions that were reported committed, or is refused with its journal kept.

#include "BtrDiskFaults.h"
#include "BtrSqliteBackend.h"
#include "BtrTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace BtrTest;

// Named, as the test files of the folder compile together.
namespace DiskFaultTests {

namespace fs = std::filesystem;

// Record: id (key 0, unique), the transaction that wrote it, then a variable part longer than a
// page, so that it lies on pages of its own.
std::string Spec() { return CreateBuffer(8, BTR_FILE_VARIABLE, {{{0, 4, BTR_TYPE_UNSIGNED_BINARY, 0}}}); }

constexpr uint32_t kVarLength = 12000;

// Letters of no period, so that a run of them found in a file is found at one place.
std::string Record(uint32_t id, uint32_t txn) {
    std::string var(kVarLength, '\0');
    uint32_t x = id * 2654435761u + 1;
    for (char& c : var) {
        x = x * 1103515245u + 12345u;
        c = char('a' + (x >> 16) % 26);
    }
    return U32(id) + U32(txn) + var;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void CopyFolder(const std::string& from, const std::string& to) {
    for (const auto& entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), to + entry.path().filename().string(), fs::copy_options::overwrite_existing);
}

// A journal that holds records: more than its 32-byte header, under its name or set aside.
bool JournalKept(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(Btr::TBtrJournal::kFileName, 0) == 0 && fs::file_size(entry) > 32)
            return true;
    return false;
}

class DiskFaultFixture : public ::testing::Test {
protected:
    void TearDown() override {
        Btr::FailOnce("", Btr::TBtrDiskOp::Open, 0);
        Stop();
    }
    void Make(const std::vector<const char*>& names) {
        Dir = TestSupport::MakeTempDir("diskfault");
        Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
        TClient client(CallOf(engine), 1);
        ASSERT_EQ(0, client.SetDirectory(Dir));
        for (const char* name : names) ASSERT_EQ(0, client.Create(name, Spec(), false));
    }
    // A new engine on the folder, with caches that hold little; the files are opened by Open.
    void Start(const std::string& dir) {
        Stop();
        Backend = std::make_shared<Btr::TBtrSqliteBackend>();
        Backend->CacheBytes = 64 << 10;
        Engine = std::make_unique<Btr::TBtrEngine>(Backend, 256 << 10);
        Client = std::make_unique<TClient>(CallOf(*Engine), 1);
        ASSERT_EQ(0, Client->SetDirectory(dir));
    }
    void Stop() {
        Client.reset();
        Engine.reset();
        Backend.reset();
    }
    std::string Dir;
    std::shared_ptr<Btr::TBtrSqliteBackend> Backend;
    std::unique_ptr<Btr::TBtrEngine> Engine;
    std::unique_ptr<TClient> Client;
};

// ---- A failed read of a variable part

struct TVarRead {
    const char* Name;
    // Reads the variable part of the record at the position; its status and the bytes given.
    int (*Read)(TClient& client, TPos& pos, uint32_t position, std::string& out);
};

void PrintTo(const TVarRead& c, std::ostream* os) { *os << c.Name; }

class VarReadFaultTest : public DiskFaultFixture, public ::testing::WithParamInterface<TVarRead> {
protected:
    // One record in A.dat; a new engine holds its fixed part in its cache and nothing of its
    // variable part, whose next read of the file then is that of the variable part.
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(Make({"A.dat"}));
        ASSERT_NO_FATAL_FAILURE(Start(Dir));
        ASSERT_EQ(0, Client->Open(P, "A.dat"));
        std::string r = Record(7, 1);
        ASSERT_EQ(0, Client->Insert(P, r));
        ASSERT_NO_FATAL_FAILURE(Start(Dir));
        ASSERT_EQ(0, Client->Open(P, "A.dat"));
        ASSERT_EQ(BTR_ST_DATA_BUFFER_TOO_SHORT, Client->Get(P, BTR_OP_GET_EQUAL, 0, U32(7), 8).Status);
        ASSERT_EQ(0, Client->GetPosition(P, Position));
    }
    TPos P;
    uint32_t Position = 0;
};

TEST_P(VarReadFaultTest, FailsTheCallOnceAndReadsWholeAfterwards) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::string var = Record(7, 1).substr(8);
    Btr::FailOnce("A.dat", Btr::TBtrDiskOp::Read, 1);
    std::string out;
    const int status = GetParam().Read(*Client, P, Position, out);
    ASSERT_TRUE(Btr::FailureHappened()) << "the variable part was read from the cache";
    EXPECT_EQ(BTR_ST_IO_ERROR, status);
    EXPECT_EQ(0, GetParam().Read(*Client, P, Position, out)) << "the failure was the disk's, once";
    EXPECT_TRUE(var == out) << "the part read back differs";
}

// The variable part of a damaged file (a page of it points past the end of the file) is refused
// as damage, not read as an empty part.
TEST_P(VarReadFaultTest, RefusesADamagedPartAsDamage) {
    ASSERT_NO_FATAL_FAILURE(Make({"A.dat"}));
    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    TPos pos;
    ASSERT_EQ(0, Client->Open(pos, "A.dat"));
    std::string r = Record(7, 1);
    ASSERT_EQ(0, Client->Insert(pos, r));
    Stop();
    // The part runs on over pages linked each to the next; a link past the file's end makes the
    // rest of the part unreadable.
    const std::string path = Dir + "A.dat";
    std::string bytes = ReadBytes(path);
    const std::string first = r.substr(8 + 4000, 64);
    size_t page = std::string::npos;
    for (size_t at = 0; at + 4096 <= bytes.size(); at += 4096)
        if (bytes.find(first, at) < at + 4096) page = at;
    ASSERT_NE(std::string::npos, page);
    std::fill(bytes.begin() + std::ptrdiff_t(page), bytes.begin() + std::ptrdiff_t(page) + 4, '\x7f');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    ASSERT_NO_FATAL_FAILURE(Start(Dir));
    ASSERT_EQ(0, Client->Open(pos, "A.dat"));
    ASSERT_EQ(BTR_ST_DATA_BUFFER_TOO_SHORT, Client->Get(pos, BTR_OP_GET_EQUAL, 0, U32(7), 8).Status);
    uint32_t position = 0;
    ASSERT_EQ(0, Client->GetPosition(pos, position));
    std::string out;
    EXPECT_EQ(BTR_ST_NOT_MKDE_FILE, GetParam().Read(*Client, pos, position, out));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, VarReadFaultTest,
    ::testing::Values(TVarRead{"Chunk",
                               [](TClient& client, TPos& pos, uint32_t position, std::string& out) {
                                   return client.ReadChunk(pos, position, BTR_CHUNK_RANDOM, 8, kVarLength, out);
                               }},
                      TVarRead{"WholeRecord",
                               [](TClient& client, TPos& pos, uint32_t position, std::string& out) {
                                   TGot got = client.GetDirect(pos, position, 0, 0, 16000);
                                   out = got.Status == 0 ? got.Data.substr(8) : std::string();
                                   return got.Status;
                               }},
                      TVarRead{"Update",
                               [](TClient& client, TPos& pos, uint32_t position, std::string& out) {
                                   // A rewrite of the fixed part keeps the stored variable part.
                                   out.clear();
                                   if (int status = client.UpdateChunk(pos, BTR_CHUNK_RANDOM, 4, U32(2))) return status;
                                   TGot got = client.GetDirect(pos, position, 0, 0, 16000);
                                   if (got.Status == 0) out = got.Data.substr(8);
                                   return got.Status;
                               }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- One failure anywhere in a session or a recovery

enum class TPhase { Session, Recovery };

struct TFaultSite {
    TPhase Phase;
    const char* File;
    Btr::TBtrDiskOp Op;
};

const char* OpName(Btr::TBtrDiskOp op) {
    switch (op) {
        case Btr::TBtrDiskOp::Open: return "Open";
        case Btr::TBtrDiskOp::Read: return "Read";
        case Btr::TBtrDiskOp::Write: return "Write";
        case Btr::TBtrDiskOp::Sync: return "Sync";
    }
    return "";
}

std::string SiteName(const TFaultSite& s) {
    std::string file = s.File;
    std::replace(file.begin(), file.end(), '.', '_');
    std::replace(file.begin(), file.end(), '-', '_');
    return std::string(s.Phase == TPhase::Session ? "Session" : "Recovery") + "_" + file + "_" + OpName(s.Op);
}

void PrintTo(const TFaultSite& s, std::ostream* os) { *os << SiteName(s); }

class DiskFaultTest : public DiskFaultFixture, public ::testing::WithParamInterface<TFaultSite> {
protected:
    static constexpr const char* kNames[2] = {"A.dat", "B.dat"};
    static constexpr uint32_t kTransactions = 3;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Make({kNames[0], kNames[1]}));
        Template = Dir;
    }
    // Opens both files; false when one does not open.
    bool OpenAll() {
        bool ok = true;
        for (int i = 0; i < 2; ++i) ok = Client->Open(P[i], kNames[i]) == 0 && ok;
        return ok;
    }
    // Transaction n puts record n into both files and reads record n - 1 of A.dat back: a read
    // that answers 0 gives the stored record. True when its end answered 0.
    bool Transaction(uint32_t n) {
        if (Client->Begin() != 0) return false;
        bool ok = true;
        for (int i = 0; ok && i < 2; ++i) {
            std::string r = Record(n, n);
            ok = Client->Insert(P[i], r) == 0;
        }
        if (ok && n > 1) {
            TGot got = Client->Get(P[0], BTR_OP_GET_EQUAL, 0, U32(n - 1), 16000);
            if (got.Status == 0) {
                EXPECT_TRUE(Record(n - 1, n - 1) == got.Data) << "read of record " << n - 1;
            }
            ok = got.Status == 0 || got.Status == BTR_ST_KEY_NOT_FOUND;
        }
        if (!ok) {
            Client->Abort();
            return false;
        }
        return Client->End() == 0;
    }
    // The session: transactions 1..3, each kept or not; a crash image is taken before the close.
    std::set<uint32_t> Session(const std::string& image) {
        std::set<uint32_t> kept;
        OpenAll();
        for (uint32_t n = 1; n <= kTransactions; ++n)
            if (Transaction(n)) kept.insert(n);
        if (!image.empty()) CopyFolder(Dir, image);
        for (TPos& p : P) Client->Close(p);
        Stop();
        return kept;
    }
    // The folder shows exactly the kept transactions, each record whole, or is refused with its
    // journal kept.
    void Check(const std::string& dir, const std::set<uint32_t>& kept, const std::string& when) {
        SCOPED_TRACE(when);
        ASSERT_NO_FATAL_FAILURE(Start(dir));
        if (!OpenAll()) {
            EXPECT_TRUE(JournalKept(dir)) << "refused without its journal";
            return;
        }
        for (int i = 0; i < 2; ++i) {
            std::set<uint32_t> shown;
            for (TGot g = Client->Get(P[i], BTR_OP_GET_FIRST, 0, "", 16000); g.Status != BTR_ST_END_OF_FILE;
                 g = Client->Get(P[i], BTR_OP_GET_NEXT, 0, "", 16000)) {
                ASSERT_EQ(0, g.Status) << kNames[i];
                EXPECT_TRUE(Record(ReadU32(g.Data, 0), ReadU32(g.Data, 0)) == g.Data) << kNames[i];
                shown.insert(ReadU32(g.Data, 0));
            }
            EXPECT_EQ(kept, shown) << kNames[i];
        }
        Stop();
    }
    std::string Fresh(const char* hint) {
        std::string dir = TestSupport::MakeTempDir(hint);
        CopyFolder(Template, dir);
        return dir;
    }
    // One run with the nth operation failing; false once the run met fewer than n.
    bool Run(const TFaultSite& site, unsigned nth) {
        SCOPED_TRACE("failing operation " + std::to_string(nth));
        Dir = Fresh("faultrun");
        const std::string image = Fresh("faultimage");
        std::set<uint32_t> kept;
        if (site.Phase == TPhase::Session) {
            Start(Dir);
            Btr::FailOnce(site.File, site.Op, nth);
            kept = Session(image);
        } else {
            // A crash image of a session that kept every transaction, recovered under the fault.
            Start(Dir);
            kept = Session(image);
            EXPECT_EQ(kTransactions, kept.size());
            Start(image);
            Btr::FailOnce(site.File, site.Op, nth);
            OpenAll();
            Stop();
        }
        const bool happened = Btr::FailureHappened();
        Btr::FailOnce("", site.Op, 0);
        if (site.Phase == TPhase::Session) Check(Dir, kept, "after the close");
        Check(image, kept, "after a crash");
        return happened;
    }
    std::string Template;
    TPos P[2];
};

TEST_P(DiskFaultTest, ReopensWithWhatWasKeptOrRefusesWithItsJournal) {
    const TFaultSite& site = GetParam();
    // Every operation of the kind on the file fails in a run of its own, up to a bound; past the
    // bound a spread of the later ones.
    unsigned runs = 0;
    for (unsigned nth = 1; nth <= 400 && !HasFatalFailure(); nth += nth < 8 ? 1 : nth / 2) {
        if (!Run(site, nth)) break;
        ++runs;
    }
    if (site.Phase == TPhase::Session || site.Op != Btr::TBtrDiskOp::Sync) {
        EXPECT_GT(runs, 0u) << "nothing failed";
    }
}

std::vector<TFaultSite> Sites() {
    std::vector<TFaultSite> sites;
    for (TPhase phase : {TPhase::Session, TPhase::Recovery})
        for (const char* file : {"A.dat", "A.dat-wal", "B.dat", "B.dat-wal"})
            for (Btr::TBtrDiskOp op :
                 {Btr::TBtrDiskOp::Open, Btr::TBtrDiskOp::Read, Btr::TBtrDiskOp::Write, Btr::TBtrDiskOp::Sync}) {
                sites.push_back({phase, file, op});
            }
    return sites;
}

INSTANTIATE_TEST_SUITE_P(Sites, DiskFaultTest, ::testing::ValuesIn(Sites()),
                         [](const auto& info) { return SiteName(info.param); });

}  // namespace DiskFaultTests
