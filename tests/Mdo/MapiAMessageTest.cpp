// Messages of the MAPI driver read back from real store files: the sample mail set field by field,
// bodies, attachments, change values, reports, address books and operations on lists of messages.

#include "JubCrc32.h"
#include "JubGlobal.h"
#include "JubExceptionHandler.h"
#include "MapiAAddressBook.h"
#include "MapiADriver.h"
#include "MapiAMessage.h"
#include "MapiATestSupport.h"
#include "MapiFaults.h"
#include "MapiTags.h"
#include "MdoEntryIdList.h"
#include "Orrabel.h"
#include "RtlFiles.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace MapiATest;
using namespace Mapi;

namespace {

// Every message of a folder by subject, loaded through the folder's summaries.
std::map<std::string, std::unique_ptr<TMdoMessage>> LoadAll(TMdoDriver& driver, TMdoFolder* folder) {
    // The subject is the key, so a second message with the same subject would replace the first. A
    // caller that compares the size with the folder's count notices that.
    std::map<std::string, std::unique_ptr<TMdoMessage>> messages;
    auto summaries = driver.CreateSummaries(folder);
    while (auto summary = summaries->Next()) {
        std::unique_ptr<TMdoMessage> message = summaries->GetMessage(summary.get());
        // The summary comes from the contents table and the message from opening it, so this
        // checks that both belong to the same message.
        EXPECT_EQ(summary->Subject, message->Subject);
        // std::move is only a cast here. The subject is read for the key before the assignment
        // takes the pointer over, so the message is still there to be asked.
        messages[message->Subject] = std::move(message);
    }
    return messages;
}

// Writes a list as "name <address> type", joined with "; ", so that a whole list is compared at
// once. A null list gives "<null>" and an empty one "", which keeps the two apart in the checks.
std::string AddressText(TMdoAddressCollection* list) {
    std::string text;
    if (!list) return "<null>";
    for (TMdoAddress* a = list->First(); a; a = list->Next())
        text += (text.empty() ? "" : "; ") + a->DisplayName + " <" + a->Address + "> " + a->AddressType;
    return text;
}

// Reads a stream from its start whatever its position was, and leaves it at the end of what was
// read.
std::string ReadAll(TOleStream* stream) {
    if (!stream) return "<none>";
    std::string data(static_cast<size_t>(stream->Size()), '\0');
    stream->Seek(0, TSeekOrigin::soBeginning);
    // The string is cut to the number of bytes Read returned, so a short read doesn't leave zero
    // bytes at the end.
    data.resize(static_cast<size_t>(stream->Read(data.data(), static_cast<int64_t>(data.size()))));
    return data;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class MapiASampleMessageTest : public TSampleTest {
protected:
    // Logs on and loads the whole Inbox before each test. The steps depend on each other: the base
    // prepares the profile, the driver opens it, the folder comes from the driver and the messages
    // from the folder.
    void SetUp() override {
        TSampleTest::SetUp();
        Driver = Open("Sample");
        Inbox = FolderAt(*Driver, "Sample Folders/Inbox");
        ASSERT_TRUE(Inbox.Folder());
        Messages = LoadAll(*Driver, Inbox.Folder());
        // LoadAll keeps one message per subject, so 24 entries also mean that all subjects differ
        // and Message can find each one by its subject.
        ASSERT_EQ(24u, Messages.size());
    }
    void TearDown() override {
        // Messages go first, then folders, then the driver they came from, then the base. The
        // members' destructors would be too late, since they run after TearDown has already ended
        // the base fixture.
        Messages.clear();
        Inbox.Chain.clear();
        Driver.reset();
        TSampleTest::TearDown();
    }
    // A wrong subject ends in an exception that names it, not in a null reference. The returned
    // reference holds until TearDown clears the map.
    TMdoMessage& Message(const std::string& subject) {
        auto found = Messages.find(subject);
        if (found == Messages.end()) throw std::runtime_error("no message " + subject);
        return *found->second;
    }

    std::unique_ptr<TMdoDriver> Driver;
    TFolderChain Inbox;
    std::map<std::string, std::unique_ptr<TMdoMessage>> Messages;
};

TEST_F(MapiASampleMessageTest, AddressesIdsAndFlags) {
    TMdoMessage& lunch = Message("Lunch on Friday?");
    EXPECT_EQ("Anna Lindqvist <anna@lindqvist.example> SMTP", AddressText(lunch.Send.get()));
    EXPECT_EQ("", AddressText(lunch.From.get()));  // the same as the sender
    EXPECT_EQ("Sam Reader <sam@reader.example> SMTP", AddressText(lunch.To.get()));
    EXPECT_EQ("", AddressText(lunch.Cc.get()));
    // Kind is read from the MAPI address class, hence the cast.
    EXPECT_EQ(TMdoAddressKind::To, static_cast<TMapiAAddress*>(lunch.To->First())->Kind);
    // The id is kept without the angle brackets it has in the mail's header.
    EXPECT_EQ("sample.1@pelmara.example", lunch.MessageId);
    EXPECT_EQ("IPM.Note", lunch.MessageClass);
    EXPECT_EQ(TMdoMessageType::Normal, lunch.MessageType);
    EXPECT_EQ(TMdoDirection::Receive, lunch.Direction);
    EXPECT_EQ(TMdoProtocol::Mapi, lunch.Protocol);
    EXPECT_FALSE(lunch.Unread);
    EXPECT_FALSE(lunch.HasAttach);
    // A message without attachments has a null list, not an empty one, and its attachment change
    // value is 0. Callers have to test the pointer before they walk the list.
    EXPECT_EQ(nullptr, lunch.Attachments);
    EXPECT_EQ(0u, lunch.AttachInfoCrc());
    EXPECT_TRUE(Contains(lunch.Headers, "Received: from mail.reader.example"));
    EXPECT_EQ(Inbox.Folder()->EntryId, lunch.ParentEntryId);
    TJubTimestamp received;
    received.LoadFromRecord(lunch.Received);
    EXPECT_EQ(2024, received.Year);
    EXPECT_EQ(3, received.Month);

    TMdoMessage& meeting = Message("R\u00e9union de lundi");
    EXPECT_EQ("Chlo\u00e9 Martin <chloe@martin.example> SMTP", AddressText(meeting.Send.get()));
    EXPECT_EQ("Anna Lindqvist <anna@lindqvist.example> SMTP", AddressText(meeting.Cc.get()));
    EXPECT_TRUE(Message("Unread reminder").Unread);
    EXPECT_TRUE(Message("Lunch on Friday?").Replied);

    // The same message again by its ids.
    auto again = Driver->GetMessage(Driver->StoreEntryId, lunch.EntryId);
    EXPECT_EQ("Lunch on Friday?", again->Subject);
    EXPECT_EQ(lunch.BodyInfoCrc(), again->BodyInfoCrc());
}

TEST_F(MapiASampleMessageTest, BodiesAndCharsets) {
    TMdoMessage& lunch = Message("Lunch on Friday?");
    // The bodies come in a fixed order, HTML, then plain text, then RTF, and the string below
    // checks the order as well as the number.
    ASSERT_EQ(3, lunch.Bodies->Count);
    std::string subtypes;
    for (TMdoBody* body = lunch.Bodies->First(); body; body = lunch.Bodies->Next())
        subtypes += body->MediaType + "/" + body->MediaSubtype + " ";
    EXPECT_EQ("text/HTML text/plain text/RTF ", subtypes);
    std::string plain = BodyText(lunch, "plain");
    EXPECT_TRUE(Contains(plain, "shall we have lunch on Friday")) << plain;
    // The change value is computed from the plain text, although the HTML body stands first in the
    // list.
    EXPECT_EQ(Crc32(plain), lunch.BodyInfoCrc());

    struct TCase {
        const char* Subject;
        const char* Charset;
        const char* Text;
    } cases[] = {
        // The import keeps every body as UTF-8.
        {"Relat\u00f3rio trimestral", "utf-8", "relat\u00f3rio"},
        {"R\u00e9union de lundi", "utf-8", "d\u00e9plac\u00e9e"},
        {"\u0412\u0441\u0442\u0440\u0435\u0447\u0430 \u0432 \u0447\u0435\u0442\u0432\u0435\u0440\u0433", "utf-8",
         "\u0412\u0441\u0442\u0440\u0435\u0447\u0430"},
        {"Gr\u00fc\u00dfe aus M\u00fcnchen", "utf-8", "Stra\u00dfen"},
    };
    for (const TCase& c : cases) {
        // Names the subject in each failure message, since the checks below are the same for all
        // cases.
        SCOPED_TRACE(c.Subject);
        TMdoMessage& message = Message(c.Subject);
        EXPECT_EQ(c.Charset, message.Bodies->First()->Charset);
        // The bridge gives the subject and keywords as UTF-8, whatever the mail's charset was.
        EXPECT_EQ("utf-8", message.SubjectCharset);
        EXPECT_EQ("utf-8", message.KeywordsCharset);
        EXPECT_TRUE(Contains(BodyText(message, "plain"), c.Text)) << BodyText(message, "plain");
    }

    // HTML gives its text form; the rich text of the imported HTML is there as a stream.
    TMdoMessage& news = Message("Newsletter March");
    // Asking for the HTML body through BodyText gives readable text: the heading's words are there
    // and its tag is not.
    std::string text = BodyText(news, "HTML");
    EXPECT_TRUE(Contains(text, "March news")) << text;
    EXPECT_FALSE(Contains(text, "<h1>")) << text;
    // The list is walked to the end to find the RTF body, as its place is not assumed here.
    TMdoBody* rtf = nullptr;
    for (TMdoBody* body = news.Bodies->First(); body; body = news.Bodies->Next())
        if (body->MediaSubtype == "RTF") rtf = body;
    ASSERT_TRUE(rtf);
    ASSERT_NE(nullptr, rtf->GetStream());
    // Position 0 means the stream begins with the RTF signature itself, so what comes out is plain
    // RTF and not the compressed form in which MAPI keeps rich text.
    EXPECT_EQ(0u, BodyText(news, "RTF").find("{\\rtf1"));
}

TEST_F(MapiASampleMessageTest, AttachmentsByValueAndEmbedded) {
    TMdoMessage& invoice = Message("Invoice 2024-031");
    EXPECT_TRUE(invoice.HasAttach);
    ASSERT_TRUE(invoice.Attachments);
    ASSERT_EQ(1, invoice.Attachments->Count);
    // AttachNumber is read from the MAPI attachment class, hence the cast.
    auto* file = static_cast<TMapiAAttach*>(invoice.Attachments->First());
    EXPECT_EQ("invoice-2024-031.txt", file->Filename);
    EXPECT_EQ("invoice-2024-031.txt", file->Name);
    EXPECT_EQ("text", file->MediaType);
    EXPECT_EQ("plain", file->MediaSubtype);
    EXPECT_EQ("attachment", file->ContentDisposition);
    EXPECT_FALSE(file->IsInline);
    // Two numberings meet here. Id counts from 1 within the message, while Reference is the
    // store's own attachment number written in decimal.
    EXPECT_EQ(1, file->Id);
    EXPECT_EQ(std::to_string(file->AttachNumber), file->Reference);
    EXPECT_EQ("Invoice 2024-031\nAmount: 120.00 EUR\n", ReadAll(file->GetOleStream()));
    // The data alone is 17 + 19 = 36 bytes, counting both line ends, so 36 is the lower limit.
    EXPECT_GE(file->Size, 36);  // the attachment's size in the store, its data and properties
    // The attachment value covers the references, not names or contents. With a single attachment
    // it is simply the CRC of that one reference.
    EXPECT_EQ(Crc32(file->Reference), invoice.AttachInfoCrc());
    // An ordinary file answers null here, which is how a caller tells it from an embedded message.
    EXPECT_EQ(nullptr, file->GetEmbeddedMessage());

    TMdoMessage& forward = Message("FW: Original question");
    ASSERT_TRUE(forward.Attachments);
    TMdoAttach* inner = forward.Attachments->First();
    ASSERT_TRUE(inner);
    EXPECT_EQ("message", inner->MediaType);
    EXPECT_EQ("x-mapi", inner->MediaSubtype);
    EXPECT_EQ("Original question", inner->Name);
    // The embedded message comes back as an object of its own, owned by the caller, with its own
    // sender and bodies independent of the message around it.
    std::unique_ptr<TMdoMessage> embedded = inner->GetEmbeddedMessage();
    ASSERT_TRUE(embedded);
    EXPECT_EQ("Original question", embedded->Subject);
    EXPECT_EQ("Chlo\u00e9 Martin <chloe@martin.example> SMTP", AddressText(embedded->Send.get()));
    EXPECT_TRUE(Contains(BodyText(*embedded, "plain"), "This is the original message."));

    TMdoMessage& logo = Message("Inline logo");
    ASSERT_TRUE(logo.Attachments);
    TMdoAttach* image = logo.Attachments->First();
    EXPECT_EQ("image", image->MediaType);
    EXPECT_EQ("gif", image->MediaSubtype);
    EXPECT_TRUE(Contains(image->ContentId, "logo@sample")) << image->ContentId;
    // Having a content id doesn't make the image inline; the two are separate values.
    EXPECT_FALSE(image->IsInline);
    TMdoAttachVisitor visitor;
    // HTML refers to an embedded image as "cid:" plus the content id. The visitor is given that
    // form and must find the attachment by it.
    visitor.WantedName = "cid:logo@sample";
    AcceptAttachVisitor(*logo.Attachments, visitor);
    EXPECT_TRUE(visitor.IsFound);
}

TEST_F(MapiASampleMessageTest, SearchLoadsAnswerEveryCheckAsTheWholeMessageDoes) {
    std::vector<TMdoEntryId> ids;
    // The ids follow the map's order, which is by subject. The search results are matched to them
    // by position.
    for (const auto& [subject, message] : Messages) ids.push_back(message->EntryId);
    // A message gone from the store holds its place as null.
    TMdoEntryId gone = ids.front();
    // Flipping one bit of the last byte makes an id of the right length and form that names no
    // message. The assertion below makes sure of that before the id is used.
    gone.back() = static_cast<char>(gone.back() ^ 0x40);
    ASSERT_THROW(Driver->GetMessage(Driver->StoreEntryId, gone), EMdoMapiMissingMessage);
    // The unknown id goes to position 1, between valid ones, so that a result which skipped it
    // would shift all that follow and show up.
    ids.insert(ids.begin() + 1, gone);
    // The same ids are loaded twice, once for searching all texts and once for subjects. The
    // second set is asked about subjects alone below.
    auto all = Driver->GetSearchMessages(Driver->StoreEntryId, ids, TMdoSearchTexts::All);
    auto subjects = Driver->GetSearchMessages(Driver->StoreEntryId, ids, TMdoSearchTexts::Subject);
    ASSERT_EQ(ids.size(), all.size());
    ASSERT_EQ(ids.size(), subjects.size());
    EXPECT_EQ(nullptr, all[1]);
    EXPECT_EQ(nullptr, subjects[1]);
    TMdoSearch matcher;
    // Words of recipients' names and addresses, of subjects and of bodies.
    const std::vector<std::string> words{"sam", "reader", "anna", "lindqvist", "lunch", "friday", "lundi", "the"};
    for (size_t i = 0; i < ids.size(); ++i) {
        // Position 1 is the null entry and has nothing to compare.
        if (i == 1) continue;
        // The fully loaded message with the same subject is the measure: a search load may hold
        // less, but must give the same answer.
        TMdoMessage& whole = *Messages.at(all[i]->Subject);
        // Words that a message lacks are asked as well as those it has, so false answers are
        // compared too.
        for (const std::string& word : words) {
            EXPECT_EQ(whole.Contains(word, matcher), all[i]->Contains(word, matcher)) << whole.Subject << ": " << word;
            EXPECT_EQ(whole.SubjectMatches({word}, matcher, false), subjects[i]->SubjectMatches({word}, matcher, false))
                << whole.Subject << ": " << word;
        }
        // Pairs are checked separately because the two words may be found in different parts of a
        // message, such as the name and the address of a recipient.
        for (const Rtl::TStringList& pair : {Rtl::TStringList{"sam", "reader"}, Rtl::TStringList{"anna", "lindqvist"},
                                             Rtl::TStringList{"lunch", "friday"}, Rtl::TStringList{"the", "of"}})
            EXPECT_EQ(whole.MatchTwoTerms(pair, matcher, false), all[i]->MatchTwoTerms(pair, matcher, false))
                << whole.Subject << ": " << pair[0] << " " << pair[1];
    }
    // The recipient read late is the one the whole load has.
    TMdoMessage& lunch = Message("Lunch on Friday?");
    // Positions in the id list and in the result are the same, so the place of the id gives the
    // message to look at.
    const size_t at = size_t(std::find(ids.begin(), ids.end(), lunch.EntryId) - ids.begin());
    EXPECT_TRUE(all[at]->MatchTwoTerms({"sam", "reader"}, matcher, false));
    EXPECT_EQ(AddressText(lunch.To.get()), AddressText(all[at]->To.get()));
}

TEST_F(MapiASampleMessageTest, OwnAddressesAndAddressBooks) {
    auto summaries = Driver->CreateSummaries(Inbox.Folder());
    std::unique_ptr<TMdoSummary> summary;
    // Stops at the wanted subject or at the end of the folder. At the end the summary is null,
    // which the assertion below catches.
    while ((summary = summaries->Next()) && summary->Subject != "Lunch on Friday?") {}
    ASSERT_TRUE(summary);
    // A received message gives the list its transport headers make.
    EXPECT_TRUE(summaries->GetMyAddresses(summary.get()));

    auto books = Driver->CreateAddressBooks();
    ASSERT_TRUE(books);
    // One text of the form kind:number:name:address covers all books. Numbers start again at 1 in
    // each book, as "1:1:" and "2:1:" show.
    std::string seen;
    for (TMdoAddressBook* book = books->First(); book; book = books->Next())
        for (TMdoContact* contact = book->First(); contact; contact = book->Next())
            seen += std::to_string(static_cast<int>(book->Kind)) + ":" + std::to_string(contact->Number) + ":" +
                    Rtl::Utf16ToUtf8(contact->DisplayName) + ":" + contact->Address + " ";
    EXPECT_EQ(
        "1:1:Bruno Ferreira:bruno@ferreira.example 2:1:Anna Lindqvist:anna@lindqvist.example "
        "2:2:Jonas Weber:jonas@weber.example ",
        seen);
}

// ---- Messages built for the case

using MapiAOwnMessageTest = TStoreTest;

TEST_F(MapiAOwnMessageTest, ChangeValuesFollowTheCatalogCrc) {
    TMapiMessageDesc abc = Note("abc");
    // The usual CRC-32 of "abc" is 0x352441C2. The value expected below, 0xCADBBE3D, is its
    // bitwise complement: the catalog's CRC starts from 0xFFFFFFFF and leaves out the final
    // inversion.
    abc.Body = "abc";
    abc.Attachments.push_back({"a.txt", "text/plain", "", "", "one", nullptr});
    abc.Attachments.push_back({"b.txt", "text/plain", "", "", "two", nullptr});
    std::string withBody = AddMessage("Inbox", abc);
    std::string without = AddMessage("Inbox", Note("no body"));
    auto driver = Open("Own");
    auto message = driver->GetMessage(driver->StoreEntryId, withBody);
    EXPECT_EQ(0xCADBBE3Du, message->BodyInfoCrc());
    std::string references;
    // The two attachments have store numbers 0 and 1, so the joined text is "01". Its usual CRC-32
    // is 0xCF412436, and the expected 0x30BEDBC9 is again the complement.
    for (TMdoAttach* a = message->Attachments->First(); a; a = message->Attachments->Next()) references += a->Reference;
    EXPECT_EQ("01", references);
    EXPECT_EQ(0x30BEDBC9u, message->AttachInfoCrc());
    auto bare = driver->GetMessage(driver->StoreEntryId, without);
    // A CRC run over no bytes stays at its start value 0xFFFFFFFF. Without attachments the value
    // is 0 instead, so the two "nothing there" values differ.
    EXPECT_EQ(0xFFFFFFFFu, bare->BodyInfoCrc());
    EXPECT_EQ(0u, bare->AttachInfoCrc());
}

TEST_F(MapiAOwnMessageTest, ReportsSendersAndMissingMessages) {
    TMapiMessageDesc report = Note("Undeliverable");
    // The message class alone makes this a report: the REPORT prefix gives the type Mdn and the
    // ending NDR the kind of report.
    report.MessageClass = "REPORT.IPM.Note.NDR";
    std::string reportId = AddMessage("Inbox", report);
    TMapiMessageDesc other = Note("Sent for someone");
    other.Extra[PROP_ID(PR_SENT_REPRESENTING_NAME)] = TMapiValue::String(PR_SENT_REPRESENTING_NAME, "Boss");
    other.Extra[PROP_ID(PR_SENT_REPRESENTING_EMAIL_ADDRESS)] =
        TMapiValue::String(PR_SENT_REPRESENTING_EMAIL_ADDRESS, "boss@example.com");
    other.Extra[PROP_ID(PR_SENT_REPRESENTING_ADDRTYPE)] = TMapiValue::String(PR_SENT_REPRESENTING_ADDRTYPE, "SMTP");
    // The unsent flag marks a draft. It sets Unsent and makes the direction Send, although there
    // are no transport headers.
    other.Flags = MSGFLAG_UNSENT;
    std::string otherId = AddMessage("Drafts", other);
    auto driver = Open("Own");

    auto ndr = driver->GetMessage(driver->StoreEntryId, reportId);
    EXPECT_EQ(TMdoMessageType::Mdn, ndr->MessageType);
    EXPECT_EQ(TMdoMdnType::NonDeliveryReport, ndr->MdnType);
    EXPECT_EQ(TMdoDirection::Receive, ndr->Direction);

    auto draft = driver->GetMessage(driver->StoreEntryId, otherId);
    // Send is the person who sent the message and From the one it was sent for. From is filled
    // here because the two differ; when they are the same it stays empty.
    EXPECT_EQ("Ann <ann@example.com> SMTP", AddressText(draft->Send.get()));
    EXPECT_EQ("Boss <boss@example.com> SMTP", AddressText(draft->From.get()));
    EXPECT_EQ(TMdoDirection::Send, draft->Direction);
    EXPECT_TRUE(draft->Unsent);

    // Own addresses of a sent message: its single sender.
    auto drafts = driver->GetFolder(driver->StoreEntryId, TMapiBuilder::EntryIdOf(Folder("Drafts")));
    auto summaries = driver->CreateSummaries(drafts.get());
    auto summary = summaries->Next();
    ASSERT_TRUE(summary);
    const Rtl::TStringList* mine = summaries->GetMyAddresses(summary.get());
    ASSERT_TRUE(mine);
    EXPECT_EQ((Rtl::TStringList{"SMTP ann@example.com"}), *mine);

    // Own addresses of a received message: from its transport headers.
    TMapiMessageDesc received = Note("Delivered");
    received.TransportHeaders =
        "Received: from mx.example by mail.example for <me@example.com>; Fri, 1 Mar 2024 10:00:00 +0000\r\n"
        "From: Ann <ann@example.com>\r\nTo: me@example.com\r\n\r\n";
    received.Body = "caf\u00e9";
    // The code page gives the body its charset name, 1252 becoming "windows-1252", and BodyText
    // must still return the accented text as it was put in.
    received.CodePage = 1252;
    AddMessage("Inbox", received);
    auto inbox = driver->GetFolder(driver->StoreEntryId, TMapiBuilder::EntryIdOf(Folder("Inbox")));
    auto inboxSummaries = driver->CreateSummaries(inbox.get());
    std::unique_ptr<TMdoSummary> delivered;
    // Inbox also holds the report, so the walk goes on until the subject fits.
    while ((delivered = inboxSummaries->Next()) && delivered->Subject != "Delivered") {}
    ASSERT_TRUE(delivered);
    auto deliveredMessage = inboxSummaries->GetMessage(delivered.get());
    EXPECT_EQ(TMdoDirection::Receive, deliveredMessage->Direction);
    EXPECT_EQ("windows-1252", deliveredMessage->Bodies->First()->Charset);
    EXPECT_EQ("caf\u00e9", BodyText(*deliveredMessage, "plain"));
    const Rtl::TStringList* forMe = inboxSummaries->GetMyAddresses(delivered.get());
    ASSERT_TRUE(forMe);
    EXPECT_EQ((Rtl::TStringList{"SMTP me@example.com"}), *forMe);

    // A message deleted from the store, asked for by its summary and by its ids.
    auto reportSummaries = driver->CreateSummaries(inbox.get());
    std::unique_ptr<TMdoSummary> reportSummary;
    while ((reportSummary = reportSummaries->Next()) && reportSummary->EntryId != reportId) {}
    ASSERT_TRUE(reportSummary);
    // SBinary only points into reportId and copies nothing, so the string must stay unchanged
    // until DeleteMessages has returned.
    SBinary id{static_cast<ULONG>(reportId.size()), reinterpret_cast<LPBYTE>(reportId.data())};
    SBinaryArray list{1, &id};
    // The message is deleted in the store itself and not through the driver, as another program
    // would do it.
    ASSERT_EQ(S_OK, Folder("Inbox")->DeleteMessages(&list, 0, nullptr, 0));
    EXPECT_THROW(driver->GetMessage(driver->StoreEntryId, reportId), EMdoMapiMissingMessage);
    EXPECT_THROW(reportSummaries->GetMessage(reportSummary.get()), EMdoMapiMissingMessage);
    TMdoReference reference;
    TMdoChangeFlags flags = 0xFF;
    // For the change check a vanished message is no error: it returns null and sets the flags to
    // 0, whereas GetMessage throws for the same summary.
    EXPECT_EQ(nullptr, reportSummaries->CheckChanged(reportSummary.get(), reference, false, false, flags));
    EXPECT_EQ(0, flags);
    // The lambda turns the exception into its text. If nothing is thrown it returns an empty
    // string and the comparison fails.
    EXPECT_EQ("Message not found", [&] {
        try {
            driver->GetMessage(driver->StoreEntryId, reportId);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    }());
}

TEST_F(MapiAOwnMessageTest, MailThatPassedNoServerIsTheUsersOnlyAmongHisOutgoingMail) {
    // List mail as archives keep it: no Received field, the poster's From and the list's To.
    TMapiMessageDesc posted = Note("Posted to the list");
    posted.TransportHeaders =
        "Return-Path: <ann@example.com>\r\nFrom: Ann <ann@example.com>\r\nTo: list@lists.example\r\n"
        "Message-ID: <1@lists.example>\r\n\r\n";
    using D = TMdoDirection;
    // The same message is put into five folders, so differences in the results can come only from
    // the folder. Of the three outgoing folders, Sent Items alone also yields an own address.
    const struct {
        const char* Folder;
        // Unknown leaves it to the catalog, which finds the user's own addresses among the senders.
        D Direction;
        Rtl::TStringList Mine;
    } cases[] = {
        {"Inbox", D::Unknown, {}}, {"Deleted Items", D::Unknown, {}}, {"Sent Items", D::Send, {"SMTP ann@example.com"}},
        {"Outbox", D::Send, {}},   {"Drafts", D::Send, {}},
    };
    std::map<std::string, std::string> ids;
    // Each folder gets its own copy with its own id, kept by folder name for the second way of
    // loading below.
    for (const auto& c : cases) ids[c.Folder] = AddMessage(c.Folder, posted);
    auto driver = Open("Own");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        auto folder = driver->GetFolder(driver->StoreEntryId, TMapiBuilder::EntryIdOf(Folder(c.Folder)));
        auto summaries = driver->CreateSummaries(folder.get());
        auto summary = summaries->Next();
        ASSERT_TRUE(summary);
        // The direction is checked on both ways of loading, because the second call is not told
        // which folder the message is in.
        EXPECT_EQ(c.Direction, summaries->GetMessage(summary.get())->Direction);
        // A store notification loads the message by its id alone.
        EXPECT_EQ(c.Direction, driver->GetMessage(driver->StoreEntryId, ids[c.Folder])->Direction);
        // No own addresses may come back as null, so null is compared as an empty list.
        const Rtl::TStringList* mine = summaries->GetMyAddresses(summary.get());
        EXPECT_EQ(c.Mine, mine ? *mine : Rtl::TStringList{});
    }
}

TEST_F(MapiAOwnMessageTest, AnUnusableDateTakesTheNewestReceivedTime) {
    // A TDateTime counts days, so 0.25 / 24 is a quarter of an hour and good less that is 09:00.
    // The newest Received field says 10:00 at +0100, which is 09:00 UTC, later than the 08:00 of
    // the other one.
    const Rtl::TDateTime good = Rtl::EncodeDate(2002, 12, 4) + Rtl::EncodeTime(9, 15, 0, 0);
    // A FILETIME counts from the start of 1601 and cannot hold a year 0102. The unusable time
    // below therefore lies one day after that start.
    const uint64_t goodFileTime = Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(good));
    // A Date field of year 0102 reaches the store as a time before the catalog's dates.
    const uint64_t unusable = Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(Rtl::EncodeDate(1601, 1, 2)));
    const std::string received =
        "Received: by mx; Wed, 4 Dec 2002 10:00:00 +0100\r\n"
        "Received: by relay; Wed, 4 Dec 2002 08:00:00 +0000\r\n"
        "From: ann@example.com\r\n\r\n";
    // A zeroed SYSTEMTIME in stored form is what a message without a time has.
    const TMdoStoredTime none = StoredTimeOf(Rtl::SYSTEMTIME{});
    // Each row gives the two times in the store and the headers, then the two times the message
    // must show. The last row has usable times, which must win over the Received fields.
    struct TCase {
        const char* Subject;
        uint64_t Submit, Delivery;
        std::string Headers;
        TMdoStoredTime Sent, Received;
    } cases[] = {
        {"both unusable", unusable, unusable, received, StoredTimeOf(Rtl::DateTimeToSystemTime(good - 0.25 / 24)),
         StoredTimeOf(Rtl::DateTimeToSystemTime(good - 0.25 / 24))},
        {"no date", 0, 0, received, StoredTimeOf(Rtl::DateTimeToSystemTime(good - 0.25 / 24)),
         StoredTimeOf(Rtl::DateTimeToSystemTime(good - 0.25 / 24))},
        // Without a readable Received field the time is left out, and the catalog takes the other.
        {"no received", unusable, goodFileTime, "From: ann@example.com\r\n\r\n", none,
         StoredTimeOf(Rtl::DateTimeToSystemTime(good))},
        {"usable", goodFileTime, goodFileTime, received, StoredTimeOf(Rtl::DateTimeToSystemTime(good)),
         StoredTimeOf(Rtl::DateTimeToSystemTime(good))},
    };
    std::vector<std::string> ids;
    for (const TCase& c : cases) {
        TMapiMessageDesc desc = Note(c.Subject);
        desc.SubmitTime = c.Submit;
        desc.DeliveryTime = c.Delivery;
        desc.TransportHeaders = c.Headers;
        ids.push_back(AddMessage("Inbox", desc));
    }
    auto driver = Open("Own");
    // The ids were added in the order of the cases, so one index serves both lists.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Subject);
        auto message = driver->GetMessage(driver->StoreEntryId, ids[i]);
        EXPECT_EQ(message->Sent, cases[i].Sent);
        EXPECT_EQ(message->Received, cases[i].Received);
    }
}

