#include "SeWordList.h"

#include "DbVRec.h"
#include "JubCrc32.h"
#include "JubUtils.h"
#include "MdoSearch.h"

#include "RtlException.h"
#include "RtlText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Precomposed form, as the system's conversions give it; most text already is, and is not copied.
std::u16string Composed(std::u16string text) {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
    if (U_FAILURE(error)) return text;
    icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    int32_t done = nfc->spanQuickCheckYes(source, error);
    if (U_FAILURE(error) || done == source.length()) return text;
    icu::UnicodeString result = nfc->normalize(source, error);
    if (U_FAILURE(error)) return text;
    return std::u16string(reinterpret_cast<const char16_t*>(result.getBuffer()), static_cast<size_t>(result.length()));
}

std::u16string Prepared(std::u16string text) { return Rtl::WideLowerCase(Composed(std::move(text))); }

bool IsWordUnit(char16_t unit) { return unit > 0x1F; }

constexpr int32_t kUtf8CodePage = 65001;

// Code pages that give every byte below 0x80 as that character, checked once each.
bool KeepsAscii(int32_t CodePage) {
    static const std::vector<int32_t> kept = [] {
        std::string ascii;
        std::u16string same;
        for (int c = 0; c < 0x80; ++c) {
            ascii += static_cast<char>(c);
            same += static_cast<char16_t>(c);
        }
        std::vector<int32_t> pages;
        for (int32_t page : {65001, 20127, 1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,
                             28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605})
            if (IsValidCodePage(page) && CodePageToWide(ascii, page) == same) pages.push_back(page);
        return pages;
    }();
    return std::find(kept.begin(), kept.end(), CodePage) != kept.end();
}

// The lower-case form of each ASCII character, and whether it is a word character then.
struct TAsciiWordTable {
    char16_t Lower[0x80];
    bool Word[0x80];
    TAsciiWordTable() {
        for (char16_t c = 0; c < 0x80; ++c) {
            Lower[c] = Rtl::AsciiLower(c);
            Word[c] = TMdoSearch::IsWordChar(Lower[c]);
        }
    }
};

// The varints of a field, read in turn; Failed once one runs past the end or past 32 bits.
struct TVarintReader {
    std::string_view Data;
    size_t At = 0;
    bool Failed = false;
    uint32_t Next() {
        uint32_t value = 0;
        for (int shift = 0; At < Data.size() && shift <= 28; shift += 7) {
            const auto b = static_cast<uint8_t>(Data[At++]);
            value |= uint32_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return value;
        }
        Failed = true;
        return 0;
    }
};

// A gap between two places is at most one more than the near distance: a longer one keeps any
// two words across it too far apart, as the exact gap would. A gap of 15 * k + r bytes (r 1 to
// 15) is k steps of 0 and a step of r, two steps to a byte, the low one first.
constexpr uint32_t kMaxPlaceGap = uint32_t(TMdoSearch::NearBytes) + 1;
constexpr uint32_t kStep = 15;

struct TGapWriter {
    std::string& Out;
    bool High = false;
    void Step(uint32_t nibble) {
        if (High) Out.back() = static_cast<char>(static_cast<uint8_t>(Out.back()) | (nibble << 4));
        else Out += static_cast<char>(nibble);
        High = !High;
    }
    void Gap(uint32_t gap) {
        gap = std::min(gap, kMaxPlaceGap);
        for (; gap > kStep; gap -= kStep) Step(0);
        Step(gap);
    }
};

struct TGapReader {
    std::string_view Data;
    size_t Nibble = 0;
    bool Failed = false;
    uint32_t Gap() {
        uint32_t gap = 0;
        while (Nibble / 2 < Data.size()) {
            const auto b = static_cast<uint8_t>(Data[Nibble / 2]);
            const uint32_t step = Nibble % 2 ? b >> 4 : b & 0x0F;
            ++Nibble;
            if (step != 0) return gap + step;
            gap += kStep;
        }
        Failed = true;
        return 0;
    }
};

