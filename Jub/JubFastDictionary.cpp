/*
 * Maps UTF-16 words to nodes through chained hash buckets, with the words' flags and text packed
 * in one memory stream. FNodes owns the nodes and fixes the order of First and Next, while FHeads
 * and FNext only link them for look-ups. Add writes to the stream and takes its node from a
 * process-wide pool; Clear gives the nodes back and rewinds the stream. The pool is guarded by a
 * mutex, but a dictionary itself has no lock.
 */
#include "JubFastDictionary.h"

#include <algorithm>
#include <cstring>
#include <string>

uint16_t TJubFastDictionaryNode::GetFlags() const {
    uint16_t flags;
    // The flags sit in the two bytes just before the text. memcpy is used because the address need
    // not be aligned for a uint16_t.
    std::memcpy(&flags, FStream->Memory() + FPosition - 2, sizeof flags);
    return flags;
}

void TJubFastDictionaryNode::SetFlags(uint16_t flags) {
    std::memcpy(FStream->Memory() + FPosition - 2, &flags, sizeof flags);
}

void TFreeNodeList::Put(std::unique_ptr<TJubFastDictionaryNode> node, TDisposeDataProc disposeData) {
    // The callback runs before the lock is taken, so it may use the pool itself without deadlock.
    if (disposeData && node->Data()) disposeData(node->Data());
    node->SetData(nullptr);
    std::lock_guard<std::mutex> lock(FLock);
    if (TJubObjectList::Count() <= MaxKept) Add(std::move(node));
}

void TFreeNodeList::PutAll(std::vector<std::unique_ptr<TJubFastDictionaryNode>>& nodes, TDisposeDataProc disposeData) {
    for (auto& node : nodes) {
        if (disposeData && node->Data()) disposeData(node->Data());
        node->SetData(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        for (auto& node : nodes)
            if (TJubObjectList::Count() <= MaxKept) Add(std::move(node));
    }
    // The nodes beyond those kept are freed outside the lock.
    nodes.clear();
}

std::unique_ptr<TJubFastDictionaryNode> TFreeNodeList::Get() {
    std::lock_guard<std::mutex> lock(FLock);
    size_t count = TJubObjectList::Count();
    if (count == 0) return nullptr;
    // Taken from the end of the list. The node still has its old position, length and link, which
    // Add overwrites.
    return Extract(count - 1);
}

void TFreeNodeList::Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    TJubObjectList::Clear();
}

size_t TFreeNodeList::Count() {
    std::lock_guard<std::mutex> lock(FLock);
    // The qualified name matters: this class's own Count would try to lock the mutex a second
    // time.
    return TJubObjectList::Count();
}

namespace {

TFreeNodeList* FreeNodeListInstance() {
    // Never destroyed: dictionaries that are themselves destroyed late still return their nodes.
    static TFreeNodeList* list = new TFreeNodeList;
    return list;
}

// Frees the kept nodes when the program ends.
struct TFreeNodesFinalizer {
    TFreeNodesFinalizer() { FreeNodeListInstance(); }
    // Only the nodes go; the list object stays usable for dictionaries destroyed after this.
    ~TFreeNodesFinalizer() { FreeNodeListInstance()->Clear(); }
} FreeNodesFinalizer;

inline char16_t UnitAt(const uint8_t* bytes, int index) {
    char16_t unit;
    std::memcpy(&unit, bytes + 2 * static_cast<size_t>(index), sizeof unit);
    return unit;
}

}  // namespace

TFreeNodeList& FreeNodes() { return *FreeNodeListInstance(); }

TJubFastDictionary::TJubFastDictionary(int bucketCount, int initialChars) {
    // BucketOf takes the hash modulo this count, so it must not be 0. It stays fixed for the
    // dictionary's life, and more words only make the chains longer.
    if (bucketCount <= 0) throw EStContainerError(stscBadSize);
    FHeads.assign(static_cast<size_t>(bucketCount), nullptr);
    FTextStream.SetCapacity(2 * static_cast<int64_t>(std::max(initialChars, 0)));
    FNodes.reserve(static_cast<size_t>(bucketCount));
}

// Clear also passes the nodes' data to FDisposeData, if set, and saves the nodes for other
// dictionaries.
TJubFastDictionary::~TJubFastDictionary() { Clear(); }

size_t TJubFastDictionary::BucketOf(const char16_t* text, int length) const {
    // A multiplying hash over the code units: words differ mostly in a few low bits, which a
    // rotating XOR would fold into far fewer hash values than there are words.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < length; ++i) h = (h ^ text[i]) * 0x100000001B3ull;
    h ^= h >> 29;
    return static_cast<size_t>(h % FHeads.size());
}

TJubFastDictionaryNode* TJubFastDictionary::Find(const char16_t* text, int length) const {
    if (length < 0) return nullptr;
    return FindIn(BucketOf(text, length), text, length);
}

// Gives the same results as calling Find for each word; found needs at least as many elements as
// words.
void TJubFastDictionary::FindAll(std::span<const TWordRef> words, std::span<TJubFastDictionaryNode*> found) const {
    // A run at a time: its buckets, then their first nodes, then those nodes' texts are fetched
    // together before the look-ups read them.
    constexpr size_t kRun = 32;
    const uint8_t* memory = FTextStream.Memory();
    size_t buckets[kRun];
    for (size_t first = 0; first < words.size(); first += kRun) {
        // 70 words are handled as runs of 32, 32 and 6.
        const size_t n = std::min(kRun, words.size() - first);
        for (size_t i = 0; i < n; ++i) {
            const TWordRef& word = words[first + i];
            buckets[i] = word.Length < 0 ? 0 : BucketOf(word.Text, word.Length);
            __builtin_prefetch(&FHeads[buckets[i]]);
        }
        for (size_t i = 0; i < n; ++i)
            if (const TJubFastDictionaryNode* head = FHeads[buckets[i]]) __builtin_prefetch(head);
        for (size_t i = 0; i < n; ++i)
            if (const TJubFastDictionaryNode* head = FHeads[buckets[i]]) __builtin_prefetch(memory + head->FPosition);
        for (size_t i = 0; i < n; ++i) {
            const TWordRef& word = words[first + i];
            found[first + i] = word.Length < 0 ? nullptr : FindIn(buckets[i], word.Text, word.Length);
        }
    }
}

