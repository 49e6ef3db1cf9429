#pragma once
// Shared by the transaction tests: a fresh catalog made by the server's own start-up (with its
// default folder tree), connected through the router on a session whose events the test sees,
// and helpers that write messages and shortcuts through the catalog rules inside the server.

#include "AppFolder.h"
#include "AppRulesSupport.h"
#include "AppShortcut.h"
#include "BtrTableAddress.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubGlobal.h"
#include "QoConfiguration.h"
#include "QoEventQueue.h"
#include "QoRouter.h"
#include "SrvServer.h"
#include "Txn.h"

#include "TestSupport.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TxnTest {

// Every record of a table, read whole, in the key's order.
template <typename D, typename F>
void ForEachRecord(TDbTables& tables, int table, TDbKeyId keyId, F visit) {
    TDbTable* file = tables.Table(table);
    D record;
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        file->Read(record, keyId, BtrLockNone, get);
        if (file->EndOrCheck()) return;
        visit(record);
    }
}

// Runs test code on the server side of the session, in a record-manager transaction.
class TServerTxn : public TTxn {
public:
    explicit TServerTxn(std::function<void(TDbTables&, TSrvSession&)> work) : FWork(std::move(work)) {
        InTransaction = true;
    }
    void Execute(TSrvSession& session, const Rtl::TGUID&) override {
        TDbTables tables = session.Tables();
        FWork(tables, session);
    }

private:
    std::function<void(TDbTables&, TSrvSession&)> FWork;
};

using AppTest::MessageOf;

