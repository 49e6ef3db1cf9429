#include "AppWordIndex.h"

#include "AppFolder.h"
#include "AppWordDrainControl.h"
#include "AppWordQueue.h"
#include "BtrTableDetail.h"
#include "BtrTableIndexXref.h"
#include "BtrTableWordIndex.h"
#include "BtrTableWordQueue.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "DbTransactionScope.h"
#include "SeBitmap.h"
#include "SeUpdateList.h"
#include "SeWordList.h"
#include "SrvConfiguration.h"

#include "JubGlobal.h"
#include "JubUtils.h"
#include "RtlText.h"
#include "WinFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

namespace {

// Beyond the dictionary's first size: a batch holds tens of thousands of words, and every
// change of every entry looks its word up.
constexpr int kUpdateBuckets = 1 << 16;
constexpr int kUpdateChars = 200000;
constexpr size_t kProcessedCapacity = 20000;
constexpr size_t kBufferSize = 1024;
constexpr size_t kBufferSlack = 1024;
constexpr uint32_t kReadChunk = 65536;
constexpr int32_t kDefaultBatchSize = 1000;
constexpr uint64_t kDefaultBatchMemory = 16 * 1024 * 1024;
constexpr int kEntriesPerTransaction = 9;

// Reads the stored bitmap bytes of the word record just read into Buffer, in chunks, so that the
// buffer grows only by what the record holds whatever its header says; the number of bytes read.
uint32_t ReadStoredBytes(TDbTable& table, const TDbDataWordIndex& word, std::vector<uint8_t>& buffer) {
    if (word.Header.StoredLength <= 0) return 0;
    const uint32_t wanted = static_cast<uint32_t>(word.Header.StoredLength);
    uint32_t read = 0;
    while (read < wanted) {
        const uint32_t chunk = std::min(wanted - read, kReadChunk);
        if (buffer.size() < size_t{read} + chunk) buffer.resize(size_t{read} + chunk + kBufferSlack);
        uint32_t count = 0;
        table.ReadVariable(buffer.data() + read, 2u * word.TailLength + read, count, chunk);
        table.CheckStatus();
        read += std::min(count, chunk);
        if (count < chunk) break;
    }
    return read;
}

// Commits the running transaction and begins the next one.
void NextTransaction(TDbSession& session) {
    session.CommitTransaction();
    session.BeginTransaction();
}

// The writes of the running transaction, against the bounds of one transaction.
class TTransactionWork {
public:
    // True when the writes so far fill the transaction.
    bool Add(uint32_t bytes) {
        ++FRecords;
        FBytes += bytes;
        if (FRecords < TAppWordIndex::RecordsPerTransaction && FBytes < TAppWordIndex::BytesPerTransaction)
            return false;
        FRecords = 0;
        FBytes = 0;
        return true;
    }

private:
    int FRecords = 0;
    uint64_t FBytes = 0;
};

// Runs one transaction's worth of work: aborts it on any error.
template <typename Work>
void InTransaction(TDbSession& session, Work work) {
    TDbTransactionScope<TDbSession> scope(session);
    work();
    scope.Commit();
}

// The changes of words that wait for later batches, in their order: each change as its
// difference to the one before, zigzag-coded in 7-bit groups, so that a common word's many
// changes take about a byte each. Made at the first word: a pass over an empty queue allocates
// no dictionary.
class TCarriedWords {
public:
    bool Empty() const { return !FWords || FWords->Count() == 0; }
    bool Contains(std::u16string_view word) const {
        return FWords && FWords->Find(word.data(), static_cast<int>(word.size())) != nullptr;
    }
    uint64_t MemoryUsed() const { return FMemoryUsed; }

    // Adds each word's changes; the words are looked up together, as a batch's words are many.
    void Add(std::span<const TJubFastDictionary::TWordRef> words,
             std::span<const std::vector<int32_t>* const> changes) {
        if (!FWords) FWords = std::make_unique<TJubFastDictionary>(kBuckets, kChars);
        FFound.resize(words.size());
        FWords->FindAll(words, FFound);
        for (size_t i = 0; i < words.size(); ++i) {
            TJubFastDictionaryNode* node = FFound[i];
            // Added, or found when the words name one twice.
            if (!node) node = FWords->Add(words[i].Text, words[i].Length, nullptr, 0);
            if (!node->Data()) {
                node->SetData(&FEntries.emplace_back());
                FMemoryUsed += kWordOverhead + 2 * static_cast<uint64_t>(words[i].Length);
            }
            Append(*static_cast<TWord*>(node->Data()), *changes[i]);
        }
    }

