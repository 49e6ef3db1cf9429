/*
 * Tests change detection on message summaries, the folders' processed records, the address
 * helpers, the body and attachment visitors and the search inside messages, with small fakes in
 * place of a store. The fakes answer from plain fields, so a test sets a field, makes one call and
 * looks at the result. The change tests start from a summary and a reference that agree and then
 * disturb a value; the search tests start from a message with a subject and one recipient and add
 * bodies as they need them.
 */
#include "MdoDriver.h"
#include "MdoSearch.h"
#include "MdoTestFakes.h"
#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace MdoTest;

namespace {

Rtl::SYSTEMTIME Time(uint16_t day, uint16_t minute) {
    Rtl::SYSTEMTIME t;
    t.wYear = 2001;
    t.wMonth = 3;
    t.wDay = day;
    t.wMinute = minute;
    return t;
}

// Number of counted messages now alive. It lets a test prove that a message was destroyed on a
// path where no pointer to it ever came back.
int LiveMessages = 0;

class TCountedMessage : public TFakeMessage {
public:
    TCountedMessage() { ++LiveMessages; }
    ~TCountedMessage() override { --LiveMessages; }
};

// Folder whose time and file name are whatever the test last stored in the fields. An empty File
// stands for a folder that has no file.
class TFakeFolder : public TMdoFolder {
public:
    using TMdoFolder::TMdoFolder;
    Rtl::TDateTime Time = 0.0;
    std::string File;
    Rtl::TDateTime FolderTime() override { return Time; }
    std::string FileName() override { return File; }
    void SetAllowsChildren(bool) override {}
    void SetLastCapabilityFlag(bool) override {}
    void SetName(const std::string&) override {}
};

// Collection whose GetMessage makes a new message on each call and hands it the check values set
// here, so Body and Attach must be set before the call that loads.
class TFakeSummaries : public TMdoSummaryCollection {
public:
    using TMdoSummaryCollection::TMdoSummaryCollection;
    int Loads = 0;
    bool Gone = false;
    uint32_t Body = 0, Attach = 0;
    bool FailCrc = false;

    std::unique_ptr<TMdoSummary> Next() override { return nullptr; }
    std::unique_ptr<TMdoMessage> GetMessage(TMdoSummary*) override {
        // Counted ahead of the Gone test, so a lookup that finds no message is a load too.
        ++Loads;
        if (Gone) return nullptr;
        auto message = std::make_unique<TCountedMessage>();
        message->Body = Body;
        message->Attach = Attach;
        message->FailCrc = FailCrc;
        return message;
    }
    void ReadBodyInfoCrc(TMdoSummary*, uint32_t&, std::string&) override {}
    const Rtl::TStringList* GetMyAddresses(TMdoSummary*) override { return nullptr; }
};

// A summary and a reference that agree in time, unread state, folder and Deleted Items state, and
// a message whose check values, 11 and 22, are the reference's as well.
struct CheckChangedFixture : ::testing::Test {
    TFakeFolder folder{nullptr};
    TFakeSummaries summaries{nullptr, &folder};
    TMdoSummary summary;
    TMdoReference reference;

