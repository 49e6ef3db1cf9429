#include "BtrFile.h"

#include "BtrCall.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

namespace Btr {

namespace {

bool Equal(const TBtrEntry& a, const TBtrEntry& b) { return a.Pos == b.Pos && a.Seq == b.Seq && a.Key == b.Key; }

}  // namespace

TBtrFile::TBtrFile(std::string path, std::unique_ptr<TBtrStore> store, TBtrFileSpec spec, size_t cacheBytes)
    : FPath(std::move(path)),
      FStore(std::move(store)),
      FSpec(std::move(spec)),
      FRecordBudget(cacheBytes / 2),
      FVarBudget(cacheBytes / 2) {
    Claims.resize(FSpec.Keys.size());
    FWindows.resize(FSpec.Keys.size());
    FMemos.resize(FSpec.Keys.size());
    FCheckMisses.resize(FSpec.Keys.size());
}

int TBtrFile::Load() {
    // A read that fails answers with its status, so that the caller hands the store back to its
    // backend instead of dropping it with the file.
    try {
        LoadCounters();
    } catch (const TBtrReadError& e) {
        std::fprintf(stderr, "Record manager: %s\n", e.what());
        return e.Status;
    }
    return BTR_ST_SUCCESS;
}

void TBtrFile::LoadCounters() {
    Meta = FStore->ReadMeta();
    Meta.AutoHigh.resize(FSpec.Keys.size(), 0);
    // The counters go with every commit; the store's own last record and highest autoincrement
    // values are cheap lookups that keep a file whose counters lag usable all the same.
    FStoredHigh = FStore->LastPos();
    Meta.NextPos = std::max(Meta.NextPos, FStoredHigh + 1);
    std::vector<TBtrEntry> last;
    std::vector<char> value;
    for (size_t k = 0; k < FSpec.Keys.size(); ++k) {
        const TBtrKey& key = FSpec.Keys[k];
        if (key.AutoSegment < 0) continue;
        FStore->Scan(k, TBtrEntry{std::string(size_t(key.Length) + 1, '\xff'), UINT64_MAX, UINT32_MAX},
                     TBtrDirection::Backward, TBtrProbe::Included, 1, last);
        if (last.empty()) continue;
        value.assign(key.Length, 0);
        DecodeKey(key, last[0].Key, value.data());
        Meta.AutoHigh[k] = std::max(Meta.AutoHigh[k], GetInt(value.data(), key.Segments[0].Length));
    }
}

namespace {

size_t BytesOf(const TBtrStoredRecord& r) { return 64 + r.Fixed.size() + 8 * r.Seqs.size(); }

// Values that share a hash share a hint; the record the hint names is checked before it answers.
uint64_t ValueHash(const std::string& value) { return std::hash<std::string_view>()(value); }

}  // namespace

const TBtrStoredRecord* TBtrFile::Committed(uint32_t pos) const {
    if (pos > FStoredHigh) return nullptr;
    // A call reads one record several times over: the one read last is at the front.
    if (!FRecordLru.empty() && FRecordLru.front().Pos == pos)
        return FRecordLru.front().Present ? &FRecordLru.front().Record : nullptr;
    auto it = FRecordCache.find(pos);
    if (it != FRecordCache.end()) {
        FRecordLru.splice(FRecordLru.begin(), FRecordLru, it->second);
        return it->second->Present ? &it->second->Record : nullptr;
    }
    FReadRecord.Fixed.clear();
    const bool present = FStore->ReadRecord(pos, FReadRecord);
    return Remember(pos, FReadRecord, present);
}

const TBtrStoredRecord* TBtrFile::Remember(uint32_t pos, TBtrStoredRecord& record, bool present) const {
    auto it = FRecordCache.find(pos);
    if (it != FRecordCache.end()) {
        FRecordLru.splice(FRecordLru.begin(), FRecordLru, it->second);
        if (!it->second->Present) return nullptr;
        Memorise(pos);
        return &it->second->Record;
    }
    const size_t bytes = BytesOf(record);
    // The record just read stays: callers hold its fixed part until they read another. Nodes of
    // records dropped are kept for the next ones, buffers and all.
    // The map's node of the record dropped last serves the record kept now.
    decltype(FRecordCache)::node_type node;
    while (!FRecordLru.empty() && FRecordBytes + bytes > FRecordBudget) {
        TCached& old = FRecordLru.back();
        FRecordBytes -= BytesOf(old.Record);
        node = FRecordCache.extract(old.Pos);
        FSpareNodes.splice(FSpareNodes.begin(), FRecordLru, std::prev(FRecordLru.end()));
    }
    if (FSpareNodes.empty()) FSpareNodes.emplace_front();
    FRecordLru.splice(FRecordLru.begin(), FSpareNodes, FSpareNodes.begin());
    TCached& cached = FRecordLru.front();
    cached.Pos = pos;
    cached.Present = present;
    // Swapping hands the old buffers back to the caller's record, which the next read fills.
    cached.Record.Fixed.swap(record.Fixed);
    cached.Record.Seqs.swap(record.Seqs);
    cached.Record.VarLength = record.VarLength;
    if (node) {
        node.key() = pos;
        node.mapped() = FRecordLru.begin();
        FRecordCache.insert(std::move(node));
    } else {
        FRecordCache.emplace(pos, FRecordLru.begin());
    }
    FRecordBytes += bytes;
    assert(FRecordCache.size() == FRecordLru.size());
    if (!present) return nullptr;
    Memorise(pos);
    return &cached.Record;
}

void TBtrFile::Memorise(uint32_t pos) const {
    for (TMemo& memo : FMemos) {
        if (!memo.On) continue;
        // A memo that takes many records and answers no get stops.
        if (memo.Taken.size() + memo.Idle > kMemoIdle) {
            memo = TMemo();
            continue;
        }
        memo.Taken.push_back(pos);
    }
}

bool TBtrFile::FromMemo(size_t key, const TBtrEntry& probe, TBtrEntry& out) const {
    TMemo& memo = FMemos[key];
    // The records taken since the last get are looked at only now that a get asks.
    for (const uint32_t pos : memo.Taken) {
        const auto cached = FRecordCache.find(pos);
        if (cached == FRecordCache.end() || !cached->second->Present) continue;
        const TBtrStoredRecord& record = cached->second->Record;
        if (RecordEntry(FSpec, key, record.Fixed.data(), record.Seqs, pos, FMemoEntry))
            memo.Pos.insert_or_assign(ValueHash(FMemoEntry.Key), pos);
    }
    memo.Idle += uint32_t(memo.Taken.size());
    memo.Taken.clear();
    // Hints of records the cache dropped pile up; past twice the cache they go at once.
    if (memo.Pos.size() > 2 * FRecordCache.size() + 1024) memo.Pos.clear();
    const auto hint = memo.Pos.find(ValueHash(probe.Key));
    if (hint == memo.Pos.end()) return false;
    const uint32_t pos = hint->second;
    const auto cached = FRecordCache.find(pos);
    if (cached != FRecordCache.end() && cached->second->Present) {
        const TBtrStoredRecord& record = cached->second->Record;
        if (RecordEntry(FSpec, key, record.Fixed.data(), record.Seqs, pos, out) && out.Key == probe.Key) {
            FRecordLru.splice(FRecordLru.begin(), FRecordLru, cached->second);
            memo.Idle = 0;
            return true;
        }
    }
    memo.Pos.erase(hint);
    return false;
}

bool TBtrFile::Exists(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second.has_value();
    }
    return Committed(pos) != nullptr;
}