    // The words in code-unit order, which a batch's words follow, each with its coded changes.
    std::vector<std::pair<std::u16string_view, const std::string*>> Sorted() {
        std::vector<std::pair<std::u16string_view, const std::string*>> sorted;
        if (!FWords) return sorted;
        FWords->Sort();
        sorted.reserve(static_cast<size_t>(FWords->Count()));
        for (TJubFastDictionaryNode* node = FWords->First(); node; node = FWords->Next())
            sorted.emplace_back(std::u16string_view(node->GetText(), static_cast<size_t>(node->Length())),
                                &static_cast<const TWord*>(node->Data())->Bytes);
        return sorted;
    }

    // Appends the coded changes to changes.
    static void Decode(std::string_view bytes, std::vector<int32_t>& changes) {
        int64_t last = 0;
        uint64_t zigzag = 0;
        int shift = 0;
        for (char c : bytes) {
            zigzag |= uint64_t{static_cast<uint8_t>(c) & 0x7Fu} << shift;
            shift += 7;
            if (static_cast<uint8_t>(c) & 0x80) continue;
            last += (zigzag & 1) ? -static_cast<int64_t>(zigzag >> 1) - 1 : static_cast<int64_t>(zigzag >> 1);
            changes.push_back(static_cast<int32_t>(last));
            zigzag = 0;
            shift = 0;
        }
    }

    void Clear() {
        if (FWords) FWords->Clear();
        FEntries.clear();
        FMemoryUsed = 0;
    }

private:
    struct TWord {
        std::string Bytes;
        int32_t Last = 0;
    };
    // Room for the words of many batches.
    static constexpr int kBuckets = 1 << 17;
    static constexpr int kChars = 1 << 20;
    // A word's node, its place in the dictionary, its flag word and its entry, and the allocation
    // headers beside the node and the bytes.
    static constexpr uint64_t kWordOverhead =
        sizeof(TJubFastDictionaryNode) + sizeof(void*) + sizeof(uint16_t) + sizeof(TWord) + 2 * 16;

    void Append(TWord& w, const std::vector<int32_t>& changes) {
        const size_t capacity = w.Bytes.capacity();
        for (int32_t change : changes) {
            const int64_t step = int64_t{change} - w.Last;
            const uint64_t zigzag =
                step < 0 ? (static_cast<uint64_t>(-(step + 1)) << 1) | 1 : static_cast<uint64_t>(step) << 1;
            AppendVarint(w.Bytes, zigzag);
            w.Last = change;
        }
        FMemoryUsed += w.Bytes.capacity() - capacity;
    }

    std::unique_ptr<TJubFastDictionary> FWords;
    // The entries the words' nodes point to, which stay where they are as more come.
    std::deque<TWord> FEntries;
    std::vector<TJubFastDictionaryNode*> FFound;
    uint64_t FMemoryUsed = 0;
};

// Waiting words that filled their memory, written out as sorted runs to an unnamed file in the
// private temporary folder; the runs are merged with the words still in memory when the words are
// written, so that a word record is written once for the whole drain however long it is.
class TSpilledWords {
public:
    TSpilledWords() = default;
    TSpilledWords(const TSpilledWords&) = delete;
    TSpilledWords& operator=(const TSpilledWords&) = delete;
    ~TSpilledWords() { Clear(); }

    bool Empty() const { return FRuns.empty(); }

    // Writes the words out as one run; false, with nothing kept of it, when there is no file to
    // write them to.
    bool Spill(TCarriedWords& words) {
        if (FFile < 0) FFile = OpenFile();
        if (FFile < 0) return false;
        const uint64_t start = FEnd;
        std::string out;
        bool written = true;
        for (const auto& [word, bytes] : words.Sorted()) {
            static_assert(TSeWordList::MaxWordLength <= 0xFF, "a spilled word's length takes one byte");
            out += static_cast<char>(word.size());
            out.append(reinterpret_cast<const char*>(word.data()), 2 * word.size());
            AppendVarint(out, bytes->size());
            out += *bytes;
            if (out.size() >= kBlock) {
                written = WriteAll(out);
                out.clear();
                if (!written) break;
            }
        }
        if (!written || !WriteAll(out)) {
            FEnd = start;
            return false;
        }
        FRuns.emplace_back(start, FEnd);
        return true;
    }

