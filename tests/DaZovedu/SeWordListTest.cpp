#include "JubUtils.h"
#include "MdoSearch.h"
#include "SeUpdateList.h"
#include "SeWordList.h"

#include "RtlException.h"
#include "RtlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <utility>
#include <vector>

namespace {

using TMarked = std::vector<std::pair<int, std::u16string>>;

// The words of a word text with their kinds (2 add, 1 remove, 0 other), as the engine reads them.
TMarked Split(std::u16string_view text) {
    static TMarked* out;
    TMarked words;
    out = &words;
    TSeWordList::SplitWordText(
        text, 7,
        [](TSeUpdateList*, const char16_t* word, int length, int kind, int32_t indexId) {
            EXPECT_EQ(indexId, 7);
            out->emplace_back(kind, std::u16string(word, static_cast<size_t>(length)));
        },
        nullptr);
    return words;
}

TMarked WordsOf(const TSeWordList& list) { return Split(TSeWordList::WordTextOf(list.Text())); }

std::vector<std::u16string> Added(const TSeWordList& list) {
    std::vector<std::u16string> words;
    for (auto& [kind, word] : WordsOf(list)) {
        EXPECT_EQ(kind, 2);
        words.push_back(word);
    }
    return words;
}

std::string Latin1(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

TEST(SeWordListTest, CutsTextIntoLowerCaseWords) {
    using W = std::vector<std::u16string>;
    struct Case {
        const char* name;
        std::string text;
        const char* charset;
        W words;
    } cases[] = {
        {"punctuation and blanks", "Hello, world!", "us-ascii", {u"hello", u"world"}},
        {"hyphen", "a1-b2", "", {u"a1", u"b2"}},
        {"41 letters", std::string(41, 'x') + " ok", "", {u"ok"}},
        {"40 letters", std::string(40, 'Y'), "", {std::u16string(40, u'y')}},
        {"western letters", Latin1(u"\u00c6R\u00d8 Stra\u00dfe"), "iso-8859-1", {u"\u00e6r\u00f8", u"stra\u00dfe"}},
        // The euro sign counts as a word character, the ordinal indicators and the micro sign do not.
        {"western symbols",
         "5\x80 a\xaa"
         "b \xb5m",
         "windows-1252",
         {u"5\u20ac", u"a", u"b", u"m"}},
        {"other scripts",
         "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 \xd0\x9c\xd0\xb8\xd1\x80",
         "utf-8",
         {u"\u03b5\u03bb\u03bb\u03ac\u03b4\u03b1", u"\u043c\u0438\u0440"}},
        {"decomposed accents", "Cafe\xcc\x81 ok", "UTF-8", {u"caf\u00e9", u"ok"}},
        {"ends at a zero byte", std::string("one two\0three", 13), "", {u"one", u"two"}},
        {"multi-byte code page", "\x93\xfa\x96\x7b abc", "shift_jis", {u"\u65e5\u672c", u"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSeWordList list(97, 100);
        EXPECT_FALSE(list.AddText(c.text, c.charset, TSeWordList::MarkAdd));
        EXPECT_EQ(Added(list), c.words);
    }

    TSeWordList list(97, 100);
    EXPECT_FALSE(list.AddText("", "", TSeWordList::MarkAdd));
    EXPECT_FALSE(list.AddText("words", "no-such-charset", TSeWordList::MarkAdd));
    EXPECT_EQ(list.Count(), 0);
}

// Text of ASCII bytes in a code page that keeps them as they are is cut without decoding it
// first: the words, their order and the point where the list is full are those of the general way,
// here through KOI8-R, which also keeps ASCII bytes.
TEST(SeWordListTest, AsciiTextGivesTheWordsOfTheGeneralWay) {
    std::string every;
    for (int c = 1; c < 0x80; ++c) every += {static_cast<char>(c), 'a', static_cast<char>(c), 'Z', ' '};
    std::string many;
    for (int i = 0; i < 6000; ++i) many += "Word" + std::to_string(i) + (i % 7 ? " " : ",\r\n");
    const std::string texts[] = {
        "Hello, World! It's 10:30 -- e-mail me_at HOME.example",
        every,
        std::string(40, 'Q') + " " + std::string(41, 'r') + " x" + std::string(39, 'Y') + "\tend",
        std::string("cut at\0zero"),
        many,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        TSeWordList general(967, 32000);
        const bool generalFull = general.AddText(text, "koi8-r", TSeWordList::MarkAdd);
        for (const char* charset : {"us-ascii", "utf-8", "windows-1250", "iso-8859-2"}) {
            SCOPED_TRACE(charset);
            TSeWordList quick(967, 32000);
            EXPECT_EQ(quick.AddText(text, charset, TSeWordList::MarkAdd), generalFull);
            EXPECT_EQ(TSeWordList::WordTextOf(quick.Text()), TSeWordList::WordTextOf(general.Text()));
        }
    }
}

// Text with other characters among the ASCII ones gives the words of the general way, here through
// UTF-7, which does not keep ASCII: composition across ASCII punctuation, words that run into
// other letters, long words, and the point where the list is full.
TEST(SeWordListTest, MixedTextGivesTheWordsOfTheGeneralWay) {
    std::u16string many;
    for (int i = 0; i < 3000; ++i) many += u"na\u00efve" + Rtl::Utf8ToUtf16(std::to_string(i)) + u" word ";
    const std::u16string texts[] = {
        u"Caf\u00e9 au lait, na\u00efve R\u00c9SUM\u00c9 \u2014 \u201cquoted\u201d",
        u"e\u0301t\u00e9 a <\u0338 b =\u0338c -\u0301x \u0301lead",
        u"\u00c5ngstr\u00f6m-\u00c4rger_ok \u00dfa\u00df\u00df end\u00e9",
        std::u16string(39, u'a') + u"\u00e9 " + std::u16string(40, u'b') + u"\u00e9 tail",
        u"\u0391\u03b8\u03ae\u03bd\u03b1 and \u041c\u043e\u0441\u043a\u0432\u0430.",
        many,
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Rtl::Utf16ToUtf8(text.substr(0, 30)));
        TSeWordList general(967, 32000);
        const bool generalFull = general.AddText(WideToCodePage(text, 65000), "utf-7", TSeWordList::MarkAdd);
        TSeWordList quick(967, 32000);
        EXPECT_EQ(quick.AddText(Rtl::Utf16ToUtf8(text), "utf-8", TSeWordList::MarkAdd), generalFull);
        EXPECT_EQ(TSeWordList::WordTextOf(quick.Text()), TSeWordList::WordTextOf(general.Text()));
    }
    // Latin-1 letters in windows-1252, and bytes that are no UTF-8.
    struct Bytes {
        std::string Text;
        const char* Charset;
    };
    for (const Bytes& b : {Bytes{"Stra\xdf"
                                 "e \xc4RGER ok\xe9 \xab"
                                 "bien\xbb",
                                 "windows-1252"},
                           Bytes{"bad \xc3 x\xff\xfe y\xe2\x82 z\x80", "utf-8"}}) {
        SCOPED_TRACE(b.Charset);
        TSeWordList general(967, 32000);
        general.AddText(WideToCodePage(CodePageToWide(b.Text, CharsetToCodePage(b.Charset)), 65000), "utf-7",
                        TSeWordList::MarkAdd);
        TSeWordList quick(967, 32000);
        quick.AddText(b.Text, b.Charset, TSeWordList::MarkAdd);
        EXPECT_EQ(TSeWordList::WordTextOf(quick.Text()), TSeWordList::WordTextOf(general.Text()));
    }
}

TEST(SeWordListTest, StopsReadingOnceFull) {
    std::string many;
    // Three-letter words: 5001 of them take 40008 bytes of text.
    for (int i = 0; i < 6000; ++i) many += {char('a' + i / 676), char('a' + i / 26 % 26), char('a' + i % 26), ' '};
    TSeWordList words(967, 32000);
    EXPECT_TRUE(words.AddText(many, "", TSeWordList::MarkAdd));
    EXPECT_EQ(words.Count(), TSeWordList::MaxWords + 1);
    EXPECT_EQ(WordsOf(words).back().second, u"hki");  // the 5001st word

    // Long words fill the text first.
    std::string longWords;
    for (int i = 0; i < 1000; ++i) longWords += std::string(34, 'q') + std::to_string(100000 + i) + " ";
    TSeWordList text(967, 32000);
    EXPECT_TRUE(text.AddText(longWords, "", TSeWordList::MarkAdd));
    EXPECT_LT(text.Count(), 1000);
    EXPECT_GT(text.Text().Position(), TSeWordList::MaxTextBytes);
    EXPECT_TRUE(text.Full());
}

TEST(SeWordListTest, MarksCombineAndNormaliseToTheMessagesWords) {
    TSeWordList list(97, 100);
    list.AddText("kept both", "", TSeWordList::MarkAdd);
    list.AddWideText(u"\u0002gone\u0002both\u0002only removed", TSeWordList::MarkRemove);
    // "only removed" is one run: word texts separate words by control characters alone.
    EXPECT_EQ(WordsOf(list), (TMarked{{2, u"kept"}, {0, u"both"}, {1, u"gone"}, {1, u"only removed"}}));
    EXPECT_TRUE(list.NeedsIndexing());

    list.Normalise();
    EXPECT_EQ(WordsOf(list), (TMarked{{2, u"kept"}, {2, u"both"}}));

    TSeWordList same(97, 100);
    same.AddText("Same same", "", TSeWordList::MarkAdd);
    same.AddText("SAME", "", TSeWordList::MarkRemove);
    EXPECT_FALSE(same.NeedsIndexing());

    TSeWordList bytes(97, 100);
    bytes.AddWord("\xc4RGER", 5, 1252, TSeWordList::MarkAdd);
    bytes.AddWord(
        "Stra\xc3\x9f"
        "e",
        7, 65001, TSeWordList::MarkAdd);
    EXPECT_EQ(Added(bytes), (std::vector<std::u16string>{u"\u00e4rger", u"stra\u00dfe"}));
}

TEST(SeWordListTest, WrongWordsAreSoftwareErrors) {
    TSeWordList list(97, 100);
    std::u16string word(41, u'a');
    for (auto [length, mark] : {std::pair{41, 2}, std::pair{0, 2}, std::pair{3, 3}, std::pair{3, 0}}) {
        try {
            list.AddWide(word.data(), length, mark);
            FAIL() << length << " " << mark;
        } catch (const Rtl::EAssertionFailed& e) {
            EXPECT_NE(std::string(e.what()).find("Software error. (SeWordList"), std::string::npos) << e.what();
        }
    }
    TSeUpdateList updates(10, 100);
    EXPECT_THROW(updates.AddWords(u"\u0002word", 0), Rtl::EAssertionFailed);
    EXPECT_THROW(updates.AddWord(word.data(), 41, TSeWordList::MarkAdd, 1), Rtl::EAssertionFailed);
    EXPECT_THROW(updates.AddWord(word.data(), 3, 3, 1), Rtl::EAssertionFailed);
}

TEST(SeWordListTest, ReadsWordTextsAsStored) {
    std::u16string overlong = u"\u0002" + std::u16string(41, u'z');
    std::u16string text = u"\u0001\u0001\u0002alpha\u0001\u0001\u0001\u0004beta\u0006gamma" + overlong + u"\u0002" +
                          u"\u0002delta" + std::u16string(1, u'\0') + u"\u0002after";
    EXPECT_EQ(Split(text), (TMarked{{2, u"alpha"}, {1, u"beta"}, {0, u"gamma"}, {2, u"delta"}}));
    EXPECT_TRUE(Split(u"").empty());
}

TEST(SeWordListTest, UpdateListCollectsChangesPerWordInOrder) {
    TSeWordList first(97, 100), second(97, 100);
    first.AddText("b abc ab a B", "", TSeWordList::MarkAdd);
    second.AddText("abc", "", TSeWordList::MarkRemove);
    second.AddText("zz both", "", TSeWordList::MarkAdd);
    second.AddText("both", "", TSeWordList::MarkRemove);

    TSeUpdateList updates(10000, 200000);
    updates.AddWords(TSeWordList::WordTextOf(first.Text()), 3);
    updates.AddWords(TSeWordList::WordTextOf(second.Text()), 8);
    updates.AddWord(u"Bq", 2, TSeWordList::MarkAdd, 5);
    // A text that names words twice, one of them new to the list, keeps each change in its order.
    updates.AddWords(u"\u0002zz\u0004Bq\u0002nw\u0002zz\u0002Bq\u0004nw", 9);

    std::vector<std::pair<std::u16string, std::vector<int32_t>>> seen;
    for (TJubFastDictionaryNode* node : updates.SortedWords()) {
        auto postings = TSeUpdateList::TakePostings(*node);
        ASSERT_TRUE(postings);
        seen.emplace_back(std::u16string(node->GetText(), static_cast<size_t>(node->Length())), *postings);
    }
    using P = std::vector<int32_t>;
    // Capitals sort before small letters, a word before its extensions; "both" was left unchanged.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::u16string, P>>{{u"Bq", P{5, -9, 9}},
                                                         {u"a", P{3}},
                                                         {u"ab", P{3}},
                                                         {u"abc", P{3, -8}},
                                                         {u"b", P{3}},
                                                         {u"nw", P{9, -9}},
                                                         {u"zz", P{8, 9, 9}}}));
    updates.Clear();
    EXPECT_EQ(updates.Count(), 0);
}

}  // namespace

