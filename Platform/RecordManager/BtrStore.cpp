/*
 * Gives each store a default equality look-up built on Scan, the byte encodings of counters and
 * insertion orders, and a backend that keeps its files in process memory. A file is one shared
 * object holding encoded counters, records by position and one ordered entry set per key; Open
 * wraps it in a store, and Commit changes it through that store. Index derives entries from a
 * record's current image, so it must run before an image is changed or erased and again after a
 * new one is written.
 */
#include "BtrStore.h"

#include "BtrCall.h"
#include "BtrKeys.h"

namespace Btr {

// Fixed layout: NextPos at 0, NextSeq at 4, the count at 12, then 8 bytes per counter from 16 on.
// Two counters make 32 bytes.
std::string TBtrMeta::Encode() const {
    std::string out(16 + 8 * AutoHigh.size(), '\0');
    PutU32(out.data(), NextPos);
    PutU64(out.data() + 4, NextSeq);
    PutU32(out.data() + 12, uint32_t(AutoHigh.size()));
    for (size_t i = 0; i < AutoHigh.size(); ++i) PutU64(out.data() + 16 + 8 * i, uint64_t(AutoHigh[i]));
    return out;
}

bool TBtrMeta::Decode(std::string_view bytes, TBtrMeta& out) {
    if (bytes.size() < 16) return false;
    uint32_t count = GetU32(bytes.data() + 12);
    // The length must match the count exactly, so a cut or padded buffer is refused before out is
    // touched and the caller's values stay.
    if (bytes.size() != 16 + 8 * size_t(count)) return false;
    out.NextPos = GetU32(bytes.data());
    out.NextSeq = GetU64(bytes.data() + 4);
    out.AutoHigh.resize(count);
    for (uint32_t i = 0; i < count; ++i) out.AutoHigh[i] = int64_t(GetU64(bytes.data() + 16 + 8 * i));
    return true;
}

std::string EncodeSeqs(const std::vector<uint64_t>& seqs) {
    std::string out;
    AppendSeqs(seqs, out);
    return out;
}

void AppendSeqs(const std::vector<uint64_t>& seqs, std::string& out) {
    const size_t at = out.size();
    out.resize(at + 8 * seqs.size());
    for (size_t i = 0; i < seqs.size(); ++i) PutU64(out.data() + at + 8 * i, seqs[i]);
}

std::vector<uint64_t> DecodeSeqs(std::string_view bytes) {
    std::vector<uint64_t> out;
    DecodeSeqsInto(bytes, out);
    return out;
}

void DecodeSeqsInto(std::string_view bytes, std::vector<uint64_t>& out) {
    // Bytes after the last whole group of 8 are ignored: 20 bytes give two numbers.
    out.resize(bytes.size() / 8);
    for (size_t i = 0; i < out.size(); ++i) out[i] = GetU64(bytes.data() + 8 * i);
}

void TBtrStore::ReadEqual(size_t key, const std::vector<std::string>& values, std::vector<TBtrEqualRead>& out) {
    out.resize(values.size());
    std::vector<TBtrEntry> entries;
    std::vector<TBtrStoredRecord> records;
    std::vector<std::string> vars;
    for (size_t i = 0; i < values.size(); ++i) {
        // Insertion order and position 0 put the probe ahead of the value's real entries, so a
        // limit of 1 brings the first of them.
        Scan(key, TBtrEntry{values[i], 0, 0}, TBtrDirection::Forward, TBtrProbe::Included, 1, entries, &records, &vars);
        TBtrEqualRead& read = out[i];
        // When the value is absent, the scan stops at the next larger key, so the entry's key must
        // be compared before its record is taken.
        read.Found = !entries.empty() && entries[0].Key == values[i] && !records.empty() && !vars.empty();
        if (!read.Found) continue;
        read.Pos = entries[0].Pos;
        read.Record = std::move(records[0]);
        read.Var = std::move(vars[0]);
    }
}

// Reads the value's entries in runs of 8 and stops at the first accepted position or the first
// other key. With 10 entries, none accepted, the second run offers the last two.
bool TBtrStore::AnyEqual(size_t key, std::string_view value, const std::function<bool(uint32_t pos)>& counts) {
    std::vector<TBtrEntry> entries;
    TBtrEntry probe{std::string(value), 0, 0};
    TBtrProbe from = TBtrProbe::Included;
    for (;;) {
        constexpr size_t kRun = 8;
        Scan(key, probe, TBtrDirection::Forward, from, kRun, entries);
        for (const TBtrEntry& e : entries) {
            if (e.Key != value) return false;
            if (counts(e.Pos)) return true;
        }
        if (entries.size() < kRun) return false;
        probe = entries.back();
        // The last entry was already offered; including it again would repeat it at the head of
        // each further run.
        from = TBtrProbe::Excluded;
    }
}

namespace {

class TMemoryStore : public TBtrStore {
public:
    explicit TMemoryStore(std::shared_ptr<TBtrMemoryBackend::TFile> file) : File(std::move(file)) {
        if (TBtrFileSpec::Parse(File->Spec, FileSpec) == BTR_ST_SUCCESS) FixedLength = FileSpec.RecordLength;
        File->Keys.resize(FileSpec.Keys.size());
    }
    const std::string& Spec() const override { return File->Spec; }
    TBtrMeta ReadMeta() override {
        TBtrMeta meta;
        // A failed decode leaves meta at its defaults, so numbering would start from 1.
        TBtrMeta::Decode(File->Meta, meta);
        return meta;
    }
    uint32_t LastPos() override { return File->Records.empty() ? 0 : File->Records.rbegin()->first; }
    bool ReadRecord(uint32_t pos, TBtrStoredRecord& out) override {
        auto it = File->Records.find(pos);
        if (it == File->Records.end()) return false;
        out.Fixed = it->second.Fixed;
        out.VarLength = uint32_t(it->second.Var.size());
        out.Seqs = DecodeSeqs(it->second.Seqs);
        return true;
    }
    bool ReadVariable(uint32_t pos, std::string& out) override {
        auto it = File->Records.find(pos);
        if (it == File->Records.end()) return false;
        out = it->second.Var;
        return true;
    }
    void Scan(size_t key, const TBtrEntry& probe, TBtrDirection direction, TBtrProbe from, size_t limit,
              std::vector<TBtrEntry>& out, std::vector<TBtrStoredRecord>* records,
              std::vector<std::string>* vars) override {
        const bool forward = direction == TBtrDirection::Forward, inclusive = from == TBtrProbe::Included;
        out.clear();
        const TBtrIndex& index = File->Keys[key];
        if (forward) {
            for (auto it = inclusive ? index.lower_bound(probe) : index.upper_bound(probe);
                 it != index.end() && out.size() < limit; ++it)
                out.push_back(*it);
        } else {
            // Starts one past the first entry wanted, because the loop steps back before it reads.
            // With entries 10, 20, 30 and probe 20, included starts at 30 and yields 20, 10;
            // excluded starts at 20 and yields 10.
            auto it = inclusive ? index.upper_bound(probe) : index.lower_bound(probe);
            while (it != index.begin() && out.size() < limit) out.push_back(*--it);
        }
        // Variable parts are filled only when records are asked for too; vars without records is
        // left untouched.
        if (!records) return;
        records->resize(out.size());
        for (size_t i = 0; i < out.size(); ++i) ReadRecord(out[i].Pos, (*records)[i]);
        if (!vars) return;
        vars->resize(out.size());
        for (size_t i = 0; i < out.size(); ++i) ReadVariable(out[i].Pos, (*vars)[i]);
    }

