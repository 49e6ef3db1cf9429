/*
 * Gives each test a running server with one open session and takes it through a message's whole
 * life. A test builds a transaction with Message, adjusts it with AddTo and Attach, and stores it
 * with Sync, whose returned number leads to the records through Summary and FoldersOf. Reads go
 * through Tables, which belongs to the session and is of use only while Server lives. TearDown
 * checks the invariants of the catalog after every test, so a rule that breaks them fails a test
 * that looks at something else.
 */
#pragma once
// Shared by the message rule and synchronisation tests: a fresh catalog made by the server's
// start-up, one store source with its top folder, Inbox and Deleted Items, messages written
// through the synchronisation transaction, and reads of what the tables hold.

#include "AppAddress.h"
#include "AppMessage.h"
#include "AppMessageShortcuts.h"
#include "AppSource.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "CatalogInvariants.h"
#include "DbStartup.h"
#include "SrvServer.h"
#include "TestSupport.h"
#include "TxnSync.h"

#include "RtlDateTime.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MessageTest {

// Wednesday 2024-05-15 12:00 UTC; weeks start on Monday.
inline const Rtl::TDateTime kNoon = Rtl::EncodeDate(2024, 5, 15) + 0.5;

struct TAddress {
    std::string Name;
    std::string Address;
};

// SetUp stores none of these. A test that needs the user's own address must pass it to OwnAddress
// first.
const TAddress kMe{"Me Myself", "me@home.example"};
const TAddress kAnn{"Ann Able", "ann@work.example"};
const TAddress kBob{"Bob Baker", "bob@work.example"};
const TAddress kCarl{"Carl Cole", "carl@work.example"};
const TAddress kDan{"Dan Dale", "dan@work.example"};

class TMessageFixture : public testing::Test {
protected:
    static constexpr const char* StoreIdentity = "Test Store";
    static constexpr const char* StoreEntryId = "STORE-1";

    // The order matters. The session comes first because Txn and Run work through it, the source
    // next because SourceEid is built from its number, and the store root before the two folders
    // that name it as their parent. The clock moves on to noon last.
    void SetUp() override {
        // The catalog is made before the messages arrive ("New Since" starts then).
        Rtl::SetManualClock(kNoon - 2.0 / 24);
        Dir = TestSupport::MakeTempDir("messages");
        Server = std::make_unique<TSrvServer>(Dir, DbStartupNormal, 0);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        connect.EventsEnabled = 1;
        Id = Server->OpenSession(connect);
        Server->SessionOf(Id).EventQueue->FolderNameFormat = TAppFolder::DefaultSummaryNameFormat;
        Tables = Server->SessionOf(Id).Tables();
        // The source is inserted directly and not by a server transaction, so it needs a
        // transaction of its own. The number is read from the record after the insert.
        Txn([&] {
            TDbDataSource source;
            source.StoreIdentity = StoreIdentity;
            source.StoreEntryId = StoreEntryId;
            source.Name = "Test";
            source.HasVariable = true;
            TAppSource::InsertSource(Tables, source, false);
            SourceNumber = source.SourceNumber;
        });
        MakeEid(eidSource, 0, Server->CatalogGuid, SourceEid, {0, 0, int32_t(SourceNumber)});
        StoreRoot = SyncFolder("ROOT", "", MdoKindStore, u"Personal Folders");
        Inbox = SyncFolder("INBOX", "ROOT", MdoKindInbox, u"Inbox");
        Deleted = SyncFolder("DELETED", "ROOT", MdoKindDeletedItems, u"Deleted Items");
        Rtl::SetManualClock(kNoon);
    }
    // GoogleTest calls this even when SetUp has failed, hence the check for a server. The
    // invariants are read before the reset, as Tables would have no session afterwards. The system
    // clock comes back so that the manual one does not reach other tests.
    void TearDown() override {
        if (Server) {
            EXPECT_EQ(CatalogTest::CatalogInvariantViolations(Tables), std::vector<std::string>{});
        }
        Server.reset();
        Rtl::UseSystemClock();
    }

    // Runs rule code in one transaction of the session; a failure aborts it and is raised.
    template <typename F>
    void Txn(F work) {
        TSrvSession& session = Server->SessionOf(Id);
        session.BeginTransaction();
        try {
            work();
        } catch (...) {
            session.AbortTransaction();
            throw;
        }
        // The commit stands outside the try block, so an exception from it is passed on without an
        // abort.
        session.CommitTransaction();
    }
    // Runs the transaction through the server as a client's request would be. Results come back in
    // the fields of txn.
    void Run(TTxn& txn) { Server->ExecuteTxn(&Id, txn); }

    // The catalog folder of a store folder.
    uint32_t SyncFolder(const std::string& entryId, const std::string& parentEntryId, char kind,
                        const std::u16string& name, bool inRecycle = false) {
        TTxnSyncFolder txn;
        txn.SourceEid = SourceEid;
        txn.StoreId = StoreEntryId;
        txn.FolderEntryId = entryId;
        txn.ParentEntryId = parentEntryId;
        txn.FolderKind = kind;
        txn.InRecycle = inRecycle;
        txn.Name = name;
        // The root flag follows from the kind, so callers cannot give the two in conflict. The
        // root itself is made with an empty parent entry id.
        txn.IsStoreRoot = kind == MdoKindRootOfStores || kind == MdoKindStore;
        txn.ParentFolderId = ftMyFoldersRoot;
        Run(txn);
        // The folder number is the first key of the returned id; for a message, Sync takes the
        // second.
        return static_cast<uint32_t>(txn.FolderEid.Key1);
    }

