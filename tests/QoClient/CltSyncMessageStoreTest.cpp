/*
 * Runs synchronization passes of a fixture mail store into a real catalog and checks what is
 * added, changed, kept and removed. The fixture logs on to TFixtureDriver and adds a source for
 * it; a test then alters the store, calls SyncMessageStore through a TCltSyncContext and reads the
 * counters, the log lines and the catalog's records. The context carries all input and results of
 * one pass, so each pass needs a new one, while driver and catalog live through the whole test.
 * Failures are planted with Driver.FailOn, which runs a callback inside the named driver call.
 */
#include "CltSyncMessageStore.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "AppMessage.h"
#include "BtrCall.h"
#include "BtrSession.h"
#include "BtrWrapper.h"
#include "CltMapiEvents.h"
#include "CltSyncThread.h"
#include "MdoExceptions.h"
#include "MdoFixtureDriver.h"
#include "QoExceptions.h"
#include "SrvAddressList.h"
#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "SeBitmap.h"
#include "SeIndexEngine.h"
#include "TestSupport.h"
#include "TxnMessage.h"
#include "TxnSource.h"
#include "TxnSync.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

using MdoFixture::TFixtureDriver;

// What one client of the engine asks of it while the object lives: every call, and the calls that
// write, lock a record or open a transaction.
class TEngineCalls {
public:
    // Copies the client id of the session's wrapper, then puts Entry in front of the engine for
    // calls made through TBtrWrapper. Entry counts the calls that carry this id and passes every
    // call on to the real BTRCALLID.
    TEngineCalls(TSrvServer& server, const TSrvSessionId& session) {
        auto* btr = dynamic_cast<TBtrSession*>(server.SessionOf(session).Tables().Session());
        std::memcpy(FClient, btr->Wrapper->ClientId, sizeof FClient);
        // If the process has this library loaded already, dlopen returns that same instance with
        // its reference count raised, so forwarded calls reach the engine that holds the open
        // files.
        FLibrary = ::dlopen((TestSupport::BinDir() + "libwbtrv32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        FEngine = reinterpret_cast<TBtrEngineEntry>(::dlsym(FLibrary, "BTRCALLID"));
        // Must be set before Entry is installed, as Entry dereferences it on its first call.
        Current = this;
        TBtrWrapper::UseEngineEntry(&Entry);
    }
    ~TEngineCalls() {
        // The hook comes off first. A call arriving after Current is cleared or the library is
        // closed would otherwise run through a dead pointer.
        TBtrWrapper::UseEngineEntry(nullptr);
        Current = nullptr;
        ::dlclose(FLibrary);
    }
    // A copy would close the library a second time and take the hook away from the object still in
    // use.
    TEngineCalls(const TEngineCalls&) = delete;
    TEngineCalls& operator=(const TEngineCalls&) = delete;

    // Atomic because Entry runs on whatever thread calls the engine.
    std::atomic<int> All{0}, Touching{0};

private:
    static int16_t Entry(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
                         void* keyBuffer, uint8_t keyLength, int8_t keyNumber, const uint8_t* clientId) {
        TEngineCalls& self = *Current;
        // Calls of other clients are forwarded uncounted, so work the server does under another id
        // does not disturb the numbers.
        if (std::memcmp(clientId, self.FClient, sizeof self.FClient) == 0) {
            ++self.All;
            // The remainder strips the bias for concurrent transactions, so a begin asked for as
            // concurrent is recognised like a plain one. What is left at or above BTR_OP_BIAS_WAIT
            // carries a lock bias and counts as touching whatever the operation is.
            const int base = operation % BTR_OP_CONCURRENT;
            if (base == BTR_OP_INSERT || base == BTR_OP_DELETE || base == BTR_OP_UPDATE_CHUNK ||
                base == BTR_OP_BEGIN_TRANSACTION || base == BTR_OP_END_TRANSACTION ||
                base == BTR_OP_ABORT_TRANSACTION || base >= BTR_OP_BIAS_WAIT)
                ++self.Touching;
        }
        return self.FEngine(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber,
                            clientId);
    }

    // The engine's entry point is a plain function without a context argument, so the object is
    // reached through this static. Only one TEngineCalls may therefore exist at a time.
    static inline TEngineCalls* Current = nullptr;
    uint8_t FClient[16] = {};
    void* FLibrary = nullptr;
    TBtrEngineEntry FEngine = nullptr;
};

// Starts each test with one store and an empty catalog: two messages in Inbox, one in
// Inbox/Projects, one in Deleted Items, and an appointment in Calendar that must stay out. The 4
// mails are the base of the counts in the tests.
class CltSyncMessageStoreTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Driver.SourceName = "Personal Folders";
        // Inbox appears twice, so two messages share the subject "In Inbox". A test that looks
        // records up by subject has to rename one of them first.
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
        // The number of the source is known only once the transaction has run.
        SourceEid = add.Source->SourceEid;
    }
    std::unique_ptr<TCltSyncContext> Context(TSyncPassMode mode) {
        auto context = std::make_unique<TCltSyncContext>();
        context->Driver = &Driver;
        context->SourceEid = SourceEid;
        context->Session = Session.get();
        context->Mode = mode;
        context->StartTime = 46000;
        return context;
    }
    std::unique_ptr<TCltSyncContext> Pass(TSyncPassMode mode) {
        auto context = Context(mode);
        SyncMessageStore(*context);
        return context;
    }
    // Counts the messages in the index map of this source, whose number is Key3 of its id. No map
    // at all means that nothing is filed yet.
    int Catalogued() {
        TTxnMessageReadMap map;
        map.SourceNumber = uint32_t(SourceEid.Key3);
        Run(map);
        return map.IndexMap ? map.IndexMap->Count() : 0;
    }
    void DeleteFirst(const std::string& path) {
        // Works on a copy of the id: the list handed to the driver only points at these bytes, and
        // the message that owns the original goes away during the call.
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
        // In MAPI two entry ids may differ in their bytes and still name the same object, so the
        // comparison is left to the driver.
        find.CompareEntryIds = [this](const std::string& s, const std::string& a, const std::string& b) {
            return Driver.CompareEntryIds(s, a, b);
        };
        Run(find);
        return find.Folder != nullptr;
    }

