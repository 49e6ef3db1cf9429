// Message operations: copies and moves, deletion, recycling, flags, read state and forms.

#include "OrrabelTestSupport.h"

#include "MapiFaults.h"
#include "MapiHooks.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "MapiMemory.h"
#include "OrrabelState.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Fixture for calls that work on lists of messages. List() builds the argument, ContentCount()
// shows where messages went, and Value() reads back what was stored.
class MsgOpsTest : public TBridgeTest {
protected:
    void SetUp() override {
        TBridgeTest::SetUp();
        // The ids of named properties are assigned at run time, so these tags are looked up and
        // not written as constants.
        FFlagRequest = NamedPropTag(PSETID_Common, 0x8530, PT_STRING8);
        FReminderSet = NamedPropTag(PSETID_Common, 0x8503, PT_BOOLEAN);
        Logon();
        OpenDefaultStore();
    }
    void TearDown() override {
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    // An entry list over ids that the fixture keeps.
    SBinaryArray& List(std::vector<std::string> ids) {
        // FIds owns the bytes, FEntries points into FIds, and FList points to FEntries. The
        // pointers are taken after the move because moving a short string can change its address.
        // The next call to List() invalidates the array returned before.
        FIds = std::move(ids);
        FEntries.clear();
        for (std::string& id : FIds) FEntries.push_back(SBinary{Length(id), reinterpret_cast<LPBYTE>(id.data())});
        // Built after the loop, since push_back may move the entries to new memory.
        FList = SBinaryArray{static_cast<ULONG>(FEntries.size()), FEntries.data()};
        return FList;
    }
    ULONG ContentCount(const std::string& folder) {
        LPSPropValue count = nullptr;
        EXPECT_EQ(HrGetOneProp(Folder(folder), PR_CONTENT_COUNT, &count), S_OK);
        ULONG value = count->Value.ul;
        // HrGetOneProp allocates the value, so it is read first and then freed here.
        MAPIFreeBuffer(count);
        return value;
    }
    // A value of a saved message, or its error code.
    TMapiValue Value(const std::string& id, ULONG tag) {
        ULONG type = 0;
        LPUNKNOWN unknown = nullptr;
        // The message is opened anew through the store, so the value comes from what was saved and
        // not from an object that a test still holds.
        EXPECT_EQ(FStore->OpenEntry(Length(id), AsEntry(id), nullptr, 0, &type, &unknown), S_OK);
        LPSPropValue value = nullptr;
        HRESULT hr = HrGetOneProp(static_cast<IMessage*>(unknown), tag, &value);
        // A failed read is returned as an error value. Tests recognise it by the type PT_ERROR in
        // its tag.
        TMapiValue result = TMapiValue::Error(tag, hr);
        if (hr == S_OK) {
            result = PROP_TYPE(tag) == PT_STRING8 ? TMapiValue::String(tag, value->Value.lpszA)
                                                  : TMapiValue::Long(tag, value->Value.l);
        }
        MAPIFreeBuffer(value);
        unknown->Release();
        return result;
    }
    static LPENTRYID AsEntry(const std::string& id) {
        return reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data()));
    }
    int32_t SetTag(const std::string& folder, std::vector<std::string> ids, int32_t state, const char* text) {
        std::string folderId = FolderId(folder);
        return OrrabelMsgSetTag(Length(FStoreId), Bytes(FStoreId), Length(folderId), Bytes(folderId), &List(ids), state,
                                text);
    }

    ULONG FFlagRequest = 0, FReminderSet = 0;
    std::vector<std::string> FIds;
    std::vector<SBinary> FEntries;
    SBinaryArray FList{};
};

TEST_F(MsgOpsTest, CopyMoveAndDelete) {
    std::string a = AddMessage("Inbox", TMapiMessageDesc{}), b = AddMessage("Inbox", TMapiMessageDesc{});
    std::string inbox = FolderId("Inbox"), archive = FolderId("Archive");
    ASSERT_EQ(OrrabelMsgCopy(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), Length(archive),
                             Bytes(archive), &List({a})),
              0);
    // The copy left the original in the Inbox, where the move below still finds it next to b.
    EXPECT_EQ(ContentCount("Archive"), 1u);
    ASSERT_EQ(OrrabelMsgMove(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), Length(archive),
                             Bytes(archive), &List({a, b})),
              0);
    EXPECT_EQ(ContentCount("Inbox"), 0u);
    TMapiFaults::FailNext("IMAPIFolder::CopyMessages", MAPI_E_EXTENDED_ERROR);
    EXPECT_EQ(OrrabelMsgMove(Length(FStoreId), Bytes(FStoreId), Length(archive), Bytes(archive), Length(inbox),
                             Bytes(inbox), &List({})),
              -2);
    TMapiFaults::FailNext("IMAPIFolder::CopyMessages", MAPI_E_EXTENDED_ERROR);
    EXPECT_EQ(OrrabelMsgCopy(Length(FStoreId), Bytes(FStoreId), Length(archive), Bytes(archive), Length(inbox),
                             Bytes(inbox), &List({})),
              MAPI_E_EXTENDED_ERROR);
    EXPECT_EQ(OrrabelMsgCopy(Length(FStoreId), Bytes(FStoreId), Length(archive), Bytes(archive), Length(inbox),
                             Bytes(inbox), nullptr),
              E_INVALIDARG);
    std::string c = AddMessage("Inbox", TMapiMessageDesc{});
    ASSERT_EQ(OrrabelMsgDelete(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), &List({c})), 0);
    EXPECT_EQ(ContentCount("Inbox"), 0u);
    // Delete does not go through the wastebasket, which is still empty. That is what separates it
    // from recycling.
    EXPECT_EQ(ContentCount("Deleted Items"), 0u);
}

