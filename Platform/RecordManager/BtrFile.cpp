#include "BtrFile.h"

#include "BtrCall.h"

#include <algorithm>
#include <cstring>

namespace Btr {

namespace {

// Variable parts read from the store are kept up to this many bytes, then the cache starts over.
constexpr size_t kVarCacheBudget = 32u << 20;

}  // namespace

TBtrFile::TBtrFile(std::string path, std::unique_ptr<TBtrStore> store, TBtrFileSpec spec)
    : FPath(std::move(path)), FStore(std::move(store)), FSpec(std::move(spec)) {
    FIndex.resize(FSpec.Keys.size());
    Claims.resize(FSpec.Keys.size());
}

int TBtrFile::Load() {
    Meta = FStore->ReadMeta();
    Meta.AutoHigh.resize(FSpec.Keys.size(), 0);
    const bool withSeqs = FSpec.HasDuplicateKeys();
    const size_t fixedLength = FSpec.RecordLength;
    int status = FStore->Load(FSpec.RecordLength, [&](uint32_t pos, std::string_view fixed, uint32_t varLength,
                                                      std::string_view seqs) {
        if (fixed.size() != fixedLength) return;
        TBtrRecord& rec = FRecords[pos];
        rec.Fixed.assign(fixed);
        rec.VarLength = varLength;
        if (withSeqs) {
            rec.Seqs = DecodeSeqs(seqs);
            rec.Seqs.resize(FSpec.Keys.size(), 0);
            for (uint64_t s : rec.Seqs) Meta.NextSeq = std::max(Meta.NextSeq, s + 1);
        }
        Meta.NextPos = std::max(Meta.NextPos, pos + 1);
    });
    if (status != BTR_ST_SUCCESS) return status;
    TBtrEntry entry;
    for (auto& [pos, rec] : FRecords) {
        for (size_t k = 0; k < FSpec.Keys.size(); ++k) {
            const TBtrKey& key = FSpec.Keys[k];
            if (key.AutoSegment >= 0) {
                const TBtrSegment& seg = key.Segments[0];
                Meta.AutoHigh[k] = std::max(Meta.AutoHigh[k], GetInt(rec.Fixed.data() + seg.Offset, seg.Length));
            }
            if (IsNullKey(key, rec.Fixed.data())) continue;
            entry.Pos = pos;
            entry.Seq = key.Duplicates ? rec.Seqs[k] : 0;
            EncodeRecordKey(key, rec.Fixed.data(), entry.Key);
            FIndex[k].insert(entry);
        }
    }
    return BTR_ST_SUCCESS;
}

bool TBtrFile::Exists(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second.has_value();
    }
    return FRecords.count(pos) != 0;
}

uint32_t TBtrFile::Length(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second ? uint32_t(it->second->Data.size()) : 0;
    }
    auto it = FRecords.find(pos);
    return it == FRecords.end() ? 0 : uint32_t(it->second.Fixed.size() + it->second.VarLength);
}

const char* TBtrFile::Fixed(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second ? it->second->Data.data() : nullptr;
    }
    auto it = FRecords.find(pos);
    return it == FRecords.end() ? nullptr : it->second.Fixed.data();
}

std::shared_ptr<const std::string> TBtrFile::CommittedVar(uint32_t pos) {
    auto it = FVarCache.find(pos);
    if (it != FVarCache.end()) return it->second;
    auto var = std::make_shared<std::string>();
    FStore->ReadVariable(pos, *var);
    if (FVarCacheBytes + var->size() > kVarCacheBudget) {
        FVarCache.clear();
        FVarCacheBytes = 0;
    }
    FVarCacheBytes += var->size();
    FVarCache.emplace(pos, var);
    return var;
}

void TBtrFile::Read(const TBtrOverlay* ov, uint32_t pos, uint32_t offset, uint32_t count, char* out) {
    if (count == 0) return;
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) {
            std::memcpy(out, it->second->Data.data() + offset, count);
            return;
        }
    }
    const TBtrRecord& rec = FRecords.at(pos);
    const uint32_t fixed = uint32_t(rec.Fixed.size());
    if (offset < fixed) {
        uint32_t n = std::min(count, fixed - offset);
        std::memcpy(out, rec.Fixed.data() + offset, n);
        out += n;
        offset += n;
        count -= n;
    }
    if (count == 0) return;
    auto var = CommittedVar(pos);
    uint32_t from = offset - fixed;
    uint32_t n = from < var->size() ? std::min<uint32_t>(count, uint32_t(var->size()) - from) : 0;
    if (n) std::memcpy(out, var->data() + from, n);
    if (n < count) std::memset(out + n, 0, count - n);  // a store that lost bytes reads as zero
}

