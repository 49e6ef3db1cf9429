// The personal address book and the contacts folder.

#include "OrrabelTestSupport.h"

#include "MapiAddrBook.h"
#include "MapiHooks.h"
#include "MapiTags.h"
#include "OrrabelState.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Adds a personal address book with one user, Zoe, to the profile of the base fixture. Logon is
// left to each test, so a test can put contacts into the store before the bridge starts its
// session.
class AddrBookTest : public TBridgeTest {
protected:
    void AddStores() override {
        TBridgeTest::AddStores();
        FBookPath = FDir + "Book.pab";
        // A failing ASSERT leaves only this method, not the test that runs after it, so later
        // failures may be mere consequences of one here.
        ASSERT_EQ(TMapiProfiles::SetAddressBook(FProfile, FBookPath), S_OK);
        TMapiPropBag user;
        user[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, "Zoe");
        user[PROP_ID(PR_ADDRTYPE)] = TMapiValue::String(PR_ADDRTYPE, "SMTP");
        user[PROP_ID(PR_EMAIL_ADDRESS)] = TMapiValue::String(PR_EMAIL_ADDRESS, "zoe@example.org");
        user[PROP_ID(PR_SURNAME)] = TMapiValue::String(PR_SURNAME, "Zed");
        ASSERT_EQ(AddAddressBookEntry(FBookPath, user), S_OK);
    }
    void TearDown() override {
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    // The contact records of the contacts folder, in table order.
    std::vector<ContactParam> Contacts(std::vector<SRowSet*>& keep) {
        std::vector<ContactParam> contacts;
        IMAPITable* table = nullptr;
        EXPECT_EQ(OrrabelContactContQuerySet(Folder("Contacts"), &table), 0);
        SRowSet* rows = nullptr;
        // Any result other than 1 ends the walk, so an error looks the same as the end of the
        // table; the tests catch a short walk by checking the number of contacts.
        while (OrrabelContactContQueryGetRow(table, &rows) == 1) {
            ContactParam param{};
            EXPECT_EQ(OrrabelContactContGetParam(rows, &param), 0);
            contacts.push_back(param);
            keep.push_back(rows);
        }
        // Whatever the last call left in rows is released apart from keep. This counts on that
        // call not leaving the previous row set there, which would then be released twice.
        OrrabelReleaseResult(rows);
        OrrabelReleaseTable(table);
        return contacts;
    }
    static void Release(std::vector<SRowSet*>& rows) {
        for (SRowSet* set : rows) OrrabelReleaseResult(set);
        rows.clear();
    }
    std::string FBookPath;
};

TEST_F(AddrBookTest, AddressBookRowsGiveTheFirstAddressOnly) {
    Logon();
    uint32_t length = 0;
    const uint8_t* id = nullptr;
    // Each step needs the result of the one before: the id opens the container, the container
    // gives the table, the table gives a row set and the row set fills the record.
    ASSERT_EQ(OrrabelABGetEID(&length, &id), 0);
    IABContainer* container = nullptr;
    ASSERT_EQ(OrrabelABGetFolder(length, id, &container), 0);
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelABContQuerySet(container, &table), 0);
    SRowSet* rows = nullptr;
    ASSERT_EQ(OrrabelABContQueryGetRow(table, &rows), 1);
    ContactParam param{};
    ASSERT_EQ(OrrabelABContGetParam(rows, &param), 0);
    EXPECT_EQ(ToString(param.DisplayName), "Zoe");
    EXPECT_EQ(ToString(param.Surname), "Zed");
    EXPECT_EQ(ToString(param.Email1AddrType), "SMTP");
    EXPECT_EQ(ToString(param.Email1Address), "zoe@example.org");
    // Properties the entry lacks come back with length 0 and a null text, so callers must look at
    // the length before they use the text.
    EXPECT_EQ(param.FileAs.Length, 0u);
    EXPECT_EQ(param.Email2Address.Length, 0u);
    EXPECT_EQ(param.Email3AddrType.Text, nullptr);
    uint32_t userLength = 0;
    const uint8_t* user = nullptr;
    ASSERT_EQ(OrrabelABGetContactEID(rows, &userLength, &user), 0);
    IABContainer* notContainer = nullptr;
    // The id of a user is a valid entry id but does not name a container, so it gets a different
    // message from the zero length below, which is refused as an invalid id.
    EXPECT_EQ(OrrabelABGetFolder(userLength, user, &notContainer), -1);
    EXPECT_NE(LastReport().find("Not Address Book Object"), std::string::npos);
    EXPECT_EQ(OrrabelABGetFolder(0, user, &notContainer), -1);
    EXPECT_NE(LastReport().find("Invalid EntryID"), std::string::npos);
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
    container->Release();
    std::vector<ULONG> dialogs;
    // The handler takes the place of the address dialog and notes its flags. Comparing the whole
    // vector proves that the form was asked for exactly once, and as a modal dialog.
    TMapiHooks::SetAddressHandler([&](LPADRPARM parameters, LPADRLIST*) {
        dialogs.push_back(parameters->ulFlags);
        return S_OK;
    });
    EXPECT_EQ(OrrabelABShowForm(userLength, user), 0);
    EXPECT_EQ(dialogs, (std::vector<ULONG>{DIALOG_MODAL}));
}

