#pragma once
// Where committed records live: a small store interface with one store per table file, made by a
// backend that also commits changes across several files at once. The memory backend keeps
// everything in the process (the oracle of the tests); the SQLite backend keeps one database per
// table file (BtrSqliteStore).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Btr {

// Counters of a file that outlive its records.
struct TBtrMeta {
    uint32_t NextPos = 1;
    uint64_t NextSeq = 1;
    std::vector<int64_t> AutoHigh;  // per key number: the highest autoincrement value given out

    std::string Encode() const;
    static bool Decode(std::string_view bytes, TBtrMeta& out);
};

std::string EncodeSeqs(const std::vector<uint64_t>& seqs);
std::vector<uint64_t> DecodeSeqs(std::string_view bytes);

class TBtrStore;

// A record written by a commit: its whole image (fixed part followed by the variable part).
struct TBtrPut {
    uint32_t Pos = 0;
    std::string Data;
    std::vector<uint64_t> Seqs;
};

// What one commit does to one file.
struct TBtrFileChange {
    TBtrStore* Store = nullptr;
    std::vector<TBtrPut> Puts;
    std::vector<uint32_t> Deletes;
    TBtrMeta Meta;
};

class TBtrStore {
public:
    virtual ~TBtrStore() = default;
    // The create buffer the file was made with.
    virtual const std::string& Spec() const = 0;
    virtual TBtrMeta ReadMeta() = 0;
    using TLoadProc =
        std::function<void(uint32_t pos, std::string_view fixed, uint32_t varLength, std::string_view seqs)>;
    // Every record's fixed part, in position order; an engine status.
    virtual int Load(uint16_t fixedLength, const TLoadProc& proc) = 0;
    // The variable part of one record.
    virtual bool ReadVariable(uint32_t pos, std::string& out) = 0;
};

class TBtrBackend {
public:
    virtual ~TBtrBackend() = default;
    virtual bool Exists(const std::string& path) = 0;
    // Makes an empty file (replacing one that exists); an engine status.
    virtual int Create(const std::string& path, const std::string& spec) = 0;
    // 12 when missing, 85 when another process holds the file against this open.
    virtual int Open(const std::string& path, bool exclusive, std::unique_ptr<TBtrStore>& out) = 0;
    // Applies the changes to their files as one atomic step. A backend may sync commits in groups:
    // a commit then survives a crash of the process at once and reaches stable storage at the
    // next Flush; a durable commit has reached it when this returns otherwise.
    virtual int Commit(std::vector<TBtrFileChange>& changes, bool durable) = 0;
    // True while commits wait for a Flush.
    virtual bool FlushPending() const { return false; }
    // Brings the commits that wait onto stable storage; an engine status.
    virtual int Flush() { return 0; }
    // Closes a store; after the last store of a folder closes, each of its files stands alone.
    virtual void Close(std::unique_ptr<TBtrStore> store) = 0;
};

// Files kept in memory for as long as the backend lives.
class TBtrMemoryBackend : public TBtrBackend {
public:
    bool Exists(const std::string& path) override;
    int Create(const std::string& path, const std::string& spec) override;
    int Open(const std::string& path, bool exclusive, std::unique_ptr<TBtrStore>& out) override;
    int Commit(std::vector<TBtrFileChange>& changes, bool durable) override;
    void Close(std::unique_ptr<TBtrStore> store) override;

    struct TFile {
        std::string Spec;
        std::string Meta;
        struct TRec {
            std::string Fixed;
            std::string Var;
            std::string Seqs;
        };
        std::map<uint32_t, TRec> Records;
    };

private:
    std::map<std::string, std::shared_ptr<TFile>> FFiles;
};

}  // namespace Btr
