// The bundled sample mail, imported into its store by mailstore, synchronised into a fresh catalog
// the way the program does it: the MAPI driver of the sample profile and the client's full pass.

#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "../DaZovedu/CatalogInvariants.h"
#include "../DaZovedu/TxnTestSupport.h"
#include "../DaZovedu/WordIndexSupport.h"
#include "AppFolderTypes.h"
#include "BtrTableDetail.h"
#include "MapiNotify.h"
#include "MdoDriverFactory.h"
#include "OrrabelState.h"
#include "SeBitmap.h"
#include "SeIndexEngine.h"
#include "TxnMessage.h"
#include "RtlText.h"
#include "TxnSource.h"

#include <filesystem>
#include <map>

namespace {

// The messages of the sample mail set, counted from its Maildir files.
int SampleMessageCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestSupport::DataPath("mail/sample")))
        if (entry.is_regular_file()) ++count;
    return count;
}

class CltSyncSampleStoreTest : public TxnTest::TTxnFixture {
protected:
    static void SetUpTestSuite() {
        static const std::string folder = [] {
            std::string dir = TestSupport::MakeTempDir("sample");
            ::setenv("PEL_MAPI_PROFILES", (dir + "Profiles.ini").c_str(), 1);
            TestSupport::MakeSampleProfile(dir);
            return dir;
        }();
        ::setenv("PEL_MAPI_PROFILES", (folder + "Profiles.ini").c_str(), 1);
    }
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Driver = MdoDriverFactory().OpenDriver(1, "Sample", 0);
        ASSERT_TRUE(Driver);
        TCltSources::AddSource(*Driver, Catalog, 0, "Sample");
        TTxnSourceReadAll sources;
        Run(sources);
        ASSERT_EQ(sources.Sources.size(), 1u);
        SourceEid = sources.Sources[0]->SourceEid;
    }
    void TearDown() override {
        Driver.reset();
        Mapi::TMapiNotifications::WaitForDelivery();
        Orrabel::ResetLibraryState();
        TxnTest::TTxnFixture::TearDown();
    }
    std::unique_ptr<TCltSyncContext> Pass() {
        auto context = std::make_unique<TCltSyncContext>();
        context->Driver = Driver.get();
        context->SourceEid = SourceEid;
        context->Session = Session.get();
        context->Mode = 0;
        context->StartTime = Rtl::Now();
        SyncMessageStore(*context);
        return context;
    }
    struct TCatalogFolder {
        uint8_t Type = 0;
        int32_t Messages = 0;
    };
    // Every catalog folder by name (the last of a name wins; the names checked are unique).
    std::map<std::u16string, TCatalogFolder> Folders() {
        std::map<std::u16string, TCatalogFolder> folders;
        Server([&](TDbTables& tables) {
            TDbTable* table = tables.Table(DbTableFolder);
            TDbDataFolder folder;
            for (int get = BtrGetFirst;; get = BtrGetNext) {
                table->Read(folder, KeyFolderId, BtrLockNone, get);
                if (table->EndOrCheck()) break;
                folders[folder.Name] = {folder.FolderType, folder.MessageCount};
            }
        });
        return folders;
    }
    int Details() {
        int count = 0;
        Server([&](TDbTables& tables) {
            TDbTable* table = tables.Table(DbTableDetail);
            TDbDataDetail detail;
            for (int get = BtrGetFirst;; get = BtrGetNext) {
                table->Read(detail, KeyDetailMessage, BtrLockNone, get);
                if (table->EndOrCheck()) break;
                ++count;
            }
        });
        return count;
    }

    std::unique_ptr<TMdoDriver> Driver;
    TrQoEid SourceEid;
};

TEST_F(CltSyncSampleStoreTest, AFullPassCataloguesTheSampleStoreAndASecondChangesNothing) {
    const int messages = SampleMessageCount();
    ASSERT_GT(messages, 20);

    auto first = Pass();
    EXPECT_EQ(first->Errors, 0);
    EXPECT_EQ(first->Added, messages);
    TTxnMessageReadMap map;
    map.SourceNumber = uint32_t(SourceEid.Key3);
    Run(map);
    ASSERT_TRUE(map.IndexMap);
    EXPECT_EQ(map.IndexMap->Count(), uint32_t(messages));
    EXPECT_EQ(Details(), messages);

    std::map<std::u16string, TCatalogFolder> folders = Folders();
    int stored = 0;
    for (const char16_t* name : {u"Inbox", u"Projects"}) {
        ASSERT_TRUE(folders.count(name)) << "no catalog folder for the store's " << Rtl::Utf16ToUtf8(name);
        EXPECT_GT(folders[name].Messages, 0);
        stored += folders[name].Messages;
    }
    EXPECT_EQ(stored, messages);
    // The pass files mail of senders the catalog does not know yet under the name folder
    // "Unsorted"; the run's later steps sort out correspondents.
    int unsorted = -1;
    for (const auto& [name, folder] : folders)
        if (folder.Type == ftMiscBulkMail) unsorted = folder.Messages;
    EXPECT_EQ(unsorted, messages);
    // The sample mail is from March 2024: its month has a date folder.
    ASSERT_TRUE(folders.count(u"2024/03"));
    EXPECT_TRUE(AppFolderTypes::DateFolders.Contains(folders[u"2024/03"].Type));
    EXPECT_GT(folders[u"2024/03"].Messages, 0);

    // The words the pass queued reach the index: a subject word of the sample mail is found.
    TSrvServer& server = Srv();
    TDbTables tables = server.SessionOf(Session->SessionId).Tables();
    server.IndexEngine->RunNow(*tables.Session(), tables);
    Server([&](TDbTables& t) {
        EXPECT_FALSE(WordIndexTest::Postings(t, u"lunch").empty());
        EXPECT_EQ(CatalogTest::CatalogInvariantViolations(t), std::vector<std::string>{});
    });

    auto second = Pass();
    EXPECT_EQ(second->Errors, 0);
    EXPECT_EQ(second->Added, 0);
    EXPECT_EQ(second->Changed, 0);
    EXPECT_EQ(second->Removed, 0);
    EXPECT_EQ(second->Unchanged, messages);
    std::map<std::u16string, TCatalogFolder> again = Folders();
    for (const auto& [name, folder] : folders)
        EXPECT_EQ(again[name].Messages, folder.Messages) << Rtl::Utf16ToUtf8(name);
}

}  // namespace