    // One run read back in order.
    class TReader {
    public:
        TReader(int file, uint64_t at, uint64_t end) : FFile(file), FAt(at), FEnd(end) {}
        // The next word and its coded changes; false after the last.
        bool Next(std::u16string& word, std::string& bytes) {
            uint8_t length = 0;
            if (!Take(&length, 1)) return false;
            word.resize(length);
            // The file is this drain's own: a run never ends inside a word.
            bool whole = Take(word.data(), 2u * length);
            uint64_t n = 0;
            uint8_t b = 0x80;
            for (int shift = 0; whole && (b & 0x80); shift += 7) {
                whole = Take(&b, 1);
                n |= uint64_t{b & 0x7Fu} << shift;
            }
            bytes.resize(n);
            if (!whole || !Take(bytes.data(), n)) Rtl::RaiseAssertion("Software error.");
            return true;
        }

    private:
        bool Take(void* to, size_t n) {
            auto* out = static_cast<char*>(to);
            while (n > 0) {
                if (FHere == FBuffer.size()) {
                    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, FEnd - FAt));
                    if (want == 0) return false;
                    FBuffer.resize(want);
                    const ssize_t got = ::pread(FFile, FBuffer.data(), want, static_cast<off_t>(FAt));
                    if (got <= 0) throw Rtl::EInOutError("The waiting words of the word index cannot be read back.");
                    FBuffer.resize(static_cast<size_t>(got));
                    FAt += static_cast<uint64_t>(got);
                    FHere = 0;
                }
                const size_t take = std::min(n, FBuffer.size() - FHere);
                std::memcpy(out, FBuffer.data() + FHere, take);
                FHere += take;
                out += take;
                n -= take;
            }
            return true;
        }

        int FFile;
        uint64_t FAt, FEnd;
        std::string FBuffer;
        size_t FHere = 0;
    };

    std::vector<TReader> Readers() const {
        std::vector<TReader> readers;
        for (const auto& [start, end] : FRuns) readers.emplace_back(FFile, start, end);
        return readers;
    }

    void Clear() {
        if (FFile >= 0) ::close(FFile);
        FFile = -1;
        FRuns.clear();
        FEnd = 0;
    }

private:
    static constexpr size_t kBlock = 65536;

    static int OpenFile() {
        try {
            return ::open(Win::PrivateTempFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        } catch (const Rtl::Exception&) {
            // No private folder to spill to: the words are written instead.
            return -1;
        }
    }

    bool WriteAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::pwrite(FFile, bytes.data(), bytes.size(), static_cast<off_t>(FEnd));
            if (put <= 0) return false;
            FEnd += static_cast<uint64_t>(put);
            bytes.remove_prefix(static_cast<size_t>(put));
        }
        return true;
    }

    int FFile = -1;
    uint64_t FEnd = 0;
    std::vector<std::pair<uint64_t, uint64_t>> FRuns;
};

struct TBatch {
    // Made at the first entry collected: a pass over an empty queue, as before every search,
    // then allocates no dictionary.
    std::unique_ptr<TSeUpdateList> UpdatesMade;
    // Words that wait for later batches, and the highest message number of their changes.
    TCarriedWords Carried;
    TSpilledWords Spilled;
    uint32_t CarriedHighest = 0;
    // Entries whose words were collected: deleted once all their words are written, which for
    // carried words is after later batches.
    std::vector<uint32_t> Processed;
    std::vector<uint8_t> Buffer = std::vector<uint8_t>(kBufferSize);
    int32_t BatchSize = kDefaultBatchSize;
    uint64_t MemoryBound = kDefaultBatchMemory;
    // The last entry read: a batch goes on after it, so that entries left behind are not read
    // again before the next pass. 0 before the first.
    uint32_t LastQueueId = 0;
    // Entries were left queued because other sessions held them.
    bool Left = false;

