#include "CltSyncMessageStore.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "CltSyncThread.h"
#include "MdoFixtureDriver.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "SeBitmap.h"
#include "TestSupport.h"
#include "TxnMessage.h"
#include "TxnSource.h"
#include "TxnSync.h"

namespace {

using MdoFixture::TFixtureDriver;

class CltSyncMessageStoreTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Driver.SourceName = "Personal Folders";
        for (const char* path : {"Inbox", "Inbox", "Inbox/Projects", "Deleted Items"}) {
            auto& m = Driver.AddMessage(path);
            m.Subject = std::string("In ") + path;
            m.SetSender("Ann Able", "ann@work.example").AddTo("Bob", "bob@work.example");
            m.PlainBody = "Shall we meet?";
            m.SetTime(2024, 5, 15, 9);
        }
        Driver.AddMessage("Calendar").MessageClass = "IPM.Appointment";
        Driver.Logon("Fixture", false, false);
        TTxnSourceAdd add;
        add.Source = std::make_unique<TTxnDataSource>();
        add.Source->StoreIdentity = Driver.SourceName;
        add.Source->StoreEntryId = Driver.StoreEntryId;
        add.Source->Name = "Fixture";
        Run(add);
        SourceEid = add.Source->SourceEid;
    }
    std::unique_ptr<TCltSyncContext> Pass(uint8_t mode) {
        auto context = std::make_unique<TCltSyncContext>();
        context->Driver = &Driver;
        context->SourceEid = SourceEid;
        context->Session = Session.get();
        context->Mode = mode;
        context->StartTime = 46000;
        SyncMessageStore(*context);
        return context;
    }
    int Catalogued() {
        TTxnMessageReadMap map;
        map.SourceNumber = uint32_t(SourceEid.Key3);
        Run(map);
        return map.IndexMap ? map.IndexMap->Count() : 0;
    }
    void DeleteFirst(const std::string& path) {
        std::string id = Driver.Folder(path).Messages[0]->EntryId;
        TMdoEntryListItem item{uint32_t(id.size()), reinterpret_cast<uint8_t*>(id.data())};
        TMdoEntryList list{1, &item};
        Driver.DeleteMessage(Driver.StoreEntryId, Driver.Folder(path).EntryId, &list);
    }
    bool InCatalog(const std::string& path) {
        TTxnSyncFindFolder find;
        find.StoreId = Driver.StoreEntryId;
        find.FolderEntryId = Driver.Folder(path).EntryId;
        find.EntryIdKind = Driver.GetFolder(Driver.StoreEntryId, Driver.Folder(path).EntryId)->StoreType;
        find.CompareEntryIds = [this](const std::string& s, const std::string& a, const std::string& b) {
            return Driver.CompareEntryIds(s, a, b);
        };
        Run(find);
        return find.Folder != nullptr;
    }

    TFixtureDriver Driver;
    TrQoEid SourceEid;
};

