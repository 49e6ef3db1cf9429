/*
 * Drives TAppAddress over stored tables: normalising and keying addresses, learning correspondents
 * from synced messages, moving an address between name folders, and filing a folder's messages
 * again. A test syncs messages first, so that the rules create address records and folders, then
 * finds those folders through the stored address instead of assuming their numbers. The user's own
 * address has to be registered before a message is synced, since direction and filing are judged
 * against it. A finished move and a stopped one are told apart by two marks: the configuration's
 * active flag and the pending move on the target folder.
 */
#include "AppAddress.h"
#include "AppRulesSupport.h"
#include "BtrTableDetail.h"
#include "MessageRulesSupport.h"
#include "QoExceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace MessageTest;
using AppTest::MessageOf;
using TFolders = std::multiset<uint32_t>;

class AppAddressTest : public TMessageFixture {
protected:
    // kMe is registered as the user's own address before each test body runs, so an open direction
    // can be resolved against it.
    void SetUp() override {
        TMessageFixture::SetUp();
        OwnAddress(kMe.Address);
    }
    // Reads the address record afresh on each call, so after a move it gives the new folder. Tests
    // that need the old folder must save its id beforehand.
    uint32_t FolderOf(const TAddress& a) { return StoredAddress(a.Address).FolderId; }
    uint32_t From(const std::string& entryId, const TAddress& sender, const std::vector<TAddress>& to = {kMe}) {
        return Sync(*Message(entryId, "Hello", sender, to));
    }
    bool Has(uint32_t messageId, uint32_t folderId) { return FoldersOf(messageId).count(folderId) > 0; }
    // The address id is looked up in the store just before the call, so the address must already
    // have been met in a synced message. The source is passed separately and has to be the folder
    // that holds the address now.
    void Move(uint32_t target, uint32_t source, const TAddress& a, bool reprocess = false) {
        TAppAddress::MoveAddress(Tables, reprocess, false, target, source, "SMTP", a.Address,
                                 int32_t(StoredAddress(a.Address).AddressId));
    }
};

TEST_F(AppAddressTest, NormalisedAddresses) {
    // Quotes, angle brackets and a trailing "(E-mail)" are stripped from the name, and an empty
    // name takes the address. Without an address the type becomes NONE and the name serves as the
    // address, or "No Address" when both are empty. A name that is nothing but the suffix stays as
    // it is, since stripping would leave it blank.
    const struct {
        const char* Type;
        const char* Address;
        const char16_t* Name;
        const char* WantType;
        const char* WantAddress;
        const char16_t* WantName;
    } cases[] = {
        {"SMTP", "js@x.example", u"'John Smith (E-mail)'", "SMTP", "js@x.example", u"John Smith"},
        {"SMTP", "js@x.example", u"<js@x.example>", "SMTP", "js@x.example", u"js@x.example"},
        {"SMTP", "js@x.example", u"", "SMTP", "js@x.example", u"js@x.example"},
        {"EX", "", u"Helpdesk", "NONE", "Helpdesk", u"Helpdesk"},
        {"", "", u"", "NONE", "No Address", u"No Address"},
        {"SMTP", "a@x.example", u" (E-mail)", "SMTP", "a@x.example", u" (E-mail)"},
    };
    for (const auto& c : cases) {
        TDbDataAddress address;
        address.AddrType = c.Type;
        address.EmailAddress = c.Address;
        address.DisplayName = c.Name;
        TAppAddress::NormalizeAddress(address);
        EXPECT_EQ(address.AddrType, c.WantType) << c.Address;
        EXPECT_EQ(address.EmailAddress, c.WantAddress);
        EXPECT_EQ(address.DisplayName, std::u16string(c.WantName));
    }
    // The key ignores case and blanks around its parts.
    TDbDataAddress a, b;
    a.AddrType = "smtp";
    a.EmailAddress = " Js@X.example";
    b.AddrType = "SMTP";
    b.EmailAddress = "js@x.example";
    // Neither record went through NormalizeAddress, so SetAddressKey has to do the folding itself.
    TAppAddress::SetAddressKey(a);
    TAppAddress::SetAddressKey(b);
    EXPECT_EQ(a.AddressKey, b.AddressKey);
}