    MdoFixture::TFixtureMessage& AddMail(const std::string& path, const std::string& subject) {
        auto& m = Driver.AddMessage(path);
        m.Subject = subject;
        m.SetSender("Ann Able", "ann@work.example").AddTo("Bob", "bob@work.example");
        m.SetTime(2024, 5, 16, 9);
        return m;
    }
    // The catalog's record of the message with that subject: its number, entry id and Keep.
    struct TRecord {
        uint32_t MessageId = 0;
        std::string EntryId;
        uint8_t Keep = 0;
        std::string FolderEntryId;
    };
    // Walks the whole summary table and returns every match, so a result of size 1 also proves
    // that the message was not filed twice.
    std::vector<TRecord> Records(const std::u16string& subject) {
        std::vector<TRecord> records;
        Server([&](TDbTables& tables) {
            TxnTest::ForEachRecord<TDbDataSummary>(
                tables, DbTableSummary, KeySummaryMessage, [&](const TDbDataSummary& summary) {
                    if (summary.Subject == subject)
                        records.push_back({summary.MessageId, summary.EntryId, summary.Keep, summary.FolderEntryId});
                });
        });
        return records;
    }
    void SetKeep(uint32_t messageId) {
        TTxnMessageSetKeep keep;
        keep.Eids.Add(std::make_unique<TrQoEid>(MessageEid(messageId)));
        keep.Keep = true;
        Run(keep);
    }
    // Moves the first message of a folder as the mail program would, with its report queued; its
    // new entry id.
    std::string MoveReported(const std::string& from, const std::string& to) {
        auto& source = Driver.Folder(from);
        std::string id = source.Messages[0]->EntryId;
        TMdoEntryListItem item{uint32_t(id.size()), reinterpret_cast<uint8_t*>(id.data())};
        TMdoEntryList list{1, &item};
        Driver.MoveMessage(Driver.StoreEntryId, source.EntryId, &list, Driver.Folder(to).EntryId);
        // Read after the move, because the store gives the moved message a new id; the moved
        // message is taken to be the last one in its new folder.
        std::string moved = Driver.Folder(to).Messages.back()->EntryId;
        const std::string parent = Driver.Folder(to).EntryId, oldParent = source.EntryId;
        // The report carries the new id, the new parent, the old id and the old parent, each as a
        // length and a pointer, since entry ids are binary and have no terminator.
        const uint8_t* bytes[] = {
            reinterpret_cast<const uint8_t*>(moved.data()), reinterpret_cast<const uint8_t*>(parent.data()),
            reinterpret_cast<const uint8_t*>(id.data()), reinterpret_cast<const uint8_t*>(oldParent.data())};
        MapiEventCallback(nullptr, nullptr, mekMoved, mokMessage, uint32_t(moved.size()), &bytes[0],
                          uint32_t(parent.size()), &bytes[1], uint32_t(id.size()), &bytes[2],
                          uint32_t(oldParent.size()), &bytes[3]);
        return moved;
    }