class TTxnFixture : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        Dir = TestSupport::MakeTempDir("txn");
        {
            TSrvConfiguration cfg(Dir);
            cfg.Register(nullptr, nullptr);
            Catalog = cfg.CatalogGuid->GetAsGUID();
        }
        Program.RegisterCatalog(Catalog, 1, "store", Dir, "Test");
        Router = std::make_unique<TQoRouter>(Program);
        TQoRouter::SetGlobal(Router.get());
        Session = Router->Connect(Catalog, "ClientMain", 0, true, 0);
        Registration = Router->RegisterShortcutEvents([this](TQoEvent& e) { Seen.push_back(e.EventType); });
        TrQoEid none;
        Router->SetRegistrationFilter(Registration, none);
        FolderEvents = Router->RegisterFolderEvents([this](TQoEvent& e) {
            if (auto* f = dynamic_cast<TQoFolderEvent*>(&e))
                FolderSeen.push_back({e.EventType, f->Folder.FolderEid.Key1});
        });
    }
    void TearDown() override {
        if (Router) Router->Disconnect(Session);
        Router.reset();
    }

    void Run(TTxn& txn) { txn.Run(Session.get()); }
    // Test code inside the server, in one record-manager transaction; its events are delivered.
    void Server(std::function<void(TDbTables&)> work) {
        TServerTxn txn([&](TDbTables& tables, TSrvSession&) { work(tables); });
        Run(txn);
    }
    TSrvServer& Srv() { return *Router->Server; }

    TrQoEid FolderEid(uint32_t id, int16_t version = 0) {
        TrQoEid eid;
        MakeEid(eidFolder, version, Catalog, eid, {static_cast<int32_t>(id)});
        return eid;
    }
    TrQoEid MessageEid(uint32_t messageId) {
        TrQoEid eid;
        MakeEid(eidSummary, 0, Catalog, eid, {0, static_cast<int32_t>(messageId), 0});
        return eid;
    }
    TrQoEid ShortcutEid(uint32_t folderId, uint32_t messageId, uint16_t attach = 0) {
        TrQoEid eid;
        MakeEid(eidShortcut, 0, Catalog, eid,
                {static_cast<int32_t>(folderId), static_cast<int32_t>(messageId), static_cast<int32_t>(attach)});
        return eid;
    }

    TDbDataFolder Folder(uint32_t id) {
        TDbDataFolder folder;
        Server([&](TDbTables& tables) {
            folder.FolderId = id;
            TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockNone);
        });
        return folder;
    }
    bool Exists(uint32_t id) {
        bool found = false;
        Server([&](TDbTables& tables) {
            TDbDataFolder folder;
            folder.FolderId = id;
            found = TAppFolder::ReadFolderFixedById(tables, folder, MissingAllowed, BtrLockNone);
        });
        return found;
    }
    // A folder added through the rules under the parent (no type: the parent's child type).
    uint32_t AddFolder(uint32_t parent, const std::u16string& name, TAppFolderType type = ftNone) {
        TDbDataFolder folder;
        folder.ParentId = parent;
        folder.Name = name;
        folder.FolderType = type;
        Server([&](TDbTables& tables) { TAppFolder::InsertFolder(tables, folder, false); });
        return folder.FolderId;
    }
    void Update(uint32_t id, const std::function<void(TDbDataFolder&)>& change) {
        Server([&](TDbTables& tables) {
            TDbDataFolder folder;
            folder.FolderId = id;
            TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
            change(folder);
            TAppFolder::UpdateFolder(tables, folder, KeyFolderId);
        });
    }

    // A summary and a detail written as they stand; the number is the engine's.
    TDbDataSummary PutMessage(const std::u16string& subject, Rtl::TDateTime date, uint8_t unread = 0,
                              const std::function<void(TDbDataSummary&, TDbDataDetail&)>& change = nullptr) {
        TDbDataSummary summary;
        summary.Subject = subject;
        summary.Date = date;
        summary.Unread = unread;
        summary.IndexId = ++FLastIndex;
        TDbDataDetail detail;
        detail.Subject = Rtl::Utf16ToUtf8(subject);
        if (change) change(summary, detail);
        Server([&](TDbTables& tables) {
            TDbTable* summaries = tables.Table(DbTableSummary);
            summaries->Insert(summary, KeySummaryMessage);
            summaries->CheckStatus();
            detail.MessageId = summary.MessageId;
            TDbTable* details = tables.Table(DbTableDetail);
            details->Insert(detail, KeyDetailMessage);
            details->CheckStatus();
        });
        return summary;
    }
    // A correspondent folder under "Names" with one address filed in it; gives the address number.
    uint32_t PutName(const std::u16string& first, const std::u16string& last, const std::string& email,
                     uint32_t* folderId = nullptr) {
        TDbDataAddress address;
        Server([&](TDbTables& tables) {
            TDbDataFolder folder;
            folder.ParentId = ftNameRoot;
            folder.FolderType = ftCorrespondent;
            folder.NameClass = ncCorrespondent;
            folder.First = first;
            folder.Last = last;
            TAppFolder::InsertFolder(tables, folder, false);
            if (folderId) *folderId = folder.FolderId;
            address.FolderId = folder.FolderId;
            address.AddressClass = 2;
            address.AddrType = "SMTP";
            address.EmailAddress = email;
            address.DisplayName = first + u" " + last;
            // Unique by its key; the address rules make it from type and address.
            std::copy_n(email.begin(), std::min(email.size(), address.AddressKey.size()), address.AddressKey.begin());
            TDbTable* addresses = tables.Table(DbTableAddress);
            addresses->Insert(address, KeyAddressId);
            addresses->CheckStatus();
        });
        return address.AddressId;
    }
    static std::string AddressIds(std::initializer_list<uint32_t> ids) {
        std::string bytes;
        for (uint32_t id : ids)
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>(id >> (8 * i));
        return bytes;
    }
    void File(uint32_t folderId, const TDbDataSummary& summary, Rtl::TDateTime due = 0) {
        Server([&](TDbTables& tables) { TAppShortcut::AddShortcut(tables, folderId, due, nullptr, summary); });
    }

    void ClearSeen() {
        Seen.clear();
        FolderSeen.clear();
    }

    std::string Dir;
    Rtl::TGUID Catalog;
    Win::TWinRegistry Machine, User;
    TQoConfiguration Program{Machine, User};
    std::unique_ptr<TQoRouter> Router;
    std::unique_ptr<TQoSession> Session;
    TQoEventRegistration* Registration = nullptr;
    TQoEventRegistration* FolderEvents = nullptr;
    // Event types delivered (plain, summary and shortcut events of no folder).
    std::vector<uint8_t> Seen;
    // Folder events delivered: type and folder number.
    std::vector<std::pair<uint8_t, int32_t>> FolderSeen;

private:
    uint32_t FLastIndex = 0;
};

}  // namespace TxnTest