TEST_F(AppAddressTest, TentativeAddressesBecomeFinalWhenMetAgain) {
    auto sent = Message("s1", "Party", kMe, {kAnn, kCarl, kDan});
    // As sent mail, the message teaches the rules its recipients, who have only been written to
    // and so start out tentative.
    sent->Direction = dirSend;
    uint32_t id = Sync(*sent);
    for (const TAddress& a : {kAnn, kCarl, kDan}) {
        EXPECT_EQ(StoredAddress(a.Address).Tentative, 1) << a.Address;
        EXPECT_EQ(Folder(FolderOf(a)).NameState, nsTentative);
        EXPECT_TRUE(Has(id, FolderOf(a)));
    }
    // The first sync's events are drained, so a QoEventFolderAdded found below must come from the
    // reply, when Carl's folder turns from tentative to shown.
    Tables.EventQueue->CommitTransaction();
    while (!Tables.EventQueue->Empty()) Tables.EventQueue->RemoveHead();
    uint32_t reply = From("r1", kCarl);
    EXPECT_EQ(StoredAddress(kCarl.Address).Tentative, 0);
    EXPECT_EQ(Folder(FolderOf(kCarl)).NameState, nsShown);
    // Ann was a recipient of the same message but has not written, so her folder must not be
    // promoted along with Carl's.
    EXPECT_EQ(Folder(FolderOf(kAnn)).NameState, nsTentative);
    EXPECT_TRUE(Has(reply, FolderOf(kCarl)));
    bool shown = false;
    for (size_t i = 0; i < Tables.EventQueue->Count(); ++i)
        shown |= Tables.EventQueue->At(i)->EventType == QoEventFolderAdded;
    EXPECT_TRUE(shown);
}

TEST_F(AppAddressTest, MessagesWithoutAKnownCorrespondentAreUnsorted) {
    uint32_t id = Sync(*Message("u1", "News", {"List", "list@news.example"}, {{"Other", "other@x.example"}}));
    // The exact count matters here: FoldersOf returns a multiset, so a message filed twice in one
    // folder would give 2, which Has would not notice.
    EXPECT_EQ(FoldersOf(id).count(ftMiscBulkMail), 1u);
    EXPECT_EQ(Summary(id).Unsorted, 1);
    EXPECT_TRUE(Summary(id).AddressIds.empty());
    EXPECT_EQ(Summary(id).NameText, u"List");
}

TEST_F(AppAddressTest, MailOfAnOpenDirectionIsTheUsersOnlyFromHisOwnAddress) {
    // List mail as a store without Received fields hands it over: the direction is left open.
    const TAddress list{"Talk", "talk@lists.example"};
    // The user is neither sender nor recipient, so the open direction must settle on received.
    auto posted = Message("p1", "Posted", kAnn, {list});
    posted->Direction = dirUnknown;
    const uint32_t poster = Sync(*posted);
    EXPECT_EQ(Summary(poster).Direction, dirReceive);
    // Not to the user and from no one he knows: unsorted, and its poster is not learnt as his.
    EXPECT_FALSE(Has(poster, ftMyAddresses));
    EXPECT_TRUE(Has(poster, ftMiscBulkMail));
    auto mine = Message("p2", "Mine", kMe, {list});
    mine->Direction = dirUnknown;
    const uint32_t own = Sync(*mine);
    EXPECT_EQ(Summary(own).Direction, dirSend);
    EXPECT_TRUE(Has(own, ftMyAddresses));
}

TEST_F(AppAddressTest, MovingOneAddressRefilesItsMessages) {
    uint32_t fromAnn = From("a1", kAnn);
    uint32_t fromCarl = From("c1", kCarl);
    // Saved before the moves, because FolderOf(kAnn) gives Carl's folder afterwards.
    const uint32_t ann = FolderOf(kAnn), carl = FolderOf(kCarl);

    Move(carl, ann, kAnn);
    EXPECT_EQ(FolderOf(kAnn), carl);
    EXPECT_TRUE(Has(fromAnn, carl));
    EXPECT_FALSE(Has(fromAnn, ann));
    EXPECT_TRUE(Has(fromCarl, carl));
    EXPECT_FALSE(TAppAddress::HasPendingMove(Tables, carl));
    EXPECT_FALSE(Tables.Configuration()->AddressMoveActive->GetAsBoolean());

    // Into "Me": the address becomes the user's own and its messages are filed again by the rules.
    Move(ftMyAddresses, carl, kCarl);
    EXPECT_EQ(StoredAddress(kCarl.Address).AddressClass, acOwn);
    EXPECT_TRUE(Has(fromCarl, ftMyAddresses));
    EXPECT_FALSE(Has(fromCarl, carl));
    // Ann's address now shares Carl's former folder, but only Carl's address was moved on, so her
    // message stays behind.
    EXPECT_TRUE(Has(fromAnn, carl));
}