    TFixtureDriver Driver;
    TrQoEid SourceEid;
};

TEST_F(CltSyncMessageStoreTest, MessageClassFilter) {
    // The start of the class is matched in any case and may follow "Report.", but the contact
    // class is refused only in its exact spelling: "IPM.Contact" is out and "ipm.contact" is in.
    // An empty class is never mail.
    struct Case {
        const char* Class;
        bool Syncable;
    } cases[] = {{"IPM.Note", true},
                 {"ipm.note.smime", true},
                 {"Report.IPM.Note.NDR", true},
                 {"REPORT.ipm.Note.DR", true},
                 {"IPM.Contact", false},
                 {"ipm.contact", true},
                 {"IPM.Appointment", false},
                 {"IPM.Task", false},
                 {"IPM.StickyNote", false},
                 {"IPM.Activity", false},
                 {"ipm.microsoft.Schedule", false},
                 {"IPM.Note.FolderPub.Data.x", false},
                 {"IPC.Note", false},
                 {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsSyncableMessageClass(Driver, c.Class), c.Syncable) << c.Class;
    TFixtureDriver other;
    // A driver without entry ids cannot be synchronized at all, so even a plain note is refused.
    other.UsesEntryIds = false;
    EXPECT_FALSE(IsSyncableMessageClass(other, "IPM.Note"));
}

TEST_F(CltSyncMessageStoreTest, FullPassCataloguesMailThenRemovesWhatTheStoreLost) {
    auto first = Pass(TSyncPassMode::Full);
    EXPECT_EQ(first->Added, 4);
    EXPECT_EQ(first->Errors, 0);
    EXPECT_EQ(Catalogued(), 4);
    EXPECT_TRUE(InCatalog("Inbox/Projects"));
    EXPECT_FALSE(InCatalog("Calendar")) << "non-mail folders never reach the catalog";

    auto second = Pass(TSyncPassMode::Full);
    EXPECT_EQ(second->Added, 0);
    EXPECT_EQ(second->Changed, 0);
    EXPECT_EQ(second->AlreadyOrganized, 4);
    EXPECT_EQ(second->Removed, 0);

    DeleteFirst("Inbox");
    // Removal means finding catalog records that a pass did not see, which only a full pass does.
    // The lost message thus stays counted at 4 through the quick pass and drops to 3 with the full
    // one.
    auto quick = Pass(TSyncPassMode::Quick);
    EXPECT_EQ(quick->Removed, 0) << "a quick pass deletes nothing";
    EXPECT_EQ(Catalogued(), 4);
    auto full = Pass(TSyncPassMode::Full);
    EXPECT_EQ(full->Removed, 1);
    EXPECT_EQ(Catalogued(), 3);
}

TEST_F(CltSyncMessageStoreTest, APassOverAnUnchangedStoreLeavesTheCatalogAndTheMessagesAlone) {
    Pass(TSyncPassMode::Full);
    // Taken after the first pass, which has to open each message. If the number is the same at the
    // end, the later passes recognised unchanged mail from the folder rows alone.
    const int loads = Driver.Calls("SummaryGetMessage");
    for (TSyncPassMode mode : {TSyncPassMode::Full, TSyncPassMode::Quick}) {
        SCOPED_TRACE(int(mode));
        TEngineCalls calls(Srv(), Session->SessionId);
        auto again = Pass(mode);
        EXPECT_EQ(again->Unchanged, 4);
        EXPECT_EQ(again->AlreadyOrganized, 4);
        EXPECT_EQ(again->Added + again->Changed + again->Removed + again->Errors, 0);
        // Guards the next check: with a wrong client id nothing would be counted, and zero
        // touching calls would prove nothing.
        EXPECT_GT(calls.All, 0) << "the pass reads the catalog through this client";
        EXPECT_EQ(calls.Touching, 0) << "no write, record lock or transaction";
    }
    EXPECT_EQ(Driver.Calls("SummaryGetMessage"), loads) << "no message is opened";
}

TEST_F(CltSyncMessageStoreTest, AChangedAMovedADeletedAndANewMessageInOnePass) {
    // The two Inbox messages need different subjects here, as the records are looked up by subject
    // after the pass.
    Driver.Folder("Inbox").Messages[1]->Subject = "Moved away";
    Driver.Folder("Inbox/Projects").Messages[0]->Subject = "Moved along";
    Pass(TSyncPassMode::Full);
    auto& changed = *Driver.Folder("Inbox").Messages[0];
    changed.Subject = "Changed";
    changed.Touch();
    // Moved as a personal-folders store moves mail (a new entry id), and as a store that keeps it.
    auto& inbox = Driver.Folder("Inbox").Messages;
    std::string away = inbox[1]->EntryId;
    TMdoEntryListItem item{uint32_t(away.size()), reinterpret_cast<uint8_t*>(away.data())};
    TMdoEntryList list{1, &item};
    Driver.MoveMessage(Driver.StoreEntryId, Driver.Folder("Inbox").EntryId, &list,
                       Driver.Folder("Deleted Items").EntryId);
    auto& projects = Driver.Folder("Inbox/Projects").Messages;
    // Puts the same message object into the other folder, so it keeps its entry id; the move above
    // gave its message a new one.
    inbox.push_back(projects[0]);
    projects.erase(projects.begin());
    // The message just moved here stands behind the one from SetUp, so the first is the older
    // message and "Moved away" survives.
    DeleteFirst("Deleted Items");
    AddMail("Inbox/Projects", "New");

    auto context = Pass(TSyncPassMode::Full);
    EXPECT_EQ(context->Errors, 0);
    // The store now holds 4 messages: 2 changed, 2 added and none unchanged. In the catalog 4
    // records gain 2 and lose 2, which leaves 4 again.
    EXPECT_EQ(context->Changed, 2) << "the changed message and the one moved under its entry id";
    EXPECT_EQ(context->Added, 2) << "the new message and the one moved under a new entry id";
    EXPECT_EQ(context->Unchanged, 0);
    EXPECT_EQ(context->Removed, 2) << "the deleted message and the old record of the moved one";
    EXPECT_EQ(Catalogued(), 4);
    EXPECT_EQ(Records(u"Changed").size(), 1u);
    EXPECT_EQ(Records(u"New").size(), 1u);
    ASSERT_EQ(Records(u"Moved along").size(), 1u);
    EXPECT_EQ(Records(u"Moved along")[0].FolderEntryId, Driver.Folder("Inbox").EntryId);
    ASSERT_EQ(Records(u"Moved away").size(), 1u);
    EXPECT_EQ(Records(u"Moved away")[0].FolderEntryId, Driver.Folder("Deleted Items").EntryId);

    // One more pass must find everything settled; a record left with a stale folder or entry id
    // would be written again here.
    TEngineCalls calls(Srv(), Session->SessionId);
    EXPECT_EQ(Pass(TSyncPassMode::Full)->Unchanged, 4);
    EXPECT_EQ(calls.Touching, 0);
}

TEST_F(CltSyncMessageStoreTest, AFullPassKeepsMailWhoseIndexNumberDiffersFromItsMessageNumber) {
    // A released index number is given to the next new message once the index is clean, so the
    // two numbers of a message part; the pass must tell the unseen set the index number.
    Rtl::SetManualClock(46000);
    Pass(TSyncPassMode::Full);
    DeleteFirst("Inbox");
    EXPECT_EQ(Pass(TSyncPassMode::Full)->Removed, 1);
    TSrvServer& server = Srv();
    TDbTables tables = server.SessionOf(Session->SessionId).Tables();
    // Called directly, so that the index is clean before "Late" arrives and takes over the
    // released number.
    server.IndexEngine->RunNow(*tables.Session(), tables);
    Rtl::SetManualClock(46001);
    auto& late = Driver.AddMessage("Inbox");
    late.Subject = "Late";
    late.SetSender("Ann Able", "ann@work.example").AddTo("Bob", "bob@work.example");
    late.SetTime(2024, 5, 16, 9);
    EXPECT_EQ(Pass(TSyncPassMode::Full)->Added, 1);
    ASSERT_EQ(Catalogued(), 4);
    // With the message number in place of the index number, a pass would take live mail for unseen
    // and remove it, and the following one would add it again. Two rounds catch both halves.
    for (int pass = 0; pass < 2; ++pass) {
        auto again = Pass(TSyncPassMode::Full);
        EXPECT_EQ(again->Removed, 0);
        EXPECT_EQ(again->Added, 0);
        EXPECT_EQ(Catalogued(), 4);
    }
    // The clock is shared by the whole process, so later tests need the real one back.
    Rtl::UseSystemClock();
}

TEST_F(CltSyncMessageStoreTest, AFullPassThatMissesAFolderRemovesNothing) {
    Pass(TSyncPassMode::Full);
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
        // The folder is missed in two ways. Either its entry id is listed as unchecked, or its
        // contents table throws; the callback runs for every folder but fails only while the pass
        // stands in Inbox/Projects.
        if (c.Unchecked) context.Unchecked.insert(Driver.Folder("Inbox/Projects").EntryId);
        else
            Driver.FailOn("ContentsTable", [&] {
                if (context.FolderPath() == projects) throw Rtl::Exception("The folder cannot be read");
            });
        SyncMessageStore(context);
        // The callback refers to the context of this round, so it has to be gone before the next
        // pass and before the context is destroyed.
        Driver.FailOn("ContentsTable", {});
        // A folder left out on purpose counts as skipped, a failing one as an error. Either is
        // enough to suppress the cleanup, because the pass can no longer tell lost mail from mail
        // it never looked at.
        EXPECT_EQ(context.FoldersSkipped, c.Unchecked ? 1 : 0);
        EXPECT_EQ(context.Errors, c.Unchecked ? 0 : 1);
        EXPECT_EQ(context.Removed, 0) << "the missed folder's messages were not seen, yet still exist";
        EXPECT_EQ(Catalogued(), catalogued);
        auto lines = context.LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "*** Cleanup skipped: not every folder was organized"),
                  lines.end());
        if (c.Unchecked) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "*Skipped: " + projects), lines.end());
        }

        // The next pass over every folder removes only what the store lost.
        EXPECT_EQ(Pass(TSyncPassMode::Full)->Removed, 1);
        // The second round starts from the lower number: the catalog goes from 4 to 3 and then to
        // 2.
        EXPECT_EQ(Catalogued(), --catalogued);
    }
}