TEST_F(MapiAOwnMessageTest, AProfileWithoutAnAddressBookHasNoContactsToImportAndNoError) {
    // ExceptionHandler is a global pointer that the next lines use, so the initialization has to
    // come before them.
    JubGlobalInitialize();
    const std::string log = FDir + "Error.log";
    // The log is sent to the test's own directory. If it doesn't exist at the end, no error was
    // logged while the address books were read.
    ExceptionHandler->ErrorLogName = log;
    ExceptionHandler->ErrorLogBackupName = FDir + "Error.OLD";
    auto driver = Open("Own");
    auto books = driver->CreateAddressBooks();
    ASSERT_TRUE(books);
    std::string kinds;
    for (TMdoAddressBook* book = books->First(); book; book = books->Next())
        kinds += std::to_string(static_cast<int>(book->Kind));
    // Only the book of kind 2 is left; the sample profile gives kinds 1 and 2.
    EXPECT_EQ(kinds, "2");
    // The log is read only when the check fails, and then its text explains what was logged.
    EXPECT_FALSE(Rtl::FileExists(log)) << Rtl::ReadFileText(log);
    // The handler outlives this test, so its file names are cleared and later errors don't go to
    // this directory.
    ExceptionHandler->ErrorLogName.clear();
    ExceptionHandler->ErrorLogBackupName.clear();
}