TEST_F(CltSyncMessageStoreTest, MessageClassFilter) {
    struct Case {
        const char* Class;
        bool Syncable;
    } cases[] = {{"IPM.Note", true},          {"ipm.note.smime", true},        {"Report.IPM.Note.NDR", true},
                 {"REPORT.ipm.Note.DR", true}, {"IPM.Contact", false},          {"ipm.contact", true},
                 {"IPM.Appointment", false},   {"IPM.Task", false},             {"IPM.StickyNote", false},
                 {"IPM.Activity", false},      {"ipm.microsoft.Schedule", false}, {"IPM.Note.FolderPub.Data.x", false},
                 {"IPC.Note", false},          {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsSyncableMessageClass(Driver, c.Class), c.Syncable) << c.Class;
    TFixtureDriver other;
    other.UsesEntryIds = false;
    EXPECT_FALSE(IsSyncableMessageClass(other, "IPM.Note"));
}

TEST_F(CltSyncMessageStoreTest, FullPassCataloguesMailThenRemovesWhatTheStoreLost) {
    auto first = Pass(0);
    EXPECT_EQ(first->Added, 4);
    EXPECT_EQ(first->Errors, 0);
    EXPECT_EQ(Catalogued(), 4);
    EXPECT_TRUE(InCatalog("Inbox/Projects"));
    EXPECT_FALSE(InCatalog("Calendar")) << "non-mail folders never reach the catalog";

    auto second = Pass(0);
    EXPECT_EQ(second->Added, 0);
    EXPECT_EQ(second->Changed, 0);
    EXPECT_EQ(second->AlreadyOrganized, 4);
    EXPECT_EQ(second->Removed, 0);

    DeleteFirst("Inbox");
    auto quick = Pass(1);
    EXPECT_EQ(quick->Removed, 0) << "a quick pass deletes nothing";
    EXPECT_EQ(Catalogued(), 4);
    auto full = Pass(0);
    EXPECT_EQ(full->Removed, 1);
    EXPECT_EQ(Catalogued(), 3);
}

TEST_F(CltSyncMessageStoreTest, AFullPassThatMissesAFolderRemovesNothing) {
    Pass(0);
    const std::string projects = "Personal Folders\\Inbox\\Projects";
    struct Case {
        const char* What;
        bool Unchecked;
    } cases[] = {{"a folder left out", true}, {"a folder that fails", false}};
    int catalogued = Catalogued();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Gone from the store, this message would be removed by a pass that saw every folder.
        DeleteFirst("Inbox");
        TCltSyncContext context;
        context.Driver = &Driver;
        context.SourceEid = SourceEid;
        context.Session = Session.get();
        context.LogDetails = true;
        if (c.Unchecked)
            context.Unchecked.insert(Driver.Folder("Inbox/Projects").EntryId);
        else
            Driver.FailOn("ContentsTable", [&] {
                if (context.FolderPath() == projects) throw Rtl::Exception("The folder cannot be read");
            });
        SyncMessageStore(context);
        Driver.FailOn("ContentsTable", {});
        EXPECT_EQ(context.FoldersSkipped, c.Unchecked ? 1 : 0);
        EXPECT_EQ(context.Errors, c.Unchecked ? 0 : 1);
        EXPECT_EQ(context.Removed, 0) << "the missed folder's messages were not seen, yet still exist";
        EXPECT_EQ(Catalogued(), catalogued);
        auto lines = context.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "*** Cleanup skipped: not every folder was organized"),
                  lines.end());
        if (c.Unchecked) EXPECT_NE(std::find(lines.begin(), lines.end(), "*Skipped: " + projects), lines.end());

        // The next pass over every folder removes only what the store lost.
        EXPECT_EQ(Pass(0)->Removed, 1);
        EXPECT_EQ(Catalogued(), --catalogued);
    }
}

TEST_F(CltSyncMessageStoreTest, AMessageThatFailsIsLoggedWithItsLocalDateToTheSecond) {
    TestSupport::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const Rtl::TFormatSettings saved = Rtl::FormatSettings();
    Rtl::TFormatSettings settings = saved;
    settings.LongTimeFormat = "hh:nn:ss";
    Rtl::SetFormatSettings(settings);
    Driver.FailOn("SummaryGetMessage", [] { throw Rtl::Exception("The message cannot be read"); });
    auto context = Pass(0);
    Driver.FailOn("SummaryGetMessage", {});
    Rtl::SetFormatSettings(saved);
    auto lines = context->LogLines();
    // Received at 09:00 UTC, which is 11:00 summer time in that zone.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** Subject = In Inbox/Projects; Date = 15 May 2024 11:00:00"),
              lines.end())
        << testing::PrintToString(lines);
}

TEST_F(CltSyncMessageStoreTest, RecycledFoldersAndCancel) {
    auto deleted = Driver.GetFolder(Driver.StoreEntryId, Driver.Folder("Deleted Items").EntryId);
    auto inbox = Driver.GetFolder(Driver.StoreEntryId, Driver.Folder("Inbox").EntryId);
    EXPECT_TRUE(IsRecycledFolder(*deleted));
    EXPECT_FALSE(IsRecycledFolder(*inbox));

    TCltSyncContext context;
    context.Driver = &Driver;
    context.SourceEid = SourceEid;
    context.Session = Session.get();
    context.CancelRequested = true;
    EXPECT_THROW(SyncMessageStore(context), Rtl::EAbort);
    EXPECT_EQ(context.Status, ssCancelled);
    EXPECT_EQ(Catalogued(), 0);
}

}  // namespace