TBtrImage TBtrFile::Image(const TBtrOverlay* ov, uint32_t pos) {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return *it->second;
    }
    const TBtrRecord& rec = FRecords.at(pos);
    TBtrImage image;
    image.Data = rec.Fixed;
    if (rec.VarLength) {
        auto var = CommittedVar(pos);
        image.Data.append(*var, 0, rec.VarLength);
        image.Data.resize(rec.Fixed.size() + rec.VarLength, '\0');
    }
    image.Seqs = rec.Seqs;
    return image;
}

bool TBtrFile::ImageEntry(const TBtrImage& image, uint32_t pos, size_t key, TBtrEntry& out) const {
    const TBtrKey& k = FSpec.Keys[key];
    if (IsNullKey(k, image.Data.data())) return false;
    EncodeRecordKey(k, image.Data.data(), out.Key);
    out.Seq = k.Duplicates ? image.Seqs[key] : 0;
    out.Pos = pos;
    return true;
}

bool TBtrFile::EntryOf(const TBtrOverlay* ov, uint32_t pos, size_t key, TBtrEntry& out) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second && ImageEntry(*it->second, pos, key, out);
    }
    auto it = FRecords.find(pos);
    if (it == FRecords.end()) return false;
    const TBtrKey& k = FSpec.Keys[key];
    if (IsNullKey(k, it->second.Fixed.data())) return false;
    EncodeRecordKey(k, it->second.Fixed.data(), out.Key);
    out.Seq = k.Duplicates ? it->second.Seqs[key] : 0;
    out.Pos = pos;
    return true;
}

namespace {

const TBtrEntry* SeekIn(const TBtrIndex& index, const TBtrEntry& probe, bool forward, bool inclusive,
                        const TBtrOverlay* hide) {
    auto hidden = [hide](const TBtrEntry& e) { return hide && hide->Changes.count(e.Pos) != 0; };
    if (forward) {
        auto it = inclusive ? index.lower_bound(probe) : index.upper_bound(probe);
        while (it != index.end() && hidden(*it)) ++it;
        return it == index.end() ? nullptr : &*it;
    }
    auto it = inclusive ? index.upper_bound(probe) : index.lower_bound(probe);
    while (it != index.begin()) {
        --it;
        if (!hidden(*it)) return &*it;
    }
    return nullptr;
}

}  // namespace

bool TBtrFile::Seek(const TBtrOverlay* ov, size_t key, const TBtrEntry& probe, bool forward, bool inclusive,
                    TBtrEntry& out) const {
    const TBtrEntry* best = SeekIn(FIndex[key], probe, forward, inclusive, ov);
    if (ov && !ov->Index.empty()) {
        const TBtrEntry* own = SeekIn(ov->Index[key], probe, forward, inclusive, nullptr);
        if (own) {
            TBtrEntryLess less;
            if (!best || (forward ? less(*own, *best) : less(*best, *own))) best = own;
        }
    }
    if (!best) return false;
    out = *best;
    return true;
}

bool TBtrFile::HasOther(const TBtrOverlay* ov, size_t key, const std::string& encoded, uint32_t self) const {
    TBtrEntry probe{encoded, 0, 0};
    TBtrEntry found;
    while (Seek(ov, key, probe, true, false, found) && found.Key == encoded) {
        if (found.Pos != self) return true;
        probe = found;
    }
    return false;
}

void TBtrFile::ApplyCommitted(uint32_t pos, const std::optional<TBtrImage>& image) {
    TBtrEntry entry;
    auto it = FRecords.find(pos);
    if (it != FRecords.end()) {
        for (size_t k = 0; k < FSpec.Keys.size(); ++k)
            if (EntryOf(nullptr, pos, k, entry)) FIndex[k].erase(entry);
        auto cached = FVarCache.find(pos);
        if (cached != FVarCache.end()) {
            FVarCacheBytes -= cached->second->size();
            FVarCache.erase(cached);
        }
    }
    if (!image) {
        if (it != FRecords.end()) FRecords.erase(it);
        return;
    }
    TBtrRecord& rec = FRecords[pos];
    const size_t fixed = FSpec.RecordLength;
    rec.Fixed.assign(image->Data, 0, fixed);
    rec.VarLength = uint32_t(image->Data.size() - fixed);
    rec.Seqs = image->Seqs;
    for (size_t k = 0; k < FSpec.Keys.size(); ++k)
        if (ImageEntry(*image, pos, k, entry)) FIndex[k].insert(entry);
}

TBtrFileChange TBtrFile::ChangeOf(const TBtrOverlay& ov) const {
    TBtrFileChange change;
    std::vector<uint32_t> order;
    order.reserve(ov.Changes.size());
    for (auto& [pos, image] : ov.Changes) order.push_back(pos);
    std::sort(order.begin(), order.end());
    for (uint32_t pos : order) {
        const auto& image = ov.Changes.at(pos);
        if (image)
            change.Puts.push_back(TBtrPut{pos, image->Data, image->Seqs});
        else if (FRecords.count(pos))
            change.Deletes.push_back(pos);
    }
    change.Meta = Meta;
    return change;
}

}  // namespace Btr