    TSeUpdateList& Updates() {
        if (!UpdatesMade) UpdatesMade = std::make_unique<TSeUpdateList>(kUpdateBuckets, kUpdateChars);
        return *UpdatesMade;
    }
    uint64_t MemoryUsed() const {
        return (UpdatesMade ? UpdatesMade->MemoryUsed() : 0) + Processed.size() * sizeof(uint32_t);
    }
};

// Collects the words of the queue entries; true when the batch ended full rather than at the end
// of the queue or at a locked entry.
bool CollectEntries(TDbSession& session, TDbTables& tables, TAppWordDrainControl& control, TBatch& batch,
                    uint32_t& highest) {
    TDbTable* queue = tables.Table(DbTableWordQueue);
    TDbTable* details = tables.Table(DbTableDetail);
    int32_t remaining = batch.BatchSize;
    bool full = false;
    InTransaction(session, [&] {
        TDbDataWordQueue entry;
        entry.QueueId = batch.LastQueueId;
        queue->Read(entry, KeyWordQueue, BtrLockNoRetry, batch.LastQueueId == 0 ? BtrGetFirst : BtrGetGreater);
        for (int count = 1;; ++count) {
            if (queue->StatusCategory() == DbStatusRecordLocked) {
                batch.Left = true;
                break;
            }
            if (queue->AtEnd()) break;
            queue->CheckStatus();
            batch.LastQueueId = entry.QueueId;
            if (count % kEntriesPerTransaction == 0) NextTransaction(session);
            control.CheckStop();
            --remaining;
            control.Progress(1);
            if (entry.SourceMessageId != 0) {
                TDbDataDetail detail;
                detail.MessageId = entry.SourceMessageId;
                details->Read(detail, KeyDetailMessage, BtrLockNoRetry, BtrGetEqual);
                // A detail that another session holds is read by a later pass.
                if (details->StatusCategory() == DbStatusRecordLocked) {
                    batch.Left = true;
                } else {
                    if (!details->AtEnd()) {
                        details->CheckStatus();
                        batch.Updates().AddWords(detail.IndexedWords, entry.IndexId);
                    }
                    batch.Processed.push_back(entry.QueueId);
                }
            } else {
                batch.Updates().AddWords(TSeWordList::WordTextOf(entry.Words), entry.IndexId);
                batch.Processed.push_back(entry.QueueId);
            }
            // Every message number of the batch must fit the bitmaps it updates.
            highest = std::max(highest, static_cast<uint32_t>(entry.IndexId));
            queue->Read(entry, KeyWordQueue, BtrLockNoRetry, BtrGetNext);
            // The batch's word changes are bounded; past its size it grows only while the system
            // has memory to spare as well.
            if (batch.MemoryUsed() >= batch.MemoryBound ||
                (remaining < 1 && control.FreePhysicalMemory() < TAppWordIndex::PlentyOfMemory)) {
                full = true;
                break;
            }
        }
    });
    return full;
}

// Writes words in one transaction of the drain's size: Next(write) calls write(word, changes) for
// each word in turn and answers false after the last.
template <typename Next>
void WriteWords(TDbSession& session, TDbTables& tables, TAppWordDrainControl& control, std::vector<uint8_t>& buffer,
                uint32_t highest, Next next) {
    const uint32_t inUse = TAppWordIndex::HighestIndexInUse(tables);
    const uint32_t bound = inUse == 0 ? 0 : std::max(inUse, highest);
    TSeBitmap bitmap(highest);
    InTransaction(session, [&] {
        TAppFolder::LockFolderTree(tables);
        TTransactionWork work;
        auto write = [&](std::u16string_view word, std::span<const int32_t> changes) {
            control.CheckStop();
            control.Progress(1);
            uint32_t written = 0;
            TAppWordIndex::UpdateWord(tables, word, changes, buffer, bitmap, highest, bound, &written);
            if (written > 0 && work.Add(written)) {
                NextTransaction(session);
                // The lock of the folder tree ends with each transaction.
                TAppFolder::LockFolderTree(tables);
            }
        };
        while (next(write)) {}
    });
}

