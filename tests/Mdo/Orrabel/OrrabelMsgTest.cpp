// Message properties, addresses, attachments and folder paths.

#include "OrrabelTestSupport.h"

#include "MapiTags.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Logs on for each test and releases whatever the test left in FMessage and FProps, so the tests
// need not release these two themselves.
class MsgTest : public TBridgeTest {
protected:
    void SetUp() override {
        // The base sets up the profile and its default store, which the logon needs.
        TBridgeTest::SetUp();
        Logon();
    }
    void TearDown() override {
        // The properties go first because their release takes the message as well. The session
        // stops next, and the base then resets the library state.
        if (FProps) OrrabelMsgPropsRelease(FMessage, FProps);
        if (FMessage) OrrabelReleaseMsg(FMessage);
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    // Adds a message to the Inbox and reads it back through the bridge, leaving FMessage and
    // FProps set for further calls. Use it once per test: a second call would overwrite both
    // pointers without releasing the first pair.
    MsgPropsParam Read(const TMapiMessageDesc& desc) {
        std::string id = AddMessage("Inbox", desc);
        EXPECT_EQ(OrrabelMsgGet(Folder("Inbox"), Length(id), Bytes(id), &FMessage), 0);
        EXPECT_EQ(OrrabelMsgPropsGet(FMessage, &FProps), 0);
        MsgPropsParam param{};
        EXPECT_EQ(OrrabelMsgPropsRead(FMessage, FProps, &param), 0);
        return param;
    }
    // Null until a test opens a message; TearDown uses that to decide whether there is anything to
    // release.
    IMessage* FMessage = nullptr;
    SPropValue* FProps = nullptr;
};

TEST_F(MsgTest, MessageWithoutClassAndFlags) {
    TMapiMessageDesc desc;
    desc.MessageClass.clear();
    desc.Subject = "RE: Budget";
    // An error value in place of the flags makes the property read as not found, so the reader has
    // to supply its own defaults.
    desc.Extra[PROP_ID(PR_MESSAGE_FLAGS)] = TMapiValue::Error(PR_MESSAGE_FLAGS, MAPI_E_NOT_FOUND);
    desc.SubmitTime = FileTimeOf(2001, 2, 3, 4, 5, 6);
    MsgPropsParam param = Read(desc);
    // The class was cleared above, so this is the reader's substitute for a missing one.
    EXPECT_EQ(ToString(param.MessageClass), "IPM.Notes");
    EXPECT_EQ(ToString(param.Subject), "RE: Budget");
    // The prefix "RE: " counts 4 characters, including the space after the colon.
    EXPECT_EQ(param.SubjectPrefixLength, 4u);
    // The test sets only the submit time, yet the delivery time is expected to show the same year.
    EXPECT_EQ(param.DeliveryTime.wYear, 2001);
    EXPECT_EQ(param.SubmitTime.wSecond, 6);
    EXPECT_EQ(param.Keywords.Length, 0u);
    EXPECT_EQ(param.Sent, 0);
    EXPECT_EQ(param.Importance, 1);
}

TEST_F(MsgTest, FlagsAndHeadersAndIds) {
    TMapiMessageDesc desc;
    // MSGFLAG_READ is absent, which is why Unread is expected to be 1 below.
    desc.Flags = MSGFLAG_SUBMIT | MSGFLAG_UNSENT;
    desc.TransportHeaders = "From: a@b\r\n";
    desc.InternetMessageId = "<id@host>";
    desc.CodePage = 1252;
    // SENSITIVITY_NONE is 0 in MAPI, while the record is expected to hold 1 for it, so the two
    // scales must not be mixed.
    desc.Extra[PROP_ID(PR_SENSITIVITY)] = TMapiValue::Long(PR_SENSITIVITY, SENSITIVITY_NONE);
    desc.Extra[PROP_ID(PR_LAST_VERB_EXECUTED)] = TMapiValue::Long(PR_LAST_VERB_EXECUTED, EXCHIVERB_FORWARD);
    MsgPropsParam param = Read(desc);
    EXPECT_EQ(param.Unread, 1);
    EXPECT_EQ(param.Submitted, 1);
    EXPECT_EQ(param.Unsent, 1);
    EXPECT_EQ(param.UnsentAgain, 1);
    EXPECT_EQ(param.Forwarded, 1);
    EXPECT_EQ(param.Sensitivity, 1);
    EXPECT_EQ(param.CodePage, 1252);
    EXPECT_EQ(ToString(param.Headers), "From: a@b\r\n");
    EXPECT_EQ(ToString(param.MessageId), "<id@host>");
    EXPECT_EQ(ToString(param.ParentEntryId), FolderId("Inbox"));
    EXPECT_EQ(param.EntryId.Length, 32u);
}

TEST_F(MsgTest, SenderAndRecipients) {
    TMapiMessageDesc desc;
    desc.SenderName = "Ann";
    desc.SenderAddress = "ann@example.org";
    // One recipient of each type, with MAPI_ORIG as the type that has no kind of its own and ends
    // up as oakOther.
    desc.Recipients = {{MAPI_TO, "Bob", "bob@example.org"},
                       {MAPI_CC, "Cy", "cy@example.org"},
                       {MAPI_BCC, "Di", "di@example.org"},
                       {MAPI_ORIG, "Ed", "ed@example.org"}};
    Read(desc);
    MsgAddrParam from{}, sender{};
    // This value is a marker: the sender lookup must leave the field alone, which the length of 7
    // shows afterwards. The text has only 5 letters, so compare the length and do not turn the
    // field into a string.
    from.RecipientDisplayName = {7, "unset"};
    ASSERT_EQ(OrrabelMsgAddrFromGet(FMessage, FProps, &from), 0);
    ASSERT_EQ(OrrabelMsgAddrSenderGet(FMessage, FProps, &sender), 0);
    EXPECT_EQ(from.Kind, oakFrom);
    EXPECT_EQ(sender.Kind, oakSender);
    EXPECT_EQ(ToString(sender.EmailAddress), "ann@example.org");
    EXPECT_EQ(ToString(sender.AddrType), "SMTP");
    EXPECT_EQ(from.RecipientDisplayName.Length, 7u);
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelMsgAddrOtherQuerySet(FMessage, &table), 0);
    EXPECT_EQ(OrrabelMsgAddrOtherGetRowCount(table), 4);
    std::vector<int32_t> kinds;
    SRowSet* rows = nullptr;
    // The loop ends at the first answer other than 1. The result of that last fetch is kept, since
    // the check after the loop needs a row set without a row, and it is released there.
    while (OrrabelMsgAddrOtherGetRow(table, &rows) == 1) {
        MsgAddrParam param{};
        EXPECT_EQ(OrrabelMsgAddrOtherGetParam(rows, &param), 0);
        kinds.push_back(param.Kind);
        OrrabelReleaseResult(rows);
    }
    EXPECT_EQ(OrrabelMsgAddrOtherGetParam(rows, nullptr), -1);
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
    // The kinds come in the order in which the recipients were added.
    EXPECT_EQ(kinds, (std::vector<int32_t>{oakTo, oakCc, oakBcc, oakOther}));
}