// A phrase verified against a message's text matches what the index holds of it: the matcher cuts
// a text into the words, in the order, that the index takes from it, and finds those words side by
// side in the text however the text delimits them, in a subject as in a body.
TEST(SeWordListTest, TheMatcherCutsTextAsTheIndexDoes) {
    const std::string texts[] = {
        "Don't stop",
        "e-mail: re-sent (twice)...now",
        "\xC3\x9C"
        "BER na\xC3\xAFve caf\xC3\xA9",
        "5\xE2\x82\xAC a\xC2\xAA"
        "b \xC2\xB5m",
        "tab\tand\r\nline  breaks",
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1\xE2\x80\x94\xD0\x9C\xD0\xB8\xD1\x80",
        "x86_64 build#42",
    };
    TMdoSearch matcher;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TSeWordList list(97, 200);
        list.AddText(text, "utf-8", TSeWordList::MarkAdd);
        Rtl::TStringList indexed;
        for (const std::u16string& word : Added(list)) indexed.push_back(Rtl::Utf16ToUtf8(word));
        ASSERT_EQ(TMdoSearch::SplitWords(text), indexed);

        const auto joined = [](const Rtl::TStringList& words) {
            std::string phrase;
            for (const std::string& word : words) phrase += (phrase.empty() ? "" : " ") + word;
            return phrase;
        };
        const std::string phrase = joined(indexed);
        EXPECT_TRUE(matcher.MatchWord(phrase, text));
        auto body = std::make_unique<TMemoryStream>();
        body->Write("before " + text + " after");
        body->SetPosition(0);
        EXPECT_TRUE(matcher.MatchWordInStream(phrase, *body));
        // The same words in another order are not the phrase.
        std::reverse(indexed.begin(), indexed.end());
        const std::string reversed = joined(indexed);
        EXPECT_FALSE(matcher.MatchWord(reversed, text));
        body->SetPosition(0);
        EXPECT_FALSE(matcher.MatchWordInStream(reversed, *body));
    }
}