TEST_F(MsgOpsTest, RecycleMovesIntoTheWastebasketExceptFromIt) {
    std::string a = AddMessage("Inbox", TMapiMessageDesc{}), gone = AddMessage("Deleted Items", TMapiMessageDesc{});
    std::string inbox = FolderId("Inbox"), wastebasket = FolderId("Deleted Items");
    EXPECT_EQ(
        OrrabelMsgRecycle(Length(FStoreId), Bytes(FStoreId), Length(wastebasket), Bytes(wastebasket), &List({gone})),
        MAPI_E_INVALID_OBJECT);
    // The refused call left the message in place. The next one brings the count to 2 by moving a
    // in from the Inbox.
    EXPECT_EQ(ContentCount("Deleted Items"), 1u);
    ASSERT_EQ(OrrabelMsgRecycle(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), &List({a})), 0);
    EXPECT_EQ(ContentCount("Deleted Items"), 2u);
    EXPECT_EQ(ContentCount("Inbox"), 0u);
    // Recycle2 deletes for good, up to the first entry that fails.
    std::string b = AddMessage("Inbox", TMapiMessageDesc{}), c = AddMessage("Inbox", TMapiMessageDesc{});
    // By now a is in the wastebasket and no longer in the Inbox. So b is deleted, a fails with
    // MAPI_E_NOT_FOUND, and c is not reached, which leaves one message.
    EXPECT_EQ(OrrabelMsgRecycle2(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), &List({b, a, c})),
              MAPI_E_NOT_FOUND);
    EXPECT_EQ(ContentCount("Inbox"), 1u);
}

TEST_F(MsgOpsTest, SetTagSucceedsWhenOneMessageChanged) {
    std::string a = AddMessage("Inbox", TMapiMessageDesc{}), b = AddMessage("Inbox", TMapiMessageDesc{});
    std::string gone = a;
    // Changes one byte inside the id, so that it still has the right length but belongs to no
    // message here.
    gone[31] = '\x7F';
    // The bad id stands in the middle on purpose: b comes after it and is still flagged, so one
    // failure does not end the loop.
    ASSERT_EQ(SetTag("Inbox", {a, gone, b}, ofsFlagged, "Call back"), 0);
    EXPECT_EQ(Value(b, PR_FLAG_STATUS).Int, FLAG_STATUS_MARKED);
    EXPECT_EQ(Value(b, FFlagRequest).Bytes, "Call back");
    // When no message could be changed, the call fails as a whole.
    EXPECT_EQ(SetTag("Inbox", {gone}, ofsFlagged, "x"), E_FAIL);
    // An empty text leaves the flag text alone.
    ASSERT_EQ(SetTag("Inbox", {b}, ofsCompleted, ""), 0);
    EXPECT_EQ(Value(b, FFlagRequest).Bytes, "Call back");
    TMapiFaults::StartLog();
    EXPECT_EQ(SetTag("Inbox", {b}, 3, "x"), E_INVALIDARG);
    // State 3 is not accepted, and the empty call log shows that it was refused before the store
    // was opened.
    EXPECT_TRUE(TMapiFaults::CallsOf("IMAPISession::OpenMsgStore").empty());
}

TEST_F(MsgOpsTest, ClearingTheFlagFollowsTheClientVersion) {
    std::string a = AddMessage("Inbox", TMapiMessageDesc{}), b = AddMessage("Inbox", TMapiMessageDesc{});
    for (const std::string& id : {a, b}) ASSERT_EQ(SetTag("Inbox", {id}, ofsFlagged, "Due"), 0);
    // The client version is part of the bridge's shared state and is set directly here to reach
    // each branch without another client.
    Orrabel::State().ClientVersion = 1;
    ASSERT_EQ(SetTag("Inbox", {a}, ofsNone, nullptr), 0);
    // With version 1, clearing writes a single space over the flag text and does not create the
    // reminder property.
    EXPECT_EQ(Value(a, FFlagRequest).Bytes, " ");
    EXPECT_EQ(PROP_TYPE(Value(a, FReminderSet).Tag), PT_ERROR);
    Orrabel::State().ClientVersion = 3;
    ASSERT_EQ(SetTag("Inbox", {b}, ofsNone, nullptr), 0);
    EXPECT_EQ(Value(b, PR_FLAG_STATUS).Int, 0);
    // With version 3 the reminder is written as 0. The next line checks the type too, so that a
    // missing value cannot pass for this 0.
    EXPECT_EQ(Value(b, FReminderSet).Int, 0);
    EXPECT_NE(PROP_TYPE(Value(b, FReminderSet).Tag), PT_ERROR);
    Orrabel::State().ClientVersion = 1;
    EXPECT_EQ(OrrabelMsgUpdateMsgFlagText(FStore, Length(a), Bytes(a), "x"), -1);
    EXPECT_NE(LastReport().find("Outlook98 Feature Only"), std::string::npos);
    // Version 2 is the lowest value tried here with which the flag text may be changed. Version 1
    // was refused with a report.
    Orrabel::State().ClientVersion = 2;
    ASSERT_EQ(OrrabelMsgUpdateMsgFlagText(FStore, Length(a), Bytes(a), "New text"), 0);
    EXPECT_EQ(Value(a, FFlagRequest).Bytes, "New text");
}

