#pragma once
// One open table file of the engine: its committed records and key indexes in memory over its
// store, the record locks and unique values held by open transactions, and the view a client has
// of it (the committed records with the client's own uncommitted changes laid over them).

#include "BtrFixedParts.h"
#include "BtrIndex.h"
#include "BtrKeys.h"
#include "BtrStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Btr {

struct TBtrClient;

struct TBtrImage {
    std::string Data;  // fixed part followed by the variable part
    std::vector<uint64_t> Seqs;
};

class TBtrFile;

// One client's uncommitted changes to one file, with what they hold.
struct TBtrOverlay {
    std::unordered_map<uint32_t, std::optional<TBtrImage>> Changes;  // nullopt: deleted
    std::vector<TBtrIndex> Index;
    std::unordered_set<uint32_t> Locks;
    std::vector<std::vector<std::string>> Claims;  // per key: unique values held
};

class TBtrFile {
public:
    TBtrFile(std::string path, std::unique_ptr<TBtrStore> store, TBtrFileSpec spec);
    int Load();

    const std::string& Path() const { return FPath; }
    const TBtrFileSpec& Spec() const { return FSpec; }
    TBtrStore* Store() { return FStore.get(); }
    std::unique_ptr<TBtrStore> ReleaseStore() { return std::move(FStore); }
    size_t KeyCount() const { return FSpec.Keys.size(); }
    size_t RecordCount() const { return FRecords.Size(); }

    // The view of a client (ov = nullptr: committed records only).
    bool Exists(const TBtrOverlay* ov, uint32_t pos) const;
    uint32_t Length(const TBtrOverlay* ov, uint32_t pos) const;
    const char* Fixed(const TBtrOverlay* ov, uint32_t pos) const;
    // Copies bytes of a record that lie within it.
    void Read(const TBtrOverlay* ov, uint32_t pos, uint32_t offset, uint32_t count, char* out);
    TBtrImage Image(const TBtrOverlay* ov, uint32_t pos);
    // The record's place in a key; false when the record stays out of that key.
    bool EntryOf(const TBtrOverlay* ov, uint32_t pos, size_t key, TBtrEntry& out) const;
    bool ImageEntry(const TBtrImage& image, uint32_t pos, size_t key, TBtrEntry& out) const;
    // The first entry at or after (forward) / at or before (backward) the probe, or strictly so.
    bool Seek(const TBtrOverlay* ov, size_t key, const TBtrEntry& probe, bool forward, bool inclusive,
              TBtrEntry& out) const;
    // Another record with the encoded unique value in the view.
    bool HasOther(const TBtrOverlay* ov, size_t key, const std::string& encoded, uint32_t self) const;

    // Counters.
    TBtrMeta Meta;
    bool MetaDirty = false;

    // Makes a committed change take effect in memory.
    void ApplyCommitted(uint32_t pos, const std::optional<TBtrImage>& image);
    // A commit of this file's changes.
    TBtrFileChange ChangeOf(const TBtrOverlay& ov) const;

    // Locks and unique values of open transactions.
    std::unordered_map<uint32_t, TBtrClient*> Locks;
    std::vector<std::unordered_map<std::string, TBtrClient*>> Claims;

    // Handles open on the file and overlays that refer to it.
    int Handles = 0;
    bool Exclusive = false;
    int Overlays = 0;

private:
    std::shared_ptr<const std::string> CommittedVar(uint32_t pos);

    std::string FPath;
    std::unique_ptr<TBtrStore> FStore;
    TBtrFileSpec FSpec;
    TBtrFixedParts FRecords;
    std::vector<TBtrFlatIndex> FIndex;
    std::unordered_map<uint32_t, std::shared_ptr<const std::string>> FVarCache;
    size_t FVarCacheBytes = 0;
};

}  // namespace Btr