    // A received plain message in the Inbox, delivered an hour ago.
    std::unique_ptr<TTxnSyncMessage> Message(const std::string& entryId, const std::string& subject,
                                             const TAddress& from, const std::vector<TAddress>& to) {
        // Nothing is stored yet, so a test can change any field before it calls Sync. Delivery is
        // at 11:00, between the making of the catalog at 10:00 and the test's present at 12:00,
        // which puts the message after the start of "New Since".
        auto txn = std::make_unique<TTxnSyncMessage>();
        txn->StoreIdentity = StoreIdentity;
        txn->UseEntryId = true;
        txn->FolderEntryId = "INBOX";
        txn->EntryId = entryId;
        txn->MessageClass = "IPM.Note";
        txn->Subject = subject;
        txn->Direction = dirReceive;
        txn->Delivered.SetDateTime(kNoon - 1.0 / 24);
        txn->Unread = 1;
        AddTo(*txn, 0, from);
        for (const TAddress& a : to) AddTo(*txn, 2, a);
        return txn;
    }
    // The role is an index into the address lists: Message puts the sender in list 0 and the
    // recipients in list 2. An entry without a name takes its address as name and display text.
    static void AddTo(TTxnSyncMessage& txn, size_t role, const TAddress& a) {
        TSrvAddressEntry& entry = txn.Addresses.Lists[role].Add(0);
        entry.AddressType = "SMTP";
        entry.Address = a.Address;
        entry.Name = a.Name.empty() ? a.Address : a.Name;
        entry.DisplayText = Rtl::Utf8ToUtf16(entry.Name);
    }
    static void Attach(TTxnSyncMessage& txn, const std::string& fileName, uint8_t kind = akFile, uint32_t size = 100) {
        TTxnDataAttach attach;
        attach.Kind = kind;
        attach.FileName = fileName;
        attach.Size = size;
        txn.Attachments.push_back(attach);
        // The flag is kept apart from the list, so both are set together.
        txn.HasAttachments = 1;
    }
    // The message number.
    uint32_t Sync(TTxnSyncMessage& txn) {
        Run(txn);
        return static_cast<uint32_t>(txn.SummaryEid.Key2);
    }

    TDbDataSummary Summary(uint32_t messageId) {
        TDbDataSummary summary;
        summary.MessageId = messageId;
        TAppMessage::ReadSummary(Tables, summary, MissingRaises, BtrLockNone);
        return summary;
    }
    TDbDataFolder Folder(uint32_t folderId) {
        TDbDataFolder folder;
        folder.FolderId = folderId;
        TAppFolder::ReadFolderById(Tables, folder, MissingRaises, BtrLockNone);
        return folder;
    }
    // The folders the message stands in (attachment shortcuts included), by folder number.
    std::multiset<uint32_t> FoldersOf(uint32_t messageId) {
        // A multiset keeps duplicates, so a message that stands twice in one folder shows up as
        // two entries.
        std::multiset<uint32_t> folders;
        for (const TDbDataShortcut& s : TAppMessageShortcuts::StoredShortcuts(Tables, messageId))
            folders.insert(s.FolderId);
        return folders;
    }
    // The child of a folder by its shown name (0 when there is none).
    uint32_t Child(uint32_t parentId, const std::u16string& name) {
        TDbTable* folders = Tables.Table(DbTableFolder);
        TDbDataFolder folder;
        // Reads the folders in order of number from the first one and returns the first match. The
        // displayed name is tried as well as the stored one, because name folders store a key such
        // as "Me 0" as their name.
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
            folders->Read(folder, KeyFolderId, BtrLockNone, get);
            if (folders->EndOrCheck()) return 0;
            if (folder.ParentId == parentId &&
                (folder.Name == name || TAppFolder::FolderDisplayName(folder, "*N") == name))
                return folder.FolderId;
        }
    }
    // The records of a table.
    template <typename D>
    size_t Count(int table, TDbKeyId keyId) {
        TDbTable* t = Tables.Table(table);
        D record;
        size_t n = 0;
        // The count goes up only when the loop moves on to the next record, so an empty table
        // gives 0 and the read that meets the end is not counted. D must be the record type of the
        // table.
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext, ++n) {
            t->ReadFixed(record, keyId, BtrLockNone, get);
            if (t->EndOrCheck()) return n;
        }
    }
    // Makes the user's own address known.
    void OwnAddress(const std::string& address) {
        Txn([&] {
            TDbDataAddress own;
            own.AddrType = "SMTP";
            own.EmailAddress = address;
            own.AddressClass = acOwn;
            own.FolderId = ftMyAddresses;
            TAppAddress::StoreAddress(Tables, own, ftMyAddresses);
        });
    }
    TDbDataAddress StoredAddress(const std::string& address) {
        TDbDataAddress stored;
        stored.AddrType = "SMTP";
        stored.EmailAddress = address;
        // A missing address fails the test without ending it. The caller then gets a record with
        // just the type and address filled in.
        EXPECT_TRUE(TAppAddress::ReadAddressByKey(Tables, stored, MissingAllowed, BtrLockNone)) << address;
        return stored;
    }

    // As a member it is set before SetUp runs and lasts for the whole test, so that local days
    // agree with kNoon, which is given in UTC.
    TestSupport::TScopedTimeZone Zone{"UTC"};
    std::string Dir;
    std::unique_ptr<TSrvServer> Server;
    TSrvSessionId Id;
    TDbTables Tables;
    uint32_t SourceNumber = 0;
    TrQoEid SourceEid;
    uint32_t StoreRoot = 0, Inbox = 0, Deleted = 0;
};

}  // namespace MessageTest