TEST_F(CltSyncMessageStoreTest, AMessageThatFailsIsLoggedWithItsLocalDateToTheSecond) {
    // In this POSIX notation -1 means one hour ahead of UTC. Summer time runs from the last Sunday
    // of March to that of October and adds another hour.
    TestSupport::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The format settings are global. They are saved here and put back before the checks, so that
    // a failed check cannot leave them changed.
    const Rtl::TFormatSettings saved = Rtl::FormatSettings();
    Rtl::TFormatSettings settings = saved;
    settings.LongTimeFormat = "hh:nn:ss";
    Rtl::SetFormatSettings(settings);
    Driver.FailOn("SummaryGetMessage", [] { throw Rtl::Exception("The message cannot be read"); });
    auto context = Pass(TSyncPassMode::Full);
    Driver.FailOn("SummaryGetMessage", {});
    Rtl::SetFormatSettings(saved);
    auto lines = context->LogLines();
    // Received at 09:00 UTC, which is 11:00 summer time in that zone.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** Subject = In Inbox/Projects; Date = 15 May 2024 11:00:00"),
              lines.end())
        << testing::PrintToString(lines);
}

TEST_F(CltSyncMessageStoreTest, MailThatVanishesOrFailsDuringThePassIsNoReasonToSkipTheCleanUp) {
    Pass(TSyncPassMode::Full);
    DeleteFirst("Inbox/Projects");
    auto& changed = *Driver.Folder("Inbox").Messages[0];
    changed.Subject = "Changed";
    changed.Touch();
    AddMail("Inbox", "Vanishes");
    AddMail("Inbox", "Fails");
    // The mail program deletes two messages between the pass's reading of their rows and of the
    // messages; one more cannot be read.
    Driver.FailOn("SummaryGetMessage", [&] {
        // Each opening of a message finds the next target in list order: the first deletes
        // "Changed", the second "Vanishes" and the third throws for "Fails". The other Inbox
        // message is unchanged and never opened, so it uses up no turn. Returning right after
        // RemoveMessage matters, as the list being walked has just lost an element.
        for (auto& m : Driver.Folder("Inbox").Messages) {
            if (m->Subject == "Changed" || m->Subject == "Vanishes") return Driver.RemoveMessage(m->EntryId);
            if (m->Subject == "Fails") throw EMdoException("The message cannot be read");
        }
    });
    auto context = Pass(TSyncPassMode::Full);
    Driver.FailOn("SummaryGetMessage", {});
    EXPECT_EQ(context->Errors, 1) << "only the message that could not be read";
    EXPECT_EQ(context->Added, 0);
    // A removal happened, so the cleanup did run in spite of the error and the vanished mail.
    EXPECT_EQ(context->Removed, 1) << "the one deleted before the pass";
    auto lines = context->LogLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "*** Cleanup skipped: not every folder was organized"),
              lines.end());
    // The changed one that vanished while it was compared counts as unchanged; its deletion's
    // report, or the next full pass, removes it.
    EXPECT_EQ(Catalogued(), 3);
    auto next = Pass(TSyncPassMode::Full);
    EXPECT_EQ(next->Removed, 1);
    EXPECT_EQ(next->Added, 1) << "the one that could not be read";
    EXPECT_EQ(Catalogued(), 3);
}

