#pragma once
// The name-folder transactions: a correspondent or bulk-mail folder added, changed, merged into
// another, or its messages filed by their names again.

#include "AppAddress.h"
#include "TxnFolder.h"

#include <memory>
#include <string>

class TTxnNameFolderAdd : public TTxnFolderCopying {
public:
    TTxnNameFolderAdd() : TTxnFolderCopying(true) {}
    TrQoEid ParentEid;
    // A bulk-mail folder, else a correspondent.
    bool Bulk = false;
    TAppNameState NameState = nsShown;
    double UserChanged = 0;
    std::u16string First, Last, Other;
    bool UniqueName = false;
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// A hidden folder that holds the new name gives way: it takes the next free number.
class TTxnNameFolderUpdate : public TTxnFolderCopying {
public:
    TTxnNameFolderUpdate() : TTxnFolderCopying(false) {}
    // With the version the client read.
    TrQoEid FolderEid;
    // ftCorrespondent or ftBulkMail.
    TAppFolderType FolderType = ftNone;
    // Only the type and the hot flag change.
    bool HotOnly = false;
    TAppNameState NameState = nsShown;
    uint8_t Hot = 0;
    std::u16string First, Middle, Last, Other;
    uint16_t NameNumber = 0;
    std::string Text1;
    // The detail copy.
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Two name folders become one: the addresses of the source move into the target and the source
// goes. Of two folders with the same name the one without a number stays.
class TTxnNameFolderMerge : public TTxn {
public:
    TrQoEid SourceEid;
    TrQoEid TargetEid;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Files the folder's messages by their names again (after bulk-mail senders were marked).
class TTxnNameFolderReprocess : public TTxn {
public:
    TrQoEid FolderEid;
    // Optional; may stop the walk.
    TAppReprocessProgress Progress;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
