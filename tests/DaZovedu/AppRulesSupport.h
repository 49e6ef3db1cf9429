#pragma once
// Shared by the catalog rule tests: a fresh catalog on the real engine with the default folder
// tree that catalog creation writes, one session with its configuration and event queue, and
// helpers to run rule code inside a record-manager transaction.

#include "AppFolder.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "CatalogTableSupport.h"
#include "DbStartup.h"
#include "DbTables.h"
#include "QoEventQueue.h"
#include "SrvConfiguration.h"

#include "RtlGuid.h"
#include "RtlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace AppTest {

// The message of the exception of that class that the work raises.
template <typename E, typename F>
std::string MessageOf(F work) {
    try {
        work();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

class TRulesFixture : public CatalogTest::TCatalogFixture {
protected:
    void SetUp() override {
        CatalogTest::TCatalogFixture::SetUp();
        if (HasFatalFailure()) return;
        Configuration = std::make_unique<TSrvConfiguration>(Dir);
        Services.Configuration = Configuration.get();
        Session->Services = &Services;
        Tables.Bind(Session.get());
        Queue = std::make_unique<TQoEventQueue>(Catalog, true);
        Tables.EventQueue = Queue.get();
        Txn([&] { TDbStartup::CreateDefaultFolders(Tables); });
        ClearEvents();
    }
    // Runs rule code in one record-manager transaction; a failure aborts it and is raised.
    template <typename F>
    void Txn(F work) {
        Session->BeginTransaction();
        Queue->BeginTransaction();
        try {
            work();
        } catch (...) {
            Session->AbortTransaction();
            Queue->RollbackTransaction();
            throw;
        }
        Session->CommitTransaction();
        Queue->CommitTransaction();
    }

    TDbDataFolder Folder(uint32_t id) {
        TDbDataFolder folder;
        folder.FolderId = id;
        EXPECT_TRUE(TAppFolder::ReadFolderById(Tables, folder, MissingAllowed, BtrLockNone)) << "folder " << id;
        return folder;
    }
    bool Exists(uint32_t id) {
        TDbDataFolder folder;
        folder.FolderId = id;
        return TAppFolder::ReadFolderFixedById(Tables, folder, MissingAllowed, BtrLockNone);
    }

    // A folder added under the parent with the given type (none: the parent's child type).
    uint32_t AddFolder(uint32_t parent, const std::u16string& name, TAppFolderType type = ftNone) {
        TDbDataFolder folder;
        folder.ParentId = parent;
        folder.Name = name;
        folder.FolderType = type;
        Txn([&] { TAppFolder::InsertFolder(Tables, folder, false); });
        return folder.FolderId;
    }

    // A stored shortcut, written as it stands (counters are the test's business).
    void PutShortcut(uint32_t folderId, uint32_t messageId, uint8_t kind, bool unread = false,
                     uint16_t catalogNumber = 0) {
        TDbDataShortcut shortcut;
        shortcut.CatalogNumber = catalogNumber;
        shortcut.MessageId = messageId;
        shortcut.FolderId = folderId;
        shortcut.Kind = kind;
        shortcut.Unread = unread;
        TDbTable* shortcuts = Tables.Table(DbTableShortcut);
        shortcuts->Insert(shortcut, KeyShortcutIdentity);
        shortcuts->CheckStatus();
    }

    std::vector<uint8_t> EventTypes() const {
        std::vector<uint8_t> types;
        for (size_t i = 0; i < Queue->Count(); ++i) types.push_back(Queue->At(i)->EventType);
        return types;
    }
    void ClearEvents() {
        while (!Queue->Empty()) Queue->RemoveHead();
    }

    Rtl::TGUID Catalog{};
    std::unique_ptr<TSrvConfiguration> Configuration;
    TDbServices Services;
    TDbTables Tables;
    std::unique_ptr<TQoEventQueue> Queue;
};

}  // namespace AppTest