TEST_F(MapiAOwnMessageTest, ABodyThatCannotBeCopiedHasNoCopy) {
    TMapiMessageDesc desc = Note("unreadable");
    desc.Body = "a body longer than what one read gives back";
    std::string id = AddMessage("Inbox", desc);
    auto driver = Open("Own");
    auto message = driver->GetMessage(driver->StoreEntryId, id);
    // The visitor picks the plain text body by its type. The stream must be available before the
    // fault is set, so that the failure below belongs to the copying and not to the opening.
    TMdoBodyVisitor plain;
    plain.WantedType = "text";
    plain.WantedSubtype = "plain";
    AcceptBodyVisitor(*message->Bodies, plain);
    ASSERT_TRUE(plain.IsFound);
    ASSERT_NE(nullptr, plain.Found->GetStream());
    // The copy's read fails part way: no partial copy stands for the body.
    TMapiFaults::FailAfter("IStream::Read", 0, MAPI_E_CALL_FAILED);
    EXPECT_EQ(nullptr, plain.Found->GetMemoryStream());
    // Reads work again from here, yet the copy stays null: a failed copy is remembered and not
    // tried a second time.
    TMapiFaults::ClearFaults();
    EXPECT_EQ(nullptr, plain.Found->GetMemoryStream());
    // With no copy to compute from, the value is 0xFFFFFFFF, the same as for a message without a
    // body.
    EXPECT_EQ(0xFFFFFFFFu, message->BodyInfoCrc());
}