namespace {

// The phrase as the search gives it to the word order: the tags of its index words.
std::vector<uint32_t> PhraseTags(const std::string& phrase) {
    std::vector<uint32_t> tags;
    for (const std::string& word : TMdoSearch::SplitWords(phrase))
        tags.push_back(TSeWordList::WordTag(Rtl::Utf8ToUtf16(word)));
    return tags;
}

// The order of a normalised list; empty when it keeps none.
struct TEncodedOrder {
    std::string Tags, Order, Places;
    explicit TEncodedOrder(TSeWordList& list) { list.EncodeOrder(Tags, Order, Places); }
    int Holds(const std::string& phrase) const { return TSeWordList::OrderHolds(Tags, Order, PhraseTags(phrase)); }
};

std::string LittleEndian(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values)
        for (size_t byte = 0; byte < TSeWordList::TagBytes; ++byte) out += char((v >> (8 * byte)) & 0xFF);
    return out;
}

}  // namespace

// The word order of a text finds a phrase exactly where the matcher finds it in the text itself.
TEST(SeWordListTest, TheWordOrderHoldsAPhraseWhereTheTextDoes) {
    const std::string longWord(41, 'q');
    const std::string texts[] = {
        "I don't know, do you know?",
        "that that is is that that is not",
        "alpha bravo charlie alpha bravo alpha",
        "alpha " + longWord + " bravo, alpha\r\n\r\ncharlie",
        "Caf\xC3\xA9 au lait; CAF\xC3\x89 noir",
        "one. two! three? one-two",
        "no no no way, no way no",
    };
    const std::string phrases[] = {
        "don t",
        "don't know",
        "know do",
        "t know",
        "that that",
        "is is that",
        "that is not",
        "not that",
        "alpha bravo",
        "bravo alpha",
        "alpha charlie",
        "charlie alpha",
        "bravo charlie alpha bravo",
        "alpha bravo charlie",
        "caf\xC3\xA9 au",
        "caf\xC3\xA9 noir",
        "lait caf\xC3\xA9",
        "two three",
        "one two",
        "three one",
        "two one",
        "no no way",
        "way no no",
        "alpha",
        "zulu",
    };
    TMdoSearch matcher;
    for (const std::string& text : texts) {
        TSeWordList list(97, 200);
        list.RecordOrder(true);
        list.AddText(text, "utf-8", TSeWordList::MarkAdd);
        list.Normalise();
        const TEncodedOrder order(list);
        ASSERT_FALSE(order.Order.empty()) << text;
        for (const std::string& phrase : phrases) {
            auto body = std::make_unique<TMemoryStream>();
            body->Write(text);
            body->SetPosition(0);
            EXPECT_EQ(order.Holds(phrase), matcher.MatchWordInStream(phrase, *body) ? 1 : 0)
                << '"' << phrase << "\" in: " << text;
        }
    }
}

