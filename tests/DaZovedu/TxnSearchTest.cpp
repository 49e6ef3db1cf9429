/*
 * Searches a catalog built from a fixture mail store and compares the hits with those worked out
 * from plain models of the same messages. A test first adds messages, which go into the driver's
 * store and the model list together. Catalogue then syncs the store, drains the word index and
 * notes each model's index number, without which no expected set can be formed. After that a
 * search's bitmap is turned into a set of index numbers and held against hand-listed models or a
 * predicate over all of them. The driver's count of opened messages shows whether an answer came
 * from the catalog or from the store.
 */
#include "TxnSearch.h"

#include "AppShortcut.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableSummary.h"
#include "BtrTableWordOrder.h"
#include "FixtureDriverSite.h"
#include "MdoFixtureDriver.h"
#include "MessageRulesSupport.h"
#include "SeIndexEngine.h"
#include "SeSearchEngine.h"
#include "SeSearchProgress.h"
#include "SeWordList.h"
#include "StorePass.h"
#include "WinSync.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <set>
#include <thread>

namespace {

using MdoFixture::TFixtureDriver;
using SyncTest::TStorePass;

// Records every report; may cancel the search at a chosen report.
class TRecordingContext : public TSeSearchContext {
public:
    // Counted from zero, so 4 cancels at the fifth report. Reports starts at 0 and goes up, so -1
    // matches none.
    int CancelAtReport = -1;
    int Reports = 0;
    bool DonePassedTotal = false;
    void ReportSearchProgress(uint8_t phase) override {
        TSeSearchContext::ReportSearchProgress(phase);
        // Looked at after the base class has handled the report. The flag stays set, so one
        // overshoot in a whole series of searches is still seen at the end.
        if (Done > Total) DonePassedTotal = true;
        // Compares the number before counting this report. Cancel is not reset here: a test that
        // wants to search again has to clear it itself.
        if (Reports++ == CancelAtReport) Cancel = true;
    }
};

// "alpha" and "alpine" share the prefix "alp", so a prefix search has two words to expand to.
// "foxtrot" has to stay out of this list, as tests use it as a word no generated message holds.
// Changing the list's length changes what every generated store contains.
const std::vector<std::string> kWords{"alpha", "alpine", "bravo", "charlie", "delta", "echo"};
// Longer than the 60 bytes at which words still count as near, so words of two runs are never near
// each other. "padding" becomes a word of the body too, but no phrase asks for it.
const std::string kFiller = " padding padding padding padding padding padding padding padding padding padding padding ";

// What a message was given, kept so that the expected hits can be worked out without the index or
// the search. The default names share no word with kWords, so the predicates below can leave names
// out.
struct TModel {
    std::string Subject;
    // Runs of adjacent words; runs stand far apart in the body.
    std::vector<std::vector<std::string>> Runs;
    std::string Folder;
    // Dates the message 10 March 2024 instead of 10 May 2024, which puts the two kinds into
    // different month folders.
    bool Old = false;
    // An HTML body beside the plain one, or in its place.
    std::string Html;
    bool HtmlOnly = false;
    std::string SenderName = "Xavier Yates";
    std::string ToName = "Zoe Quill";
    std::string Charset;
    // Runs {alpha, bravo} and {echo} give "alpha bravo", the filler, then "echo". Without runs the
    // body is empty, and no filler leads or trails.
    std::string Body() const {
        std::string body;
        for (const auto& run : Runs) {
            if (!body.empty()) body += kFiller;
            for (size_t i = 0; i < run.size(); ++i) body += (i ? " " : "") + run[i];
        }
        return body;
    }
};

// Splits at blanks only, so "alpha, bravo" would give "alpha," with its comma. That suits
// generated texts; tests with punctuation or line breaks list their hits by number instead.
std::set<std::string> WordsOf(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise not be put into the set.
    for (char ch : text + " ") {
        if (ch == ' ') {
            if (!word.empty()) words.insert(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    return words;
}

class TxnSearchTest : public MessageTest::TMessageFixture {
protected:
    void SetUp() override {
        // The driver site and the search context are in place before the base fixture sets up and
        // are withdrawn only after it has torn down, so its work in both directions finds them.
        SetSrvDriverSite(&Site);
        SetSeSearchContext(&Context);
        TMessageFixture::SetUp();
        Driver.SourceName = "Personal Folders";
    }
    void TearDown() override {
        TMessageFixture::TearDown();
        // Both pointers lead to members of this fixture, which end with the test, so they must not
        // stay registered.
        SetSeSearchContext(nullptr);
        SetSrvDriverSite(nullptr);
    }

    // A generated store: subjects of two words, bodies of short runs of words far apart.
    void Generate(int count) {
        // The fixed seed, and a remainder instead of a library distribution, give the same
        // sequence of numbers with every standard library. The distributions' results are left to
        // the implementation.
        std::mt19937 random(7);
        auto pick = [&] { return kWords[random() % kWords.size()]; };
        for (int i = 0; i < count; ++i) {
            TModel model;
            // The two words may be the same, as each is drawn from the whole list.
            model.Subject = pick() + " " + pick();
            const int runs = 1 + int(random() % 3);
            for (int r = 0; r < runs; ++r) {
                std::vector<std::string> run;
                // The length, 1 to 3, is drawn once in the loop's initialiser; the words are drawn
                // after it.
                for (int w = 1 + int(random() % 3); w > 0; --w) run.push_back(pick());
                model.Runs.push_back(run);
            }
            model.Folder = random() % 3 == 0 ? "Inbox/Projects" : "Inbox";
            model.Old = random() % 2 == 0;
            Add(model);
        }
    }
    // Puts the message into the store and its model into Models in one step. Catalogue pairs the
    // two by their position within a folder, so a message added to the driver directly would upset
    // the mapping.
    void Add(const TModel& model) {
        auto& message = Driver.AddMessage(model.Folder);
        message.Subject = model.Subject;
        message.SetSender(model.SenderName, "xy@work.example").AddTo(model.ToName, "zq@home.example");
        message.PlainBody = model.Body();
        message.Charset = model.Charset;
        if (!model.Html.empty()) message.HtmlBody = model.Html;
        // Resetting leaves the message without a plain body at all, which is not the same as
        // having an empty one.
        if (model.HtmlOnly) message.PlainBody.reset();
        if (model.Old) message.SetTime(2024, 3, 10, 9);
        else message.SetTime(2024, 5, 10, 9);
        Models.push_back(model);
    }
    // Messages of a subject and a body each, the body a single run: exactly the text given.
    void AddInInbox(const std::vector<std::pair<std::string, std::string>>& messages) {
        for (const auto& [subject, body] : messages) {
            TModel model;
            model.Subject = subject;
            // The whole text becomes one "word" of one run, whatever blanks it holds. Body()
            // therefore returns it unchanged, but Near would compare it as a single word and is of
            // no use for such models.
            model.Runs = {{body}};
            model.Folder = "Inbox";
            Add(model);
        }
    }
    // Syncs first, since the index engine works on what the pass has put into the catalog. It can
    // be run again after the driver's messages have changed; IndexOf then keeps the numbers of the
    // earlier Catalogue call.
    void SyncAndDrain() {
        Driver.Logon("Fixture", false, false);
        TStorePass pass(*Server, Id, Driver);
        pass.Run();
        TSeIndexEngine engine(*Server->IndexSession->RecordSession, Server->IndexSession->Tables());
        engine.RunNow(*Tables.Session(), Tables);
        EXPECT_TRUE(engine.Stop());
    }
    // Syncs the store and drains the word index; the index numbers of the models, in order.
    void Catalogue() {
        SyncAndDrain();
        IndexOf.clear();
        TDbTable* summaries = Tables.Table(DbTableSummary);
        TDbDataSummary summary;
        std::map<std::string, uint32_t> byEntry;
        // Walks the summaries in key order: the first read positions, the following ones step on
        // until the table's end. The map leads from a message's entry id to the index number it
        // was given.
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
            summaries->Read(summary, KeySummaryMessage, BtrLockNone, get);
            if (summaries->EndOrCheck()) break;
            byEntry[summary.EntryId] = summary.IndexId;
        }
        for (const char* folder : {"Inbox", "Inbox/Projects"}) {
            for (auto& message : Driver.Folder(folder).Messages) Entries.push_back(message->EntryId);
        }
        // Models were added folder by folder in their own order; map them through their subjects' entries.
        std::map<std::string, std::vector<size_t>> modelsOfFolder;
        for (size_t i = 0; i < Models.size(); ++i) modelsOfFolder[Models[i].Folder].push_back(i);
        // Zero stands for a model not yet mapped; the loop below overwrites it model by model.
        IndexOf.assign(Models.size(), 0);
        for (const char* folder : {"Inbox", "Inbox/Projects"}) {
            auto& messages = Driver.Folder(folder).Messages;
            auto& models = modelsOfFolder[folder];
            // Pairing by position only holds if the folder has exactly the models' messages, so
            // the sizes are compared before any number is assigned.
            ASSERT_EQ(messages.size(), models.size());
            // at() throws for a message that has no summary, so a message the sync left out fails
            // the test instead of passing as index number 0.
            for (size_t i = 0; i < models.size(); ++i) IndexOf[models[i]] = byEntry.at(messages[i]->EntryId);
        }
    }
    // Needs IndexOf, so it can be called only after Catalogue. The predicate sees the model alone,
    // and the result carries the catalog's numbers, ready to compare with Found.
    std::set<uint32_t> Expected(const std::function<bool(const TModel&)>& holds) const {
        std::set<uint32_t> result;
        for (size_t i = 0; i < Models.size(); ++i)
            if (holds(Models[i])) result.insert(IndexOf[i]);
        return result;
    }
    // Runs a transaction that has to succeed and returns its hits. A missing bitmap counts as no
    // hits. The bitmap stays in the transaction, so a caller can move it on into another one
    // afterwards.
    std::set<uint32_t> Found(TTxnSearch& txn) {
        Run(txn);
        EXPECT_TRUE(txn.Success) << txn.Phrase << ": " << txn.ErrorText;
        std::set<uint32_t> hits;
        if (!txn.HitBitmap) return hits;
        // With members 3 and 7 the calls ask from 0, 4 and 8 and get 3, 7 and a negative end mark.
        // The 64-bit variable keeps that mark apart from every 32-bit index number.
        for (int64_t i = txn.HitBitmap->NextMember(0); i >= 0; i = txn.HitBitmap->NextMember(uint32_t(i + 1)))
            hits.insert(uint32_t(i));
        EXPECT_EQ(txn.HitCount, int32_t(hits.size()));
        return hits;
    }
    std::set<uint32_t> Search(const std::string& phrase, bool subjectOnly = false) {
        // A fresh transaction for each search: a bitmap left over from an earlier one would narrow
        // the hits.
        TTxnSearch txn;
        txn.Phrase = phrase;
        txn.SubjectOnly = subjectOnly;
        return Found(txn);
    }
    // Goes from the driver's entry id to the catalog's own folder id, so the store must have been
    // synced before.
    uint32_t CatalogFolder(const std::string& path) {
        TDbDataFolder folder;
        EXPECT_TRUE(TAppFolder::FindByEntryId(Tables, Driver.StoreEntryId, folder, nullptr, TMdoStoreType::Pst,
                                              Driver.Folder(path).EntryId));
        return folder.FolderId;
    }
    void RestrictTo(TTxnSearch& txn, uint32_t folderId) {
        auto eid = std::make_unique<TrQoEid>();
        // A folder is named by the catalog's GUID together with its id. The transaction takes over
        // the finished object, and more than one folder can be added this way.
        MakeEid(eidFolder, 0, Server->CatalogGuid, *eid, {int32_t(folderId)});
        txn.RestrictFolders.Add(std::move(eid));
    }

    // Subject and body are split separately, so the last word of one and the first of the other do
    // not run together.
    static bool Has(const TModel& m, const std::string& word) {
        return WordsOf(m.Subject).count(word) || WordsOf(m.Body()).count(word);
    }
    // Asking rfind to look no further than position 0 makes it a test of the word's beginning:
    // "alpine" has the prefix "alp", while a word with "alp" in its middle does not count.
    static bool HasPrefix(const TModel& m, const std::string& prefix) {
        for (const auto& w : WordsOf(m.Subject + " " + m.Body()))
            if (w.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Blanks around both texts make only whole words match: "alpha bravo" is found in "echo alpha
    // bravo" but not in "alpha bravos". Runs are tried one by one, as the filler separates them in
    // the body.
    static bool Adjacent(const TModel& m, const std::string& text) {
        auto wrapped = [&](const std::string& s) {
            return (" " + s + " ").find(" " + text + " ") != std::string::npos;
        };
        if (wrapped(m.Subject)) return true;
        for (const auto& run : m.Runs) {
            std::string joined;
            for (const auto& w : run) joined += (joined.empty() ? "" : " ") + w;
            if (wrapped(joined)) return true;
        }
        return false;
    }
    // Takes words as near if they share the subject or a run. A run has at most three words of
    // seven letters or fewer, far below the 60 byte limit, and separate runs are always beyond it.
    // Order plays no part.
    static bool Near(const TModel& m, const std::string& a, const std::string& b) {
        if (WordsOf(m.Subject).count(a) && WordsOf(m.Subject).count(b)) return true;
        for (const auto& run : m.Runs) {
            std::set<std::string> words(run.begin(), run.end());
            if (words.count(a) && words.count(b)) return true;
        }
        return false;
    }

    // Declared before Site, which is built from it and must not outlive it.
    TFixtureDriver Driver;
    TFixtureDriverSite Site{Driver};
    // One context serves all searches of a test, so its report count and flags carry over from one
    // search to the next.
    TRecordingContext Context;
    std::vector<TModel> Models;
    // Runs parallel to Models: IndexOf[i] is the index number of Models[i] once Catalogue has run.
    std::vector<uint32_t> IndexOf;
    std::vector<std::string> Entries;
};

TEST_F(TxnSearchTest, EveryOperatorFindsTheMessagesItsTextsHold) {
    Generate(60);
    Catalogue();
    struct TCase {
        std::string Phrase;
        std::function<bool(const TModel&)> Holds;
    };
    const std::vector<TCase> cases{
        {"alpha", [](const TModel& m) { return Has(m, "alpha"); }},
        {"alpha bravo", [](const TModel& m) { return Has(m, "alpha") && Has(m, "bravo"); }},
        {"alpha and bravo", [](const TModel& m) { return Has(m, "alpha") && Has(m, "bravo"); }},
        {"alpha +bravo", [](const TModel& m) { return Has(m, "alpha") && Has(m, "bravo"); }},
        {"alpha or bravo", [](const TModel& m) { return Has(m, "alpha") || Has(m, "bravo"); }},
        {"alpha -bravo", [](const TModel& m) { return Has(m, "alpha") && !Has(m, "bravo"); }},
        {"-alpha", [](const TModel& m) { return !Has(m, "alpha"); }},
        {"alpha and not bravo", [](const TModel& m) { return Has(m, "alpha") && !Has(m, "bravo"); }},
        {"alp*", [](const TModel& m) { return HasPrefix(m, "alp"); }},
        {"(alpha or bravo) and charlie",
         [](const TModel& m) { return (Has(m, "alpha") || Has(m, "bravo")) && Has(m, "charlie"); }},
        {"charlie (alpha or bravo)",
         [](const TModel& m) { return (Has(m, "alpha") || Has(m, "bravo")) && Has(m, "charlie"); }},
        {"\"alpha bravo\"", [](const TModel& m) { return Adjacent(m, "alpha bravo"); }},
        {"\"alpha bravo\" or echo", [](const TModel& m) { return Adjacent(m, "alpha bravo") || Has(m, "echo"); }},
        {"delta \"alpha bravo\"", [](const TModel& m) { return Adjacent(m, "alpha bravo") && Has(m, "delta"); }},
        {"alpha near bravo", [](const TModel& m) { return Near(m, "alpha", "bravo"); }},
        {"echo -(alpha or delta)",
         [](const TModel& m) { return Has(m, "echo") && !Has(m, "alpha") && !Has(m, "delta"); }},
        {"foxtrot", [](const TModel&) { return false; }},
    };
    for (const TCase& c : cases) {
        const auto expected = Expected(c.Holds);
        // An empty expected set would let a search that finds nothing pass. Only "foxtrot", which
        // no text holds, and the phrase that also needs "delta", which may be too rare among 60
        // messages, are let off.
        if (c.Phrase != "foxtrot" && c.Phrase.rfind("delta", 0) != 0) {
            EXPECT_FALSE(expected.empty()) << c.Phrase;
        }
        EXPECT_EQ(Search(c.Phrase), expected) << c.Phrase;
    }
    TTxnSearch prefix;
    prefix.Phrase = "alp*";
    Found(prefix);
    // The prefix counts as the index words it expands to, not as the one word typed.
    EXPECT_EQ(prefix.WordCount, 2);
    ASSERT_TRUE(prefix.Words);
    EXPECT_EQ(*prefix.Words, (Rtl::TStringList{"alpha", "alpine"}));
    EXPECT_FALSE(Context.DonePassedTotal);
    // Holds for the search run last; the flag above covers every search before it.
    EXPECT_EQ(Context.Done, Context.Total);
}

TEST_F(TxnSearchTest, APhraseNearAWordNeedsTheWordsOfBothAndIsCheckedForNearness) {
    // Near in the body, far apart, near without the phrase, and the phrase without the word.
    for (auto runs : std::vector<std::vector<std::vector<std::string>>>{{{"alpha", "bravo", "charlie"}},
                                                                        {{"alpha", "bravo"}, {"charlie"}},
                                                                        {{"bravo", "alpha", "charlie"}},
                                                                        {{"alpha", "bravo"}}}) {
        TModel model;
        model.Subject = "echo echo";
        model.Runs = runs;
        model.Folder = "Inbox";
        Add(model);
    }
    Catalogue();
    EXPECT_EQ(Search("\"alpha bravo\" near charlie"), (std::set<uint32_t>{IndexOf[0]}));
    EXPECT_EQ(Search("charlie near \"alpha bravo\""), (std::set<uint32_t>{IndexOf[0]}));
    // The counter-check: message 2 does have the two words near, so the searches above leave it
    // out for its missing phrase and not for distance.
    EXPECT_EQ(Search("alpha near charlie"), (std::set<uint32_t>{IndexOf[0], IndexOf[2]}));
}

TEST_F(TxnSearchTest, APhraseMatchesOnlyItsWordsSideBySideAndASubjectSearchOnlySubjects) {
    // Each body a single run, so that it is exactly the text given.
    const std::vector<std::pair<std::string, std::string>> messages{
        {"echo echo", "alpha bravo"},        // 0: the phrase
        {"echo echo", "alpha\r\nbravo"},     // 1: across a line break
        {"echo echo", "alpha\nbravo"},       // 2
        {"echo echo", "alpha, bravo"},       // 3: across punctuation
        {"echo echo", "bravo alpha"},        // 4: the other way round
        {"echo echo", "alpha delta bravo"},  // 5: a word between
        {"alpha bravo", "delta"},            // 6: the phrase in the subject
        {"echo charlie", "delta"},           // 7: a subject word
        {"echo echo", "charlie delta"},      // 8: the same word in the body only
        {"echo echo", "I don't know"},       // 9: the index's words "don" and "t"
    };
    AddInInbox(messages);
    Catalogue();
    struct TCase {
        std::string Phrase;
        bool SubjectOnly;
        std::set<size_t> Hits;
    };
    const std::vector<TCase> cases{
        // The phrase's words side by side, whatever delimits them in the text or the phrase.
        {"\"alpha bravo\"", false, {0, 1, 2, 3, 6}},
        {"\"alpha, bravo\"", false, {0, 1, 2, 3, 6}},
        {"\"don t\"", false, {9}},
        {"\"don't know\"", false, {9}},
        {"\"bravo alpha\"", false, {4}},
        {"\"alpha bravo\" delta", false, {6}},
        {"charlie", true, {7}},
        {"charlie", false, {7, 8}},
        {"echo -charlie", true, {0, 1, 2, 3, 4, 5, 8, 9}},
        {"alpha bravo", true, {6}},
        // Only in the recipient's name, which is read after the subject and the body.
        {"\"zoe quill\"", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const TCase& c : cases) {
        std::set<uint32_t> expected;
        // Hits are written as positions in the message list and turned into index numbers here, as
        // those are known only after the sync.
        for (size_t m : c.Hits) expected.insert(IndexOf[m]);
        EXPECT_EQ(Search(c.Phrase, c.SubjectOnly), expected) << c.Phrase << (c.SubjectOnly ? " in subjects" : "");
    }
    // A subject search reads the subjects of the candidates' summaries, a phrase the word orders of
    // their details: neither opens a message in the store, even where every message is a candidate.
    const int opened = Driver.Calls("GetMessage");
    EXPECT_EQ(Search("echo -charlie", true).size(), 8u);
    // Messages 6 and 7 have other subjects, which leaves eight of the ten. The phrase also asks
    // for one word twice, side by side.
    EXPECT_EQ(Search("\"echo echo\"").size(), 8u);
    EXPECT_EQ(Driver.Calls("GetMessage"), opened);
}

TEST_F(TxnSearchTest, APhraseFoundFromTheWordOrderStopsAtTheEndOfEachTextAndElseTheStoreTells) {
    const std::vector<std::pair<std::string, std::string>> messages{
        {"bravo echo", "delta alpha"},  // 0: the body ends with the first word, the subject begins with the second
        {"echo echo", "alpha bravo"},   // 1: the phrase
        {"echo echo", "alpha bravo"},   // 2: the phrase, in a message without a word order
        {"echo echo", "delta bravo"},   // 3: the second word only
    };
    AddInInbox(messages);
    Catalogue();
    // Taken after the sync, which may open messages itself, so that only the searches are
    // measured.
    const int opened = Driver.Calls("GetMessage");
    EXPECT_EQ(Search("\"alpha bravo\""), (std::set<uint32_t>{IndexOf[1], IndexOf[2]}));
    // A name and its address, and the texts of two entries, are apart as well.
    for (const char* apart : {"\"quill zq\"", "\"yates xy\"", "\"example zoe\"", "\"echo xavier\""})
        EXPECT_TRUE(Search(apart).empty()) << apart;
    EXPECT_EQ(Search("\"home example\"").size(), messages.size());
    EXPECT_EQ(Driver.Calls("GetMessage"), opened);

    // A message indexed before word orders were kept: the store's text decides.
    Txn([&] {
        TDbTable* orders = Tables.Table(DbTableWordOrder);
        TDbDataWordOrder order;
        order.IndexId = IndexOf[2];
        // Delete takes no key and acts on the record this read has positioned on, so the read must
        // have succeeded before it.
        orders->Read(order, KeyWordOrderIndex, BtrLockRetry10s, BtrGetEqual);
        ASSERT_EQ(orders->Status, 0);
        orders->Delete();
        orders->CheckStatus();
    });
    EXPECT_EQ(Search("\"alpha bravo\""), (std::set<uint32_t>{IndexOf[1], IndexOf[2]}));
    // Exactly one opening, for message 2. Message 1 is still found from its word order, and
    // message 0 is still turned down by its own.
    EXPECT_EQ(Driver.Calls("GetMessage"), opened + 1);
}

TEST_F(TxnSearchTest, AMessageChangedOrDeletedTakesItsWordOrderAlong) {
    // Three equal messages, so that the differences afterwards come only from what is done to
    // each: the first is changed, the second removed, the third left alone.
    AddInInbox({{"echo echo", "alpha bravo"}, {"echo echo", "alpha bravo"}, {"echo echo", "alpha bravo"}});
    Catalogue();
    auto& messages = Driver.Folder("Inbox").Messages;
    messages[0]->PlainBody = "bravo alpha";
    messages[0]->Touch();
    Driver.RemoveMessage(messages[1]->EntryId);
    // Catalogue would not do here: it expects as many messages as models, and one message is gone.
    // The numbers from before remain usable because the changed message is expected to keep its
    // own.
    SyncAndDrain();
    const int opened = Driver.Calls("GetMessage");
    EXPECT_EQ(Search("\"bravo alpha\""), (std::set<uint32_t>{IndexOf[0]}));
    EXPECT_EQ(Search("\"alpha bravo\""), (std::set<uint32_t>{IndexOf[2]}));
    // The new text of message 0 has to be in its word order already; an order left over from the
    // old text would give wrong hits or send the search to the store.
    EXPECT_EQ(Driver.Calls("GetMessage"), opened);
    // The deleted message's word order went with its index number.
    std::set<uint32_t> kept;
    TDbTable* orders = Tables.Table(DbTableWordOrder);
    TDbDataWordOrder order;
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        orders->ReadNoLock(order, KeyWordOrderIndex, get);
        if (orders->EndOrCheck()) break;
        kept.insert(order.IndexId);
    }
    // Exactly one set of numbers may remain: the changed message's and the untouched one's.
    EXPECT_EQ(kept, (std::set<uint32_t>{IndexOf[0], IndexOf[2]}));
}

// A word order names words by tags, and two words can share one: "u666mqf" and "pj6vy" do.
TEST_F(TxnSearchTest, WhereATagCannotSayWhichWordItIsTheStoreTells) {
    // The whole test rests on this collision. If the tag function changes, another pair of words
    // with equal tags has to be found, or the searches below prove nothing.
    ASSERT_EQ(TSeWordList::WordTag(u"u666mqf"), TSeWordList::WordTag(u"pj6vy"));
    // The first message holds both words of the shared tag. The second holds only "pj6vy", beside
    // a longer word that begins with "u666mqf".
    AddInInbox({{"echo", "pj6vy alpha u666mqf"}, {"echo", "alpha pj6vy u666mqfx"}});
    Catalogue();
    const int opened = Driver.Calls("GetMessage");
    // Both words in one message.
    EXPECT_EQ(Search("\"alpha u666mqf\""), (std::set<uint32_t>{IndexOf[0]}));
    // By tags alone message 0 would match too, as "alpha" is followed there by a word with the tag
    // of "pj6vy". The text shows that the word is "u666mqf".
    EXPECT_EQ(Search("\"alpha pj6vy\""), (std::set<uint32_t>{IndexOf[1]}));
    EXPECT_GT(Driver.Calls("GetMessage"), opened);
    // A prefix makes a candidate of a message without the phrase's word, whose tag is then another
    // word's.
    EXPECT_EQ(Search("\"alpha u666mqf*\""), (std::set<uint32_t>{IndexOf[0]}));
}

TEST_F(TxnSearchTest, APhraseIsLookedForInTheTextOfAnHtmlBodyWhenThePlainBodyHasNone) {
    const struct {
        std::string Plain, Html;
        bool HtmlOnly;
    } bodies[] = {
        {"", "<p>alpha <b>bravo</b></p>", true},                        // 0: the words in two tags' texts
        {"", "<p title=\"alpha bravo\">bravo or alpha</p>", true},      // 1: only in an attribute
        {"", "<style>alpha bravo</style><p>bravo or alpha</p>", true},  // 2: only in a style sheet
        {"bravo alpha", "<p>alpha bravo</p>", false},                   // 3: the plain text is the one read
        {"", "<p>alpha</p>\r\n<p>bravo</p>", true},                     // 4: paragraphs read as one blank
    };
    for (const auto& body : bodies) {
        TModel model;
        model.Subject = "echo echo";
        // Without a plain text Runs stays empty; the markup is kept in Html alone, so the model's
        // predicates would not see its words.
        if (!body.Plain.empty()) model.Runs = {{body.Plain}};
        model.Html = body.Html;
        model.HtmlOnly = body.HtmlOnly;
        model.Folder = "Inbox";
        Add(model);
    }
    Catalogue();
    // Message 3 is the telling one: its HTML holds the phrase, yet its plain text has the words
    // the other way round, and that decides.
    EXPECT_EQ(Search("\"alpha bravo\""), (std::set<uint32_t>{IndexOf[0], IndexOf[4]}));
}

// Near words are decided from the word order where it can tell, and the store's texts decide the
// rest: the hits are those the store finds for every candidate.
TEST_F(TxnSearchTest, NearWordsFoundFromTheWordOrderAreTheOnesTheStoreFinds) {
    // Dots add 102 bytes with the blanks but no words, so two words can be next to each other in
    // word order and still too far apart in the text.
    const std::string far = " " + std::string(100, '.') + " ";
    const struct {
        // The defaults let a row name only what sets it apart from an ordinary message.
        std::string Subject, Body, Html = "", Sender = "Xavier Yates", To = "Zoe Quill", Charset = "";
    } messages[] = {
        {"echo", "alpha bravo"},                                       // 0
        {"echo", "alpha" + std::string(56, ' ') + "bravo end"},         // 1: 61 bytes apart
        {"echo", "alpha" + std::string(55, ' ') + "bravo end"},         // 2: 60 bytes apart
        {"alpha bravo", "alpha" + far + "bravo"},                      // 3: both in the subject
        {"echo", "alpha" + far + "bravo", "", "Alpha Bravo"},          // 4: both in the sender's name
        {"echo", "alpha" + far + "bravo", "", "Alpha Smith", "Bravo"}, // 5: in two names
        {"echo", "", "<p>alpha</p><p>bravo</p>"},                      // 6: HTML only
        {"echo", "", "<p>alpha</p>" + far + "<p>bravo</p>"},           // 7
        {"echo", "Caf\xC3\xA9 alpha" + far + "bravo"},                 // 8: not ASCII
        {"echo", "Caf\xC3\xA9 alpha bravo"},                           // 9
        {"echo", "alpha" + far + "bravo alphas alpha"},                // 10: a later word near
        {"echo", "alpha" + far + "alphas bravo"},                      // 11
        {"echo", "alpha smith" + far + "bravo"},                       // 12
        {"echo", "Caf\xC3\xA9 alpha bravo", "", "X", "Y", "utf-8"},     // 13: UTF-8
        {"echo", "Caf\xC3\xA9 alpha" + far + "bravo", "", "X", "Y", "utf-8"},
    };
    for (const auto& m : messages) {
        TModel model;
        model.Subject = m.Subject;
        if (!m.Body.empty()) model.Runs = {{m.Body}};
        model.Html = m.Html;
        // A row without a plain text is sent as HTML only, not with an empty plain body beside it.
        model.HtmlOnly = m.Body.empty();
        model.SenderName = m.Sender;
        model.ToName = m.To;
        model.Charset = m.Charset;
        model.Folder = "Inbox";
        Add(model);
    }
    Catalogue();
    struct TQuery {
        std::string Phrase;
        bool Fuzzy = false;
    };
    // Covers both orders of the words, a word near itself, a prefix, words only some messages
    // have, and the fuzzy option.
    const TQuery queries[] = {{"alpha near bravo"}, {"bravo near alpha"}, {"alpha near alpha"}, {"alph* near bravo"},
                              {"alphas near bravo"}, {"alpha near smith"}, {"alpha near bravo", true}};
    const auto search = [&](const TQuery& q) {
        TTxnSearch txn;
        txn.Phrase = q.Phrase;
        txn.Fuzzy = q.Fuzzy;
        return Found(txn);
    };
    std::vector<std::set<uint32_t>> byOrder;
    const int opened = Driver.Calls("GetMessage");
    for (const TQuery& q : queries) {
        byOrder.push_back(search(q));
        // Only the messages with both words in the subject or the names, or a body that is not
        // ASCII and holds them apart (or is not UTF-8), are read for the first query.
        if (byOrder.size() == 1) {
            // The six are rows 3, 4 and 5 for subject and names, 8 and 9 for a body that is
            // neither ASCII nor marked UTF-8, and 14 for a UTF-8 body with the words apart. Row 13
            // is decided from the word order.
            EXPECT_EQ(Driver.Calls("GetMessage") - opened, 6);
        }
    }
    // Distance runs from start to start: in row 2 the five letters of "alpha" and 55 blanks make
    // 60, which is still near.
    for (size_t i : {0, 2, 3, 4, 6, 9, 10, 13}) EXPECT_TRUE(byOrder[0].count(IndexOf[i])) << i;
    // Row 1 has one blank more and is out at 61. Row 5 has the words in two different names, which
    // are separate texts, and row 11 has only "alphas" close to "bravo".
    for (size_t i : {1, 5, 7, 8, 11, 12, 14}) EXPECT_FALSE(byOrder[0].count(IndexOf[i])) << i;

    // Records without places, as older ones are: every candidate goes to the store.
    Txn([&] {
        TDbTable* orders = Tables.Table(DbTableWordOrder);
        TDbDataWordOrder order;
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
            orders->Read(order, KeyWordOrderIndex, BtrLockRetry10s, get);
            if (orders->EndOrCheck()) break;
            // Only the places are emptied. The index number, which is the key, stays the same, so
            // the scan can go on from the updated record.
            order.Places.clear();
            orders->Update(order, KeyWordOrderIndex);
            orders->CheckStatus();
        }
    });
    // The same queries again, now without places to decide from. Equal hits show that the shorter
    // way changes the cost of a search and not its result.
    for (size_t k = 0; k < std::size(queries); ++k)
        EXPECT_EQ(search(queries[k]), byOrder[k]) << queries[k].Phrase << (queries[k].Fuzzy ? " (fuzzy)" : "");
}

TEST_F(TxnSearchTest, SimilarWordsAreIndexWordsOfTheSameFirstLetterAboveEightyPercent) {
    // receive: 86 % like "recieve"; deceive is as like it but starts otherwise; recipe is 77 %.
    for (const char* word : {"receive", "deceive", "recipe", "organization", "organisation", "orange"}) {
        TModel model;
        model.Subject = "echo echo";
        model.Runs = {{word}};
        model.Folder = "Inbox";
        Add(model);
    }
    Catalogue();
    struct TCase {
        std::string Phrase;
        std::set<size_t> Models;
        Rtl::TStringList Words;
    };
    const std::vector<TCase> cases{
        {"recieve", {0}, {"receive"}},
        {"organizatoin", {3, 4}, {"organization", "organisation"}},
        {"recieve -organizatoin", {0}, {"receive", "organization", "organisation"}},
        {"orgnaization or recipy", {2, 3, 4}, {"organization", "organisation", "recipe"}},
    };
    // The third case shows that words likened to an excluded term are listed in Words as well,
    // although no hit holds them.
    for (const TCase& c : cases) {
        TTxnSearch txn;
        txn.Phrase = c.Phrase;
        txn.Fuzzy = true;
        std::set<uint32_t> expected;
        for (size_t m : c.Models) expected.insert(IndexOf[m]);
        EXPECT_EQ(Found(txn), expected) << c.Phrase;
        ASSERT_TRUE(txn.Words) << c.Phrase;
        // Compared as sets, so the order in which similar words are listed is left open.
        EXPECT_EQ(std::set<std::string>(txn.Words->begin(), txn.Words->end()),
                  std::set<std::string>(c.Words.begin(), c.Words.end()))
            << c.Phrase;
    }
    // Without the option a misspelt word finds nothing.
    EXPECT_TRUE(Search("recieve").empty());
}

TEST_F(TxnSearchTest, SubjectFolderAndDateRestrictions) {
    Generate(40);
    Catalogue();
    EXPECT_EQ(Search("alpha", true), Expected([](const TModel& m) { return WordsOf(m.Subject).count("alpha") > 0; }));
    // Both words are judged by the subject alone: a message with "bravo" only in its body is still
    // a hit.
    EXPECT_EQ(Search("alpha -bravo", true), Expected([](const TModel& m) {
                  return WordsOf(m.Subject).count("alpha") && !WordsOf(m.Subject).count("bravo");
              }));
    EXPECT_EQ(Search("alpha or bravo", true), Expected([](const TModel& m) {
                  return WordsOf(m.Subject).count("alpha") || WordsOf(m.Subject).count("bravo");
              }));

    const uint32_t projects = CatalogFolder("Inbox/Projects");
    TTxnSearch inside;
    inside.Phrase = "alpha";
    RestrictTo(inside, projects);
    EXPECT_EQ(Found(inside), Expected([](const TModel& m) { return Has(m, "alpha") && m.Folder == "Inbox/Projects"; }));
    TTxnSearch outside;
    outside.Phrase = "alpha";
    // Turns the folder restriction round, not the phrase: hits still need "alpha" but must lie
    // outside the folder.
    outside.Invert = true;
    RestrictTo(outside, projects);
    EXPECT_EQ(Found(outside),
              Expected([](const TModel& m) { return Has(m, "alpha") && m.Folder != "Inbox/Projects"; }));

    TTxnSearch march;
    march.Phrase = "\"alpha bravo\" or charlie";
    // Models marked Old are the ones dated March 2024, so m.Old stands for this date folder in the
    // predicate. The restriction has to hold for both sides of the "or".
    RestrictTo(march, Child(ftDateRoot, u"2024/03"));
    EXPECT_EQ(Found(march),
              Expected([](const TModel& m) { return m.Old && (Adjacent(m, "alpha bravo") || Has(m, "charlie")); }));
    // Given hits narrow the next search.
    TTxnSearch narrowed;
    narrowed.Phrase = "bravo";
    // Moves the bitmap out, so march has no hits to offer from here on. The new search has no
    // folder restriction; the date still holds because the given hits carry it.
    narrowed.HitBitmap = std::move(march.HitBitmap);
    EXPECT_EQ(Found(narrowed), Expected([](const TModel& m) {
                  return m.Old && (Adjacent(m, "alpha bravo") || Has(m, "charlie")) && Has(m, "bravo");
              }));
}

TEST_F(TxnSearchTest, TheNewestMessageIsFoundAndHitsAreFiledIntoASearchFolder) {
    Generate(10);
    TModel newest;
    newest.Subject = "foxtrot golf";
    newest.Runs = {{"hotel"}};
    newest.Folder = "Inbox";
    // Added last, so that its model is the last in the list and IndexOf.back() is its number.
    Add(newest);
    Catalogue();
    TTxnSearch search;
    search.Phrase = "foxtrot";
    EXPECT_EQ(Found(search), (std::set<uint32_t>{IndexOf.back()}));
    // MaxIndex is measured against the whole catalog, not against the hits.
    EXPECT_EQ(uint32_t(search.MaxIndex), *std::max_element(IndexOf.begin(), IndexOf.end()));

    TTxnSearch all;
    all.Phrase = "alpha or foxtrot";
    // The set is taken before the bitmap is moved into the filing transaction, and its size is
    // what both counts below are compared with.
    const auto hits = Found(all);
    TDbDataFolder folder;
    folder.ParentId = ftSearchRoot;
    folder.Name = u"Saved";
    folder.FolderType = ftSavedSearch;
    // The folder has to exist before anything can be filed into it, and its FolderId is read from
    // the same record afterwards.
    Txn([&] { TAppFolder::InsertFolder(Tables, folder, false); });
    TTxnSearchInstantiate file;
    file.HitBitmap = std::move(all.HitBitmap);
    file.FolderId = folder.FolderId;
    Run(file);
    EXPECT_EQ(file.Added, int32_t(hits.size()));
    EXPECT_EQ(Folder(folder.FolderId).MessageCount, int32_t(hits.size()));
}

TEST_F(TxnSearchTest, CancelEndsTheSearchWithoutHits) {
    Generate(30);
    Catalogue();
    // During verification: no hits and no final report.
    Context.CancelAtReport = 4;
    TTxnSearch phrase;
    phrase.Phrase = "\"alpha bravo\" or charlie";
    // Found also expects Success, so a cancelled search ends as a successful one without hits, not
    // as an error.
    EXPECT_TRUE(Found(phrase).empty());
    EXPECT_LT(Context.Done, Context.Total);

    // While a synchronisation run holds the index mutex.
    std::promise<void> taken;
    std::promise<void> release;
    // A Windows mutex belongs to a thread, and its owner can take it again without waiting. It is
    // therefore held by a second thread, which must also be the one to release it.
    std::thread holder([&] {
        Win::TWinNamedMutex mutex(TSeIndexEngine::MutexName);
        mutex.Wait();
        taken.set_value();
        release.get_future().wait();
        mutex.Release();
    });
    // Without this wait the search could reach the mutex first and would then not be tested as a
    // waiting one.
    taken.get_future().wait();
    Context.CancelAtReport = -1;
    Context.Cancel = true;
    TTxnSearch waiting;
    waiting.Phrase = "alpha";
    // The search has to return while the mutex is still held, as the other thread is let go only
    // afterwards.
    EXPECT_TRUE(Found(waiting).empty());
    // Must come before join, which would otherwise wait for a thread that is itself waiting for
    // this value.
    release.set_value();
    holder.join();

    // Cancel stays set until cleared. The full search after it shows that neither cancelled one
    // left the mutex taken or the catalog changed.
    Context.Cancel = false;
    EXPECT_EQ(Search("alpha"), Expected([](const TModel& m) { return Has(m, "alpha"); }));
}

TEST_F(TxnSearchTest, ABadPhraseReportsWhereAndAnEmptyCatalogHasNoHits) {
    TTxnSearch bad;
    bad.Phrase = "alpha (bravo";
    // Run is called directly because Found would report the expected failure as an error of the
    // test.
    Run(bad);
    EXPECT_FALSE(bad.Success);
    EXPECT_FALSE(bad.ErrorText.empty());
    EXPECT_GT(bad.ErrorPosition, 0);
    TTxnSearch empty;
    empty.Phrase = "alpha";
    // No Catalogue call came before, so there are no messages to search. That still counts as
    // success, without hits and with 0 as the highest index number.
    EXPECT_TRUE(Found(empty).empty());
    EXPECT_EQ(empty.MaxIndex, 0);
}

}  // namespace