uint32_t TBtrFile::Length(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second ? uint32_t(it->second->Data.size()) : 0;
    }
    const TBtrStoredRecord* rec = Committed(pos);
    return rec ? uint32_t(FSpec.RecordLength + rec->VarLength) : 0;
}

const char* TBtrFile::Fixed(const TBtrOverlay* ov, uint32_t pos) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second ? it->second->Data.data() : nullptr;
    }
    const TBtrStoredRecord* rec = Committed(pos);
    return rec ? rec->Fixed.data() : nullptr;
}

std::shared_ptr<const std::string> TBtrFile::CommittedVar(uint32_t pos, uint32_t length) {
    auto it = FVarCache.find(pos);
    if (it != FVarCache.end()) return it->second;
    auto var = std::make_shared<std::string>();
    // A part missing or of another length than its record gives is damage: the call fails, so
    // that no record reads, and no update writes back, zeros in place of its texts.
    if (!FStore->ReadVariable(pos, *var) || var->size() != length)
        throw TBtrReadError(BTR_ST_VARIABLE_PART_CORRUPT,
                            FPath + ": the variable part of record " + std::to_string(pos) + " holds " +
                                std::to_string(var->size()) + " of its " + std::to_string(length) + " bytes");
    RememberVar(pos, var);
    return var;
}