// Breaks part the texts, removed words keep no number, and a full list keeps no order.
TEST(SeWordListTest, TheWordOrderBreaksBetweenTextsAndOnlyCountsTheWordsKept) {
    TSeWordList list(97, 200);
    list.AddWideText(u"\u0002gone\u0002bravo", TSeWordList::MarkRemove);
    list.RecordOrder(true);
    list.AddText("alpha bravo", "", TSeWordList::MarkAdd);
    list.BreakOrder();
    list.AddText("charlie delta", "", TSeWordList::MarkAdd);
    list.RecordOrder(false);
    list.AddText("echo foxtrot", "", TSeWordList::MarkAdd);
    list.Normalise();
    const TEncodedOrder order(list);
    // "gone" is dropped: bravo is the first word kept, alpha the second; the words kept outside
    // the order have tags too, so that no tag stands for a word the order does not know.
    EXPECT_EQ(order.Order, std::string("\x02\x01\x00\x03\x04", 5));
    const auto tag = [](std::u16string_view word) { return TSeWordList::WordTag(word); };
    EXPECT_EQ(order.Tags, LittleEndian({tag(u"bravo"), tag(u"alpha"), tag(u"charlie"), tag(u"delta"), tag(u"echo"),
                                        tag(u"foxtrot")}));
    EXPECT_EQ(order.Holds("alpha bravo"), 1);
    EXPECT_EQ(order.Holds("charlie delta"), 1);
    EXPECT_EQ(order.Holds("bravo charlie"), 0);
    EXPECT_EQ(order.Holds("echo foxtrot"), 0);
    EXPECT_EQ(order.Holds("gone"), 0);
    EXPECT_EQ(TSeWordList::OrderHolds(order.Tags, order.Order, {}), 0);

    // Numbers past 127 take two bytes.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "w" + std::to_string(i) + " ";
    TSeWordList wide(97, 2000);
    wide.RecordOrder(true);
    wide.AddText(many + "w150 w3", "", TSeWordList::MarkAdd);
    wide.Normalise();
    const TEncodedOrder wideOrder(wide);
    EXPECT_EQ(wideOrder.Order.size(), 127 + 73 * 2 + 2 + 1u);
    EXPECT_EQ(wideOrder.Holds("w150 w3"), 1);
    EXPECT_EQ(wideOrder.Holds("w3 w150"), 0);
    // The last byte of a two-byte number is not a number of its own: 129 ends in the byte of 1.
    std::string shortTags;
    for (uint32_t tag = 1; tag <= 130; ++tag) shortTags += LittleEndian({tag});
    const std::string twoByte("\x02\x81\x01\x03", 4);
    EXPECT_EQ(TSeWordList::OrderHolds(shortTags, twoByte, {1, 3}), 0);
    EXPECT_EQ(TSeWordList::OrderHolds(shortTags, twoByte, {129, 3}), 1);
    EXPECT_EQ(TSeWordList::OrderHolds(shortTags, twoByte, {2, 129, 3}), 1);

    std::string full;
    for (int i = 0; i < 6000; ++i) full += {char('a' + i / 676), char('a' + i / 26 % 26), char('a' + i % 26), ' '};
    TSeWordList filled(967, 32000);
    filled.RecordOrder(true);
    EXPECT_TRUE(filled.AddText(full, "", TSeWordList::MarkAdd));
    filled.Normalise();
    const TEncodedOrder none(filled);
    EXPECT_TRUE(none.Tags.empty() && none.Order.empty());
}