TEST_F(CltSyncMessageStoreTest, AFullDiskStopsThePassAtItsFirstError) {
    // The record manager's status 18 reaches the client as its own error.
    EXPECT_THROW(Server([](TDbTables& tables) {
                     // Sets the status by hand, as a full disk cannot be produced here, and lets
                     // CheckStatus turn it into the exception that crosses to the client.
                     TDbTable* table = tables.Table(DbTableSummary);
                     table->Status = 18;
                     table->CheckStatus();
                 }),
                 EQoErrorDiskFull);

    // With these there are 9 messages, each of which would meet the error; a single call of
    // SummaryGetMessage shows that the pass ended at the first.
    for (int i = 0; i < 5; ++i) AddMail("Inbox", "More " + std::to_string(i));
    Driver.FailOn("SummaryGetMessage",
                  [] { throw EQoErrorDiskFull("Database error 18: The disk is full\r\n\r\nFile: \"Tsm.dat\""); });
    auto context = Context(TSyncPassMode::Full);
    try {
        SyncMessageStore(*context);
        ADD_FAILURE() << "the pass went on";
    } catch (const EQoErrorDiskFull& e) {
        // The pass replaces the engine's text with its own, so only the beginning of the new
        // message is compared.
        EXPECT_EQ(std::string(e.what()).rfind("The disk of the catalog is full. Synchronization stopped", 0), 0u)
            << e.what();
    }
    Driver.FailOn("SummaryGetMessage", {});
    EXPECT_EQ(Driver.Calls("SummaryGetMessage"), 1);
    EXPECT_EQ(context->Errors, 0) << "the run logs the one error that ended it";
    EXPECT_EQ(context->Removed, 0);
}

