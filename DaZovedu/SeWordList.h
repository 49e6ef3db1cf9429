#pragma once
// The index words of one message: its texts cut into lower-case words, each with a mark saying
// whether it is added to or removed from the word index. The word text (the dictionary's text
// stream) travels in word-queue entries and detail records.

#include "JubFastDictionary.h"
#include "MemoryStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSeUpdateList;

// Called per word of a word text with the word's mark: MarkAdd, MarkRemove, or MarkNone, which
// leaves the word alone.
using TSeWordCallback = void (*)(TSeUpdateList* UpdateList, const char16_t* Word, int Length, int Mark,
                                 int32_t IndexId);

class TSeWordList {
public:
    // The Mark arguments of the Add routines; MarkNone only in what SplitWordText reports.
    static constexpr int MarkNone = 0;
    static constexpr int MarkRemove = 1;
    static constexpr int MarkAdd = 2;
    // The flag words of the words in the text.
    static constexpr uint16_t WordDropped = 1;
    static constexpr uint16_t WordAdded = 2;
    static constexpr uint16_t WordRemoved = 4;
    static constexpr uint16_t WordUnchanged = 6;

    static constexpr int MaxWordLength = 40;
    static constexpr int64_t MaxWords = 5000;
    static constexpr int64_t MaxTextBytes = 50000;

    TSeWordList(int Buckets, int TextSize);

    // Text in the charset's code page, up to its first zero byte. False without adding anything for
    // an empty text or a charset whose code page cannot be read; true as soon as the list is full,
    // the rest of the text unread.
    bool AddText(std::string_view Text, std::string_view CharsetName, int Mark);
    // One word of at most 40 bytes in the code page; a word that cannot be converted is skipped.
    void AddWord(const char* Bytes, int Length, int32_t CodePage, int Mark);
    // Text whose words are the runs of code units above U+001F (a word text, for instance).
    void AddWideText(std::u16string_view Text, int Mark);
    // "Software error." for a length outside 1..40 or a Mark other than MarkRemove or MarkAdd.
    void AddWide(const char16_t* Word, int Length, int Mark);

    // Words only removed become dropped; all others added: the text then holds the message's words.
    void Normalise();
    // Some word is not both added and removed.
    bool NeedsIndexing() const;
    bool Full() const;
    int64_t Count() const { return FWords.Count(); }
    void Clear() {
        FWords.Clear();
        ClearOrder();
    }
    // The word text: the stream's bytes up to its position.
    const TMemoryStream& Text() const { return FWords.TextStream(); }

    // Reads a word text: U+0001 units are skipped, the next unit is the word's mark and the word the
    // run of units above U+001F after it; a zero unit ends the text. Runs longer than a word are
    // passed over.
    static void SplitWordText(std::u16string_view Text, int32_t IndexId, TSeWordCallback Callback,
                              TSeUpdateList* UpdateList);
    // The word text held in a stream's bytes up to its position.
    static std::u16string WordTextOf(const TMemoryStream& Stream);