TEST(MapiAMessageRules, MessageIdsDirectionsAndTypes) {
    // The id is what stands between the angle brackets. Without brackets, or with nothing between
    // them, the result is empty.
    EXPECT_EQ("a@b", MapiAMessageIdOf("<a@b>"));
    EXPECT_EQ("", MapiAMessageIdOf("<>"));
    EXPECT_EQ("", MapiAMessageIdOf("a@b"));
    EXPECT_EQ("x", MapiAMessageIdOf("<x>"));

    // Upper and lower case make no difference, as "ipm.note.custom" and "Report." show, and an
    // unknown ending still makes a report. The last row shows that an associated message is
    // classed as such before its message class is looked at.
    struct TTypeCase {
        const char* Class;
        bool Associated;
        TMdoMessageType Type;
        TMdoMdnType Mdn;
    } types[] = {
        {"IPM.Note", false, TMdoMessageType::Normal, TMdoMdnType::None},
        {"ipm.note.custom", false, TMdoMessageType::Normal, TMdoMdnType::None},
        {"REPORT.IPM.Note.DR", false, TMdoMessageType::Mdn, TMdoMdnType::DeliveryReport},
        {"Report.IPM.Note.IPNRN", false, TMdoMessageType::Mdn, TMdoMdnType::ReadReport},
        {"REPORT.IPM.Note.IPNNRN", false, TMdoMessageType::Mdn, TMdoMdnType::NonReadReport},
        {"REPORT.IPM.Note.Other", false, TMdoMessageType::Mdn, TMdoMdnType::OtherReport},
        {"IPM", false, TMdoMessageType::Other, TMdoMdnType::None},
        {"Custom.Form", false, TMdoMessageType::Other, TMdoMdnType::None},
        {"REPORT.IPM.Note.NDR", true, TMdoMessageType::Associated, TMdoMdnType::None},
    };
    for (const TTypeCase& c : types) {
        // Both variables start without a value, so the rules must set them for every class,
        // including those that are not reports.
        TMdoMessageType type;
        TMdoMdnType mdn;
        MapiAMessageTypeOf(c.Class, c.Associated, type, mdn);
        EXPECT_EQ(c.Type, type) << c.Class;
        EXPECT_EQ(c.Mdn, mdn) << c.Class;
    }

    using D = TMdoDirection;
    using T = TMdoMessageType;
    // The rows show the order of the rules. Unsent wins even over a report with a Received field,
    // then a report counts as received. A sent message is outgoing unless its headers say
    // otherwise; the field name is matched in any case and on later lines too. What remains is
    // Unknown.
    struct TDirectionCase {
        bool Unsent, Sent;
        T Type;
        const char* Headers;
        D Direction;
    } directions[] = {
        {true, false, T::Mdn, "Received: x", D::Send},
        {false, false, T::Mdn, "", D::Receive},
        {false, true, T::Normal, "", D::Send},
        {false, true, T::Normal, "From: The Microsoft Outlook Team", D::Receive},
        {false, true, T::Normal, "To: a\r\nreceived: from x", D::Receive},
        {false, false, T::Normal, "to: someone", D::Unknown},
        {false, false, T::Normal, "Subject: nothing else", D::Unknown},
        {false, false, T::Normal, "", D::Unknown},
    };
    for (const TDirectionCase& c : directions)
        EXPECT_EQ(c.Direction, MapiADirectionOf(c.Unsent, c.Sent, c.Type, c.Headers)) << c.Headers;
}

