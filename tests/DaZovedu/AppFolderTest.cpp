/*
 * Checks the TAppFolder rules on stored tables: how folders are named, numbered, typed, updated,
 * moved, cloned, deleted, rebuilt from saved paths and counted. Changes are usually made inside
 * Txn and judged by reading the record again by its id, because the rules may alter or remove what
 * the caller passed in. Posted events are compared as a list, so a test clears the queue just
 * before the step it looks at. Some tests install hooks or a service pointer that refer to their
 * own locals, and these must be reset before the test ends.
 */
#include "AppFolder.h"
#include "AppRulesSupport.h"
#include "BtrTableAddress.h"
#include "JubCrc32.h"
#include "QoExceptions.h"
#include "SrvNameCache.h"

#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"

#include <gtest/gtest.h>

namespace {

using namespace AppTest;

class AppFolderTest : public TRulesFixture {
protected:
    // A name folder under "Names" with the given parts, inserted with a unique name.
    TDbDataFolder AddName(TAppFolderType type, const std::u16string& first, const std::u16string& last) {
        // Only the parts are set; the insert builds the stored name from them, such as "Smith,John
        // 0".
        TDbDataFolder folder;
        folder.ParentId = ftNameRoot;
        folder.FolderType = type;
        folder.First = first;
        folder.Last = last;
        Txn([&] { TAppFolder::InsertFolderUniqueName(Tables, folder); });
        // Read back, so that the caller gets the name and number the insert settled on.
        return Folder(folder.FolderId);
    }

    // Writes the record straight to the table without the address rules, so the key is the plain
    // email text, which must fit into AddressKey. A non-zero moveTarget makes the record look like
    // one whose move to that folder is unfinished.
    void PutAddress(uint32_t folderId, const std::string& email, uint32_t moveTarget = 0) {
        TDbDataAddress address;
        address.FolderId = folderId;
        address.MoveTargetId = moveTarget;
        address.AddrType = "SMTP";
        address.EmailAddress = email;
        std::copy(email.begin(), email.end(), address.AddressKey.begin());
        TDbTable* addresses = Tables.Table(DbTableAddress);
        addresses->Insert(address, KeyAddressId);
        addresses->CheckStatus();
    }

    int AddressCount(uint32_t folderId) {
        TDbTable* addresses = Tables.Table(DbTableAddress);
        TDbDataAddress address;
        address.FolderId = folderId;
        int count = 0;
        // The first read lands on the first address whose folder id is equal or higher, and every
        // read overwrites the record. Comparing its FolderId therefore ends the walk at the next
        // folder, and a folder without addresses gives 0.
        for (addresses->ReadNoLock(address, KeyAddressFolder, BtrGetGreaterOrEqual);
             !addresses->EndOrCheck() && address.FolderId == folderId;
             addresses->ReadNoLock(address, KeyAddressFolder, BtrGetNext))
            ++count;
        return count;
    }