// Covers three sorts of attachment: a plain file, an inline picture with a content id, and an
// embedded message.
TEST_F(MsgTest, AttachmentsAndTheirData) {
    TMapiMessageDesc desc;
    TMapiAttachmentDesc file;
    file.FileName = "report.pdf";
    file.MimeTag = "application/pdf";
    file.Data = "%PDF";
    TMapiAttachmentDesc picture;
    picture.FileName = "logo.png";
    picture.ContentId = "logo@x";
    picture.Inline = true;
    picture.Data = "PNG";
    picture.RenderingPosition = 3;
    TMapiAttachmentDesc embedded;
    embedded.Embedded = std::make_shared<TMapiMessageDesc>();
    embedded.Embedded->Subject = "Inner";
    desc.Attachments = {file, picture, embedded};
    Read(desc);
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelMsgAttachQuerySet(FMessage, &table), 0);
    SRowSet* rows = nullptr;
    // All rows are fetched at once, and the answer is their count, not the 1 of a single fetch.
    ASSERT_EQ(OrrabelMsgAttachGetAllRows(table, &rows), 3);
    MsgAttachParam params[3]{};
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(OrrabelMsgAttachGetParam(rows, i, &params[i]), 0);
    // Row indexes start at 0, so with three rows index 3 is the first one out of range.
    EXPECT_EQ(OrrabelMsgAttachGetParam(rows, 3, &params[0]), -1);
    EXPECT_EQ(ToString(params[0].FileName), "report.pdf");
    EXPECT_EQ(ToString(params[0].MimeTag), "application/pdf");
    EXPECT_EQ(params[0].Inline, 0);
    // The file was given no rendering position, and -1 stands for that; the picture keeps its 3.
    EXPECT_EQ(params[0].RenderingPosition, -1);
    EXPECT_EQ(params[0].Size > 0, true);
    EXPECT_EQ(params[1].Inline, 1);
    EXPECT_EQ(ToString(params[1].ContentId), "logo@x");
    EXPECT_EQ(params[1].RenderingPosition, 3);
    // The embedded message is not stored as plain bytes, so it is marked as not by value.
    EXPECT_EQ(params[2].NotByValue, 1);
    IAttach* attach = nullptr;
    // Attachments are opened by the number in their record, not by their row index.
    ASSERT_EQ(OrrabelMsgAttachOpen(FMessage, params[0].AttachNum, &attach), 0);
    IStream* data = nullptr;
    ASSERT_EQ(OrrabelMsgAttachGetStream(attach, &data), 0);
    char bytes[8] = {};
    ULONG read = 0;
    ASSERT_EQ(data->Read(bytes, sizeof bytes, &read), S_OK);
    // The buffer holds 8 bytes and the data only 4, so the string is cut by the count the stream
    // reports.
    EXPECT_EQ(std::string(bytes, read), "%PDF");
    OrrabelReleaseStream(data);
    // Starting from a pointer that is not null proves that the call itself writes null. A plain
    // file has no embedded message, and that counts as success, so callers must check the pointer.
    IMessage* none = reinterpret_cast<IMessage*>(0x1);
    EXPECT_EQ(OrrabelMsgAttachGetEmbeddedMsg(attach, &none), 0);
    EXPECT_EQ(none, nullptr);
    OrrabelReleaseAttach(attach);
    ASSERT_EQ(OrrabelMsgAttachOpen(FMessage, params[2].AttachNum, &attach), 0);
    IMessage* inner = nullptr;
    ASSERT_EQ(OrrabelMsgAttachGetEmbeddedMsg(attach, &inner), 0);
    ASSERT_NE(inner, nullptr);
    OrrabelReleaseMsg(inner);
    OrrabelReleaseAttach(attach);
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
}