// Writes the batch's words, or lets them wait when the drain goes on after this batch and the
// system has memory to spare; a word that waits already always waits, and once words were
// spilled every word does, so that its changes stay in order.
void UpdateWords(TDbSession& session, TDbTables& tables, TAppWordDrainControl& control, TBatch& batch, uint32_t highest,
                 bool more) {
    if (!batch.UpdatesMade) return;
    if ((more && control.FreePhysicalMemory() >= TAppWordIndex::PlentyOfMemory) || !batch.Spilled.Empty()) {
        // Every word waits: in no order, as they are sorted when they are written.
        std::vector<TJubFastDictionary::TWordRef> refs;
        std::vector<std::unique_ptr<TSeUpdateList::TPostings>> taken;
        std::vector<const TSeUpdateList::TPostings*> changes;
        for (TJubFastDictionaryNode* node : batch.UpdatesMade->Words()) {
            std::unique_ptr<TSeUpdateList::TPostings> postings = TSeUpdateList::TakePostings(*node);
            if (!postings) continue;
            refs.push_back({node->GetText(), node->Length()});
            changes.push_back(postings.get());
            taken.push_back(std::move(postings));
        }
        batch.Carried.Add(refs, changes);
        batch.CarriedHighest = std::max(batch.CarriedHighest, highest);
        return;
    }
    const std::vector<TJubFastDictionaryNode*> words = batch.UpdatesMade->SortedWords();
    size_t at = 0;
    WriteWords(session, tables, control, batch.Buffer, highest, [&](auto& write) {
        for (; at < words.size(); ++at) {
            TJubFastDictionaryNode& node = *words[at];
            const std::u16string_view word(node.GetText(), static_cast<size_t>(node.Length()));
            std::unique_ptr<TSeUpdateList::TPostings> postings = TSeUpdateList::TakePostings(node);
            if (!postings) continue;
            if (batch.Carried.Contains(word)) {
                const TJubFastDictionary::TWordRef ref{word.data(), static_cast<int>(word.size())};
                const TSeUpdateList::TPostings* changes = postings.get();
                batch.Carried.Add({&ref, 1}, {&changes, 1});
                batch.CarriedHighest = std::max(batch.CarriedHighest, highest);
                continue;
            }
            ++at;
            write(word, *postings);
            return true;
        }
        return false;
    });
}

// Writes the waiting words, each with its changes from the spilled runs in the order they were
// spilled and then from memory.
void WriteCarried(TDbSession& session, TDbTables& tables, TAppWordDrainControl& control, TBatch& batch) {
    struct TSource {
        std::u16string Word;
        std::string Bytes;
        bool Done = false;
    };
    std::vector<TSpilledWords::TReader> readers = batch.Spilled.Readers();
    std::vector<TSource> sources(readers.size());
    for (size_t i = 0; i < readers.size(); ++i) sources[i].Done = !readers[i].Next(sources[i].Word, sources[i].Bytes);
    const auto words = batch.Carried.Sorted();
    size_t at = 0;
    std::vector<int32_t> changes;
    WriteWords(session, tables, control, batch.Buffer, batch.CarriedHighest, [&](auto& write) {
        std::u16string_view least;
        bool any = at < words.size();
        if (any) least = words[at].first;
        for (const TSource& source : sources)
            if (!source.Done && (!any || std::u16string_view(source.Word) < least)) {
                least = source.Word;
                any = true;
            }
        if (!any) return false;
        const std::u16string word(least);
        changes.clear();
        for (size_t i = 0; i < sources.size(); ++i) {
            if (sources[i].Done || sources[i].Word != word) continue;
            TCarriedWords::Decode(sources[i].Bytes, changes);
            sources[i].Done = !readers[i].Next(sources[i].Word, sources[i].Bytes);
        }
        if (at < words.size() && words[at].first == word) TCarriedWords::Decode(*words[at++].second, changes);
        write(word, changes);
        return true;
    });
    batch.Carried.Clear();
    batch.Spilled.Clear();
    batch.CarriedHighest = 0;
}

void DeleteEntries(TDbSession& session, TDbTables& tables, TAppWordDrainControl& control, TBatch& batch) {
    InTransaction(session, [&] {
        TTransactionWork work;
        for (uint32_t queueId : batch.Processed) {
            control.CheckStop();
            control.Progress(1);
            TAppWordQueue::DeleteEntry(tables, queueId, MissingAllowed);
            if (work.Add(0)) NextTransaction(session);
        }
    });
}

