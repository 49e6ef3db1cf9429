#pragma once
// The folder reads of the client: one folder, a folder's children, the hot folders and the name
// folders of a class, each through an optional filter; and the refresh event of one folder.

#include "AppFolderTypes.h"
#include "TxnFolder.h"
#include "TxnFolderFilter.h"

#include <memory>
#include <vector>

using TTxnDataFolderList = std::vector<std::unique_ptr<TTxnDataFolder>>;

class TTxnFolderRead : public TTxnFolderCopying {
public:
    TTxnFolderRead() : TTxnFolderCopying(false) {}
    // A folder or a shortcut entry id.
    TrQoEid FolderEid;
    // Not owned; none passes every folder.
    const TTxnFilterFolder* Filter = nullptr;
    bool Detail = false;
    // A TTxnDataFolderDetail when Detail is set.
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The base of the reads that give a list of folders, sorted in the client's order when asked.
class TTxnFolderReadList : public TTxnFolderCopying {
public:
    TTxnFolderReadList() : TTxnFolderCopying(false) {}
    const TTxnFilterFolder* Filter = nullptr;
    bool Detail = false;
    bool Sort = false;
    TTxnDataFolderList Folders;

protected:
    void Add(TDbTables& tables, const std::vector<TDbDataFolder>& folders, const Rtl::TGUID& catalog,
             TFolderChildCount childCount);
    void Finish();
};

class TTxnFolderReadChildren : public TTxnFolderReadList {
public:
    TrQoEid FolderEid;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnFolderReadHot : public TTxnFolderReadList {
public:
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnFolderReadName : public TTxnFolderReadList {
public:
    // The filter's states choose the folders.
    TAppNameClass NameClass = ncNone;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Asks the client's views to show the folder again (with Reset, after its contents were reset).
class TTxnFolderRefreshEvent : public TTxn {
public:
    TrQoEid FolderId;
    bool Reset = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