void TBtrFile::RememberVar(uint32_t pos, const std::shared_ptr<const std::string>& var) const {
    if (FVarCache.count(pos)) return;
    if (FVarCacheBytes + var->size() > FVarBudget) {
        FVarCache.clear();
        FVarCacheBytes = 0;
    }
    // A part bigger than the whole budget is handed out without being kept.
    if (var->size() <= FVarBudget) {
        FVarCacheBytes += var->size();
        FVarCache.emplace(pos, var);
    }
}

void TBtrFile::RememberVars(const std::vector<TBtrEntry>& entries) const {
    // The parts of a window are read in its order: they are kept together, as many from its first
    // as fit, instead of the cache emptying part way through them.
    const size_t count = std::min(FScanVars.size(), entries.size());
    size_t bytes = 0, kept = 0, all = 0;
    for (size_t i = 0; i < count; ++i) {
        all += FScanVars[i].size();
        if (kept == i && bytes + FScanVars[i].size() <= FVarBudget) {
            bytes += FScanVars[i].size();
            ++kept;
        }
    }
    if (count > 0) FPartBytes = std::max<size_t>(all / count, 1);
    if (FVarCacheBytes + bytes > FVarBudget) {
        FVarCache.clear();
        FVarCacheBytes = 0;
    }
    for (size_t i = 0; i < kept; ++i) {
        const TBtrStoredRecord& record = FScanRecords[i];
        // An empty part is never read, so it is not kept either; a part of another length than its
        // record gives is left to the read that reports it.
        if (record.Fixed.size() != FSpec.RecordLength || record.VarLength == 0 ||
            FScanVars[i].size() != record.VarLength)
            continue;
        RememberVar(entries[i].Pos, std::make_shared<const std::string>(std::move(FScanVars[i])));
    }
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
        std::memcpy(out, Committed(pos)->Fixed.data() + offset, n);
        out += n;
        offset += n;
        count -= n;
    }
    if (count == 0) return;
    // Callers read within the record's length, which the part read has.
    auto var = CommittedVar(pos, Committed(pos)->VarLength);
    std::memcpy(out, var->data() + (offset - fixed), count);
}

TBtrImage TBtrFile::Image(const TBtrOverlay* ov, uint32_t pos) {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return *it->second;
    }
    TBtrImage image;
    const TBtrStoredRecord* rec = Committed(pos);
    image.Data = rec->Fixed;
    image.Seqs = rec->Seqs;
    if (FSpec.HasDuplicateKeys()) image.Seqs.resize(FSpec.Keys.size(), 0);
    if (const uint32_t varLength = rec->VarLength) {
        image.Data.append(*CommittedVar(pos, varLength));
    }
    return image;
}

bool TBtrFile::ImageEntry(const TBtrImage& image, uint32_t pos, size_t key, TBtrEntry& out) const {
    return RecordEntry(FSpec, key, image.Data.data(), image.Seqs, pos, out);
}

bool TBtrFile::EntryOf(const TBtrOverlay* ov, uint32_t pos, size_t key, TBtrEntry& out) const {
    if (ov) {
        auto it = ov->Changes.find(pos);
        if (it != ov->Changes.end()) return it->second && ImageEntry(*it->second, pos, key, out);
    }
    const TBtrStoredRecord* rec = Committed(pos);
    return rec && RecordEntry(FSpec, key, rec->Fixed.data(), rec->Seqs, pos, out);
}

int TBtrFile::FromWindow(const TWindow& w, const TBtrEntry& probe, bool forward, bool inclusive, TBtrEntry& out) {
    TBtrEntryLess less;
    const auto& e = w.Entries;
    if (forward) {
        // Every entry the answer could be lies in the run when the run starts at or before the probe.
        const bool starts = w.FromStart || less(w.Lo, probe) || (Equal(w.Lo, probe) && (w.LoInclusive || !inclusive));
        if (!starts) return -1;
        const auto it = !inclusive && w.Last < e.size() && Equal(e[w.Last], probe)
                            ? e.begin() + std::ptrdiff_t(w.Last + 1)
                        : inclusive ? std::lower_bound(e.begin(), e.end(), probe, less)
                                    : std::upper_bound(e.begin(), e.end(), probe, less);
        if (it != e.end()) {
            out = *it;
            w.Last = size_t(it - e.begin());
            return 1;
        }
        return w.ToEnd ? 0 : -1;
    }
    const bool ends = w.ToEnd || less(probe, w.Hi) || (Equal(w.Hi, probe) && (w.HiInclusive || !inclusive));
    if (!ends) return -1;
    const auto it = !inclusive && w.Last < e.size() && Equal(e[w.Last], probe) ? e.begin() + std::ptrdiff_t(w.Last)
                    : inclusive ? std::upper_bound(e.begin(), e.end(), probe, less)
                                : std::lower_bound(e.begin(), e.end(), probe, less);
    if (it != e.begin()) {
        out = *std::prev(it);
        w.Last = size_t(std::prev(it) - e.begin());
        return 1;
    }
    return w.FromStart ? 0 : -1;
}

