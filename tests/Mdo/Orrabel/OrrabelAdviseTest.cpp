// Store notifications through the bridge's advise sink.

#include "OrrabelTestSupport.h"

#include <mutex>

#include "MapiNotify.h"
#include "MapiTags.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Holds copies of the ids, so a report can be read after the callback has returned and its
// pointers are no longer valid.
struct TReport {
    int32_t Event, Kind;
    std::string Id, Parent, OldId, OldParent;
};

// Lock covers both the append in Collect and the emptying in Reports, so a delivery on another
// thread cannot touch Items halfway through.
struct TReports {
    std::mutex Lock;
    std::vector<TReport> Items;
};

// The id arrives as a pointer to a pointer. The inner one may be null, which gives an empty
// string, but the outer one is followed without a check.
std::string Take(uint32_t length, const uint8_t* const* id) {
    return *id ? std::string(reinterpret_cast<const char*>(*id), length) : std::string();
}

int32_t Collect(void*, void* userData, int32_t event, int32_t kind, uint32_t idLength, const uint8_t* const* id,
                uint32_t parentLength, const uint8_t* const* parent, uint32_t oldLength, const uint8_t* const* oldId,
                uint32_t oldParentLength, const uint8_t* const* oldParent) {
    auto* reports = static_cast<TReports*>(userData);
    std::lock_guard lock(reports->Lock);
    reports->Items.push_back({event, kind, Take(idLength, id), Take(parentLength, parent), Take(oldLength, oldId),
                              Take(oldParentLength, oldParent)});
    return 0;
}

class AdviseTest : public TBridgeTest {
protected:
    void SetUp() override {
        TBridgeTest::SetUp();
        Logon();
        // The address of FReports comes back to Collect as its user data, so the fixture must
        // outlive the registration. Connection and sink are both kept, since destroying the
        // registration takes the two together.
        ASSERT_EQ(OrrabelAdviseMsgStoreCreate(FStore, &FReports, Collect, &FConnection, &FSink), 0);
    }
    void TearDown() override {
        // The sink is null when SetUp failed early or the test has already destroyed it. Otherwise
        // it is unregistered before the bridge stops.
        if (FSink) OrrabelAdviseMsgStoreDestroy(FStore, FConnection, FSink);
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    std::vector<TReport> Reports() {
        // The wait comes before the lock because Collect needs the same mutex; waiting while
        // holding it would block the very deliveries waited for.
        EXPECT_TRUE(TMapiNotifications::WaitForDelivery());
        std::lock_guard lock(FReports.Lock);
        // Taking the items out means each call returns just the reports that came since the
        // previous call.
        std::vector<TReport> items = std::move(FReports.Items);
        FReports.Items.clear();
        return items;
    }
    TReports FReports;
    uint32_t FConnection = 0;
    Orrabel::TAdviseSink* FSink = nullptr;
};

TEST_F(AdviseTest, NewMailAndMovesReachTheCallback) {
    std::string inbox = FolderId("Inbox"), archive = FolderId("Archive");
    std::string id = AddMessage("Inbox", TMapiMessageDesc{});
    // Throws away whatever adding the message reported, so that the next call sees only the new
    // mail event.
    Reports();
    ASSERT_EQ(TMapiBuilder::DeliverNewMail(FStore, id), S_OK);
    std::vector<TReport> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Event, oseNewMail);
    EXPECT_EQ(reports[0].Kind, 2);
    EXPECT_EQ(reports[0].Id, id);
    EXPECT_EQ(reports[0].Parent, inbox);
    EXPECT_EQ(reports[0].OldId, "");
    SBinary entry{Length(id), reinterpret_cast<LPBYTE>(id.data())};
    SBinaryArray list{1, &entry};
    // A move arrives as a single report, with the target folder as parent and the former id and
    // folder in the old fields.
    ASSERT_EQ(Folder("Inbox")->CopyMessages(&list, nullptr, Folder("Archive"), 0, nullptr, MESSAGE_MOVE), S_OK);
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Event, oseMoved);
    EXPECT_EQ(reports[0].Kind, 2);
    EXPECT_EQ(reports[0].Parent, archive);
    EXPECT_EQ(reports[0].OldId, id);
    EXPECT_EQ(reports[0].OldParent, inbox);
}

TEST_F(AdviseTest, SinkMapsEachNotificationInOrder) {
    std::string a = "aaaa", b = "bb";
    // The batch goes straight to the sink without passing through the store, so event types and
    // object kinds can be combined freely. A folder gives kind 1, while an attachment has no kind
    // of its own and gives 0, just as a finished search falls back to oseOther.
    NOTIFICATION batch[2] = {};
    batch[0].ulEventType = fnevObjectCreated;
    batch[0].info.obj.ulObjType = MAPI_FOLDER;
    batch[0].info.obj.cbEntryID = Length(a);
    batch[0].info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(a.data());
    batch[1].ulEventType = fnevSearchComplete;
    batch[1].info.obj.ulObjType = MAPI_ATTACH;
    batch[1].info.obj.cbEntryID = Length(b);
    batch[1].info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(b.data());
    EXPECT_EQ(FSink->OnNotify(2, batch), 0u);
    std::vector<TReport> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].Event, oseCreated);
    EXPECT_EQ(reports[0].Kind, 1);
    EXPECT_EQ(reports[0].Id, a);
    EXPECT_EQ(reports[1].Event, oseOther);
    EXPECT_EQ(reports[1].Kind, 0);
    EXPECT_EQ(reports[1].Id, b);
    void* unknown = nullptr;
    EXPECT_EQ(FSink->QueryInterface(IID_IMAPITable, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
}

TEST_F(AdviseTest, DestroyUnregisters) {
    // A connection of 0 is refused and leaves the sink registered, which is why the proper call
    // after it still succeeds.
    EXPECT_EQ(OrrabelAdviseMsgStoreDestroy(FStore, 0, FSink), -1);
    EXPECT_NE(LastReport().find("AdviseConnection not defined"), std::string::npos);
    ASSERT_EQ(OrrabelAdviseMsgStoreDestroy(FStore, FConnection, FSink), 0);
    // Keeps TearDown from destroying the same sink a second time.
    FSink = nullptr;
    Folder("Later");
    // Reports waits for pending deliveries first, so an empty result means that nothing was sent,
    // not that it was merely late.
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(OrrabelAdviseTableDestroy(), -1);
}

}  // namespace