TEST_F(MsgOpsTest, ReadFlagCallsEndInTheWantedState) {
    struct TCase {
        // Flags is the state at the start, Wanted is 0 for read and 1 for unread, and Calls lists
        // the flags passed to SetReadFlag in order.
        ULONG Flags;
        int32_t Wanted;
        std::vector<ULONG> Calls;
    };
    // The first call flips the present state, and a second one follows only if that missed the
    // goal. A read message that should stay read is cleared first and then set again with 0, while
    // one that should become unread needs just CLEAR_READ_FLAG.
    const TCase cases[] = {{MSGFLAG_READ, 0, {CLEAR_READ_FLAG, 0}},
                           {0, 0, {0}},
                           {MSGFLAG_READ, 1, {CLEAR_READ_FLAG}},
                           {0, 1, {0, CLEAR_READ_FLAG}}};
    for (const TCase& c : cases) {
        TMapiMessageDesc desc;
        desc.Flags = c.Flags;
        std::string id = AddMessage("Inbox", desc);
        TMapiFaults::StartLog();
        ASSERT_EQ(OrrabelMsgUpdateReadFlag(FStore, Length(id), Bytes(id), c.Wanted), 0);
        std::vector<ULONG> calls;
        // The flags are copied out of the log before the reset below.
        for (const TMapiCall& call : TMapiFaults::CallsOf("IMessage::SetReadFlag")) calls.push_back(call.Flags);
        TMapiFaults::Reset();
        EXPECT_EQ(calls, c.Calls) << c.Flags << " " << c.Wanted;
        EXPECT_EQ((Value(id, PR_MESSAGE_FLAGS).Int & MSGFLAG_READ) != 0, c.Wanted == 0);
    }
    std::string inbox = FolderId("Inbox");
    // Values other than 0 and 1 are refused, even when the list has no entries to work on.
    EXPECT_EQ(OrrabelMsgSetUnread(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), &List({}), 2),
              E_INVALIDARG);
}

TEST_F(MsgOpsTest, FormsTreatCancelAsSuccess) {
    std::string id = AddMessage("Inbox", TMapiMessageDesc{});
    std::vector<TMapiFormRequest> shown;
    // The handler stands in for the form window: it records each request and answers as if the
    // user had cancelled.
    TMapiHooks::SetFormHandler([&](const TMapiFormRequest& request) {
        shown.push_back(request);
        return MAPI_E_USER_CANCEL;
    });
    EXPECT_EQ(OrrabelMsgEdit(0, Length(FStoreId), Bytes(FStoreId), Length(id), Bytes(id)), 0);
    EXPECT_EQ(OrrabelMsgEditNew(0, FStore, Folder("Drafts")), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Flags, MAPI_POST_MESSAGE);
    EXPECT_EQ(shown[0].MessageClass, "IPM.Note");
    // A new message goes through the same path as an edited one and differs in the added
    // MAPI_NEW_MESSAGE flag.
    EXPECT_EQ(shown[1].Flags, MAPI_POST_MESSAGE | MAPI_NEW_MESSAGE);
    // Only a cancel is forgiven. Other errors come through, as MAPI's code from OrrabelMsgEdit and
    // as a plain -1 from OrrabelMsgEditNew.
    TMapiHooks::SetFormHandler([](const TMapiFormRequest&) { return MAPI_E_NO_ACCESS; });
    EXPECT_EQ(OrrabelMsgEdit(0, Length(FStoreId), Bytes(FStoreId), Length(id), Bytes(id)), MAPI_E_NO_ACCESS);
    EXPECT_EQ(OrrabelMsgEditNew(0, FStore, Folder("Drafts")), -1);
    std::string inbox = FolderId("Inbox");
    ASSERT_EQ(OrrabelMsgDelete(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), &List({id})), 0);
    // The message is gone by now, so opening it fails first and the result is not the handler's
    // MAPI_E_NO_ACCESS.
    EXPECT_EQ(OrrabelMsgEdit(0, Length(FStoreId), Bytes(FStoreId), Length(id), Bytes(id)), MAPI_E_NOT_FOUND);
}

}  // namespace
