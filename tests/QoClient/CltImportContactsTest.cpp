/*
 * Checks that TCltImportContacts copies names from the store's address book and contacts onto
 * existing correspondent folders, then promotes the busiest recent correspondents to hot and
 * favourite. The fixture fills a driver with mail, synchronises it into the catalog and hands
 * driver and session to the import through Context. The outcome is read from the folders, the
 * progress counters and a marker file.
 */
#include "CltImportContacts.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "CltSyncThread.h"
#include "MdoFixtureDriver.h"
#include "QoGlobal.h"
#include "RtlFiles.h"
#include "StoreSyncFixture.h"
#include "TxnAddress.h"
#include "TxnFolderRead.h"

#include <map>

namespace {

using MdoFixture::TFixtureDriver;

// Mail from twelve correspondents synchronised into a fresh catalog: correspondent n sent 13 - n
// messages, all ten days old but those of the busiest, which are 31 days old.
class CltImportContactsTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        // The clock stands at noon on 30 June, so the ages are exact: mail of 20 June at 12 is 10
        // days old and mail of 30 May at 12 is 31 days old.
        Rtl::SetManualClock(Rtl::EncodeDate(2024, 6, 30) + 0.5);
        Driver.SourceName = "Personal Folders";
        for (int n = 1; n <= 12; ++n)
            for (int i = 0; i < 13 - n; ++i) {
                auto& m = Driver.AddMessage("Inbox");
                m.Subject = "From " + std::to_string(n);
                m.SetSender(Name(n), Address(n)).AddTo("Me", "me@home.example");
                if (n == 1) m.SetTime(2024, 5, 30, 12);
                else m.SetTime(2024, 6, 20, 12);
            }
        Driver.Logon("Fixture", false, false);
        // Mail to the user's own address files its senders as correspondents.
        TTxnAddressAdd me;
        MakeFolderEid(ftMyAddresses, Catalog, me.FolderEid);
        me.AddressClass = 1;
        me.AddrType = "SMTP";
        me.EmailAddress = "me@home.example";
        Run(me);
        SyncFixtureStore(Driver, Session.get());
        Context.Driver = &Driver;
        Context.Session = Session.get();
    }
    void TearDown() override {
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
    }

    static std::string Name(int n) { return "Sender " + std::to_string(n); }
    static std::string Address(int n) { return "sender" + std::to_string(n) + "@mail.example"; }

    // A new importer for each call, so a second run can know of the first only through what is
    // stored outside the object.
    TCltImportContacts Import() { return TCltImportContacts(Context); }
    // The correspondent folders by their shown name.
    std::map<std::u16string, std::unique_ptr<TTxnDataFolder>> Names() {
        TTxnFilterFolder every;
        every.FilterStates = true;
        // All states are let through, so folders with any NameState are listed.
        every.States.set();
        TTxnFolderReadName read;
        read.NameClass = ncCorrespondent;
        read.Filter = &every;
        Run(read);
        std::map<std::u16string, std::unique_ptr<TTxnDataFolder>> names;
        for (auto& folder : read.Folders) names[folder->DisplayName] = std::move(folder);
        return names;
    }

    TFixtureDriver Driver;
    TCltSyncContext Context;
};

TEST_F(CltImportContactsTest, ContactsNameTheirFoldersAndTheBusiestRecentCorrespondentsArePromoted) {
    std::map<int, uint32_t> folderOf;
    for (auto& [name, folder] : Names())
        if (folder->FolderType == ftCorrespondent)
            folderOf[std::stoi(Rtl::Utf16ToUtf8(name))] = uint32_t(folder->FolderEid.Key1);
    ASSERT_EQ(folderOf.size(), 12u);
    // Correspondent 12 is made hot beforehand, to show that the promotion does not clear an
    // existing mark.
    Update(folderOf[12], [](TDbDataFolder& f) { f.Hot = 1; });
    Driver.AddressBook.push_back({"", u"Acme Desk", u"Second", u"Able", u"", {{"SMTP", Address(2)}}});
    Driver.Contacts.push_back({"", u"", u"Third", u"", u"Acme", {{"SMTP", Address(3)}}});

    Import().Run(false);
    // One address book entry plus one contact.
    EXPECT_EQ(Context.ProgressTotal, 2);
    EXPECT_EQ(Context.ProgressPosition, 2);
    EXPECT_EQ(Folder(folderOf[2]).First, u"Second");
    EXPECT_EQ(Folder(folderOf[2]).Other, u"Acme Desk")
        << "the store's address book names the company by the display name";
    EXPECT_EQ(Folder(folderOf[3]).First, u"Third");
    EXPECT_EQ(Folder(folderOf[3]).Other, u"Acme");
    for (int n = 1; n <= 12; ++n) {
        TDbDataFolder folder = Folder(folderOf[n]);
        // The busiest wrote 31 days ago; of the others the first five are hot, the first ten favourite.
        const bool hot = (n >= 2 && n <= 6) || n == 12, favourite = n >= 2 && n <= 11;
        EXPECT_EQ(folder.Hot, hot ? 1 : 0) << n;
        EXPECT_EQ(folder.NameState, favourite ? 2 : 0) << n;
    }
    EXPECT_TRUE(Rtl::FileExists(Rtl::IncludeTrailingPathDelimiter(Dir) + TCltImportContacts::MarkerName));

    // Counted before the second run, so the comparison shows that the address books are not opened
    // again.
    const int books = Driver.Calls("CreateAddressBooks");
    Import().Run(false);
    EXPECT_EQ(Driver.Calls("CreateAddressBooks"), books) << "a second run does not import again";
}

}  // namespace