TEST_F(MapiAOwnMessageTest, EntryListsChangeTheStoreThroughTheDriver) {
    std::string a = AddMessage("Inbox", Note("first"));
    std::string b = AddMessage("Inbox", Note("second"));
    // The third message is not put on the list and must stay in Inbox.
    AddMessage("Inbox", Note("third"));
    TMdoEntryId inbox = TMapiBuilder::EntryIdOf(Folder("Inbox"));
    TMdoEntryId kept = TMapiBuilder::EntryIdOf(Folder("Kept"));
    auto driver = Open("Own");
    TrQoEid source{};
    source.Kind = eidSource;
    TMdoEntryIdList list;
    // Both messages come from the same source and folder, so the list keeps them as one group;
    // Count is the number of groups, not of messages.
    list.AddEntryId(source, inbox, a);
    list.AddEntryId(source, inbox, b);
    ASSERT_EQ(1, list.Count());
    // The group belongs to the list, so the pointer must not be used after list.Clear().
    TMdoFolderEntry* group = list.Items(0);
    // The driver works on a whole group at once. False marks both messages as read, and the tag
    // call below flags them in the same way.
    driver->SetUnread(driver->StoreEntryId, group->FolderId, false, TMdoEntryIdList::GetEntryList(*group));
    driver->SetTag(driver->StoreEntryId, group->FolderId, "Call back", TMdoTag::Set,
                   TMdoEntryIdList::GetEntryList(*group));
    // These checks come before the move, while the ids still name messages in Inbox.
    EXPECT_FALSE(driver->GetMessage(driver->StoreEntryId, a)->Unread);
    EXPECT_EQ(TMdoTag::Set, driver->GetMessage(driver->StoreEntryId, b)->Tag);
    driver->MoveMessage(driver->StoreEntryId, group->FolderId, TMdoEntryIdList::GetEntryList(*group), kept);
    list.Clear();
    auto folder = driver->GetFolder(driver->StoreEntryId, kept);
    // Both listed messages have arrived, and of the three in Inbox 3 - 2 = 1 is left.
    EXPECT_EQ(2, folder->ContentCount);
    EXPECT_EQ(1, driver->GetFolder(driver->StoreEntryId, inbox)->ContentCount);
}