// A tag that two words of the message share leaves the phrase to the message's text, whichever word
// the phrase means; a tag met once decides.
TEST(SeWordListTest, ATagSharedByTwoWordsLeavesThePhraseToTheText) {
    const std::string tags = LittleEndian({7, 9, 7, 11});
    const std::string order("\x01\x02\x03\x04", 4);
    const struct {
        std::vector<uint32_t> Phrase;
        int Holds;
    } cases[] = {
        {{9, 11}, 0}, {{7, 9}, -1}, {{9, 7}, -1}, {{11}, 1}, {{9, 9}, 0}, {{5, 9}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TSeWordList::OrderHolds(tags, order, c.Phrase), c.Holds) << c.Phrase.front();
    // Bytes that read as a wanted tag across two tags are no tag.
    const std::string across = LittleEndian({0x070000, 0x000009});
    EXPECT_EQ(TSeWordList::OrderHolds(across, std::string("\x01\x02", 2), {0x000907, 9}), 0);
    EXPECT_EQ(TSeWordList::OrderHolds(across, std::string("\x01\x02", 2), {0x070000, 9}), 1);
}

// Where the word order decides two near words, it decides as a message's own check of its subject
// and body does. An ASCII body decides every pair, one of UTF-8 that a search reads as the list
// does the pairs it holds near each other; other bodies decide none.
TEST(SeWordListTest, NearWordsAreDecidedFromTheBodysPlacesAsItsStreamDecidesThem) {
    enum TDecides { None, Near, All };
    const std::string spaces55(55, ' '), longWord(41, 'q');
    const struct {
        std::string Subject, Body, Charset;
        TDecides Decides;
    } texts[] = {
        {"echo", "alpha" + spaces55 + "bravo end", "", All},  // 60 bytes apart
        {"echo", "alpha" + spaces55 + " bravo end", "", All},  // 61
        {"echo", "alpha " + spaces55 + "bravo", "", All},      // 60, the second word at the end
        {"echo", "alpha  " + spaces55 + "bravo", "", All},     // 61
        {"echo", "alpha " + std::string(300, '-') + " bravo, alpha", "utf-8", All},
        {"echo", "alpha\r\n" + longWord + " bravo", "windows-1252", All},
        {"echo", "<p>Click</p><b>HERE</b> clicks here", "us-ascii", All},
        {"alpha bravo", "alpha " + std::string(100, '.') + " bravo", "", All},  // both in the subject
        {"alpha echo", "alpha " + std::string(100, '.') + " bravo", "", All},   // one in the subject
        {"caf\xC3\xA9", "alpha bravo", "utf-8", Near},                           // a subject not ASCII
        // UTF-8: delimiters of two and three bytes count as their bytes.
        {"echo", "Caf\xC3\xA9 alpha\xC2\xA0" + std::string(52, ' ') + "\xE2\x80\x99" "bravo", "utf-8", Near},
        {"echo", "Caf\xC3\xA9 alpha\xC2\xA0" + std::string(53, ' ') + "\xE2\x80\x99" "bravo", "utf-8", Near},
        {"echo", "\xC3\xA9t\xC3\xA9 alpha bravo", "utf-8", Near},
        {"echo", "cafe\xCC\x81 alpha bravo", "utf-8", None},  // composed when indexed
        {"echo", "clic\xE2\x84\xAA here alpha bravo", "utf-8", None},  // a sign that lowers to ASCII
        {"echo", "alpha \xFF bravo", "utf-8", None},  // not UTF-8
        {"echo", "caf\xE9 alpha bravo", "iso-8859-1", None},
        {"echo", std::string("alpha\0 bravo", 12), "", None},
    };
    const std::pair<std::string, std::string> pairs[] = {
        {"alpha", "bravo"}, {"bravo", "alpha"}, {"alpha", "alpha"}, {"click", "here"},
        {"here", "clicks"}, {"bravo", "end"},   {"echo", "alpha"},
    };
    TMdoSearch matcher;
    for (const auto& text : texts) {
        TSeWordList list(97, 400);
        list.RecordOrder(true);
        list.RecordPlaces(true);
        list.AddText(text.Body + '\0', text.Charset, TSeWordList::MarkAdd);
        list.RecordPlaces(false);
        list.BreakOrder();
        list.AddText(text.Subject, "utf-8", TSeWordList::MarkAdd);
        list.BreakOrder();
        list.Normalise();
        const TEncodedOrder order(list);
        EXPECT_EQ(!order.Places.empty(), text.Decides != None) << text.Body;
        const std::u16string words = TSeWordList::WordTextOf(list.Text());
        for (const auto& [a, b] : pairs) {
            // The search asks only where the index holds both words for the message.
            if (words.find(Rtl::Utf8ToUtf16(a)) == std::u16string::npos ||
                words.find(Rtl::Utf8ToUtf16(b)) == std::u16string::npos)
                continue;
            TMemoryStream body;
            body.Write(text.Body);
            body.SetPosition(0);
            const bool inSubject = matcher.MatchTwoTermsInText({a, b}, text.Subject, false);
            const bool matches = inSubject || matcher.MatchNear({a, b}, body, false);
            const int holds = TSeWordList::NearHolds(order.Tags, order.Order, order.Places, PhraseTags(a).front(),
                                                     PhraseTags(b).front());
            const std::string what = a + " near " + b + " in: " + text.Body;
            if (holds >= 0) {
                EXPECT_EQ(holds == 1, matches) << what;
            }
            if ((text.Decides == All && !inSubject) || (text.Decides == Near && matches && !inSubject)) {
                EXPECT_GE(holds, 0) << what;
            }
        }
    }
}