    void Delete(uint32_t id) {
        // MissingRaises turns an unknown id into an error; the one test that tolerates a missing
        // folder calls DeleteFolder itself.
        Txn([&] { TAppFolder::DeleteFolder(Tables, id, MissingRaises); });
    }
};

TEST_F(AppFolderTest, DefaultTreeIsStoredWithKeysAndDefaults) {
    TDbDataFolder me = Folder(ftMyAddresses);
    // A name folder's stored name is a key of its parts.
    EXPECT_EQ(me.Name, u"Me 0");
    EXPECT_EQ(me.SummaryNameFormat, TAppFolder::DefaultSummaryNameFormat);
    EXPECT_EQ(me.SortDirection, 1);
    // The empty mark follows only the name states 0 and 1: "Me" keeps the 2 it is made with,
    // "Unsorted" is marked empty at its first write.
    EXPECT_EQ(me.NameState, nsFavourite);
    TDbDataFolder unsorted = Folder(ftMiscBulkMail);
    EXPECT_EQ(unsorted.NameState, nsEmpty);
    // "Unsorted" is a bulk folder: its key has the suffix.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unsorted.NameKey.data()), 9), "UNSORTED ");
    // The eight letters and a blank take up bytes 0 to 8, and the bulk mark is found at index 10.
    // It keeps a bulk folder's key apart from that of a correspondent with the same name.
    EXPECT_EQ(unsorted.NameKey[10], 'B');
}

TEST_F(AppFolderTest, AddedFoldersAreNumberedAboveTheDefaultsAndTypedByTheirParent) {
    struct {
        uint32_t Parent;
        uint8_t Type;
    } cases[] = {{ftToDoRoot, ftToDoUser}, {ftMyFoldersRoot, ftSyncUser}, {ftSearchRoot, ftSavedSearch}};
    for (const auto& c : cases) {
        uint32_t id = AddFolder(c.Parent, u"Child");
        // Ids up to kLastDefaultFolderId belong to the default tree, so a new folder must never be
        // numbered among them.
        EXPECT_GT(id, kLastDefaultFolderId);
        EXPECT_EQ(Folder(id).FolderType, c.Type) << "parent " << c.Parent;
    }
    uint32_t grandChild = AddFolder(AddFolder(ftMyFoldersRoot, u"Outer"), u"Inner");
    // A user folder passes its own type on, so nesting works at any depth below ftMyFoldersRoot.
    EXPECT_EQ(Folder(grandChild).FolderType, ftSyncUser);
    // A parent that takes no children gives no type.
    EXPECT_THROW(AddFolder(ftDateRoot, u"Child"), Rtl::EAssertionFailed);
    EXPECT_EQ(MessageOf<EQoError>([&] { AddFolder(123456, u"Orphan"); }), "Parent folder not found.");
}

TEST_F(AppFolderTest, InsertEventCarriesTheNewFolder) {
    uint32_t id = AddFolder(ftMyFoldersRoot, u"Projects");
    // This must stop the test on failure, because the next line casts the first event without a
    // check. Comparing the whole list also catches a second event for the same insert.
    ASSERT_EQ(EventTypes(), std::vector<uint8_t>{QoEventFolderAdded});
    auto* event = static_cast<TQoFolderEvent*>(Queue->At(0));
    EXPECT_EQ(event->Folder.FolderEid.Key1, static_cast<int32_t>(id));
    EXPECT_EQ(event->Folder.ParentEid.Key1, ftMyFoldersRoot);
}

TEST_F(AppFolderTest, AQueueThatNoRouterServesNamesNameFoldersByTheDefaultFormat) {
    // Once a server has installed the display names, a queue that no router has given a format still names a
    // correspondent's folder instead of failing the work that posts its event.
    TAppFolder::InstallDisplayName();
    TQoEventQueue queue(Catalog, true);
    queue.PostFolderEvent(QoEventFolderChanged, Folder(ftMyAddresses));
    ASSERT_EQ(queue.Count(), 1u);
    EXPECT_EQ(static_cast<TQoFolderEvent*>(queue.At(0))->Folder.DisplayName, u"Me");
}

TEST_F(AppFolderTest, DuplicateNamesAreRefusedOrNumbered) {
    AddFolder(ftMyFoldersRoot, u"New Folder");
    // Names compare upper-cased and without surrounding blanks.
    EXPECT_THROW(AddFolder(ftMyFoldersRoot, u"  new folder "), EQoErrorDuplicateFolderName);
    // The same name under another parent is no clash.
    AddFolder(ftToDoRoot, u"New Folder");

    // With "New Folder" taken, the first round gets the suffix 1 and the second 2, so the numbers
    // already given are tried as well.
    for (int i = 0; i < 2; ++i) {
        TDbDataFolder folder;
        folder.ParentId = ftMyFoldersRoot;
        folder.Name = u"New Folder";
        Txn([&] { TAppFolder::InsertFolderUniqueName(Tables, folder); });
        EXPECT_EQ(Folder(folder.FolderId).Name, i == 0 ? u"New Folder 1" : u"New Folder 2");
    }
    // A refused duplicate left nothing behind; the clash of an allowed one says so.
    TDbDataFolder again;
    again.ParentId = ftMyFoldersRoot;
    again.Name = u"New Folder";
    // Starts as true so that the false expected below can only come from the call.
    bool inserted = true;
    ClearEvents();
    // With duplicates allowed, a clash is reported by the return value instead of an exception,
    // and no event may be posted for a folder that was not added.
    Txn([&] { inserted = TAppFolder::InsertFolder(Tables, again, true); });
    EXPECT_FALSE(inserted);
    EXPECT_TRUE(Queue->Empty());
}

TEST_F(AppFolderTest, NamesThatShareTheirStartAreStillDifferentInAnyScript) {
    // Each pair differs only near its end: the first has 40 equal characters and differs in the
    // 41st. A comparison that looked at a shortened name, or dropped letters outside ASCII, would
    // take the two for one folder.
    const std::pair<std::u16string, std::u16string> pairs[] = {
        {std::u16string(40, u'x') + u"1", std::u16string(40, u'x') + u"2"},
        {u"\u041f\u0440\u043e\u0435\u043a\u0442 \u0410\u043b\u044c\u0444\u0430 \u043e\u0442\u0447\u0451\u0442 "
         u"\u044f\u043d\u0432\u0430\u0440\u044c",
         u"\u041f\u0440\u043e\u0435\u043a\u0442 \u0410\u043b\u044c\u0444\u0430 \u043e\u0442\u0447\u0451\u0442 "
         u"\u0444\u0435\u0432\u0440\u0430\u043b\u044c"},
        {u"\u5831\u544a\u66f8 \u4e00\u6708", u"\u5831\u544a\u66f8 \u4e8c\u6708"},
    };
    for (const auto& [one, two] : pairs) {
        uint32_t first = 0, second = 0, again = 0;
        Txn([&] {
            // The path is a single bare name without a type number; fpmGivenType takes the type
            // from the argument instead.
            first = TAppFolder::EnsureFolderPath(Tables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType,
                                                 Rtl::Utf16ToUtf8(one));
            second = TAppFolder::EnsureFolderPath(Tables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType,
                                                  Rtl::Utf16ToUtf8(two));
            again = TAppFolder::EnsureFolderPath(Tables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType,
                                                 Rtl::Utf16ToUtf8(one));
        });
        EXPECT_NE(first, second) << Rtl::Utf16ToUtf8(two);
        // Asking for the first name again must find the folder made before, so telling the two
        // apart does not cost the lookup its match.
        EXPECT_EQ(first, again);
        EXPECT_EQ(Folder(second).Name, two);
    }
}

TEST_F(AppFolderTest, ATakenFolderNumberIsAnErrorNotANameClash) {
    TDbDataFolder folder;
    // The id is already in use while the name is free. Trying further name numbers could never
    // resolve this, so the insert has to fail instead of retrying, and "Do Now" must keep its
    // record.
    folder.FolderId = ftDoNow;
    folder.ParentId = ftMyFoldersRoot;
    folder.Name = u"Elsewhere";
    EXPECT_THROW(Txn([&] { TAppFolder::InsertFolderUniqueName(Tables, folder); }), EQoError);
    EXPECT_EQ(Folder(ftDoNow).Name, u"Do Now");
}

TEST_F(AppFolderTest, NameFoldersWithEqualPartsAreToldApartByTheirNumber) {
    TDbDataFolder first = AddName(ftCorrespondent, u"John", u"Smith");
    TDbDataFolder second = AddName(ftCorrespondent, u"John", u"Smith");
    EXPECT_EQ(first.Name, u"Smith,John 0");
    EXPECT_EQ(second.Name, u"Smith,John 1");
    EXPECT_EQ(second.NameNumber, 1);
    // Number 0 is not displayed, so the first folder reads simply "John Smith". The second has
    // number 1 and must look different, or the user could not tell them apart.
    EXPECT_EQ(TAppFolder::FolderDisplayName(first, "+0 2 4"), u"John Smith");
    EXPECT_NE(TAppFolder::FolderDisplayName(second, "+0 2 4"), u"John Smith");
    // A bulk folder of the same parts stands beside them without a number.
    TDbDataFolder bulk = AddName(ftBulkMail, u"John", u"Smith");
    // The bulk mark is part of the key, so this folder does not clash with the two correspondents
    // and its number starts at 0 again.
    EXPECT_EQ(bulk.Name, u"Smith,John 0");
    EXPECT_EQ(bulk.ParentId, ftNameRoot);
}

TEST_F(AppFolderTest, EntryIdKeys) {
    TDbDataFolder folder;
    TAppFolder::SetEntryIdKey(folder);
    // Without a store id and an entry id the key is 0.
    EXPECT_EQ(folder.EntryIdKey, 0u);
    folder.StoreId = "store";
    folder.FolderEntryId = "folder";
    TAppFolder::SetEntryIdKey(folder);
    // By default the key is the CRC of the store id directly followed by the entry id.
    EXPECT_EQ(folder.EntryIdKey, Crc32("storefolder"));
    folder.EntryIdKind = static_cast<uint8_t>(TMdoStoreType::ExchangeMailbox);
    // For an Exchange mailbox the key comes from the entry id's tail alone, and the store id plays
    // no part. The length is given because the id ends in zero bytes, which a plain literal would
    // lose.
    folder.FolderEntryId = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00", 10);
    TAppFolder::SetEntryIdKey(folder);
    EXPECT_EQ(folder.EntryIdKey, static_cast<uint32_t>(EntryIdTailKey(folder.FolderEntryId)));
}

TEST_F(AppFolderTest, FindByEntryIdPicksTheRecordTheDriverCallsTheSame) {
    // Two folders whose entry ids share their tail key: only the comparison tells them apart.
    auto add = [&](const std::string& store, const std::string& entryId, const std::u16string& name) {
        TDbDataFolder folder;
        folder.ParentId = ftMyFoldersRoot;
        folder.Name = name;
        folder.StoreId = store;
        folder.FolderEntryId = entryId;
        folder.EntryIdKind = static_cast<uint8_t>(TMdoStoreType::ExchangeMailbox);
        Txn([&] { TAppFolder::InsertFolder(Tables, folder, false); });
        return folder.FolderId;
    };
    // All three entry ids end in these six bytes and so get the same key. The length keeps the two
    // zero bytes.
    const std::string tail("\x11\x22\x33\x44\x00\x00", 6);
    add("S1", "AAAA" + tail, u"A");
    uint32_t b = add("S1", "BBBB" + tail, u"B");
    add("S2", "CCCC" + tail, u"C");
    // Plays the driver's comparison and ignores the first character. "bBBB" plus the tail thus
    // equals B's id without being the same bytes, while A's differs from the second character on.
    auto sameTail = [](const std::string&, const std::string& x, const std::string& y) {
        return x.substr(1) == y.substr(1);
    };

    TDbDataFolder found;
    EXPECT_TRUE(
        TAppFolder::FindByEntryId(Tables, "S1", found, sameTail, TMdoStoreType::ExchangeMailbox, "bBBB" + tail));
    EXPECT_EQ(found.FolderId, b);
    EXPECT_EQ(found.Name, u"B");
    // The store id must match byte for byte.
    EXPECT_FALSE(
        TAppFolder::FindByEntryId(Tables, "S3", found, sameTail, TMdoStoreType::ExchangeMailbox, "BBBB" + tail));
}

TEST_F(AppFolderTest, DeleteRefusesFixedContainersSubfoldersContentsAndPendingMoves) {
    // Fixed containers are refused whether or not they hold anything.
    EXPECT_EQ(MessageOf<EQoError>([&] { Delete(ftDateRoot); }), "This folder cannot be deleted.");
    EXPECT_EQ(MessageOf<EQoError>([&] { Delete(ftMyFoldersRoot); }), "This folder cannot be deleted.");
    uint32_t parent = AddFolder(ftMyFoldersRoot, u"Parent");
    AddFolder(parent, u"Child");
    EXPECT_THROW(Delete(parent), EQoErrorFolderHasSubfolders);

    uint32_t month = AddFolder(ftMyFoldersRoot, u"Busy");
    // One shortcut of kind 0 is enough to block the deletion. Shortcuts of kind 7 are treated
    // differently: their messages are deleted along with the folder, as a later test shows.
    Txn([&] { PutShortcut(month, 5, 0); });
    EXPECT_THROW(Delete(month), EQoErrorFolderHasContents);
    EXPECT_TRUE(Exists(month));

    TDbDataFolder name = AddName(ftCorrespondent, u"Ann", u"Lee");
    // The address lies in a different folder and only names this one as its move target. Deleting
    // the target would leave the unfinished move with nowhere to go.
    Txn([&] { PutAddress(1234567, "ann@example.org", name.FolderId); });
    EXPECT_NE(MessageOf<EQoError>([&] { Delete(name.FolderId); }).find("did not complete successfully"),
              std::string::npos);
    // A missing folder is an error only when asked.
    EXPECT_THROW(Delete(7654321), EQoErrorFolderNotFound);
    EXPECT_NO_THROW(Txn([&] { TAppFolder::DeleteFolder(Tables, 7654321, MissingAllowed); }));
}

TEST_F(AppFolderTest, DeletingANameFolderDeletesItsAddressesAndPostsTheEvent) {
    TDbDataFolder name = AddName(ftCorrespondent, u"Ann", u"Lee");
    TDbDataFolder other = AddName(ftCorrespondent, u"Bo", u"Ek");
    Txn([&] {
        PutAddress(name.FolderId, "ann@example.org");
        PutAddress(name.FolderId, "ann@example.com");
        // A neighbour with its own address shows that the deletion stops at the folder's last
        // address.
        PutAddress(other.FolderId, "bo@example.org");
    });
    ClearEvents();
    Delete(name.FolderId);
    EXPECT_FALSE(Exists(name.FolderId));
    EXPECT_EQ(AddressCount(name.FolderId), 0);
    EXPECT_EQ(AddressCount(other.FolderId), 1);
    EXPECT_EQ(EventTypes(), std::vector<uint8_t>{QoEventFolderDeleted});
}

TEST_F(AppFolderTest, DeletingAFolderOfOtherItemsDeletesTheirMessagesFirst) {
    uint32_t id = AddFolder(ftMyFoldersRoot, u"Calendar");
    Txn([&] {
        // Kind 7 marks these as other items rather than messages, so they do not block the
        // deletion but have to go first.
        PutShortcut(id, 11, 7);
        PutShortcut(id, 12, 7);
    });
    // Without the message rules nothing may be half deleted; a server made earlier in the process installed them.
    SetAppDeleteMessage(nullptr);
    // The missing hook must be noticed before the folder is touched, which is why the folder is
    // still expected to exist.
    EXPECT_THROW(Delete(id), Rtl::EAssertionFailed);
    EXPECT_TRUE(Exists(id));

    std::vector<uint32_t> deleted;
    // Notes each message and removes its shortcut, so that the folder is empty by the time it is
    // deleted. The hook captures locals by reference and must be cleared before the test returns.
    SetAppDeleteMessage([&](TDbTables& tables, uint32_t message) {
        deleted.push_back(message);
        TDbDataShortcut shortcut;
        shortcut.MessageId = message;
        shortcut.FolderId = id;
        TDbTable* shortcuts = tables.Table(DbTableShortcut);
        // Delete takes no record and acts on the one this read has made current, so the read has
        // to come right before it.
        shortcuts->Read(shortcut, KeyShortcutIdentity, BtrLockRetry10s, BtrGetEqual);
        shortcuts->Delete();
        shortcuts->CheckStatus();
    });
    Delete(id);
    SetAppDeleteMessage(nullptr);
    EXPECT_EQ(deleted, (std::vector<uint32_t>{11, 12}));
    EXPECT_FALSE(Exists(id));
}

TEST_F(AppFolderTest, EmptiedFoldersGoAwayAtTheirNextUpdate) {
    // Month, attachment and correspondent folders go when they become empty, unless Hot or, for
    // the correspondent, a non-zero UserChanged holds them. A user folder stays by default and
    // goes only with DeleteWhenEmpty set.
    struct {
        TAppFolderType Type;
        uint8_t Hot;
        double UserChanged;
        uint8_t DeleteWhenEmpty;
        bool Goes;
    } cases[] = {
        {ftMonth, 0, 0, 0, true},
        {ftMonth, 1, 0, 0, false},
        {ftAttach, 0, 0, 0, true},
        {ftCorrespondent, 0, 0, 0, true},
        {ftCorrespondent, 0, 45000, 0, false},
        {ftSyncUser, 0, 0, 0, false},
        {ftSyncUser, 0, 0, 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        TDbDataFolder folder;
        folder.ParentId = ftMyFoldersRoot;
        // The running number gives F0 to F6, so the folders that stay do not clash with later ones
        // under the same parent.
        folder.Name = u"F" + Rtl::Utf8ToUtf16(std::to_string(n++));
        folder.FolderType = c.Type;
        folder.Hot = c.Hot;
        folder.UserChanged = c.UserChanged;
        folder.DeleteWhenEmpty = c.DeleteWhenEmpty;
        // Stored with one message first, so that the update to 0 is a real change from filled to
        // empty.
        folder.MessageCount = 1;
        Txn([&] { TAppFolder::InsertFolder(Tables, folder, false); });
        folder.MessageCount = 0;
        Txn([&] { TAppFolder::UpdateFolder(Tables, folder, KeyFolderId); });
        EXPECT_EQ(Exists(folder.FolderId), !c.Goes) << "type " << int(c.Type) << " hot " << int(c.Hot);
    }
    // Default folders never go.
    TDbDataFolder today = Folder(ftToday);
    // Hot would hold an empty folder on its own, as the table shows for a month. Clearing it
    // leaves the default status as the reason for staying.
    today.Hot = 0;
    Txn([&] { TAppFolder::UpdateFolder(Tables, today, KeyFolderId); });
    EXPECT_TRUE(Exists(ftToday));
}

TEST_F(AppFolderTest, AnEmptiedFolderWithSubfoldersIsKept) {
    uint32_t outer = AddFolder(ftMyFoldersRoot, u"Outer");
    uint32_t inner = AddFolder(outer, u"Inner");
    TDbDataFolder folder = Folder(outer);
    // An empty folder with this mark would normally go at the update. The subfolder prevents that
    // silently, whereas an explicit delete throws, and the mark itself is still stored.
    folder.DeleteWhenEmpty = 1;
    EXPECT_NO_THROW(Txn([&] { TAppFolder::UpdateFolder(Tables, folder, KeyFolderId); }));
    EXPECT_TRUE(Exists(outer));
    EXPECT_EQ(Folder(outer).DeleteWhenEmpty, 1);
    EXPECT_TRUE(Exists(inner));
}

TEST_F(AppFolderTest, UpdateRewritesTheRightRecordAfterOtherReads) {
    uint32_t a = AddFolder(ftMyFoldersRoot, u"A");
    uint32_t b = AddFolder(ftMyFoldersRoot, u"B");
    TDbDataFolder folder = Folder(a);
    // This read makes B the table's current record. UpdateFolder must therefore find A again by
    // its id, or it would write A's data over B.
    Folder(b);
    folder.Text1 = "note";
    Txn([&] { TAppFolder::UpdateFolder(Tables, folder, KeyFolderId); });
    EXPECT_EQ(Folder(a).Text1, "note");
    EXPECT_EQ(Folder(b).Name, u"B");
    // A fixed-part record keeps the stored texts.
    TDbDataFolder fixed;
    fixed.FolderId = a;
    // Reads only the fixed part, so the record's texts are empty. Updating with it must change Hot
    // and must not wipe the stored "note".
    TAppFolder::ReadFolderFixedById(Tables, fixed, MissingRaises, BtrLockNone);
    fixed.Hot = 1;
    Txn([&] { TAppFolder::UpdateFolder(Tables, fixed, KeyFolderId); });
    EXPECT_EQ(Folder(a).Hot, 1);
    EXPECT_EQ(Folder(a).Text1, "note");
}

TEST_F(AppFolderTest, CheckFolderUpdateGuardsRenameAndHide) {
    TDbDataFolder doNow = Folder(ftDoNow);
    doNow.Name = u"Do Soon";
    EXPECT_EQ(MessageOf<EQoError>([&] { Txn([&] { TAppFolder::CheckFolderUpdate(Tables, doNow); }); }),
              "This folder cannot be renamed.");
    // Read again to drop the refused name; otherwise the rename error would come up in place of
    // the hide error.
    doNow = Folder(ftDoNow);
    // On this default folder, a change of the state to nsFavourite is what counts as hiding.
    doNow.NameState = nsFavourite;
    EXPECT_EQ(MessageOf<EQoError>([&] { Txn([&] { TAppFolder::CheckFolderUpdate(Tables, doNow); }); }),
              "This folder cannot be hidden.");

    uint32_t user = AddFolder(ftToDoRoot, u"Calls");
    TDbDataFolder folder = Folder(user);
    folder.Name = u"Phone calls";
    ClearEvents();
    Txn([&] { TAppFolder::CheckFolderUpdate(Tables, folder); });
    EXPECT_EQ(Folder(user).Name, u"Phone calls");
    // The check's event and the rewrite's are one in the queue.
    EXPECT_EQ(EventTypes(), (std::vector<uint8_t>{QoEventFolderChanged}));

    // A name folder whose parts change may move in the client's order.
    TDbDataFolder name = AddName(ftCorrespondent, u"Ann", u"Lee");
    // The stored name is not edited directly: CheckFolderUpdate builds it again from the parts,
    // giving "Lea,Ann 0".
    name.Last = u"Lea";
    name.NameState = nsFavourite;
    // Untouched empty correspondents go away at their next write.
    name.UserChanged = Rtl::NowUtc();
    ClearEvents();
    Txn([&] { TAppFolder::CheckFolderUpdate(Tables, name); });
    EXPECT_EQ(Folder(name.FolderId).Name, u"Lea,Ann 0");
    // The new name may sort elsewhere, so the order event has to follow the other events of the
    // update.
    EXPECT_EQ(EventTypes().back(), QoEventFolderOrder);
}

TEST_F(AppFolderTest, TheNameCacheShowsARenamedCorrespondentByItsNewName) {
    TSrvNameCache cache(*Session);
    // The rules reach the cache through this pointer. The cache is a local, so the pointer must be
    // set back to null before the test ends.
    Services.NameCache = &cache;
    TDbDataFolder name = AddName(ftCorrespondent, u"Ann", u"Lee");
    PutAddress(name.FolderId, "ann@example.com");
    TDbDataAddress address;
    address.FolderId = name.FolderId;
    // PutAddress does not return the id, so it is fetched by folder. The folder is new and holds
    // one address, which makes the first match the right one.
    Tables.Table(DbTableAddress)->ReadNoLock(address, KeyAddressFolder, BtrGetGreaterOrEqual);
    auto shown = [&] {
        std::u16string display;
        std::string email, type;
        EXPECT_TRUE(cache.GetDisplayName(static_cast<int32_t>(address.AddressId), "+2, 0", display, email, type));
        return display;
    };
    // This first lookup gives the cache the old name to remember. The second one then shows that
    // CheckFolderUpdate made the cache let go of it.
    EXPECT_EQ(shown(), u"Lee, Ann");
    name.First = u"Anna";
    name.UserChanged = Rtl::NowUtc();  // kept although empty
    Txn([&] { TAppFolder::CheckFolderUpdate(Tables, name); });
    EXPECT_EQ(shown(), u"Lee, Anna");
    Services.NameCache = nullptr;
}

TEST_F(AppFolderTest, MoveChecksTheFolderTheTargetAndTheChain) {
    uint32_t a = AddFolder(ftMyFoldersRoot, u"A");
    uint32_t b = AddFolder(a, u"B");
    uint32_t c = AddFolder(b, u"C");
    auto move = [&](uint32_t folder, uint32_t target) { Txn([&] { TAppFolder::MoveFolder(Tables, folder, target); }); };
    // A holds B and B holds C, so C is two levels below A. The check has to follow the target's
    // parents all the way up, not just look at the nearest one.
    EXPECT_THROW(move(a, c), EQoErrorFolderRecursiveMove);
    EXPECT_THROW(move(a, b), EQoErrorFolderRecursiveMove);
    EXPECT_EQ(MessageOf<EQoError>([&] { move(a, a); }), "The source and destination folders are the same.");
    uint32_t inbox = AddFolder(ftMyFoldersRoot, u"Inbox", ftSyncInbox);
    EXPECT_EQ(MessageOf<EQoError>([&] { move(inbox, a); }), "This folder cannot be moved.");
    // A target that takes no children gives the same message as a folder that may not be moved.
    EXPECT_EQ(MessageOf<EQoError>([&] { move(c, ftDateRoot); }), "This folder cannot be moved.");

    // A name clash under the new parent renames the moved folder.
    AddFolder(ftMyFoldersRoot, u"C");
    ClearEvents();
    // The target parent already has a "C", so the moved folder becomes "C 1" instead of the move
    // being refused.
    move(c, ftMyFoldersRoot);
    TDbDataFolder moved = Folder(c);
    EXPECT_EQ(moved.ParentId, ftMyFoldersRoot);
    EXPECT_EQ(moved.Name, u"C 1");
    EXPECT_EQ(EventTypes().back(), QoEventFolderMoved);
    EXPECT_FALSE(TAppFolder::HasChildren(Tables, b));
}

TEST_F(AppFolderTest, CloneChoosesTheTypeByWhereTheCopyGoes) {
    uint32_t recycleRoot = AddFolder(ftMyFoldersRoot, u"Deleted Items", ftSyncRecycleRoot);
    uint32_t user = AddFolder(ftMyFoldersRoot, u"Work");
    auto clone = [&](uint32_t source, uint32_t target, bool allowDuplicate = false) {
        // The copy is returned in a record of its own, and the check below makes sure that the
        // source record still carries its own id.
        TDbDataFolder folder = Folder(source), copy;
        Txn([&] { TAppFolder::CloneFolder(Tables, folder, allowDuplicate, false, "+0 2 4", copy, target); });
        EXPECT_EQ(folder.FolderId, source);
        return copy;
    };
    TDbDataFolder recycled = clone(user, recycleRoot);
    EXPECT_EQ(recycled.FolderType, ftSyncRecycle);
    // The type turns into ftSyncRecycle, so the former one is kept here; otherwise it would be
    // lost while the folder lies among the deleted ones.
    EXPECT_EQ(recycled.PreRecycleType, ftSyncUser);
    EXPECT_EQ(recycled.Name, u"Work");
    EXPECT_EQ(TAppFolder::FolderDisplayName(recycled, "+0 2 4"), u"Work");

    // "Work" still exists under the target, and with duplicates allowed the clone returns that
    // folder instead of making "Work 1".
    TDbDataFolder restored = clone(recycled.FolderId, ftMyFoldersRoot, true);
    // The namesake was there: the copy is that folder.
    EXPECT_EQ(restored.FolderId, user);

    EXPECT_EQ(clone(ftCurrentSearch, ftSearchRoot).FolderType, ftSavedSearch);

    TDbDataFolder month;
    month.ParentId = ftDateRoot;
    month.Name = u"2024/05";
    month.FolderType = ftMonth;
    month.MessageCount = 3;
    month.Hot = 1;
    Txn([&] { TAppFolder::InsertFolder(Tables, month, false); });
    TDbDataFolder copy = clone(month.FolderId, user);
    EXPECT_EQ(copy.FolderType, ftSyncUser);
    // A user folder shows its name as stored, so the copy takes over the month's display name:
    // "2024/05" becomes "2024 May". Its counters and Hot start afresh, since the contents are not
    // copied.
    EXPECT_EQ(copy.Name, u"2024 May");
    EXPECT_EQ(copy.MessageCount, 0);
    EXPECT_EQ(copy.Hot, 0);

    TDbDataFolder name = AddName(ftCorrespondent, u"John", u"Smith");
    TDbDataFolder named = clone(name.FolderId, user);
    // A name folder's parts are joined into one plain name by the given format, and the copy keeps
    // no last name of its own.
    EXPECT_EQ(named.Name, u"John Smith");
    EXPECT_EQ(named.Last, u"");

    EXPECT_THROW(clone(user, ftDateRoot), Rtl::EAssertionFailed);
}

TEST_F(AppFolderTest, FolderPathsAreMadeAgainFromWhatWasSaved) {
    uint32_t work = AddFolder(ftMyFoldersRoot, u"Work");
    uint32_t urgent = AddFolder(work, u"Urgent");
    std::string path;
    uint32_t ancestor = 0;
    TAppFolder::GetFolderPath(Tables, Folder(urgent), path, ancestor);
    // Each level is written as type number, \x03 and name, with \x01 between levels and the root
    // left out. The literal is split because a hex escape takes in every hex digit after it: \x01
    // directly followed by 59 would read as a single character.
    EXPECT_EQ(path,
              "59\x03"
              "Work\x01"
              "59\x03"
              "Urgent");
    EXPECT_EQ(ancestor, ftMyFoldersRoot);
    TAppFolder::GetFolderPath(Tables, Folder(ftDoNow), path, ancestor);
    // A default folder needs no path, as its fixed id is enough: it is its own ancestor.
    EXPECT_EQ(path, "");
    EXPECT_EQ(ancestor, ftDoNow);

    uint32_t found = 0;
    auto ensure = [&](uint32_t root, const std::string& saved) {
        // With fpmElementType the number in each piece decides the type, so ftNone is passed as
        // the given one.
        Txn([&] { found = TAppFolder::EnsureFolderPath(Tables, root, "", ftNone, fpmElementType, saved); });
        return found;
    };
    EXPECT_EQ(ensure(ftMyFoldersRoot, path = "59\x03"
                                             "Work\x01"
                                             "59\x03"
                                             "Urgent"),
              urgent);
    Delete(urgent);
    // Empty pieces are skipped; the missing folder is made again with its saved type.
    EXPECT_NE(ensure(ftMyFoldersRoot,
                     "59\x03"
                     "Work\x01\x01"
                     "58\x03"
                     "Urgent"),
              urgent);
    // "Work" was still there, so only the last piece is made, beneath it. Its number is 58 instead
    // of 59, which gives ftSyncSystem where the deleted folder was a user folder.
    EXPECT_EQ(Folder(found).ParentId, work);
    EXPECT_EQ(Folder(found).FolderType, ftSyncSystem);

    uint32_t calls = AddFolder(ftToDoRoot, u"Calls");
    TAppFolder::GetFolderPath(Tables, Folder(calls), path, ancestor);
    EXPECT_EQ(ancestor, ftToDoRoot);
    Delete(calls);
    // A full round trip: the path and ancestor saved before the deletion are enough to bring back
    // a to-do folder of the same type.
    EXPECT_EQ(Folder(ensure(ancestor, path)).FolderType, ftToDoUser);
}

TEST_F(AppFolderTest, EnsureFolderPathFindsOrMakesOneMonthFolder) {
    const std::string path =
        "40\x03"
        "2024/05";
    uint32_t first = 0, second = 0;
    // The two calls run in separate transactions, so the second has to find the stored folder and
    // not make another.
    Txn([&] { first = TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "040/7976/07", ftMonth, fpmGivenType, path); });
    Txn([&] { second = TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "040/7976/07", ftMonth, fpmGivenType, path); });
    EXPECT_EQ(first, second);
    TDbDataFolder month = Folder(first);
    EXPECT_EQ(month.Name, u"2024/05");
    EXPECT_EQ(month.FolderType, ftMonth);
    EXPECT_EQ(month.OrderText, "040/7976/07");
    // An empty path has no pieces to follow, so the result is the root itself.
    EXPECT_EQ(TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "", ftMonth, fpmGivenType, ""), ftDateRoot);

    // A piece must have a numeric type and at most one \x03. The first path has a letter for its
    // type and the second has three parts.
    for (const char* bad : {"x\x03"
                            "2024/06",
                            "40\x03"
                            "a\x03"
                            "b"})
        EXPECT_THROW(Txn([&] { TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "", ftMonth, fpmGivenType, bad); }),
                     Rtl::EAssertionFailed)
            << bad;
}