// Damage is met once: every later message would meet it again, one error each.
TEST_F(CltSyncMessageStoreTest, DamageOfTheCatalogStopsThePassAtItsFirstError) {
    for (int i = 0; i < 5; ++i) AddMail("Inbox", "More " + std::to_string(i));
    const std::string damage = "The catalog is damaged: a record of \"Tfl.dat\" cannot be read.";
    Driver.FailOn("SummaryGetMessage", [&] { throw EDbCatalogDamaged(damage); });
    auto context = Context(TSyncPassMode::Full);
    try {
        SyncMessageStore(*context);
        ADD_FAILURE() << "the pass went on";
    } catch (const EDbCatalogDamaged& e) {
        // Unlike the full disk, damage is passed on with its message unaltered, so the name of the
        // damaged file reaches the caller.
        EXPECT_EQ(e.Message(), damage);
    }
    Driver.FailOn("SummaryGetMessage", {});
    EXPECT_EQ(Driver.Calls("SummaryGetMessage"), 1);
    EXPECT_EQ(context->Errors, 0);
}

TEST_F(CltSyncMessageStoreTest, AMessageWithMoreAddressesThanTheCatalogHoldsIsFiledWithTheFirstOnes) {
    auto& crowd = AddMail("Inbox", "Crowd");
    // Together with Bob from AddMail the message has 1401 recipients. The cut costs a warning and
    // no error, and the message still counts as added, 4 + 1 = 5.
    for (int i = 0; i < 1400; ++i)
        crowd.AddTo("Recipient number " + std::to_string(i), "recipient" + std::to_string(i) + "@lists.example");
    auto first = Pass(TSyncPassMode::Full);
    EXPECT_EQ(first->Errors, 0);
    EXPECT_EQ(first->Added, 5);
    EXPECT_EQ(first->Warnings, 1);
    const std::vector<TRecord> records = Records(u"Crowd");
    ASSERT_EQ(records.size(), 1u);
    Server([&](TDbTables& tables) {
        TDbDataDetail detail;
        detail.MessageId = records[0].MessageId;
        ASSERT_TRUE(TAppMessage::ReadDetail(tables, detail, MissingAllowed, BtrLockNone));
        TSrvAddressList to;
        TSrvAddressList::Decode(to, detail.AddressLists[2]);
        // The upper bound proves that the list was cut, the lower one that a good part was kept.
        // The two entries below show that it was cut from the end, with the order preserved.
        ASSERT_GT(to.Count(), 500u);
        EXPECT_LT(to.Count(), 1401u);
        EXPECT_EQ(to.Entries[0]->Address, "bob@work.example");
        EXPECT_EQ(to.Entries[1]->Address, "recipient0@lists.example");
    });
    // The stored list is now shorter than the one in the store. That difference must not make the
    // message look changed, or each pass would write it and warn again.
    auto second = Pass(TSyncPassMode::Full);
    EXPECT_EQ(second->Errors, 0);
    EXPECT_EQ(second->Warnings, 0) << "an unchanged message is not written, nor logged, again";
    EXPECT_EQ(second->Unchanged, 5);
}