TJubFastDictionaryNode* TJubFastDictionary::FindIn(size_t bucket, const char16_t* text, int length) const {
    // Fetched on each call, since the buffer may move when the stream grows; nodes therefore keep
    // offsets instead of pointers.
    const uint8_t* memory = FTextStream.Memory();
    // Lengths count code units of two bytes. For an empty word memcmp is skipped, so its text
    // pointer may be null.
    size_t bytes = 2 * static_cast<size_t>(length);
    for (TJubFastDictionaryNode* n = FHeads[bucket]; n; n = n->FNext)
        if (n->FLength == length && (bytes == 0 || std::memcmp(memory + n->FPosition, text, bytes) == 0)) return n;
    return nullptr;
}

TJubFastDictionaryNode* TJubFastDictionary::Add(const char16_t* text, int length, void* collection, uint16_t flags) {
    if (length < 0) throw EStContainerError(stscBadSize);
    // The bucket is hashed once, for the look-up and the insert.
    const size_t bucket = BucketOf(text, length);
    if (TJubFastDictionaryNode* present = FindIn(bucket, text, length)) {
        // A word already present gains the new flags by OR, so 1 and 4 become 5. Its data stays,
        // and the collection passed in is not stored.
        present->SetFlags(present->GetFlags() | flags);
        return present;
    }
    // A text that lies in the stream itself (a word left behind by Clear) must not move under the write.
    std::u16string copy;
    // Compared as integers, because ordering pointers into unrelated buffers is not defined by the
    // language.
    auto first = reinterpret_cast<uintptr_t>(text);
    auto memory = reinterpret_cast<uintptr_t>(FTextStream.Memory());
    if (first >= memory && first < memory + static_cast<uintptr_t>(FTextStream.Size())) {
        copy.assign(text, static_cast<size_t>(length));
        text = copy.data();
    }
    std::unique_ptr<TJubFastDictionaryNode> node = FreeNodes().Get();
    if (!node) node = std::make_unique<TJubFastDictionaryNode>();
    // Flags go first, so that the position read below is that of the text. In an empty dictionary
    // "ab" has its flags at bytes 0 to 1 and its text at 2 to 5; the next word's text starts at 8.
    FTextStream.Write(&flags, sizeof flags);
    node->SetData(collection);
    node->FStream = &FTextStream;
    node->FPosition = FTextStream.Position();
    node->FLength = length;
    FTextStream.Write(text, 2 * static_cast<int64_t>(length));
    // New nodes go to the front of the chain, so no walk to its end is needed.
    node->FNext = FHeads[bucket];
    FHeads[bucket] = node.get();
    // Moving the unique_ptr, or growing the vector, leaves the node where it is, so the bucket
    // links stay valid.
    FNodes.push_back(std::move(node));
    ++FCount;
    return FNodes.back().get();
}

TJubFastDictionaryNode* TJubFastDictionary::First() {
    // The one cursor belongs to the dictionary, so two walks at the same time would disturb each
    // other.
    FCursor = 0;
    return Next();
}

TJubFastDictionaryNode* TJubFastDictionary::Next() {
    if (FCursor >= FNodes.size()) return nullptr;
    return FNodes[FCursor++].get();
}

void TJubFastDictionary::Sort() {
    const uint8_t* memory = FTextStream.Memory();
    // Orders by code unit value, with a prefix first: "ab" comes before "abc". Only the owning
    // pointers move, so look-ups are unaffected, but First and Next follow the new order.
    std::sort(FNodes.begin(), FNodes.end(), [memory](const auto& a, const auto& b) {
        const uint8_t* ta = memory + a->FPosition;
        const uint8_t* tb = memory + b->FPosition;
        int n = std::min(a->FLength, b->FLength);
        for (int i = 0; i < n; ++i) {
            // Whole units are compared, since memcmp on a little-endian machine would weigh the
            // low byte first.
            char16_t ca = UnitAt(ta, i), cb = UnitAt(tb, i);
            if (ca != cb) return ca < cb;
        }
        return a->FLength < b->FLength;
    });
}

// Compares the whole value, so a node with 3 differs from 1 although it contains that bit. An
// empty dictionary gives false.
bool TJubFastDictionary::HasFlagsOtherThan(uint16_t flags) const {
    for (const auto& node : FNodes)
        if (node->GetFlags() != flags) return true;
    return false;
}

void TJubFastDictionary::Clear() {
    // Node pointers handed out earlier must not be used after this: the nodes are freed or may be
    // reused by another dictionary.
    FreeNodes().PutAll(FNodes, FDisposeData);
    // The heads still point at the nodes just given up, so they must be reset before the next
    // look-up.
    std::fill(FHeads.begin(), FHeads.end(), nullptr);
    // Later words overwrite the old text from the start of the buffer.
    FTextStream.SetPosition(0);
    FCount = 0;
    FCursor = 0;
}

void TJubFastDictionary::ClearFreeNodes() { FreeNodes().Clear(); }