// One more than its place among the tags for each wanted tag (left 0 where it is not there); false
// where a wanted tag stands for two words of the message, so that the tag alone does not say
// which is meant.
bool NumbersOfTags(std::string_view Tags, const uint32_t* Wanted, size_t Count, uint32_t* Numbers) {
    const auto* tags = reinterpret_cast<const uint8_t*>(Tags.data());
    const size_t size = Tags.size() - Tags.size() % TSeWordList::TagBytes;
    // Each wanted tag is searched for by its low byte, which stands at few places but its own.
    for (size_t w = 0; w < Count; ++w) {
        const auto low = static_cast<uint8_t>(Wanted[w] & 0xFF);
        for (size_t from = 0; from < size;) {
            const void* found = std::memchr(tags + from, low, size - from);
            if (!found) break;
            const size_t at = size_t(static_cast<const uint8_t*>(found) - tags);
            from = at + 1;
            if (at % TSeWordList::TagBytes != 0) continue;
            const uint32_t tag = uint32_t(tags[at]) | uint32_t(tags[at + 1]) << 8 | uint32_t(tags[at + 2]) << 16;
            if (tag != Wanted[w]) continue;
            if (Numbers[w] != 0) return false;
            Numbers[w] = uint32_t(at / TSeWordList::TagBytes + 1);
        }
    }
    return true;
}

}  // namespace

TSeWordList::TSeWordList(int Buckets, int TextSize) : FWords(Buckets, TextSize + 2) {}

bool TSeWordList::Full() const { return FWords.Count() > MaxWords || FWords.TextStream().Position() > MaxTextBytes; }

bool TSeWordList::AddText(std::string_view Text, std::string_view CharsetName, int Mark) {
    if (Text.empty()) return false;
    const std::string_view whole = Text;
    Text = Text.substr(0, Text.find('\0'));
    int32_t codePage = CharsetToCodePage(CharsetName);
    if (FRecording && Mark == MarkAdd) {
        if (FPlacing) ++FPlacedTexts;
        NotePlain(whole, codePage);
    }
    if (Text.empty() || !IsValidCodePage(codePage)) return false;
    if (KeepsAscii(codePage)) return AddByParts(Text, codePage, Mark);
    return AddPrepared(Prepared(CodePageToWide(Text, codePage)), Mark);
}

bool TSeWordList::AddByParts(std::string_view Text, int32_t CodePage, int Mark) {
    static const TAsciiWordTable table;
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    const size_t n = Text.size();
    // An ASCII separator followed by an ASCII character or the end: no composition reaches across
    // it, and no word.
    auto parts = [&](size_t at) {
        const auto c = static_cast<unsigned char>(Text[at]);
        return c < 0x80 && !table.Word[c] && (at + 1 == n || ascii(Text[at + 1]));
    };
    char16_t word[MaxWordLength];
    size_t i = 0;
    while (i < n) {
        while (i < n && parts(i)) ++i;
        const size_t start = i;
        bool plain = true;
        for (; i < n && !parts(i); ++i) plain = plain && ascii(Text[i]);
        const std::string_view part = Text.substr(start, i - start);
        if (part.empty()) continue;
        // A part with other characters goes the general way; an ASCII one is a single word.
        if (!plain) {
            if (!Placing()) {
                if (AddPrepared(Prepared(CodePageToWide(part, CodePage)), Mark)) return true;
                continue;
            }
            const std::u16string decoded = CodePageToWide(part, CodePage);
            const std::u16string prepared = Prepared(decoded);
            TPartBytes bytes{Text, {}};
            if (CodePage != kUtf8CodePage || !MapPart(Text, start, i, decoded, prepared, bytes)) FPlacesKept = false;
            if (AddPrepared(prepared, Mark, FPlacesKept ? &bytes : nullptr)) return true;
            continue;
        }
        if (part.size() > static_cast<size_t>(MaxWordLength)) {
            BreakOrder();
            continue;
        }
        for (size_t k = 0; k < part.size(); ++k) word[k] = table.Lower[static_cast<unsigned char>(part[k])];
        AddWide(word, static_cast<int>(part.size()), Mark);
        if (Placing() && Mark == MarkAdd) AddPlace(i, n, Text);
        if (Full()) return true;
    }
    return false;
}

bool TSeWordList::AddPrepared(std::u16string_view Text, int Mark, const TPartBytes* Bytes) {
    const size_t n = Text.size();
    size_t i = 0;
    while (i < n) {
        // Skip separators.
        size_t start = i;
        for (; start < n;) {
            char32_t ch;
            size_t next = start;
            U16_NEXT(Text.data(), next, n, ch);
            if (TMdoSearch::IsWordChar(ch)) break;
            start = next;
        }
        size_t end = start;
        while (end < n) {
            char32_t ch;
            size_t next = end;
            U16_NEXT(Text.data(), next, n, ch);
            if (!TMdoSearch::IsWordChar(ch)) break;
            end = next;
        }
        size_t length = end - start;
        if (length >= 1 && length <= static_cast<size_t>(MaxWordLength)) {
            AddWide(Text.data() + start, static_cast<int>(length), Mark);
            if (Bytes && Mark == MarkAdd) AddPlace(Bytes->UnitEnds[end - 1], Bytes->Text.size(), Bytes->Text);
            if (Full()) return true;
        } else if (length > static_cast<size_t>(MaxWordLength)) {
            BreakOrder();
        }
        i = end;
    }
    return false;
}

