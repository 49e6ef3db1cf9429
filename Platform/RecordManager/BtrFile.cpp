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
    : FPath(std::move(path)),
      FStore(std::move(store)),
      FSpec(std::move(spec)),
      FRecords(FSpec.RecordLength, FSpec.HasDuplicateKeys() ? FSpec.Keys.size() : 0) {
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
        std::vector<uint64_t> orders;
        if (withSeqs) {
            orders = DecodeSeqs(seqs);
            orders.resize(FSpec.Keys.size(), 0);
            for (uint64_t s : orders) Meta.NextSeq = std::max(Meta.NextSeq, s + 1);
        }
        FRecords.Put(pos, fixed, varLength, orders);
        Meta.NextPos = std::max(Meta.NextPos, pos + 1);
    });
    if (status != BTR_ST_SUCCESS) return status;
    TBtrEntry entry;
    FRecords.ForEach([&](uint32_t pos) {
        const char* fixed = FRecords.Fixed(pos);
        for (size_t k = 0; k < FSpec.Keys.size(); ++k) {
            const TBtrKey& key = FSpec.Keys[k];
            if (key.AutoSegment >= 0) {
                const TBtrSegment& seg = key.Segments[0];
                Meta.AutoHigh[k] = std::max(Meta.AutoHigh[k], GetInt(fixed + seg.Offset, seg.Length));
            }
            if (EntryOf(nullptr, pos, k, entry)) FIndex[k].Insert(entry);
        }
    });
    return BTR_ST_SUCCESS;
}

bool TBtrFile::Exists(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second.has_value();
    }
    return FRecords.Has(pos);
}

uint32_t TBtrFile::Length(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second ? uint32_t(it->second->Data.size()) : 0;
    }
    return FRecords.Has(pos) ? uint32_t(FSpec.RecordLength + FRecords.VarLength(pos)) : 0;
}

const char* TBtrFile::Fixed(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second ? it->second->Data.data() : nullptr;
    }
    return FRecords.Fixed(pos);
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
    const uint32_t fixed = FSpec.RecordLength;
    if (offset < fixed) {
        uint32_t n = std::min(count, fixed - offset);
        std::memcpy(out, FRecords.Fixed(pos) + offset, n);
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
    TBtrImage image;
    image.Data.assign(FRecords.Fixed(pos), FSpec.RecordLength);
    if (const uint32_t varLength = FRecords.VarLength(pos)) {
        auto var = CommittedVar(pos);
        image.Data.append(*var, 0, varLength);
        image.Data.resize(size_t(FSpec.RecordLength) + varLength, '\0');
    }
    image.Seqs = FRecords.Seqs(pos);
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
    const char* fixed = FRecords.Fixed(pos);
    if (!fixed) return false;
    const TBtrKey& k = FSpec.Keys[key];
    if (IsNullKey(k, fixed)) return false;
    EncodeRecordKey(k, fixed, out.Key);
    out.Seq = k.Duplicates ? FRecords.Seq(pos, key) : 0;
    out.Pos = pos;
    return true;
}

namespace {

// The committed entry next to the probe, passing over records the client's overlay changes.
bool SeekCommitted(const TBtrFlatIndex& index, const TBtrEntry& probe, bool forward, bool inclusive,
                   const TBtrOverlay* hide, TBtrEntry& out) {
    auto hidden = [&](TBtrFlatIndex::TPlace p) { return hide && hide->Changes.count(index.PosAt(p)) != 0; };
    if (forward) {
        auto p = inclusive ? index.LowerBound(probe) : index.UpperBound(probe);
        while (p != index.End() && hidden(p)) p = index.Next(p);
        if (p == index.End()) return false;
        index.EntryAt(p, out);
        return true;
    }
    auto p = inclusive ? index.UpperBound(probe) : index.LowerBound(probe);
    while (p != index.Begin()) {
        p = index.Previous(p);
        if (!hidden(p)) {
            index.EntryAt(p, out);
            return true;
        }
    }
    return false;
}

const TBtrEntry* SeekOwn(const TBtrIndex& index, const TBtrEntry& probe, bool forward, bool inclusive) {
    if (forward) {
        auto it = inclusive ? index.lower_bound(probe) : index.upper_bound(probe);
        return it == index.end() ? nullptr : &*it;
    }
    auto it = inclusive ? index.upper_bound(probe) : index.lower_bound(probe);
    return it == index.begin() ? nullptr : &*std::prev(it);
}

}  // namespace

bool TBtrFile::Seek(const TBtrOverlay* ov, size_t key, const TBtrEntry& probe, bool forward, bool inclusive,
                    TBtrEntry& out) const {
    bool found = SeekCommitted(FIndex[key], probe, forward, inclusive, ov, out);
    if (ov && !ov->Index.empty()) {
        if (const TBtrEntry* own = SeekOwn(ov->Index[key], probe, forward, inclusive)) {
            TBtrEntryLess less;
            if (!found || (forward ? less(*own, out) : less(out, *own))) {
                out = *own;
                found = true;
            }
        }
    }
    return found;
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
    const bool had = FRecords.Has(pos);
    if (had) {
        auto cached = FVarCache.find(pos);
        if (cached != FVarCache.end()) {
            FVarCacheBytes -= cached->second->size();
            FVarCache.erase(cached);
        }
    }
    // Entries that stay the same stay in place; most changes leave most keys alone.
    TBtrEntry before, after;
    for (size_t k = 0; k < FSpec.Keys.size(); ++k) {
        const bool inBefore = had && EntryOf(nullptr, pos, k, before);
        const bool inAfter = image && ImageEntry(*image, pos, k, after);
        if (inBefore && inAfter && before.Seq == after.Seq && before.Key == after.Key) continue;
        if (inBefore) FIndex[k].Erase(before);
        if (inAfter) FIndex[k].Insert(after);
    }
    if (!image) {
        FRecords.Erase(pos);
        return;
    }
    const size_t fixed = FSpec.RecordLength;
    FRecords.Put(pos, std::string_view(image->Data).substr(0, fixed), uint32_t(image->Data.size() - fixed),
                 image->Seqs);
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
        else if (FRecords.Has(pos))
            change.Deletes.push_back(pos);
    }
    change.Meta = Meta;
    return change;
}

}  // namespace Btr