TEST_F(CltSyncMessageStoreTest, MovesReportedDuringThePassKeepOneRecordWithWhatTheUserSet) {
    SuspendMapiEvents();
    // Gives the second Inbox message its own subject, so that each case can pick its record by
    // subject.
    Driver.Folder("Inbox").Messages[1]->Subject = "In Inbox too";
    Pass(TSyncPassMode::Full);
    // The pass walks the Inbox, Inbox/Projects, then Deleted Items.
    struct Case {
        const char* What;
        TSyncPassMode Mode;
        const char* After;
        const char* Subject;
        const char* From;
        const char* To;
    } cases[] = {
        {"from a walked folder to one not walked yet", TSyncPassMode::Full, "Inbox", "In Inbox", "Inbox",
         "Inbox/Projects"},
        {"the same in a quick pass", TSyncPassMode::Quick, "Inbox", "In Inbox too", "Inbox", "Inbox/Projects"},
        {"into a walked folder", TSyncPassMode::Full, "Deleted Items", "In Inbox/Projects", "Inbox/Projects", "Inbox"},
        {"into Deleted Items once walked", TSyncPassMode::Full, "Deleted Items", "In Inbox", "Inbox/Projects",
         "Deleted Items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SetKeep(Records(Rtl::Utf8ToUtf16(c.Subject))[0].MessageId);
        std::string moved;
        auto context = Context(c.Mode);
        context->AfterFolder = [&](TMdoFolder& folder) {
            // AfterFolder is called for each folder walked; the first test keeps the move from
            // happening a second time.
            if (!moved.empty() || folder.EntryId != Driver.Folder(c.After).EntryId) return;
            auto& messages = Driver.Folder(c.From).Messages;
            // MoveReported takes the first message of a folder, so the wanted one is swapped to
            // the front.
            for (auto& m : messages)
                if (m->Subject == c.Subject) std::swap(m, messages[0]);
            moved = MoveReported(c.From, c.To);
        };
        SyncMessageStore(*context);
        ASSERT_FALSE(moved.empty());
        EXPECT_EQ(context->Errors, 0);
        // While the report is queued, the pass must neither remove the record with the old entry
        // id nor file the new id as a new message. Otherwise the Keep flag would go with the old
        // record, and the message would come back without it.
        EXPECT_EQ(context->Removed, 0);
        EXPECT_EQ(context->Added, 0);
        // The report, as the store-event thread applies it after the run.
        TCltMessageContext messageContext;
        // The queue gives the old entry id for the new one. With it the write below finds the
        // existing record and changes it; the checks after it expect one record, with the new id
        // and Keep still set.
        messageContext.OldEntryId = QueuedMoveOrigin(moved);
        EXPECT_FALSE(messageContext.OldEntryId.empty());
        SuspendMapiEvents();
        auto message = Driver.GetMessage(Driver.StoreEntryId, moved);
        TCltFolderContext folderContext;
        folderContext.FolderPath = c.To;
        folderContext.Recycled = std::string(c.To) == "Deleted Items";
        WriteSyncMessage(Session.get(), Driver, TSyncPassMode::StoreEvent, messageContext, *message, folderContext,
                         Driver.Folder(c.To).EntryId, TMdoStoreType::Pst, 46000);
        const std::vector<TRecord> records = Records(Rtl::Utf8ToUtf16(c.Subject));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].EntryId, moved);
        EXPECT_EQ(records[0].Keep, 1);
        EXPECT_EQ(Catalogued(), 4);
    }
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
    // Cancelled before it starts, the pass leaves by EAbort with nothing filed. The status is set
    // on the context, so the caller can still read it after the exception.
    context.CancelRequested = true;
    EXPECT_THROW(SyncMessageStore(context), Rtl::EAbort);
    EXPECT_EQ(context.Status, ssCancelled);
    EXPECT_EQ(Catalogued(), 0);
}

}  // namespace