bool TSeWordList::MapPart(std::string_view Text, size_t Start, size_t End, std::u16string_view Decoded,
                          std::u16string_view Prepared, TPartBytes& Bytes) {
    if (Decoded.size() != Prepared.size()) return false;
    Bytes.UnitEnds.assign(Prepared.size(), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(Text.data());
    size_t unit = 0;
    for (size_t at = Start; at < End;) {
        UChar32 ch;
        U8_NEXT(bytes, at, End, ch);
        if (ch < 0 || unit >= Decoded.size()) return false;
        UChar32 decoded, prepared;
        size_t next = unit, same = unit;
        U16_NEXT(Decoded.data(), next, Decoded.size(), decoded);
        U16_NEXT(Prepared.data(), same, Prepared.size(), prepared);
        if (decoded != ch || same != next || (ch < 0x80) != (prepared < 0x80) ||
            TMdoSearch::IsWordChar(char32_t(ch)) != TMdoSearch::IsWordChar(char32_t(prepared)))
            return false;
        for (; unit < next; ++unit) Bytes.UnitEnds[unit] = static_cast<uint32_t>(at);
    }
    return unit == Decoded.size();
}

void TSeWordList::AddPlace(size_t End, size_t Size, std::string_view Text) {
    // Behind the word's last byte stands a delimiter, whose bytes a search passes over.
    size_t place = Size;
    if (End < Size) {
        const auto lead = static_cast<uint8_t>(Text[End]);
        place = End + 1 + U8_COUNT_TRAIL_BYTES(lead);
    }
    FPlaces.push_back(static_cast<uint32_t>(std::min(place, Size)));
}

void TSeWordList::AddWord(const char* Bytes, int Length, int32_t CodePage, int Mark) {
    if (Length <= 0) return;
    std::u16string word;
    try {
        word = Prepared(
            CodePageToWide(std::string_view(Bytes, static_cast<size_t>(std::min(Length, MaxWordLength))), CodePage));
    } catch (const EJubCodePageError&) {
        return;
    }
    if (word.size() > static_cast<size_t>(MaxWordLength)) {
        size_t keep = MaxWordLength;
        // A surrogate pair is kept whole or not at all.
        if (U16_IS_LEAD(word[keep - 1])) --keep;
        word.resize(keep);
    }
    if (!word.empty()) AddWide(word.data(), static_cast<int>(word.size()), Mark);
}

void TSeWordList::AddWideText(std::u16string_view Text, int Mark) {
    size_t i = 0;
    while (i < Text.size()) {
        while (i < Text.size() && !IsWordUnit(Text[i])) ++i;
        size_t start = i;
        while (i < Text.size() && IsWordUnit(Text[i])) ++i;
        size_t length = i - start;
        if (length >= 1 && length <= static_cast<size_t>(MaxWordLength))
            AddWide(Text.data() + start, static_cast<int>(length), Mark);
    }
}

void TSeWordList::AddWide(const char16_t* Word, int Length, int Mark) {
    if (Length < 1 || Length > MaxWordLength || (Mark != MarkRemove && Mark != MarkAdd))
        Rtl::RaiseAssertion("Software error.");
    TJubFastDictionaryNode* node = FWords.Add(Word, Length, nullptr, Mark == MarkRemove ? WordRemoved : WordAdded);
    if (FRecording && Mark == MarkAdd) FOrder.push_back(node->TextPosition());
}

void TSeWordList::Normalise() {
    for (TJubFastDictionaryNode* node = FWords.First(); node; node = FWords.Next()) {
        if (node->GetFlags() == WordRemoved) {
            node->SetFlags(WordDropped);
            char16_t* text = node->GetText();
            const char16_t dropped = 1;
            for (int i = 0; i < node->Length(); ++i) std::memcpy(text + i, &dropped, sizeof dropped);
        } else {
            node->SetFlags(WordAdded);
        }
    }
}

bool TSeWordList::NeedsIndexing() const { return FWords.HasFlagsOtherThan(WordUnchanged); }

void TSeWordList::SplitWordText(std::u16string_view Text, int32_t IndexId, TSeWordCallback Callback,
                                TSeUpdateList* UpdateList) {
    size_t i = 0;
    const size_t n = Text.size();
    for (;;) {
        while (i < n && Text[i] == 1) ++i;
        if (i >= n || Text[i] == 0) return;
        char16_t mark = Text[i++];
        size_t start = i;
        while (i < n && IsWordUnit(Text[i])) ++i;
        size_t length = i - start;
        if (length < 1 || length > static_cast<size_t>(MaxWordLength)) continue;
        const int wordMark = mark == WordAdded ? MarkAdd : mark == WordRemoved ? MarkRemove : MarkNone;
        Callback(UpdateList, Text.data() + start, static_cast<int>(length), wordMark, IndexId);
    }
}

std::u16string TSeWordList::WordTextOf(const TMemoryStream& Stream) {
    size_t bytes = static_cast<size_t>(std::clamp<int64_t>(Stream.Position(), 0, Stream.Size()));
    std::u16string text(bytes / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), Stream.Memory(), text.size() * 2);
    return text;
}

