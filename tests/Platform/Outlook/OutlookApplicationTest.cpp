/*
 * Runs an automation application through late-bound calls on a mail store built on disk for each
 * test, then checks both what reaches that store and what a presenter is asked to show. The
 * fixture writes a profile, fills the inbox with three messages and installs the application with
 * a recording presenter, so no window is needed. Tests fetch messages by entry id through the
 * namespace object. Outcomes are read from the recorded events, from the error text, or from the
 * store file opened a second time.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "MapiBuilder.h"
#include "MapiMsgStore.h"
#include "MapiProfiles.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "MapiMemory.h"
#include "OleAuto.h"
#include "OutlookApplication.h"
#include "OutlookRecorder.h"
#include "RtlFiles.h"
#include "TestSupport.h"

using namespace Mapi;
using Auto::TOleVariant;
using Auto::TOmitted;

namespace {

// Two digits a byte, high half first: 0x4F gives "4F". The loop variable is unsigned because a
// byte above 0x7F held in a signed char would index the digits below zero.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The automation error text of a call.
template <class F>
std::string ErrorOf(F call) {
    // Only automation errors become text; another exception type passes through and fails the
    // test. A call that succeeds gives "no error", so a comparison with an expected message then
    // shows what happened.
    try {
        call();
    } catch (const Rtl::EOleException& e) {
        return e.Message();
    }
    return "no error";
}

class OutlookApplicationTest : public ::testing::Test {
protected:
    // Each step relies on the one before it: the store is added to a profile that exists, and the
    // application is installed once the messages are there. A failed ASSERT ends the set-up and
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        FDir = TestSupport::MakeTempDir("outlook");
        ::setenv("PEL_MAPI_PROFILES", (FDir + "Profiles.ini").c_str(), 1);
        ASSERT_EQ(TMapiProfiles::Create("Outlook"), S_OK);
        TMapiProfileStore profileStore;
        profileStore.DisplayName = "Personal Folders";
        profileStore.Path = FDir + "Personal.pst";
        profileStore.Default = true;
        ASSERT_EQ(TMapiProfiles::AddStore("Outlook", profileStore), S_OK);
        ASSERT_EQ(TMapiProfiles::SetDefault("Outlook"), S_OK);
        // This handle stays open for the whole test and is released in TearDown.
        ASSERT_EQ(OpenMsgStoreFile(profileStore.Path, &FStore), S_OK);
        FStoreId = TMapiBuilder::EntryIdOf(FStore);
        LPMAPIFOLDER inbox = TMapiBuilder::Folder(FStore, "Inbox");

        TMapiMessageDesc plain;
        plain.Subject = "Quarterly figures";
        plain.Body = "The figures are attached.";
        plain.SenderName = "Anna Lindqvist";
        plain.SenderAddress = "anna@lindqvist.example";
        plain.Recipients = {{MAPI_TO, "Sam Reader", "sam@reader.example"},
                            {MAPI_CC, "Bruno Ferreira", "bruno@ferreira.example"}};
        // Zero leaves MSGFLAG_READ clear, so the message starts out unread.
        plain.Flags = 0;
        TMapiAttachmentDesc file;
        file.FileName = "figures.csv";
        file.Data = "q1,q2\n10,20\n";
        auto inner = std::make_shared<TMapiMessageDesc>();
        inner->Subject = "Original question";
        inner->Body = "What were the figures?";
        TMapiAttachmentDesc embedded;
        embedded.Embedded = inner;
        // The order matters to the tests, which ask for the file as attachment 1 and the embedded
        // message as attachment 2.
        plain.Attachments = {file, embedded};
        ASSERT_EQ(TMapiBuilder::AddMessage(inbox, plain, &FPlainId), S_OK);

        TMapiMessageDesc html;
        html.Subject = "Newsletter";
        html.Html = "<p>News</p>";
        ASSERT_EQ(TMapiBuilder::AddMessage(inbox, html, &FHtmlId), S_OK);

        TMapiMessageDesc report;
        // This class sets the message apart from ordinary mail; the reply test expects it to
        // refuse a reply.
        report.MessageClass = "REPORT.IPM.Note.NDR";
        report.Subject = "Undeliverable: Hello";
        ASSERT_EQ(TMapiBuilder::AddMessage(inbox, report, &FReportId), S_OK);
        inbox->Release();

        // Shared with the application's settings, so the test can read the events through its own
        // pointer.
        FPresenter = std::make_shared<OutlookTest::TRecordingPresenter>();
        Outlook::TOutlookSettings settings;
        settings.Presenter = FPresenter;
        Outlook::InstallOutlookApplication(settings);
        FApplication = Auto::CreateOleObject("Outlook.Application");
        FNamespace = FApplication.Call("GetNameSpace", {"MAPI"});
    }
    // The automation references go first, then the class gets an empty factory in place of the
    // installed one, and the store is released last. FStore is null when the set-up stopped before
    // opening it.
    void TearDown() override {
        FNamespace = {};
        FApplication = {};
        Auto::RegisterOleClass("Outlook.Application", {});
        if (FStore) FStore->Release();
    }
    // Both ids are raw bytes and travel as hex text. Each call fetches the item anew, which lets a
    // test compare a fresh item with one it already holds.
    TOleVariant Item(const std::string& id) { return FNamespace.Call("GetItemFromId", {Hex(id), Hex(FStoreId)}); }
    // Reads the flags through a store handle of its own, so the answer doesn't depend on the state
    // of an automation item or of FStore.
    ULONG StoredFlags(const std::string& id) {
        LPMDB store = nullptr;
        EXPECT_EQ(OpenMsgStoreFile(FDir + "Personal.pst", &store), S_OK);
        ULONG type = 0;
        LPUNKNOWN unknown = nullptr;
        EXPECT_EQ(
            store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                             nullptr, 0, &type, &unknown),
            S_OK);
        LPSPropValue value = nullptr;
        EXPECT_EQ(HrGetOneProp(static_cast<LPMAPIPROP>(unknown), PR_MESSAGE_FLAGS, &value), S_OK);
        // A message without the property counts as having no flags set.
        ULONG flags = value ? value->Value.ul : 0;
        // The property value was allocated by HrGetOneProp and belongs to the caller.
        MAPIFreeBuffer(value);
        unknown->Release();
        store->Release();
        return flags;
    }

    std::string FDir;
    LPMDB FStore = nullptr;
    std::string FStoreId, FPlainId, FHtmlId, FReportId;
    std::shared_ptr<OutlookTest::TRecordingPresenter> FPresenter;
    TOleVariant FApplication, FNamespace;
};

TEST_F(OutlookApplicationTest, AnItemMarkedReadAndSavedIsReadInTheStore) {
    TOleVariant item = Item(FPlainId);
    EXPECT_EQ(item.Get("MessageClass").AsString(), "IPM.Note");
    EXPECT_TRUE(item.Get("Unread").AsBool());
    item.Set("Unread", false);
    // Setting the property changes the item alone; the store still has the message unread until
    // Save. The mask keeps other message flags out of the comparison.
    EXPECT_EQ(StoredFlags(FPlainId) & MSGFLAG_READ, 0u);
    item.Call("Save");
    EXPECT_EQ(StoredFlags(FPlainId) & MSGFLAG_READ, MSGFLAG_READ);
    // A newly fetched item shows that the change is not just held by the first one.
    EXPECT_FALSE(Item(FPlainId).Get("Unread").AsBool());
}

TEST_F(OutlookApplicationTest, OneRunningApplicationUntilTheUserClosesIt) {
    EXPECT_TRUE(Auto::SameObject(Auto::CreateOleObject("Outlook.Application"), FApplication));
    TOleVariant item = Item(FPlainId);
    // Closing cuts off the references already handed out, to the application and to its items
    // alike. Creating the class again gives a different object, and the old entry ids still work
    // there because they belong to the store.
    Outlook::RunningOutlookApplication()->CloseByUser();
    EXPECT_EQ(ErrorOf([&] { FApplication.Call("ActiveExplorer"); }), "The RPC server is unavailable.");
    EXPECT_EQ(ErrorOf([&] { item.Get("Subject"); }), "The RPC server is unavailable.");
    TOleVariant restarted = Auto::CreateOleObject("Outlook.Application");
    EXPECT_FALSE(Auto::SameObject(restarted, FApplication));
    EXPECT_EQ(restarted.Call("GetNameSpace", {"MAPI"})
                  .Call("GetItemFromId", {Hex(FPlainId), Hex(FStoreId)})
                  .Get("Subject")
                  .AsString(),
              "Quarterly figures");
}

TEST_F(OutlookApplicationTest, RepliesAndForwardsAreNewItemsShownByThePresenter) {
    TOleVariant item = Item(FPlainId);
    item.Call("Reply").Call("Display");
    item.Call("ReplyAll").Call("Display");
    item.Call("Forward").Call("Display");
    // Events come in the order of the Display calls: reply, reply to all, forward. The size is
    // asserted because the lines below index into the list.
    ASSERT_EQ(FPresenter->Events.size(), 3u);
    const auto& reply = FPresenter->Events[0].Item;
    EXPECT_TRUE(reply.IsNew);
    EXPECT_EQ(reply.Subject, "RE: Quarterly figures");
    EXPECT_EQ(reply.Recipients, std::vector<std::string>{"anna@lindqvist.example"});
    // The sender comes first, by address, followed by the original recipients by display name. The
    // extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(FPresenter->Events[1].Item.Recipients,
              (std::vector<std::string>{"anna@lindqvist.example", "Sam Reader", "Bruno Ferreira"}));
    const auto& forward = FPresenter->Events[2].Item;
    EXPECT_EQ(forward.Subject, "FW: Quarterly figures");
    // Unlike the reply checks, these cover content: the forward carries both attachments along
    // with their data.
    ASSERT_EQ(forward.Attachments.size(), 2u);
    EXPECT_EQ(forward.Attachments[0].Data, "q1,q2\n10,20\n");
    EXPECT_EQ(ErrorOf([&] { Item(FReportId).Call("Reply"); }), "This operation is not supported for this item.");
}

TEST_F(OutlookApplicationTest, AttachmentsSaveAsFiles) {
    TOleVariant item = Item(FPlainId);
    EXPECT_EQ(item.Get("Attachments").Get("Count").AsInt(), 2);
    std::string path = FDir + "saved.csv";
    // Positions count from 1, so with two attachments 3 is the first one out of range, as the last
    // check shows.
    item.Call("Attachments", {1}).Call("SaveAsFile", {path});
    EXPECT_EQ(Rtl::ReadFileText(path), "q1,q2\n10,20\n");
    std::string message = FDir + "Attachmsg.msg";
    // The path is passed by reference here, through a variable of its own, so the path used for
    // reading back stays untouched whatever the call does with its argument.
    std::string byRef = message;
    item.Call("Attachments", {2}).Call("SaveAsFile", {Auto::TStringRef{&byRef}});
    std::string mime = Rtl::ReadFileText(message);
    // An embedded message is written as text with mail headers, so its subject can be searched
    // for.
    EXPECT_NE(mime.find("Subject: Original question"), std::string::npos);
    EXPECT_EQ(ErrorOf([&] { item.Call("Attachments", {3}); }), "Array index out of bounds.");
}

TEST_F(OutlookApplicationTest, InspectorsTellTheirEditorAndItemsPrint) {
    // The editor type follows the body: 2 for the message with HTML, 1 for the one with plain
    // text.
    EXPECT_EQ(Item(FHtmlId).Get("GetInspector").Get("EditorType").AsInt(), 2);
    TOleVariant plain = Item(FPlainId);
    TOleVariant inspector = plain.Get("GetInspector");
    EXPECT_EQ(inspector.Get("EditorType").AsInt(), 1);
    plain.Call("PrintOut");
    inspector.Call("Close", {1});
    // Two events in all: getting an inspector and reading its editor type show nothing.
    ASSERT_EQ(FPresenter->Events.size(), 2u);
    EXPECT_EQ(FPresenter->Events[0].What, "print");
    EXPECT_EQ(FPresenter->Events[0].Item.Attachments.size(), 2u);
    EXPECT_EQ(FPresenter->Events[1].What, "close");
}

// Where nothing can carry a command out, the command bars offer none, so a caller says so instead
// of reporting a command that did nothing.
TEST_F(OutlookApplicationTest, TheSystemPresenterOffersNoCommandsItCannotCarryOut) {
    // The references to the first application are dropped before another is installed, this time
    // without the recorder.
    FNamespace = {};
    FApplication = {};
    Outlook::InstallOutlookApplication({});
    TOleVariant application = Auto::CreateOleObject("Outlook.Application");
    TOleVariant explorer =
        application.Call("GetNameSpace", {"MAPI"}).Call("GetDefaultFolder", {6}).Call("GetExplorer", {TOmitted{}});
    TOleVariant bars = explorer.Get("CommandBars");
    // With the recorder installed, 5488 is found and can be executed; here the same lookup gives
    // an empty value.
    for (int id : {1910, 5488}) EXPECT_TRUE(bars.Call("FindControl", {TOmitted{}, id}).IsEmpty()) << id;
    explorer.Call("Close");
}

TEST_F(OutlookApplicationTest, ExplorersAndCommandBars) {
    // There is no active explorer before one is displayed, nor after it is closed. A closed
    // explorer also stops answering, though the application goes on.
    EXPECT_TRUE(FApplication.Call("ActiveExplorer").IsEmpty());
    TOleVariant explorer = FNamespace.Call("GetDefaultFolder", {6}).Call("GetExplorer", {TOmitted{}});
    EXPECT_TRUE(Auto::SameObject(explorer.Get("Parent"), FApplication));
    explorer.Call("Display");
    EXPECT_TRUE(Auto::SameObject(FApplication.Call("ActiveExplorer"), explorer));
    TOleVariant bars = explorer.Get("CommandBars");
    // An unknown control id gives an empty value, not an error, so a caller has to test for it
    // before calling Execute.
    EXPECT_TRUE(bars.Call("FindControl", {TOmitted{}, 32843}).IsEmpty());
    bars.Call("FindControl", {TOmitted{}, 5488}).Call("Execute");
    explorer.Call("Close");
    EXPECT_EQ(ErrorOf([&] { explorer.Get("Parent"); }), "The RPC server is unavailable.");
    EXPECT_TRUE(FApplication.Call("ActiveExplorer").IsEmpty());
    std::vector<std::string> seen;
    for (const auto& event : FPresenter->Events) seen.push_back(event.What + " " + event.Text);
    // Comparing the joined list checks order and number at once; the failed lookup of 32843 leaves
    // no trace in it.
    EXPECT_EQ(seen, (std::vector<std::string>{"explorer Inbox", "execute 5488", "close explorer Inbox"}));
}

TEST_F(OutlookApplicationTest, NewItemsCarryRecipientsSubjectAndExistingFiles) {
    std::string file = FDir + "notes.txt";
    Rtl::WriteFileAtomic(file, "notes");
    TOleVariant item = FApplication.Call("CreateItem", {0});
    item.Get("Recipients").Call("Add", {"support@example.org"});
    item.Set("Subject", "Support log");
    item.Get("Attachments").Call("Add", {file});
    // A missing file must raise an error, whatever its text, and add nothing: one attachment is
    // expected below.
    EXPECT_NE(ErrorOf([&] { item.Get("Attachments").Call("Add", {FDir + "missing.txt"}); }), "no error");
    item.Call("Display");
    ASSERT_EQ(FPresenter->Events.size(), 1u);
    const auto& shown = FPresenter->Events[0].Item;
    EXPECT_EQ(shown.Recipients, std::vector<std::string>{"support@example.org"});
    EXPECT_EQ(shown.Subject, "Support log");
    ASSERT_EQ(shown.Attachments.size(), 1u);
    // The attachment is named after the file, without its folder.
    EXPECT_EQ(shown.Attachments[0].Name, "notes.txt");
}

TEST_F(OutlookApplicationTest, LateBindingErrors) {
    EXPECT_EQ(ErrorOf([] { Auto::CreateOleObject("Nobody.Home"); }), "Invalid class string");
    // A name nobody registered and a registered factory that yields an empty value fail with
    // different messages.
    Auto::RegisterOleClass("Empty.Class", [] { return TOleVariant(); });
    EXPECT_EQ(ErrorOf([] { Auto::CreateOleObject("Empty.Class"); }), "Class not registered");
    Auto::RegisterOleClass("Empty.Class", {});
    EXPECT_EQ(ErrorOf([&] { FApplication.Call("Frobnicate"); }), "Unknown name: Frobnicate.");
    EXPECT_EQ(ErrorOf([&] {
                  // "XYZ" is not valid hex, so it can't be turned into an entry id. "00" can, but
                  // names no object, and gets another message.
                  FNamespace.Call("GetItemFromId", {"XYZ", Hex(FStoreId)});
              }),
              "Could not open the item. Try again.");
    EXPECT_EQ(ErrorOf([&] {
                  FNamespace.Call("GetItemFromId", {"00", Hex(FStoreId)});
              }),
              "The operation failed. An object could not be found.");
    // A default-constructed variant holds no object to call.
    EXPECT_EQ(ErrorOf([] { TOleVariant().Call("Display"); }), "Object required.");
}

}  // namespace