TEST_F(MapiAOwnMessageTest, ContactsGiveOneEntryPerAddress) {
    // The braces set all fields to zero, so those not filled in below, among them the second
    // e-mail address, count as empty.
    ContactParam param{};
    // A TextParam is a length in bytes, without the ending zero, and the text itself.
    auto text = [](const char* value) { return TextParam{static_cast<uint32_t>(std::strlen(value)), value}; };
    param.Subject = text("Kim Park");
    param.DisplayName = text("Kim Park");
    param.Email1AddrType = text("SMTP");
    param.Email1Address = text("kim@work.example");
    // The first and third addresses are filled and the second is left out on purpose: the contacts
    // below must be numbered 1 and 2, without a gap.
    param.Email3AddrType = text("SMTP");
    param.Email3Address = text("kim@home.example");
    // The bridge takes the e-mail properties' tags from the names a store already knows.
    GUID set = PSETID_Address;
    // Each name holds the address of set, so that variable has to live until GetIDsFromNames has
    // returned.
    std::vector<MAPINAMEID> names;
    // Three groups of three numbers, one group for each of a contact's three e-mail slots.
    for (LONG id : {0x8082, 0x8083, 0x8084, 0x8092, 0x8093, 0x8094, 0x80A2, 0x80A3, 0x80A4})
        names.push_back(MAPINAMEID{&set, MNID_ID, {id}});
    // The call wants an array of pointers. They are collected after names is complete, because a
    // growing vector moves its elements and would leave earlier pointers dangling.
    std::vector<LPMAPINAMEID> list;
    for (MAPINAMEID& name : names) list.push_back(&name);
    LPSPropTagArray tags = nullptr;
    // MAPI_CREATE makes the store assign ids to names it doesn't know yet. That assignment is all
    // that is wanted here, so the returned tags are freed unread.
    ASSERT_EQ(S_OK, Store()->GetIDsFromNames(static_cast<ULONG>(list.size()), list.data(), MAPI_CREATE, &tags));
    MAPIFreeBuffer(tags);
    auto driver = Open("Own");
    auto& mapi = static_cast<TMapiADriver&>(*driver);
    IMAPIFolder* contacts = nullptr;
    // The folder comes back as an interface pointer that the caller has to release, which happens
    // once the contact is added.
    ASSERT_EQ(0, OrrabelFolderFindByType(mapi.DefaultStore, oftContacts, &contacts));
    ASSERT_EQ(0, OrrabelContactAdd(contacts, &param));
    OrrabelReleaseFolder(contacts);
    auto book = ReadMapiContactsFolder(mapi);
    // One contact with two filled addresses gives two entries in the order of its slots.
    ASSERT_EQ(2, book->Count);
    TMdoContact* work = book->First();
    TMdoContact* home = book->Next();
    EXPECT_EQ(1, work->Number);
    EXPECT_EQ(2, home->Number);
    EXPECT_EQ("kim@work.example", work->Address);
    EXPECT_EQ("kim@home.example", home->Address);
    EXPECT_EQ(u"Kim Park", work->DisplayName);
    EXPECT_EQ(u"Kim Park", home->DisplayName);
    // Both entries carry the id of the single contact they came from, so an entry id doesn't
    // identify an entry on its own; Number and Address tell them apart.
    EXPECT_EQ(work->EntryId, home->EntryId);
}