TEST_F(AppAddressTest, MoveChecks) {
    From("a1", kAnn);
    From("c1", kCarl);
    const uint32_t ann = FolderOf(kAnn), carl = FolderOf(kCarl);
    // An id of -1 with empty type and address picks out no single address. That is why "Me" is
    // refused as a target here, while the previous test reaches it by naming one address.
    auto move = [&](uint32_t target, uint32_t source, int32_t id) {
        return MessageOf<EQoError>([&] { TAppAddress::MoveAddress(Tables, false, false, target, source, "", "", id); });
    };
    EXPECT_EQ(move(ann, ann, -1), "The source and destination folders are the same.");
    EXPECT_EQ(move(ann, Inbox, -1), "Source folder is not a name or mailing list folder.");
    EXPECT_EQ(move(Inbox, ann, -1), "Destination folder is not a name or mailing list folder.");
    EXPECT_EQ(move(ftMyAddresses, carl, -1),
              "Please use the Move Address button on the Name Properties form to move addresses to this folder.");
}

TEST_F(AppAddressTest, AStoppedMoveLeavesItsMarks) {
    From("d1", kDan);
    uint32_t broken = From("d2", kDan);
    From("c1", kCarl);
    const uint32_t dan = FolderOf(kDan), carl = FolderOf(kCarl);
    // A detail whose address lists cannot be read stops the shortcut phase.
    Txn([&] {
        TDbDataDetail detail;
        detail.MessageId = broken;
        TDbTable* details = Tables.Table(DbTableDetail);
        details->Read(detail, KeyDetailMessage, BtrLockRetry10s, BtrGetEqual);
        detail.AddressLists[0] = std::string("\xFF\x7F", 2);
        details->Update(detail, KeyDetailMessage);
        details->CheckStatus();
    });
    EXPECT_THROW(Move(carl, dan, kDan), EQoException);
    // The address record already points to the new folder when the failure comes, but its messages
    // are not all refiled. The flag and the pending mark therefore have to outlast the exception,
    // and only the target folder carries the mark.
    EXPECT_TRUE(Tables.Configuration()->AddressMoveActive->GetAsBoolean());
    EXPECT_TRUE(TAppAddress::HasPendingMove(Tables, carl));
    EXPECT_FALSE(TAppAddress::HasPendingMove(Tables, ftMyAddresses));
    EXPECT_EQ(FolderOf(kDan), carl);
}

TEST_F(AppAddressTest, ReprocessingAFolderFilesItsMessagesByTheirNamesAgain) {
    const TAddress list{"List", "list@news.example"};
    uint32_t first = Sync(*Message("u1", "News", list, {{"Other", "other@x.example"}}));
    uint32_t second = Sync(*Message("u2", "More news", list, {{"Other", "other@x.example"}}));
    ASSERT_TRUE(Has(first, ftMiscBulkMail));
    // The list becomes a known correspondent.
    Txn([&] {
        TDbDataAddress known;
        known.AddrType = "SMTP";
        known.EmailAddress = list.Address;
        known.DisplayName = u"List";
        known.AddressClass = acCorrespondent;
        TAppAddress::StoreAddress(Tables, known, ftCorrespondent);
    });

    int calls = 0;
    // The callback asks to cancel on its first call. The run must then stop without another call,
    // clear the active flag and leave the second message where it was.
    TAppAddress::ReprocessFolderNames(
        Tables, [&](int, int, bool& cancel) { cancel = ++calls == 1; }, ftMiscBulkMail);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Tables.Configuration()->AddressMoveActive->GetAsBoolean());
    EXPECT_TRUE(Has(second, ftMiscBulkMail));

    std::vector<std::pair<int, int>> progress;
    // A second run completes what the cancelled one left, and its last report must show as many
    // messages done as the total.
    TAppAddress::ReprocessFolderNames(
        Tables, [&](int total, int done, bool&) { progress.emplace_back(total, done); }, ftMiscBulkMail);
    for (uint32_t id : {first, second}) {
        EXPECT_FALSE(Has(id, ftMiscBulkMail));
        EXPECT_TRUE(Has(id, FolderOf(list)));
        EXPECT_EQ(Summary(id).Unsorted, 0);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second);
}

}  // namespace