bool TBtrFile::Fill(TWindow& w, size_t key, const TBtrEntry& probe, bool forward, bool inclusive, size_t limit,
                    TWithRecords records) const {
    w.Valid = false;  // a read that throws leaves no half-filled window
    const bool withRecords = records != TWithRecords::No;
    // A get that reads whole records takes the variable parts in the same step, a walk's as well
    // as a single get's: each would otherwise cost a read of the store of its own.
    const bool withVars = records == TWithRecords::Whole && FSpec.Variable();
    FStore->Scan(key, probe, forward ? TBtrDirection::Forward : TBtrDirection::Backward,
                 inclusive ? TBtrProbe::Included : TBtrProbe::Excluded, limit, w.Entries,
                 withRecords ? &FScanRecords : nullptr, withVars ? &FScanVars : nullptr);
    bool nearestCached = false;
    if (!w.Entries.empty()) {
        const auto cached = FRecordCache.find(w.Entries[0].Pos);
        nearestCached = cached != FRecordCache.end() && cached->second->Present;
    }
    if (withVars) RememberVars(w.Entries);
    // The records come along with their entries: a walk reads each record in the same step.
    for (size_t i = 0; withRecords && i < FScanRecords.size() && i < w.Entries.size(); ++i)
        Remember(w.Entries[i].Pos, FScanRecords[i], FScanRecords[i].Fixed.size() == FSpec.RecordLength);
    const bool whole = w.Entries.size() < limit;
    if (forward) {
        w.FromStart = false;
        w.Lo = probe;
        w.LoInclusive = inclusive;
        w.ToEnd = whole;
        if (!whole) {
            w.Hi = w.Entries.back();
            w.HiInclusive = true;
        }
    } else {
        std::reverse(w.Entries.begin(), w.Entries.end());
        w.ToEnd = false;
        w.Hi = probe;
        w.HiInclusive = inclusive;
        w.FromStart = whole;
        if (!whole) {
            w.Lo = w.Entries.front();
            w.LoInclusive = true;
        }
    }
    w.Limit = limit;
    w.Last = SIZE_MAX;
    w.Valid = true;
    DebugCheckWindow(w);
    return nearestCached;
}

void TBtrFile::DebugCheckWindow(const TWindow& w) const {
#ifndef NDEBUG
    TBtrEntryLess less;
    assert(std::is_sorted(w.Entries.begin(), w.Entries.end(), less));
    if (!w.Entries.empty()) {
        if (!w.FromStart) assert(!less(w.Entries.front(), w.Lo));
        if (!w.ToEnd) assert(!less(w.Hi, w.Entries.back()));
    }
#else
    (void)w;
#endif
}

bool TBtrFile::SeekCommitted(size_t key, const TBtrEntry& probe, bool forward, bool inclusive, TBtrEntry& out,
                             TWithRecords records) const {
    auto& windows = FWindows[key];
    for (TWindow& w : windows) {
        if (!w.Valid) continue;
        const int found = FromWindow(w, probe, forward, inclusive, out);
        if (found >= 0) {
            w.Used = ++FWindowTick;
            return found == 1;
        }
    }
    // A get by the value of a unique key: its first entry after {value, 0, 0} is the one record that
    // has the value, when there is one.
    const bool byValue = forward && probe.Seq == 0 && probe.Pos == 0 && !FSpec.Keys[key].Duplicates;
    TMemo& memo = FMemos[key];
    if (byValue && memo.On && FromMemo(key, probe, out)) return true;
    // A read that carries on where a window's run stops is a walk: it reads on further each time.
    TWindow* slot = nullptr;
    size_t limit = kWindowFirst;
    for (TWindow& w : windows) {
        if (w.Valid && (forward ? !w.ToEnd && Equal(w.Hi, probe) : !w.FromStart && Equal(w.Lo, probe))) {
            slot = &w;
            limit = std::min(w.Limit * 2, kWindowMost);
            // A walk that takes the variable parts along reads on as many as the cache holds.
            if (records == TWithRecords::Whole && FPartBytes > 0)
                limit = std::min(limit, std::max<size_t>(FVarBudget / FPartBytes, 1));
            break;
        }
    }
    if (!slot) {
        slot = &windows[0];
        for (TWindow& w : windows)
            if (!w.Valid || (slot->Valid && w.Used < slot->Used)) slot = &w;
    }
    const bool nearestCached = Fill(*slot, key, probe, forward, inclusive, limit, records);
    slot->Used = ++FWindowTick;
    // A window just filled from the probe always knows the answer.
    const int found = FromWindow(*slot, probe, forward, inclusive, out);
    assert(found >= 0);
    assert(found == 0 || (forward ? !TBtrEntryLess()(out, probe) : !TBtrEntryLess()(probe, out)));
    if (byValue && found == 1 && out.Key == probe.Key && nearestCached) memo.On = true;
    return found == 1;
}

