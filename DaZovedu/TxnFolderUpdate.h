#pragma once
// The folder transactions that change one folder: add, rename and other changes, the order of its
// messages, move, delete, and delete once empty.

#include "TxnFolder.h"

#include <memory>
#include <string>

class TTxnFolderAdd : public TTxnFolderCopying {
public:
    TTxnFolderAdd() : TTxnFolderCopying(true) {}
    TrQoEid ParentEid;
    std::u16string Name;
    // A name taken already gets a number instead of raising.
    bool UniqueName = false;
    std::string Text1, Text2, Text3;
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// A folder that still holds messages keeps them: the delete raises and the folder is recounted,
// so that counters that drifted do not keep it for ever.
class TTxnFolderDelete : public TTxn {
public:
    TrQoEid FolderId;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The folder goes at once when it is empty and not hot, else when its last message goes.
class TTxnFolderDeleteWhenEmpty : public TTxn {
public:
    TTxnFolderDeleteWhenEmpty() { InTransaction = true; }
    TrQoEid FolderId;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnFolderMove : public TTxn {
public:
    TTxnFolderMove() { InTransaction = true; }
    TrQoEid FolderEid;
    TrQoEid TargetEid;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Changes the values whose Set flag is on; FolderEid carries the version the client read.
class TTxnFolderUpdate : public TTxnFolderCopying {
public:
    TTxnFolderUpdate() : TTxnFolderCopying(true) {}
    TrQoEid FolderEid;
    bool SetHot = false;
    uint8_t Hot = 0;
    bool SetNameState = false;
    TAppNameState NameState = nsShown;
    bool SetName = false;
    std::u16string Name;
    bool SetText1 = false;
    std::string Text1;
    bool SetText2 = false;
    std::string Text2;
    bool SetText3 = false;
    std::string Text3;
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The order of the folder's messages: every shortcut of the folder gets the sort key of the new
// order, in batches of their own. A failure is logged and raised.
class TTxnFolderUpdateSortKey : public TTxn {
public:
    TrQoEid FolderEid;
    uint8_t ShortcutOrder = 0;
    uint8_t SortDirection = 0;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
