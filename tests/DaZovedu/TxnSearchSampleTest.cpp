// Searches of a catalog synchronised from the bundled sample mail through the MAPI driver, with the
// program's own driver site reading candidate messages back from the store. The expected sets come
// from the messages' subjects and plain bodies as the store gives them.

#include "TxnSearch.h"

#include "AppShortcut.h"
#include "AppSource.h"
#include "BtrTableFolder.h"
#include "BtrTableSummary.h"
#include "DbStartup.h"
#include "MdoDriverFactory.h"
#include "MdoSearch.h"
#include "MessageRulesSupport.h"
#include "SeIndexEngine.h"
#include "SrvConfiguration.h"
#include "SrvMdoDriverSite.h"
#include "StorePass.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace {

struct TSampleMessage {
    uint32_t IndexId = 0;
    std::string Subject;
    // Subject and body, lowered.
    std::string Text;
};

// The words of a text: runs of word characters.
std::vector<std::u32string> Words(const std::string& text) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t ch : Rtl::Utf8ToUtf32(text + " ")) {
        if (TMdoSearch::IsWordChar(ch)) {
            word += ch;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The sample profile, made once per test program.
const std::string& SampleDir() {
    static const std::string dir = [] {
        std::string folder = TestSupport::MakeTempDir("sample");
        ::setenv("PEL_MAPI_PROFILES", (folder + "Profiles.ini").c_str(), 1);
        TestSupport::MakeSampleProfile(folder);
        return folder;
    }();
    return dir;
}

class TxnSearchSampleTest : public MessageTest::TMessageFixture {
protected:
    void SetUp() override {
        ::setenv("PEL_MAPI_PROFILES", (SampleDir() + "Profiles.ini").c_str(), 1);
        SetSrvDriverSite(&Site);
        TMessageFixture::SetUp();
        auto driver = MdoDriverFactory().OpenDriver(1, "Sample", 0);
        Pass(*driver, OlderDriver);
        ReadMessages(*driver);
    }

    // A synchronisation pass and the index pass after it.
    SyncTest::TPassCounts Pass(TMdoDriver& driver, bool olderDriver) {
        SyncTest::TStorePass pass(*Server, Id, driver);
        // The driver gave subjects and keywords without their charset before.
        if (olderDriver) pass.BeforeWrite = [](TTxnSyncMessage& txn) { txn.SubjectCharset = txn.KeywordsCharset = ""; };
        SyncTest::TPassCounts counts = pass.Run();
        TSeIndexEngine engine(*Server->IndexSession->RecordSession, Server->IndexSession->Tables());
        engine.RunNow(*Tables.Session(), Tables);
        EXPECT_TRUE(engine.Stop());
        return counts;
    }
    void TearDown() override {
        TMessageFixture::TearDown();
        SetSrvDriverSite(nullptr);
    }

    // Every catalogued message with its text as the store gives it.
    void ReadMessages(TMdoDriver& driver) {
        TDbTable* summaries = Tables.Table(DbTableSummary);
        TDbDataSummary summary;
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
            summaries->Read(summary, KeySummaryMessage, BtrLockNone, get);
            if (summaries->EndOrCheck()) break;
            TDbDataSource source;
            source.SourceNumber = summary.SourceNumber;
            TAppSource::ReadSourceById(Tables, source, MissingRaises, BtrLockNone);
            auto message = driver.GetMessage(source.StoreEntryId, summary.EntryId);
            ASSERT_TRUE(message);
            TSampleMessage sample;
            sample.IndexId = summary.IndexId;
            sample.Subject = message->Subject;
            std::string body;
            if (message->Bodies)
                for (TMdoBody* b = message->Bodies->First(); b; b = message->Bodies->Next())
                    if (Rtl::SameText(b->MediaSubtype, "plain"))
                        if (TMemoryStream* stream = b->GetMemoryStream()) body = stream->ToString();
            sample.Text = Rtl::LowerCase(sample.Subject + "\n" + body);
            Messages.push_back(sample);
        }
    }

    static bool Has(const TSampleMessage& m, const std::string& word) {
        for (const auto& w : Words(m.Text))
            if (w == Rtl::Utf8ToUtf32(word)) return true;
        return false;
    }
    static bool HasPrefix(const TSampleMessage& m, const std::string& prefix) {
        for (const auto& w : Words(m.Text))
            if (w.rfind(Rtl::Utf8ToUtf32(prefix), 0) == 0) return true;
        return false;
    }
    // The words follow one another.
    static bool HasPhrase(const TSampleMessage& m, const std::vector<std::string>& phrase) {
        auto words = Words(m.Text);
        for (size_t i = 0; i + phrase.size() <= words.size(); ++i) {
            bool all = true;
            for (size_t j = 0; j < phrase.size() && all; ++j) all = words[i + j] == Rtl::Utf8ToUtf32(phrase[j]);
            if (all) return true;
        }
        return false;
    }

    std::set<uint32_t> Expected(const std::function<bool(const TSampleMessage&)>& holds) const {
        std::set<uint32_t> result;
        for (const auto& m : Messages)
            if (holds(m)) result.insert(m.IndexId);
        return result;
    }
    std::set<uint32_t> Search(const std::string& phrase, bool subjectOnly = false) {
        TTxnSearch txn;
        txn.Phrase = phrase;
        txn.SubjectOnly = subjectOnly;
        Run(txn);
        EXPECT_TRUE(txn.Success) << phrase << ": " << txn.ErrorText;
        std::set<uint32_t> hits;
        if (txn.HitBitmap)
            for (int64_t i = txn.HitBitmap->NextMember(0); i >= 0; i = txn.HitBitmap->NextMember(uint32_t(i + 1)))
                hits.insert(uint32_t(i));
        return hits;
    }

    // The subject words that no search finds, each with its message's subject; the number of
    // words beyond ASCII in all subjects.
    std::vector<std::string> UnfoundSubjectWords(int& nonAscii) {
        std::vector<std::string> unfound;
        nonAscii = 0;
        for (const TSampleMessage& m : Messages) {
            for (const std::u32string& word : Words(Rtl::LowerCase(m.Subject))) {
                std::string text = Rtl::Utf32ToUtf8(word);
                if (text.size() != word.size()) ++nonAscii;
                for (bool subjectOnly : {false, true})
                    if (!Search(text, subjectOnly).count(m.IndexId))
                        unfound.push_back(m.Subject + ": " + text + (subjectOnly ? " (subject only)" : ""));
            }
        }
        return unfound;
    }

    // The server closes and starts again on the catalog, as the program does.
    void Restart() {
        Server.reset();
        Server = std::make_unique<TSrvServer>(Dir, DbStartupNormal, 0);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        Id = Server->OpenSession(connect);
        Tables = Server->SessionOf(Id).Tables();
    }

    bool OlderDriver = false;
    // The test's source record is not the program's: its driver is the sample profile's.
    TSrvMdoDriverSite Site{
        [](uint8_t, const std::string&, uint8_t) { return MdoDriverFactory().OpenDriver(1, "Sample", 0); }};
    std::vector<TSampleMessage> Messages;
};

TEST_F(TxnSearchSampleTest, OperatorsFindTheSampleMessagesTheirTextsHold) {
    ASSERT_EQ(Messages.size(), 31u);
    using M = const TSampleMessage&;
    struct TCase {
        std::string Phrase;
        std::function<bool(M)> Holds;
    };
    const std::vector<TCase> cases{
        {"lunch", [](M m) { return Has(m, "lunch"); }},
        {"note urgent", [](M m) { return Has(m, "note") && Has(m, "urgent"); }},
        {"friday and lunch", [](M m) { return Has(m, "friday") && Has(m, "lunch"); }},
        {"+invoice +attached", [](M m) { return Has(m, "invoice") && Has(m, "attached"); }},
        {"dinner or lunch", [](M m) { return Has(m, "dinner") || Has(m, "lunch"); }},
        {"the -week", [](M m) { return Has(m, "the") && !Has(m, "week"); }},
        {"the and not friday", [](M m) { return Has(m, "the") && !Has(m, "friday"); }},
        {"wee*", [](M m) { return HasPrefix(m, "wee"); }},
        {"(dinner or lunch) friday", [](M m) { return (Has(m, "dinner") || Has(m, "lunch")) && Has(m, "friday"); }},
        {"\"note number 1\"",
         [](M m) {
             return HasPhrase(m, {"note", "number", "1"});
         }},
        {"\"usual place\" or dinner",
         [](M m) {
             return HasPhrase(m, {"usual", "place"}) || Has(m, "dinner");
         }},
        {"lunch near friday", [](M m) { return Has(m, "lunch") && Has(m, "friday"); }},
        {"münchen", [](M m) { return Has(m, "münchen"); }},
        {"réunion lundi", [](M m) { return Has(m, "réunion") && Has(m, "lundi"); }},
        {"-(note or the)", [](M m) { return !Has(m, "note") && !Has(m, "the"); }},
    };
    for (const TCase& c : cases) {
        const auto expected = Expected(c.Holds);
        EXPECT_FALSE(expected.empty()) << c.Phrase;
        EXPECT_EQ(Search(c.Phrase), expected) << c.Phrase;
    }
    // In the subjects only, and a phrase that stands in no message.
    EXPECT_EQ(Search("weekly", true), Expected([](M m) { return m.Subject.rfind("Weekly", 0) == 0; }));
    EXPECT_TRUE(Search("\"number note\"").empty());
}

TEST_F(TxnSearchSampleTest, EveryWordOfASubjectFindsItsMessage) {
    // Subjects in eight charsets, some with words that the body does not repeat.
    int nonAscii = 0;
    EXPECT_EQ(UnfoundSubjectWords(nonAscii), std::vector<std::string>{});
    EXPECT_GT(nonAscii, 10);
}

class TxnSearchOlderSampleTest : public TxnSearchSampleTest {
protected:
    void SetUp() override {
        OlderDriver = true;
        TxnSearchSampleTest::SetUp();
    }
};

TEST_F(TxnSearchOlderSampleTest, ACatalogOfTheOlderIndexFormIsIndexedAgainByTheNextPass) {
    int nonAscii = 0;
    ASSERT_FALSE(UnfoundSubjectWords(nonAscii).empty());
    // This program starts on the catalog: the messages indexed misread are marked, and the next
    // pass reads just those again.
    Server->Configuration->IndexTextForm->SetAsInteger(0);
    Server->Configuration->Save();
    Restart();
    EXPECT_EQ(Server->Configuration->IndexTextForm->GetAsInteger(), TDbStartup::IndexTextForm);
    auto driver = MdoDriverFactory().OpenDriver(1, "Sample", 0);
    int misread = 0;
    for (const TSampleMessage& m : Messages) misread += Rtl::Utf8ToUtf32(m.Subject).size() != m.Subject.size();
    EXPECT_EQ(Pass(*driver, false).Written, misread);
    EXPECT_EQ(UnfoundSubjectWords(nonAscii), std::vector<std::string>{});
    // Once done, a further start marks nothing.
    Restart();
    EXPECT_EQ(Pass(*driver, false).Written, 0);
}

}  // namespace
