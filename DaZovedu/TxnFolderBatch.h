#pragma once
// The folder transactions that work through all messages of a folder in batches, each batch (or
// message) in a record-manager transaction of its own: copying a folder with its messages,
// deleting its shortcuts or its messages, recycling and restoring them, the reset of "New Since"
// and the filling of the week folders.

#include "AppFolder.h"
#include "TxnFolder.h"

#include <memory>
#include <string>

// A copy of a folder with its messages, such as a search saved as a folder.
class TTxnFolderCopyShortcuts : public TTxnFolderCopying {
public:
    TTxnFolderCopyShortcuts() : TTxnFolderCopying(false) {}
    TrQoEid SourceEid;
    TrQoEid TargetEid;
    // Empty: the source's name.
    std::u16string Name;
    bool UniqueName = false;
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Deletes the folder's messages from the catalog, one message at a time.
class TTxnFolderDeleteMessages : public TTxn {
public:
    TrQoEid FolderEid;
    // The associated items too.
    bool WithOtherItems = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Moves the folder's messages into Deleted Items (the folder is a recycle folder), one at a time.
// With IntoStoreDeletedItems the folder may lie anywhere, and each message goes to the Deleted
// Items folder of its own store; a store without one in the catalog raises EQoError.
class TTxnFolderRecycleMessages : public TTxn {
public:
    TrQoEid FolderEid;
    bool IntoStoreDeletedItems = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Takes the folder's messages out of Deleted Items again (the folder is no recycle folder), one at
// a time, filing each where its rules put it.
class TTxnFolderUnrecycleMessages : public TTxn {
public:
    TrQoEid FolderEid;
    // The store driver's comparison of entry ids.
    TAppCompareEntryIds CompareEntryIds;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Takes the folder's messages out of it; with WithOtherItems the associated items are deleted.
class TTxnFolderDeleteShortcuts : public TTxn {
public:
    TrQoEid FolderEid;
    bool WithOtherItems = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Empties "New Since" and moves its start to the newest message it held, so that only messages
// newer than that come in again.
class TTxnNewSinceFolderReset : public TTxn {
public:
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Files the messages of the month folders of this and last week into "This Week" and "Last Week"
// again, after the first day of the week changed (the client empties both first).
class TTxnWeekFoldersPopulate : public TTxn {
public:
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