    // The word order: while it is recorded, every word added (MarkAdd) is noted where the text
    // holds it, so that a phrase is found from the order without the message's text. A
    // break stands between texts and where a word too long for the index was passed over: no
    // phrase spans it.
    void RecordOrder(bool On) { FRecording = On; }
    void BreakOrder();
    void ClearOrder();
    // The tag by which the word order names a word: the low 24 bits of the CRC-32 of its UTF-16LE
    // units. Three bytes keep the record small; a message seldom has two words of one tag, and
    // those are left to its text.
    static constexpr size_t TagBytes = 3;
    static uint32_t WordTag(std::u16string_view Word);
    // While places are recorded (the body's text), each word met in the order also notes the byte
    // place where a search of the text's stream stands after finding it: behind the word and the
    // delimiter after it. Places are kept only where a search of the bytes reads the words the list
    // reads: an ASCII text in a code page that keeps ASCII, or UTF-8 whose characters keep their
    // kind when lowered and composed. Only for an ASCII text does a word the order lacks tell that
    // the bytes lack it too.
    void RecordPlaces(bool On) { FPlacing = On; }
    // The order as its record keeps it, once the list is normalised: Tags the 3-byte little-endian
    // tags of the word text's words in its order; Order per word met the varint of one more than
    // its number among them, 0 for a break. False, all empty, when the list is full (the text was
    // not all read) or either would not fit in a record's field. Places, empty where they were not
    // kept: a flag byte (PlacesAsciiTexts), the varint of the number of words placed (the first
    // ones of the order) and the gaps between their places as 4-bit steps (see NearHolds).
    bool EncodeOrder(std::string& Tags, std::string& Order, std::string& Places);
    // Every text of the order, the body's too, was ASCII: a word the order lacks in a text is one
    // that a search of the text does not find either.
    static constexpr uint8_t PlacesAsciiTexts = 1;
    // Whether the order holds words of those tags side by side: 1 or 0, or -1 where a tag stands
    // for more than one word of the message and only its text can tell; 0 for no tags. The words
    // of the tags must be words of the message (the index holds them for it), so that a tag met
    // once is that word.
    static int OrderHolds(std::string_view Tags, std::string_view Order, const std::vector<uint32_t>& PhraseTags);
    // Whether words of the two tags stand within the near distance in the placed text, or both in
    // the rest of the order: 1 when they are near in the placed text; 0 when they are not and every
    // text, all ASCII, does not hold both elsewhere; else -1 (no places, a tag of two words, a text
    // not ASCII, both words in some other text), where only the message's texts can tell. The
    // words must be words of the message, as for OrderHolds.
    static int NearHolds(std::string_view Tags, std::string_view Order, std::string_view Places, uint32_t First,
                         uint32_t Second);

private:
    // Where the words of a prepared part stand in the placed text's bytes: per unit of the part the
    // byte offset in the text behind it.
    struct TPartBytes {
        std::string_view Text;
        std::vector<uint32_t> UnitEnds;
    };
    // Words of text already decoded, composed and lower-cased; with Bytes, each word added is placed.
    bool AddPrepared(std::u16string_view Text, int Mark, const TPartBytes* Bytes = nullptr);
    // The offsets of the part [Start, End) of UTF-8 text that decoded as Decoded and was prepared as
    // Prepared, when each of its characters stands as one character of Prepared, of as many units
    // and on the same side of ASCII and of the word characters, so that a search of the bytes cuts
    // and folds its words as the list does; else false.
    static bool MapPart(std::string_view Text, size_t Start, size_t End, std::u16string_view Decoded,
                        std::u16string_view Prepared, TPartBytes& Bytes);
    // The place behind a word of the placed text that ends at byte End.
    void AddPlace(size_t End, size_t Size, std::string_view Text);
    bool Placing() const { return FPlacing && FPlacesKept && FRecording; }
    // Words of text in a code page that keeps ASCII: its ASCII words are cut from the bytes, the
    // rest is decoded part by part.
    bool AddByParts(std::string_view Text, int32_t CodePage, int Mark);

    // Whether the text is ASCII throughout in a code page that keeps ASCII: the words of such a
    // text are cut by the bytes alone. A placed text in UTF-8 that is not stays placed while each
    // of its parts maps onto its bytes (MapPart).
    void NotePlain(std::string_view Text, int32_t CodePage);

    TJubFastDictionary FWords;

    bool FRecording = false;
    // The text positions of the words met while recording, -1 for a break.
    std::vector<int64_t> FOrder;
    bool FPlacing = false;
    // The places of the words met while placing, kept while the text maps onto its bytes.
    std::vector<uint32_t> FPlaces;
    int FPlacedTexts = 0;
    bool FPlacesKept = true;
    // Every text recorded was ASCII in a code page that keeps ASCII.
    bool FAsciiTexts = true;
};
