#pragma once
// Shared by the catalog rule tests: a fresh catalog on the real engine with the default folder
// tree, one session with its configuration and event queue, and helpers to run rule code inside a
// record-manager transaction.

#include "AppFolder.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "CatalogTableSupport.h"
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

struct TDefaultFolder {
    uint32_t Number;
    uint32_t Parent;
    uint8_t Type;
    const char16_t* Name;
    uint8_t Hot;
};

// The default tree of a new catalog (the name folders "Me" and "Unsorted" keep their name in a
// name part, as catalog creation makes them).
inline constexpr TDefaultFolder kDefaultFolders[] = {
    {1, 0, 1, u"Root", 0},           {7, 1, 7, u"Current Search Results", 0},
    {15, 1, 15, u"Organizer", 0},    {21, 15, 21, u"To Do", 0},
    {22, 21, 22, u"Do Now", 0},      {23, 21, 23, u"Do Later", 0},
    {34, 15, 34, u"Dates", 0},       {36, 34, 36, u"Today", 1},
    {37, 34, 37, u"Yesterday", 1},   {38, 34, 38, u"This Week", 1},
    {39, 34, 39, u"Last Week", 1},   {53, 15, 53, u"My Folders", 0},
    {48, 15, 48, u"Search Results", 0}, {27, 15, 27, u"Names", 0},
    {42, 15, 42, u"Attachments", 0}, {43, 42, 43, u"All Attachments", 0},
    {44, 42, 44, u"Attached Messages", 0}, {999, 1, 2, u"Placeholder", 0},
    {35, 34, 35, u"New Since", 1},   {28, 27, 28, u"Me", 0},
    {30, 27, 30, u"Unsorted", 0},
};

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
        Txn([&] {
            for (const auto& f : kDefaultFolders) {
                TDbDataFolder folder;
                folder.FolderId = f.Number;
                folder.ParentId = f.Parent;
                folder.FolderType = f.Type;
                folder.Name = f.Name;
                folder.Hot = f.Hot;
                if (f.Type == 28 || f.Type == 30) folder.Other = f.Name;
                TAppFolder::InsertFolder(Tables, folder, true);
            }
        });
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
        EXPECT_TRUE(TAppFolder::ReadFolderById(Tables, folder, true, 0)) << "folder " << id;
        return folder;
    }
    bool Exists(uint32_t id) {
        TDbDataFolder folder;
        folder.FolderId = id;
        return TAppFolder::ReadFolderFixedById(Tables, folder, true, 0);
    }

    // A folder added under the parent with the given type (0: the parent's child type).
    uint32_t AddFolder(uint32_t parent, const std::u16string& name, uint8_t type = 0) {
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
