#pragma once
// The word index: draining the word queue into the posting bitmaps of the word records, and
// reading a word's postings for a search.

#include "JubFastDictionary.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TAppWordDrainControl;
class TDbSession;
class TDbTables;
class TSeBitmap;

class TAppWordIndex {
public:
    static constexpr uint64_t PlentyOfMemory = 256000;
    // A transaction of the drain that writes (word records, queue deletions) ends once it has
    // written this many records or bytes, whichever comes first: its commit is spread over that
    // much work, and the locks it holds (the folder tree's among them) are let go soon.
    static constexpr int RecordsPerTransaction = 100;
    static constexpr uint32_t BytesPerTransaction = 256 * 1024;

    // Applies the queued word changes in batches and deletes the entries applied. A batch ends
    // when its word changes take the Index\BatchMemory setting, or after BatchSize entries when
    // the system runs short of memory. While it has memory to spare, the words of a batch that
    // the drain goes on after wait, in a compact form, for the batches after it, up to the same
    // bound again and past it in sorted runs spilled to an unnamed temporary file: each word
    // record, which the engine reads and writes whole, is then written once for the whole drain
    // rather than again for each bound's worth of mail, however large its bitmap has grown.
    // Entries stay queued until all their words are written. Entries and
    // details that other sessions hold locked stay for a later pass: true when there were any.
    static bool ProcessQueue(TDbSession& Session, TDbTables& Tables, TAppWordDrainControl& Control);
    // Applies one word's collected changes (in their order, the last change of a message number
    // winning) to its word record: made, rewritten or deleted when no message is left. A record
    // whose header does not fit its stored bytes, or whose last member lies above HighestInUse
    // (0: unknown), is corrupt: it is logged and left as it is, and the changes are dropped
    // (false). Written, when given, receives the bytes written: the record's fixed part and its
    // stored bitmap bytes; 0 when nothing was.
    static bool UpdateWord(TDbTables& Tables, TJubFastDictionaryNode& Word, std::vector<uint8_t>& Buffer,
                           uint32_t HighestIndexId, uint32_t HighestInUse = 0, uint32_t* Written = nullptr);
    // The same for a word and its changes (+n adds message n, -n removes it); Bitmap is the
    // working set, made anew for the word and kept for the next.
    static bool UpdateWord(TDbTables& Tables, std::u16string_view Word, std::span<const int32_t> Changes,
                           std::vector<uint8_t>& Buffer, TSeBitmap& Bitmap, uint32_t HighestIndexId,
                           uint32_t HighestInUse = 0, uint32_t* Written = nullptr);
    // The word's postings, without a lock; false when the word is not in the index.
    static bool ReadBitmap(TDbTables& Tables, std::u16string_view Word, TSeBitmap& Bitmap);
    // The highest index number the catalog has handed out; 0 when it has none on record.
    static uint32_t HighestIndexInUse(TDbTables& Tables);
    static void ListWords(TDbTables& Tables, std::u16string_view Prefix, std::vector<std::u16string>& List);

    // The bytes given to stored bitmap bytes of this length, so that most updates fit in place.
    static uint32_t StorageSize(int32_t StoredLength);
};