TEST_F(AppFolderTest, CountersFollowKindUnreadAndUnsorted) {
    // Kind 0 counts as a message and kind 7 as another item, but unread is counted for both.
    // Sorted needs a message that is not unsorted, and sorted unread needs only unread and not
    // unsorted: an unread item of kind 7 gives Unreads 1, Sorted 0, SortedUnread 1 and Other 1.
    struct {
        uint8_t Kind;
        bool Unread;
        uint8_t Unsorted;
        int32_t Message, Unreads, Sorted, SortedUnread, Other;
    } cases[] = {
        {0, false, 0, 1, 0, 1, 0, 0}, {0, true, 0, 1, 1, 1, 1, 0}, {0, true, 1, 1, 1, 0, 0, 0},
        {7, false, 0, 0, 0, 0, 0, 1}, {7, true, 0, 0, 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        TDbDataFolder folder;
        TDbDataShortcut shortcut;
        shortcut.Kind = c.Kind;
        shortcut.Unread = c.Unread;
        shortcut.Unsorted = c.Unsorted;
        TAppFolder::CountShortcutIn(folder, shortcut);
        EXPECT_EQ((std::vector<int32_t>{folder.MessageCount, folder.UnreadCount, folder.SortedCount,
                                        folder.SortedUnreadCount, folder.OtherCount}),
                  (std::vector<int32_t>{c.Message, c.Unreads, c.Sorted, c.SortedUnread, c.Other}))
            << "kind " << int(c.Kind) << " unread " << c.Unread << " unsorted " << int(c.Unsorted);
        // Taking the same shortcut out must undo exactly what counting it in did.
        TAppFolder::CountShortcutOut(folder, shortcut);
        EXPECT_EQ(folder.MessageCount + folder.UnreadCount + folder.SortedCount + folder.SortedUnreadCount +
                      folder.OtherCount,
                  0);
    }
}

TEST_F(AppFolderTest, RecountCountsTheStoredShortcutsOfThisCatalog) {
    uint32_t id = AddFolder(ftMyFoldersRoot, u"Work");
    uint32_t next = AddFolder(ftMyFoldersRoot, u"Next");
    Txn([&] {
        PutShortcut(id, 1, 0, true);
        PutShortcut(id, 2, 0);
        PutShortcut(id, 3, 7);
        // This message differs from the first three by its last argument and must be left out of
        // the count. Messages 1 and 2 make two, with 1 unread, and message 3 is the other item.
        PutShortcut(id, 4, 0, false, 3);
        PutShortcut(next, 5, 0);
    });
    TDbDataFolder folder = Folder(id);
    // A wrong total is stored on purpose: the recount must start from zero, not add to what it
    // finds.
    folder.MessageCount = 40;
    Txn([&] { TAppFolder::UpdateFolder(Tables, folder, KeyFolderId); });
    Txn([&] { TAppFolder::RecountFolder(Tables, id); });
    folder = Folder(id);
    EXPECT_EQ(folder.MessageCount, 2);
    EXPECT_EQ(folder.UnreadCount, 1);
    EXPECT_EQ(folder.OtherCount, 1);
    // The folder was empty when added, and finding contents during the recount brings its state to
    // shown.
    EXPECT_EQ(folder.NameState, nsShown);
}

TEST_F(AppFolderTest, NewestDateIgnoresDatesFarInTheFuture) {
    Rtl::TDateTime now = Rtl::NowUtc();
    TDbDataFolder folder;
    folder.NewestDate = now - 1;
    TDbDataSummary summary;
    // Dates count in days, so 2.0 / 24 is two hours ahead and is ignored as too far in the future.
    // The second date is simply older than the one held.
    for (double date : {now + 2.0 / 24, now - 2}) {
        summary.Date = date;
        TAppFolder::UpdateNewestDate(folder, summary);
        EXPECT_EQ(folder.NewestDate, now - 1);
    }
    // Half an hour ahead is still accepted, which leaves room for clocks that differ a little.
    summary.Date = now + 0.5 / 24;
    TAppFolder::UpdateNewestDate(folder, summary);
    EXPECT_EQ(folder.NewestDate, summary.Date);
}

TEST_F(AppFolderTest, DisplayNames) {
    // Fixes the zone so that the month does not depend on the machine: noon on 31 May is already
    // June in a zone more than twelve hours ahead.
    TestSupport::TScopedTimeZone zone("UTC");
    EXPECT_EQ(TAppFolder::MonthFolderName(Rtl::EncodeDate(2024, 5, 31) + 0.5), u"2024/05");

    TDbDataFolder folder;
    folder.FolderType = ftMonth;
    // Only a four-digit year with a valid month is turned into words. A month of 13, a letter in
    // the year or a missing month leaves the name as stored.
    for (auto [name, shown] : {std::pair<std::u16string, std::u16string>{u"2024/05", u"2024 May"},
                               {u"2024/13", u"2024/13"},
                               {u"20x4/05", u"20x4/05"},
                               {u"2024", u"2024"}}) {
        folder.Name = name;
        EXPECT_EQ(TAppFolder::FolderDisplayName(folder, ""), shown);
    }

    folder.FolderType = ftNewSince;
    folder.ResetTime = Rtl::NowUtc();
    // The rest of the text depends on the current time, so only the ten fixed characters are
    // compared.
    EXPECT_EQ(Rtl::Utf16ToUtf8(TAppFolder::FolderDisplayName(folder, "")).substr(0, 10), "New Since ");

    folder.FolderType = ftAttach;
    folder.Name = u"PDF";
    EXPECT_EQ(TAppFolder::FolderDisplayName(folder, ""), u"PDF");
    // The hook's text is added after the extension. An empty answer, as for ZZQ, leaves the
    // extension alone without a dangling dash.
    SetAppFileTypeName([](const std::string& extension) { return extension == "PDF" ? "PDF document" : ""; });
    EXPECT_EQ(TAppFolder::FolderDisplayName(folder, ""), u"PDF - PDF document");
    folder.Name = u"ZZQ";
    EXPECT_EQ(TAppFolder::FolderDisplayName(folder, ""), u"ZZQ");
    SetAppFileTypeName(nullptr);

    // The hook gives the client copies the same names.
    TAppFolder::InstallDisplayName();
    TTxnDataFolder copy;
    TDbDataFolder me = Folder(ftMyAddresses);
    // The stored name is "Me 0", so getting "Me" shows that the client copy was named through the
    // installed hook and not from the raw field.
    copy.SetFrom(me, Catalog, "+0 2 3");
    EXPECT_EQ(copy.DisplayName, u"Me");
}

}  // namespace