// One batch; true when it ended full and the queue may hold more.
bool ProcessBatch(TDbSession& session, TDbTables& tables, TAppWordDrainControl& control, TBatch& batch) {
    control.CheckStop();
    uint32_t highest = 0;
    const size_t before = batch.Processed.size();
    bool full = CollectEntries(session, tables, control, batch, highest);
    if (batch.Processed.size() > before) UpdateWords(session, tables, control, batch, highest, full);
    // The entries wait with their carried words until the drain ends; words that fill their memory
    // are spilled, or written when they cannot be.
    if (full && !batch.Carried.Empty()) {
        if (batch.Carried.MemoryUsed() < batch.MemoryBound) return full;
        if (batch.Spilled.Spill(batch.Carried)) {
            batch.Carried.Clear();
            return full;
        }
    }
    if (!batch.Carried.Empty() || !batch.Spilled.Empty()) WriteCarried(session, tables, control, batch);
    if (batch.Processed.empty()) return full;
    control.CheckStop();
    DeleteEntries(session, tables, control, batch);
    batch.Processed.clear();
    return full;
}

// Reports the end of the queue work on every path out of it.
class TProgressEnd {
public:
    explicit TProgressEnd(TAppWordDrainControl& control) : FControl(control) {}
    ~TProgressEnd() {
        try {
            FControl.Progress(0);
        } catch (...) {
            // A destructor, often run while unwinding: the progress report is a display only.
        }
    }
    TProgressEnd(const TProgressEnd&) = delete;
    TProgressEnd& operator=(const TProgressEnd&) = delete;

private:
    TAppWordDrainControl& FControl;
};

}  // namespace

bool TAppWordIndex::ProcessQueue(TDbSession& Session, TDbTables& Tables, TAppWordDrainControl& Control) {
    TProgressEnd progressEnd(Control);
    TBatch batch;
    batch.Processed.reserve(kProcessedCapacity);
    if (TSrvConfiguration* configuration = Tables.Configuration()) {
        batch.BatchSize = configuration->IndexBatchSize->GetAsInteger();
        // A bound below one entry's words would still let each batch take one entry.
        batch.MemoryBound = static_cast<uint64_t>(std::max(configuration->IndexBatchMemory->GetAsInteger(), 0));
    }
    while (ProcessBatch(Session, Tables, Control, batch))
        if (batch.UpdatesMade) batch.UpdatesMade->Clear();
    return batch.Left;
}

uint32_t TAppWordIndex::StorageSize(int32_t StoredLength) {
    if (StoredLength <= 0) return 0;
    for (uint32_t size : {16u, 32u, 64u, 128u})
        if (static_cast<uint32_t>(StoredLength) < size) return size;
    if (StoredLength < 256) return 256;
    return (static_cast<uint32_t>(StoredLength) / 512 + 1) * 512;
}

bool TAppWordIndex::UpdateWord(TDbTables& Tables, TJubFastDictionaryNode& Word, std::vector<uint8_t>& Buffer,
                               uint32_t HighestIndexId, uint32_t HighestInUse, uint32_t* Written) {
    // Taken in every case: the word's changes go with the batch.
    std::unique_ptr<TSeUpdateList::TPostings> postings = TSeUpdateList::TakePostings(Word);
    std::span<const int32_t> changes;
    if (postings) changes = *postings;
    TSeBitmap bitmap(0);
    return UpdateWord(Tables, std::u16string_view(Word.GetText(), static_cast<size_t>(Word.Length())), changes, Buffer,
                      bitmap, HighestIndexId, HighestInUse, Written);
}

