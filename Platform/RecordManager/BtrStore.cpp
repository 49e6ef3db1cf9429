#include "BtrStore.h"

#include "BtrCall.h"
#include "BtrKeys.h"

namespace Btr {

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
    if (bytes.size() != 16 + 8 * size_t(count)) return false;
    out.NextPos = GetU32(bytes.data());
    out.NextSeq = GetU64(bytes.data() + 4);
    out.AutoHigh.resize(count);
    for (uint32_t i = 0; i < count; ++i) out.AutoHigh[i] = int64_t(GetU64(bytes.data() + 16 + 8 * i));
    return true;
}

std::string EncodeSeqs(const std::vector<uint64_t>& seqs) {
    std::string out(8 * seqs.size(), '\0');
    for (size_t i = 0; i < seqs.size(); ++i) PutU64(out.data() + 8 * i, seqs[i]);
    return out;
}

std::vector<uint64_t> DecodeSeqs(std::string_view bytes) {
    std::vector<uint64_t> out(bytes.size() / 8);
    for (size_t i = 0; i < out.size(); ++i) out[i] = GetU64(bytes.data() + 8 * i);
    return out;
}

namespace {

class TMemoryStore : public TBtrStore {
public:
    explicit TMemoryStore(std::shared_ptr<TBtrMemoryBackend::TFile> file) : File(std::move(file)) {
        TBtrFileSpec spec;
        if (TBtrFileSpec::Parse(File->Spec, spec) == BTR_ST_SUCCESS) FixedLength = spec.RecordLength;
    }
    const std::string& Spec() const override { return File->Spec; }
    TBtrMeta ReadMeta() override {
        TBtrMeta meta;
        TBtrMeta::Decode(File->Meta, meta);
        return meta;
    }
    int Load(uint16_t, const TLoadProc& proc) override {
        for (auto& [pos, rec] : File->Records) proc(pos, rec.Fixed, uint32_t(rec.Var.size()), rec.Seqs);
        return BTR_ST_SUCCESS;
    }
    bool ReadVariable(uint32_t pos, std::string& out) override {
        auto it = File->Records.find(pos);
        if (it == File->Records.end()) return false;
        out = it->second.Var;
        return true;
    }
    std::shared_ptr<TBtrMemoryBackend::TFile> File;
    size_t FixedLength = 0;
};

}  // namespace

bool TBtrMemoryBackend::Exists(const std::string& path) { return FFiles.count(path) != 0; }

int TBtrMemoryBackend::Create(const std::string& path, const std::string& spec) {
    auto file = std::make_shared<TFile>();
    file->Spec = spec;
    file->Meta = TBtrMeta().Encode();
    FFiles[path] = std::move(file);
    return BTR_ST_SUCCESS;
}

int TBtrMemoryBackend::Open(const std::string& path, bool, std::unique_ptr<TBtrStore>& out) {
    auto it = FFiles.find(path);
    if (it == FFiles.end()) return BTR_ST_FILE_NOT_FOUND;
    out = std::make_unique<TMemoryStore>(it->second);
    return BTR_ST_SUCCESS;
}

int TBtrMemoryBackend::Commit(std::vector<TBtrFileChange>& changes, bool) {
    for (TBtrFileChange& change : changes) {
        auto* store = static_cast<TMemoryStore*>(change.Store);
        auto& records = store->File->Records;
        for (uint32_t pos : change.Deletes) records.erase(pos);
        for (TBtrPut& put : change.Puts) {
            TFile::TRec& rec = records[put.Pos];
            rec.Fixed = put.Data.substr(0, store->FixedLength);
            rec.Var = put.Data.size() > store->FixedLength ? put.Data.substr(store->FixedLength) : std::string();
            rec.Seqs = EncodeSeqs(put.Seqs);
        }
        store->File->Meta = change.Meta.Encode();
    }
    return BTR_ST_SUCCESS;
}

void TBtrMemoryBackend::Close(std::unique_ptr<TBtrStore>) {}

}  // namespace Btr