void TSeWordList::BreakOrder() {
    if (FRecording && !FOrder.empty() && FOrder.back() >= 0) FOrder.push_back(-1);
}

void TSeWordList::ClearOrder() {
    FOrder.clear();
    FPlaces.clear();
    FPlacedTexts = 0;
    FPlacesKept = true;
    FAsciiTexts = true;
}

void TSeWordList::NotePlain(std::string_view Text, int32_t CodePage) {
    // The list reads up to a zero byte, a search reads on: only a zero that ends the text is let by.
    const size_t zero = Text.find('\0');
    const bool whole = zero == std::string_view::npos || zero + 1 == Text.size();
    const bool plain =
        whole && (zero == 0 || (IsValidCodePage(CodePage) && KeepsAscii(CodePage))) &&
        std::all_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plain) return;
    FAsciiTexts = false;
    if (FPlacing && !(whole && CodePage == kUtf8CodePage && IsValidCodePage(CodePage))) FPlacesKept = false;
}

uint32_t TSeWordList::WordTag(std::u16string_view Word) {
    // Every word a message keeps is tagged while it is indexed: the bytes go through a buffer on
    // the stack.
    uint8_t bytes[128];
    size_t used = 0;
    uint32_t crc = kJubCrc32Start;
    for (char16_t unit : Word) {
        bytes[used++] = static_cast<uint8_t>(unit & 0xFF);
        bytes[used++] = static_cast<uint8_t>(unit >> 8);
        if (used == sizeof bytes) {
            crc = Crc32Update(crc, bytes, used);
            used = 0;
        }
    }
    return Crc32Update(crc, bytes, used) & 0xFFFFFF;
}

bool TSeWordList::EncodeOrder(std::string& Tags, std::string& Order, std::string& Places) {
    Tags.clear();
    Order.clear();
    Places.clear();
    if (FOrder.empty() || Full()) return false;
    // A word's number is its place among the words the word text keeps, in the text's order.
    std::vector<std::pair<int64_t, uint32_t>> kept;
    kept.reserve(static_cast<size_t>(FWords.Count()));
    for (TJubFastDictionaryNode* node = FWords.First(); node; node = FWords.Next())
        if (node->GetFlags() != WordDropped)
            kept.emplace_back(node->TextPosition(),
                              WordTag(std::u16string_view(node->GetText(), static_cast<size_t>(node->Length()))));
    std::sort(kept.begin(), kept.end());
    Tags.reserve(kept.size() * TagBytes);
    for (const auto& [position, tag] : kept)
        for (size_t byte = 0; byte < TagBytes; ++byte) Tags += static_cast<char>((tag >> (8 * byte)) & 0xFF);
    Order.reserve(FOrder.size() * 2);
    size_t end = FOrder.size();
    if (FOrder.back() < 0) --end;
    const auto byPosition = [](const std::pair<int64_t, uint32_t>& word, int64_t at) { return word.first < at; };
    for (size_t k = 0; k < end; ++k) {
        uint64_t value = 0;
        if (FOrder[k] >= 0)
            value = uint64_t(std::lower_bound(kept.begin(), kept.end(), FOrder[k], byPosition) - kept.begin()) + 1;
        AppendVarint(Order, value);
    }
    if (Order.size() > TDbVRec::MaxFieldLength || Tags.size() > TDbVRec::MaxFieldLength) {
        Tags.clear();
        Order.clear();
        return false;
    }
    // One text placed: the body's, the first of the order.
    if (FPlacedTexts == 1 && FPlacesKept) {
        Places += static_cast<char>(FAsciiTexts ? PlacesAsciiTexts : 0);
        AppendVarint(Places, FPlaces.size());
        TGapWriter gaps{Places};
        uint32_t last = 0;
        for (uint32_t place : FPlaces) {
            gaps.Gap(place - last);
            last = place;
        }
        if (Places.size() > TDbVRec::MaxFieldLength) Places.clear();
    }
    return true;
}