    // Takes the record's entries out of (or into) every key.
    void Index(uint32_t pos, const TBtrMemoryBackend::TFile::TRec& rec, bool add) {
        // A record just made by Commit has an empty fixed part, so with a nonzero fixed length
        // there is nothing to take out for it.
        if (rec.Fixed.size() != FixedLength) return;
        const std::vector<uint64_t> seqs = DecodeSeqs(rec.Seqs);
        TBtrEntry entry;
        for (size_t k = 0; k < FileSpec.Keys.size(); ++k) {
            if (!RecordEntry(FileSpec, k, rec.Fixed.data(), seqs, pos, entry)) continue;
            if (add) File->Keys[k].insert(entry);
            else File->Keys[k].erase(entry);
        }
    }

    std::shared_ptr<TBtrMemoryBackend::TFile> File;
    TBtrFileSpec FileSpec;
    size_t FixedLength = 0;
};

}  // namespace

bool TBtrBackend::EndOneGroup(std::chrono::steady_clock::time_point openedBefore) {
    std::unique_ptr<TGroupEnd> end = StartGroupEnd(openedBefore);
    if (!end) return false;
    end->Wait();
    return FinishGroupEnd(*end);
}

bool TBtrMemoryBackend::Exists(const std::string& path) { return FFiles.count(path) != 0; }

int TBtrMemoryBackend::Create(const std::string& path, const std::string& spec) {
    auto file = std::make_shared<TFile>();
    file->Spec = spec;
    file->Meta = TBtrMeta().Encode();
    // Replaces the map's pointer only: a store already open on this path keeps the old file alive
    // and goes on using it.
    FFiles[path] = std::move(file);
    return BTR_ST_SUCCESS;
}

int TBtrMemoryBackend::Open(const std::string& path, TBtrOpenMode, std::unique_ptr<TBtrStore>& out) {
    auto it = FFiles.find(path);
    if (it == FFiles.end()) return BTR_ST_FILE_NOT_FOUND;
    out = std::make_unique<TMemoryStore>(it->second);
    return BTR_ST_SUCCESS;
}

// Deletes run before puts, so a position in both ends up holding the put. The stores must come
// from this backend, as the cast is unchecked.
int TBtrMemoryBackend::Commit(std::vector<TBtrFileChange>& changes) {
    for (TBtrFileChange& change : changes) {
        auto* store = static_cast<TMemoryStore*>(change.Store);
        auto& records = store->File->Records;
        for (uint32_t pos : change.Deletes) {
            auto it = records.find(pos);
            if (it == records.end()) continue;
            store->Index(pos, it->second, false);
            records.erase(it);
        }
        for (TBtrPut& put : change.Puts) {
            TFile::TRec& rec = records[put.Pos];
            // Must precede the assignments below: the old entries can be found only from the old
            // image.
            store->Index(put.Pos, rec, false);
            rec.Fixed = put.Data.substr(0, store->FixedLength);
            // With a fixed length of 100, an image of 130 bytes leaves 30 here; one of 100 or less
            // leaves an empty variable part.
            rec.Var = put.Data.size() > store->FixedLength ? put.Data.substr(store->FixedLength) : std::string();
            rec.Seqs = EncodeSeqs(put.Seqs);
            store->Index(put.Pos, rec, true);
        }
        store->File->Meta = change.Meta.Encode();
    }
    return BTR_ST_SUCCESS;
}

// The store is destroyed with the parameter; the file stays in FFiles and can be opened again.
void TBtrMemoryBackend::Close(std::unique_ptr<TBtrStore>) {}

}  // namespace Btr