TEST_F(MsgTest, DeletedMessageGivesMapiNotFound) {
    std::string id = AddMessage("Inbox", TMapiMessageDesc{});
    ASSERT_EQ(OrrabelMsgGet(Folder("Inbox"), Length(id), Bytes(id), &FMessage), 0);
    SBinaryArray list{1, nullptr};
    SBinary entry{Length(id), reinterpret_cast<LPBYTE>(id.data())};
    list.lpbin = &entry;
    // The deletion goes through the test's own store and not the bridge, while the bridge still
    // holds the message open.
    ASSERT_EQ(Folder("Inbox")->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    EXPECT_EQ(OrrabelMsgPropsGet(FMessage, &FProps), MAPI_E_NOT_FOUND);
    // FProps must stay null, or TearDown would try to release properties that were never read.
    EXPECT_EQ(FProps, nullptr);
}

TEST_F(MsgTest, SubjectAndFolderPath) {
    TMapiMessageDesc desc;
    desc.Subject = "Hello";
    std::string id = AddMessage("Inbox/Projects", desc);
    char buffer[128];
    int32_t length = 0;
    // A size of 4 leaves room for 3 characters and the terminator, so "Hello" is cut to "Hel" and
    // the call still succeeds.
    ASSERT_EQ(OrrabelMsgGetSubject(FStore, Length(id), Bytes(id), buffer, 4, &length), 0);
    EXPECT_EQ(std::string(buffer, length), "Hel");
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int32_t status = 1;
    length = 0;
    // For a message the path is that of its folder, beginning with the store's name. The folder id
    // further down gives a path that includes the folder itself.
    ASSERT_EQ(OrrabelMsgGetFolderPath(FStore, Length(id), Bytes(id), "\\", buffer, sizeof buffer, &length, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(buffer, length), "Personal Folders\\Inbox\\Projects");
    std::string inbox = FolderId("Inbox");
    length = 0;
    ASSERT_EQ(
        OrrabelMsgGetFolderPath(FStore, Length(inbox), Bytes(inbox), "/", buffer, sizeof buffer, &length, &status), 0);
    EXPECT_EQ(std::string(buffer, length), "Personal Folders/Inbox");
    length = 0;
    // The path needs 31 characters and does not fit in 10. Unlike the subject it is not cut: the
    // call returns 0 and status holds -1, so callers must check both.
    EXPECT_EQ(OrrabelMsgGetFolderPath(FStore, Length(id), Bytes(id), "\\", buffer, 10, &length, &status), 0);
    EXPECT_EQ(status, -1);
    // A separator of two characters is also refused through the status.
    EXPECT_EQ(OrrabelMsgGetFolderPath(FStore, Length(id), Bytes(id), "::", buffer, sizeof buffer, &length, &status), 0);
    EXPECT_EQ(status, -1);
    // Without a store the call itself fails, so the error is in the return value.
    EXPECT_EQ(OrrabelMsgGetFolderPath(nullptr, Length(id), Bytes(id), "\\", buffer, sizeof buffer, &length, &status),
              -1);
}

}  // namespace