int TSeWordList::OrderHolds(std::string_view Tags, std::string_view Order, const std::vector<uint32_t>& PhraseTags) {
    const size_t length = PhraseTags.size();
    if (length == 0 || Order.empty()) return 0;
    // The numbers of the phrase's words, one more than their places among the tags.
    static thread_local std::vector<uint32_t> wanted;
    wanted.assign(length, 0);
    if (!NumbersOfTags(Tags, PhraseTags.data(), length, wanted.data())) return -1;
    for (uint32_t number : wanted)
        if (number == 0) return 0;
    // The order is read once, through the phrase's prefix automaton: after a mismatch the state
    // falls back to the longest prefix of the phrase that the words matched so far end with.
    static thread_local std::vector<uint32_t> fallback;
    fallback.assign(length, 0);
    for (size_t q = 1, k = 0; q < length; ++q) {
        while (k > 0 && wanted[q] != wanted[k]) k = fallback[k - 1];
        if (wanted[q] == wanted[k]) ++k;
        fallback[q] = uint32_t(k);
    }
    // Outside a match the order is searched for the first word's byte where its number takes one:
    // a byte below 0x80 is a number of its own unless a byte of 0x80 or more stands before it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(Order.data());
    const size_t size = Order.size();
    const int first = wanted[0] < 0x80 ? int(wanted[0]) : -1;
    size_t matched = 0;
    for (TVarintReader order{Order}; order.At < size;) {
        if (matched == 0 && first >= 0) {
            const void* found = std::memchr(bytes + order.At, first, size - order.At);
            if (!found) return 0;
            const size_t at = size_t(static_cast<const uint8_t*>(found) - bytes);
            order.At = at + 1;
            if (at > 0 && bytes[at - 1] >= 0x80) continue;
            matched = 1;
            if (matched == length) return 1;
            continue;
        }
        const uint32_t value = order.Next();
        if (order.Failed) return 0;
        while (matched > 0 && wanted[matched] != value) matched = fallback[matched - 1];
        if (wanted[matched] == value && ++matched == length) return 1;
    }
    return 0;
}

int TSeWordList::NearHolds(std::string_view Tags, std::string_view Order, std::string_view Places, uint32_t First,
                           uint32_t Second) {
    if (Places.empty()) return -1;
    const uint32_t wanted[2] = {First, Second};
    uint32_t numbers[2] = {0, 0};
    if (!NumbersOfTags(Tags, wanted, 2, numbers) || numbers[0] == 0 || numbers[1] == 0) return -1;
    const uint32_t first = numbers[0], second = numbers[1];
    const auto flags = static_cast<uint8_t>(Places[0]);
    TVarintReader head{Places.substr(1)};
    const uint32_t placed = head.Next();
    if (head.Failed) return -1;
    TGapReader gaps{Places.substr(1 + head.At)};
    TVarintReader order{Order};
    // Places ascend: a word is near the other if it is near the other's last place before it.
    int64_t place = 0, lastFirst = -1, lastSecond = -1;
    bool restFirst = false, restSecond = false;
    uint32_t met = 0;
    while (order.At < Order.size()) {
        const uint32_t number = order.Next();
        if (order.Failed) return -1;
        if (met == placed) {
            restFirst = restFirst || number == first;
            restSecond = restSecond || number == second;
            continue;
        }
        if (number == 0) continue;
        ++met;
        place += gaps.Gap();
        if (gaps.Failed) return -1;
        if (number == first) {
            if (lastSecond >= 0 && place - lastSecond <= TMdoSearch::NearBytes) return 1;
            lastFirst = place;
        }
        if (number == second) {
            if (lastFirst >= 0 && place - lastFirst <= TMdoSearch::NearBytes) return 1;
            lastSecond = place;
        }
    }
    if (met < placed) return -1;
    // Both words in one of the other texts may be both in the subject or in one name.
    if ((flags & PlacesAsciiTexts) == 0 || (restFirst && restSecond)) return -1;
    return 0;
}