namespace {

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
                    TBtrEntry& out, TWithRecords records) const {
    // Committed entries of records the overlay changes are passed over: the overlay's own entries
    // stand for them.
    bool found = SeekCommitted(key, probe, forward, inclusive, out, records);
    while (found && ov && ov->Changes.count(out.Pos)) {
        const TBtrEntry hidden = out;
        found = SeekCommitted(key, hidden, forward, false, out, records);
    }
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

bool TBtrFile::CheckByWindow(size_t key, const TBtrEntry& probe) const {
    for (TWindow& w : FWindows[key])
        if (w.Valid && FromWindow(w, probe, true, false, FCheckEntry) >= 0) {
            FCheckMisses[key] = 0;
            return true;
        }
    const uint32_t misses = ++FCheckMisses[key];
    return misses <= kCheckFills || misses % kCheckFillEvery == 0;
}

bool TBtrFile::HasOther(const TBtrOverlay* ov, size_t key, const std::string& encoded, uint32_t self) const {
    TBtrEntry probe{encoded, 0, 0};
    if (CheckByWindow(key, probe)) {
        TBtrEntry found;
        while (Seek(ov, key, probe, true, false, found, TWithRecords::No) && found.Key == encoded) {
            if (found.Pos != self) return true;
            probe = found;
        }
        return false;
    }
    // The view as Seek builds it: the overlay's own entries of the value, and the committed ones
    // of records the overlay leaves alone.
    if (ov && !ov->Index.empty()) {
        const TBtrIndex& own = ov->Index[key];
        for (auto it = own.lower_bound(probe); it != own.end() && it->Key == encoded; ++it)
            if (it->Pos != self) return true;
    }
    return FStore->AnyEqual(key, encoded, [&](uint32_t pos) { return pos != self && !(ov && ov->Changes.count(pos)); });
}

void TBtrFile::ApplyCommitted(uint32_t pos) {
    auto cached = FRecordCache.find(pos);
    if (cached != FRecordCache.end()) {
        FRecordBytes -= BytesOf(cached->second->Record);
        FSpareNodes.splice(FSpareNodes.begin(), FRecordLru, cached->second);
        FRecordCache.erase(cached);
    }
    auto var = FVarCache.find(pos);
    if (var != FVarCache.end()) {
        FVarCacheBytes -= var->second->size();
        FVarCache.erase(var);
    }
    for (auto& windows : FWindows)
        for (TWindow& w : windows) w.Valid = false;
}

TBtrPut TBtrFile::PutOf(uint32_t pos, TBtrImage image) const {
    TBtrPut put{pos, std::move(image.Data), std::move(image.Seqs), true, std::nullopt};
    if (const TBtrStoredRecord* before = Committed(pos)) put.Before = *before;
    FStoredHigh = std::max(FStoredHigh, pos);
    return put;
}

TBtrFileChange TBtrFile::ChangeOf(TBtrOverlay& ov) const {
    TBtrFileChange change;
    std::vector<std::pair<uint32_t, std::optional<TBtrImage>*>> order;
    order.reserve(ov.Changes.size());
    size_t deletes = 0;
    for (auto& [pos, image] : ov.Changes) {
        order.emplace_back(pos, &image);
        deletes += !image;
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    change.Puts.reserve(order.size() - deletes);
    change.Deletes.reserve(deletes);
    change.Deleted.reserve(deletes);
    for (auto& [pos, image] : order) {
        if (*image) change.Puts.push_back(PutOf(pos, std::move(**image)));
        else if (const TBtrStoredRecord* before = Committed(pos)) {
            change.Deletes.push_back(pos);
            change.Deleted.push_back(*before);
        }
    }
    change.Meta = Meta;
    return change;
}

}  // namespace Btr