bool TAppWordIndex::UpdateWord(TDbTables& Tables, std::u16string_view Word, std::span<const int32_t> Changes,
                               std::vector<uint8_t>& Buffer, TSeBitmap& Bitmap, uint32_t HighestIndexId,
                               uint32_t HighestInUse, uint32_t* Written) {
    if (Written) *Written = 0;
    TDbTable* table = Tables.Table(DbTableWordIndex);
    TDbDataWordIndex record;
    record.Word = Word;
    record.WordKind = 0;
    table->Read(record, KeyWordIndex, BtrLockRetry10s, BtrGetEqual);
    const bool exists = !table->AtEnd();
    TSeBitmap* bitmap = &Bitmap;
    if (!exists) {
        bitmap->Reset(HighestIndexId);
    } else {
        table->CheckStatus();
        uint32_t read = ReadStoredBytes(*table, record, Buffer);
        // The header sizes the set: it is checked against the record first.
        const bool beyond = HighestInUse != 0 && record.Header.LastBit > 0 &&
                            static_cast<uint32_t>(record.Header.LastBit) > HighestInUse;
        if (beyond || !TSeBitmap::StoredFormFits(record.Header, read)) {
            if (ExceptionHandler)
                ExceptionHandler->LogText("The word index record of \"" + Rtl::Utf16ToUtf8(record.Word) +
                                          "\" is corrupt; its changes are left out.");
            return false;
        }
        uint32_t last = record.Header.LastBit > 0 ? static_cast<uint32_t>(record.Header.LastBit) : 0;
        bitmap->Reset(std::max(last, HighestIndexId));
        bitmap->LoadFrom(record.Header, std::span<const uint8_t>(Buffer.data(), read));
    }

    for (int32_t value : Changes) {
        if (value < 0) bitmap->Exclude(static_cast<uint32_t>(-static_cast<int64_t>(value)));
        else bitmap->Include(static_cast<uint32_t>(value));
    }

    size_t needed = static_cast<size_t>(bitmap->ByteSize());
    if (Buffer.size() < needed) Buffer.resize(needed + kBufferSlack);
    bitmap->SaveTo(record.Header, Buffer);
    const uint32_t padded = StorageSize(record.Header.StoredLength);
    if (Buffer.size() < padded) Buffer.resize(padded);
    std::fill(Buffer.begin() + record.Header.StoredLength, Buffer.begin() + padded, 0);

    const uint32_t stored = record.Header.StoredLength >= 1 ? padded : 0;
    if (exists) {
        if (record.Header.BitCount == 0) {
            table->Delete();
            table->CheckStatus();
            if (Written) *Written = TBtrTableWordIndex::HeaderLength;
            return true;
        }
        table->Update(record, KeyWordIndex);
        table->CheckStatus();
        if (stored > 0) {
            table->WriteVariable(Buffer.data(), 2u * record.TailLength, KeyWordIndex, stored);
            table->CheckStatus();
        }
    } else if (record.Header.BitCount >= 1) {
        record.WordFlags = 0;
        table->Insert(record, KeyWordIndex);
        table->CheckStatus();
        if (stored > 0) {
            table->AppendVariable(Buffer.data(), stored, KeyWordIndex);
            table->CheckStatus();
        }
    } else {
        return true;
    }
    if (Written) *Written = TBtrTableWordIndex::HeaderLength + stored;
    return true;
}

bool TAppWordIndex::ReadBitmap(TDbTables& Tables, std::u16string_view Word, TSeBitmap& Bitmap) {
    TDbTable* table = Tables.Table(DbTableWordIndex);
    TDbDataWordIndex record;
    record.Word = Word;
    record.WordKind = 0;
    table->Read(record, KeyWordIndex, BtrLockNone, BtrGetEqual);
    if (table->AtEnd()) return false;
    table->CheckStatus();
    std::vector<uint8_t> buffer;
    uint32_t read = ReadStoredBytes(*table, record, buffer);
    Bitmap.LoadFrom(record.Header, std::span<const uint8_t>(buffer.data(), read));
    return true;
}

void TAppWordIndex::ListWords(TDbTables& Tables, std::u16string_view Prefix, std::vector<std::u16string>& List) {
    Tables.Table<TBtrTableWordIndex>(DbTableWordIndex)->ListWords(Prefix, List);
}

uint32_t TAppWordIndex::HighestIndexInUse(TDbTables& Tables) {
    TDbTable* xref = Tables.Table(DbTableIndexXref);
    TDbDataIndexXref last;
    xref->ReadNoLock(last, KeyIndexXrefId, BtrGetLast);
    if (xref->AtEnd()) return 0;
    xref->CheckStatus();
    return last.IndexId;
}