    void SetUp() override {
        // The length is given because the id begins with a zero byte; built from the bare literal
        // the string would be empty.
        folder.EntryId = std::string("\x00\x01\x02", 3);
        summary.ModifyTime = Time(4, 10);
        summary.Unread = true;
        reference.ModifyTime = summary.ModifyTime;
        reference.Unread = true;
        reference.FolderEntryId = folder.EntryId;
        reference.InDeletedItems = false;
        reference.BodyInfoCrc = 11;
        reference.AttachInfoCrc = 22;
        summaries.Body = 11;
        summaries.Attach = 22;
    }
};

TEST_F(CheckChangedFixture, AgreeingValuesLeaveTheStoreAlone) {
    // Starts with bits set, so the 0 expected below shows that CheckChanged clears the flags
    // itself.
    TMdoChangeFlags flags = 0xFF;
    EXPECT_EQ(summaries.CheckChanged(&summary, reference, false, false, flags), nullptr);
    EXPECT_EQ(flags, 0);
    // Agreement is settled from the summary and the reference alone; the message is not opened for
    // it.
    EXPECT_EQ(summaries.Loads, 0);
}

// Each case disturbs one value. The check values still agree at 11 and 22, so the message bit is
// expected alone.
TEST_F(CheckChangedFixture, AnyComparedValueThatDiffersLoadsTheMessage) {
    struct Case {
        const char* what;
        void (*change)(CheckChangedFixture&, bool& inDeleted);
    } cases[] = {
        {"modify time", [](CheckChangedFixture& f, bool&) { f.reference.ModifyTime.wMilliseconds = 1; }},
        {"unread", [](CheckChangedFixture& f, bool&) { f.summary.Unread = false; }},
        {"folder", [](CheckChangedFixture& f, bool&) { f.reference.FolderEntryId += '\x03'; }},
        {"deleted items", [](CheckChangedFixture&, bool& inDeleted) { inDeleted = true; }},
    };
    for (const Case& c : cases) {
        // Puts back what the case before changed; otherwise the differences would add up and a
        // later case would pass because of an earlier one.
        SetUp();
        bool inDeleted = false;
        c.change(*this, inDeleted);
        TMdoChangeFlags flags = 0;
        auto message = summaries.CheckChanged(&summary, reference, inDeleted, false, flags);
        ASSERT_NE(message, nullptr) << c.what;
        EXPECT_EQ(flags, mcfMessageChanged) << c.what;
    }
}

TEST_F(CheckChangedFixture, ChangeValuesSetTheirOwnBits) {
    // The unread state is what gets the message loaded here; its body value, 12 against 11 in the
    // reference, then adds the body bit.
    summary.Unread = false;
    summaries.Body = 12;
    TMdoChangeFlags flags = 0;
    auto message = summaries.CheckChanged(&summary, reference, false, false, flags);
    EXPECT_EQ(flags, mcfMessageChanged | mcfBodyChanged);
    // The body value stays at 12, so with 23 against 22 both check values now differ and three
    // bits are expected.
    summaries.Attach = 23;
    message = summaries.CheckChanged(&summary, reference, false, false, flags);
    EXPECT_EQ(flags, mcfMessageChanged | mcfBodyChanged | mcfAttachChanged);
}

TEST_F(CheckChangedFixture, MessageGoneOrFailingGivesNoMessage) {
    summary.Unread = false;
    summaries.Gone = true;
    TMdoChangeFlags flags = 0xFF;
    EXPECT_EQ(summaries.CheckChanged(&summary, reference, false, false, flags), nullptr);
    EXPECT_EQ(flags, 0);

    summaries.Gone = false;
    summaries.FailCrc = true;
    // The message exists by the time its check value fails, so the count of 0 below shows that it
    // was destroyed while the exception passed through.
    EXPECT_THROW(summaries.CheckChanged(&summary, reference, false, false, flags), EMdoException);
    EXPECT_EQ(LiveMessages, 0);
}

TEST(MdoFolder, ChangeBookkeepingUsesTheSideFile) {
    std::string dir = TestSupport::MakeTempDir("folder");
    TFakeFolder folder(nullptr);
    folder.File = dir + "Inbox.mbx";
    folder.ProcessedTime = Rtl::EncodeDate(2002, 5, 6) + Rtl::EncodeTime(10, 0, 0, 0);
    folder.SetProcessed("Sync");
    // The record lies beside the folder's file, with that file's extension replaced: Inbox.mbx
    // gives Inbox.Jub.
    EXPECT_TRUE(Rtl::FileExists(dir + "Inbox.Jub"));

    // A TDateTime counts days, so a second is 1/86400. A folder time one second before the
    // processed time still counts as changed and three seconds before does not, so the tolerance
    // lies between them. A time of 0.0 counts as changed although it is far earlier.
    const Rtl::TDateTime second = 1.0 / Rtl::kSecsPerDay;
    struct {
        Rtl::TDateTime time;
        bool changed;
    } cases[] = {
        {0.0, true},
        {folder.ProcessedTime - second, true},
        {folder.ProcessedTime - 3 * second, false},
        {folder.ProcessedTime + second, true},
    };
    for (const auto& c : cases) {
        folder.Time = c.time;
        EXPECT_EQ(folder.IsChangedSince("Sync"), c.changed) << c.time;
    }
    // Another key has no record yet.
    folder.Time = folder.ProcessedTime - 3 * second;
    // The folder time is the one that gave false for "Sync", so the different answer comes from
    // the key alone.
    EXPECT_TRUE(folder.IsChangedSince("Other"));
}

TEST(MdoFolder, WithoutFileNothingIsRecorded) {
    TFakeFolder folder(nullptr);
    folder.SetProcessed("Sync");
    // With no file name the record's path would be the bare extension in the working directory;
    // nothing may be written there.
    EXPECT_FALSE(Rtl::FileExists(".Jub"));
    EXPECT_TRUE(folder.IsChangedSince("Sync"));
}

TEST(MdoAddress, Comparisons) {
    auto a = Addresses({{"Ann", "ann@x.org"}, {"Bob", "bob@x.org"}});
    auto renamed = Addresses({{"Ann Smith", "ann@x.org"}, {"", "bob@x.org"}});
    auto swapped = Addresses({{"Bob", "bob@x.org"}, {"Ann", "ann@x.org"}});
    auto shorter = Addresses({{"Ann", "ann@x.org"}});
    // The same pairs as the first list under another address type, so the type alone makes the
    // lists differ.
    auto otherType = Addresses({{"Ann", "ann@x.org"}, {"Bob", "bob@x.org"}}, "EX");

    EXPECT_TRUE(SameAddress(nullptr, nullptr));
    EXPECT_FALSE(SameAddress(a->First(), nullptr));
    // Lists are compared entry by entry on address and type. Display names play no part, but order
    // and length do, as the cases below show.
    EXPECT_TRUE(SameAddressList(a.get(), renamed.get()));
    EXPECT_FALSE(SameAddressList(a.get(), swapped.get()));
    EXPECT_FALSE(SameAddressList(a.get(), shorter.get()));
    EXPECT_FALSE(SameAddressList(a.get(), otherType.get()));
    EXPECT_FALSE(SameAddressList(a.get(), nullptr));
}

TEST(MdoAddress, NamesAndTypes) {
    auto list = Addresses({{"", "ann@x.org"}, {"Bob", ""}});
    TMdoAddress* noName = list->First();
    // Next goes on from where First left the list, so these two calls must stay in this order.
    TMdoAddress* noAddress = list->Next();
    // An entry without an address reports NONE, whatever type the list was built with.
    EXPECT_EQ(GetAddressType(*noAddress), "NONE");
    EXPECT_EQ(GetAddressType(*noName), "SMTP");
    EXPECT_EQ(GetAddressOrName(*noAddress), "Bob");
    EXPECT_EQ(GetNameOrAddress(*noName), "ann@x.org");
}

TEST(MdoAddress, ListText) {
    TMimeAddressCollection empty;
    EXPECT_EQ(AddressListText(&empty), u"");
    auto two = Addresses({{"Ann", "ann@x.org"}, {"", "bob@x.org"}});
    // Each entry shows its name, or its address when the name is empty, with "; " between entries
    // and none after the last.
    EXPECT_EQ(AddressListText(two.get()), u"Ann; bob@x.org");
}

TEST(MdoVisitor, BodyVisitorStopsAtTheFirstMatch) {
    TFakeMessage message;
    message.AddBody("HTML", "<b>x</b>");
    message.AddBody("plain", "first");
    message.AddBody("PLAIN", "second");
    TMdoBodyVisitor visitor;
    visitor.WantedType = "TEXT";
    visitor.WantedSubtype = "plain";
    AcceptBodyVisitor(*message.Bodies, visitor);
    ASSERT_TRUE(visitor.IsFound);
    // The subtype is compared without regard to case, so the "PLAIN" body would match as well;
    // "first" shows that the earlier one is kept.
    EXPECT_EQ(visitor.Found->GetMemoryStream()->ToString(), "first");

    // The same visitor runs again while IsFound is still true from the first search, so a new run
    // has to clear the old result.
    visitor.WantedSubtype = "rtf";
    AcceptBodyVisitor(*message.Bodies, visitor);
    EXPECT_FALSE(visitor.IsFound);
}

// A wanted name may match the content id, the location or the file name, in each case ignoring
// letter case. For a "cid:" name the angle brackets around the id do not matter, and the beginning
// of an id is enough: "part1" finds "part1.ABC@x". The extension decides only when ByExtension is
// set, as with "page.htm" for the type "html".
TEST(MdoVisitor, AttachVisitorFindsWhatAnHtmlReferenceNames) {
    struct Case {
        const char* wanted;
        bool byExtension;
        const char* wantedType;
        const char* contentId;
        const char* location;
        const char* filename;
        bool found;
    } cases[] = {
        {"cid:part1.ABC@x", false, "", "PART1.abc@x", "", "", true},
        {"cid:part1.ABC@x", false, "", "<part1.ABC@x>", "", "", true},
        {"cid:part1", false, "", "part1.ABC@x", "", "", true},
        {"images/logo.gif", false, "", "", "Images/Logo.GIF", "", true},
        {"logo.gif", false, "", "", "", "LOGO.GIF", true},
        {"logo.gif", false, "", "", "", "other.gif", false},
        {"", true, "html", "", "", "page.htm", true},
        {"", true, "html", "", "", "page.txt", false},
        {"", true, "html", "", "", "page", false},
        {"", false, "html", "", "", "page.htm", false},
        // A short name leaves no remainder after the scheme; it must not name every attachment.
        {"a.js", false, "", "zzz", "", "b.js", false},
    };
    for (const Case& c : cases) {
        // A new visitor for each case, so that no match is carried over.
        TMdoAttachVisitor visitor;
        visitor.WantedName = c.wanted;
        visitor.ByExtension = c.byExtension;
        visitor.WantedType = c.wantedType;
        // Fills in the pure virtual methods only; the visitor has to decide from the three fields
        // set below.
        class TAttach : public TMdoAttach {
        public:
            Mapi::IStream* GetStream() override { return nullptr; }
            TOleStream* GetOleStream() override { return nullptr; }
            std::unique_ptr<TMdoMessage> GetEmbeddedMessage() override { return nullptr; }
        } attach;
        attach.ContentId = c.contentId;
        attach.ContentLocation = c.location;
        attach.Filename = c.filename;
        visitor.VisitAttach(attach);
        EXPECT_EQ(visitor.IsFound, c.found) << c.wanted << " / " << c.filename;
        EXPECT_EQ(visitor.Found, c.found ? &attach : nullptr);
    }
}

struct MessageMatchFixture : ::testing::Test {
    TFakeMessage message;
    TMdoSearch matcher;