TEST_F(AddrBookTest, ContactEmailsNeedTheResolvedTags) {
    // Contacts of this store carry their e-mail properties in PSETID_Address.
    ASSERT_EQ(TMapiBuilder::AddContact(Folder("Contacts"), "Ann", "ann@example.org"), S_OK);
    Logon();
    std::vector<SRowSet*> rows;
    // After Logon alone the display name can be read, but the e-mail and FileAs fields are still
    // empty. The same contact gives them once OpenDefaultStore has run, so the order of these
    // calls decides what a caller sees.
    std::vector<ContactParam> before = Contacts(rows);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(ToString(before[0].DisplayName), "Ann");
    EXPECT_EQ(before[0].Email1Address.Length, 0u);
    EXPECT_EQ(before[0].FileAs.Length, 0u);
    Release(rows);
    OpenDefaultStore();
    std::vector<ContactParam> after = Contacts(rows);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(ToString(after[0].Email1Address), "ann@example.org");
    EXPECT_EQ(ToString(after[0].Email1AddrType), "SMTP");
    EXPECT_EQ(ToString(after[0].FileAs), "Ann");
    EXPECT_EQ(after[0].Email2Address.Length, 0u);
    Release(rows);
}

TEST_F(AddrBookTest, AddAndUpdateWriteTheEmailProperties) {
    // The returned tags are dropped; the calls matter for their effect on the store. They come
    // before OpenDefaultStore, the step after which the e-mail fields become readable.
    for (LONG id : {0x8092, 0x8093, 0x8094}) NamedPropTag(PSETID_Address, id, PT_STRING8);
    ASSERT_EQ(TMapiBuilder::AddContact(Folder("Contacts"), "Seed", "seed@example.org"), S_OK);
    Logon();
    OpenDefaultStore();
    ContactParam add{};
    add.DisplayName = {3, "Bea"};
    add.Subject = {3, "Bea"};
    add.Email2AddrType = {4, "SMTP"};
    add.Email2Address = {15, "bea@example.org"};
    add.Email3AddrType = {4, "SMTP"};  // no address: e-mail 3 is not written
    ASSERT_EQ(OrrabelContactAdd(Folder("Contacts"), &add), 0);
    std::vector<SRowSet*> rows;
    std::vector<ContactParam> contacts = Contacts(rows);
    ASSERT_EQ(contacts.size(), 2u);
    // Bea was added after Seed yet comes first in the table, so index 0 is the new contact here
    // and again after the update.
    EXPECT_EQ(ToString(contacts[0].DisplayName), "Bea");
    EXPECT_EQ(contacts[0].Email1Address.Length, 0u);
    EXPECT_EQ(ToString(contacts[0].Email2Address), "bea@example.org");
    EXPECT_EQ(contacts[0].Email3AddrType.Length, 0u);
    // The id is copied into a string because it is still needed after the row set it came from has
    // been released.
    std::string id = ToString(contacts[0].EntryId);
    Release(rows);
    ContactParam none{};
    // An update with no fields set counts as success, not as an error.
    EXPECT_EQ(OrrabelContactUpdate(Folder("Contacts"), static_cast<int32_t>(id.size()), Bytes(id), &none), 0);
    ContactParam update{};
    // Only the first e-mail is filled in. The second keeps its earlier address, which shows that
    // empty fields of an update leave stored values alone instead of erasing them.
    update.Email1AddrType = {4, "SMTP"};
    update.Email1Address = {15, "new@example.org"};
    ASSERT_EQ(OrrabelContactUpdate(Folder("Contacts"), static_cast<int32_t>(id.size()), Bytes(id), &update), 0);
    contacts = Contacts(rows);
    EXPECT_EQ(ToString(contacts[0].Email1Address), "new@example.org");
    EXPECT_EQ(ToString(contacts[0].Email2Address), "bea@example.org");
    Release(rows);
    // The id bytes are valid, but a length of 0 is refused before the update can take place.
    EXPECT_EQ(OrrabelContactUpdate(Folder("Contacts"), 0, Bytes(id), &update), -1);
    EXPECT_NE(LastReport().find("Bad iEIDLength value"), std::string::npos);
}

}  // namespace