    void SetUp() override {
        message.Subject = "Quarterly report draft";
        message.To = Addresses({{"Maria Lopez", "maria@x.org"}});
    }
};

TEST_F(MessageMatchFixture, TwoTermsInANameOrTheSubject) {
    EXPECT_TRUE(message.MatchTwoTerms({"maria", "lopez"}, matcher, false));
    EXPECT_TRUE(message.MatchTwoTerms({"report", "quarterly"}, matcher, false));
    // Both terms must be found in the same place: one in the recipient's name and the other in the
    // subject do not add up to a match.
    EXPECT_FALSE(message.MatchTwoTerms({"maria", "report"}, matcher, false));
    // One or three terms: nothing but the body could match, and it needs two as well.
    message.AddBody("plain", "quarterly report");
    EXPECT_FALSE(message.MatchTwoTerms({"report"}, matcher, false));
    EXPECT_FALSE(message.MatchTwoTerms({"quarterly", "report", "draft"}, matcher, false));
}

TEST_F(MessageMatchFixture, TwoTermsNearInTheBody) {
    message.AddBody("plain", "the budget is attached; the forecast follows");
    // Positions are taken after a word and the byte behind it: 11 for "budget" and 37 for
    // "forecast". They are 26 apart, within the sixty bytes that MatchNear allows.
    EXPECT_TRUE(message.MatchTwoTerms({"budget", "forecast"}, matcher, false));
    EXPECT_FALSE(message.MatchTwoTerms({"budget", "invoice"}, matcher, false));
}

TEST_F(MessageMatchFixture, BodyFallsBackToHtml) {
    message.AddBody("html", "budget forecast");
    EXPECT_TRUE(message.MatchTwoTerms({"budget", "forecast"}, matcher, false));
    // The pair test has already read this body up to its last word, so the word is found only if
    // the search begins at the start again.
    EXPECT_TRUE(message.Contains("forecast", matcher));

    // A store lists a plain body beside the HTML one of HTML-only mail: without a copy or without
    // text it counts as none for the pair test and the word test alike.
    for (const char* plainText : {static_cast<const char*>(nullptr), ""}) {
        // A message of its own, because the fixture's already holds an HTML body.
        TFakeMessage both;
        both.AddBody("plain", plainText);
        both.AddBody("html", "budget forecast");
        EXPECT_TRUE(both.MatchTwoTerms({"budget", "forecast"}, matcher, false)) << (plainText ? "empty" : "null");
        EXPECT_TRUE(both.Contains("forecast", matcher)) << (plainText ? "empty" : "null");
    }
    // A plain body with text is the one searched.
    TFakeMessage plainFirst;
    plainFirst.AddBody("plain", "nothing here");
    plainFirst.AddBody("html", "budget forecast");
    EXPECT_FALSE(plainFirst.MatchTwoTerms({"budget", "forecast"}, matcher, false));
}

TEST_F(MessageMatchFixture, ContainsLooksAtAddressesSubjectAndBody) {
    message.AddBody("plain", "see the attached figures");
    EXPECT_TRUE(message.Contains("maria", matcher));
    EXPECT_TRUE(message.Contains("x", matcher));
    EXPECT_TRUE(message.Contains("draft", matcher));
    EXPECT_TRUE(message.Contains("figures", matcher));
    // Whole words only: "figures" does not answer for "figure".
    EXPECT_FALSE(message.Contains("figure", matcher));
    EXPECT_TRUE(message.SubjectMatches({"draft", "quarter*"}, matcher, false));
    // All terms have to be in the subject; "figures" stands in the body, which SubjectMatches does
    // not search.
    EXPECT_FALSE(message.SubjectMatches({"draft", "figures"}, matcher, false));
}

}  // namespace
