#pragma once
// The message stores as one folder tree: a root of stores ("F"), one store folder ("G") per store
// standing for the top of its information store, and below it the store's folders, walked lazily
// one level at a time through the store table and the folders' hierarchy tables.

#include "MdoDriver.h"

#include <cstdint>
#include <string>

namespace Mapi {
class IMsgStore;
class IMAPIFolder;
class IMAPITable;
struct SRowSet;
}  // namespace Mapi

class TMapiADriver;
struct FolderPropsParam;

// The kind letter of a bridge folder type code; standard folders also count as special.
char MapiAFolderKind(int32_t folderType, bool& isSpecial);

class TMapiAFolder : public TMdoFolder {
public:
    enum class TNode { RootOfStores, StoreFolder, Child, FromProps, New };

    // The root of stores: opens the store table (every store, or the default store only).
    TMapiAFolder(TMapiADriver* driver, const std::string& rootName, uint8_t defaultStoreOnly);
    // A store folder made from the next row of the root's store table.
    TMapiAFolder(TMapiADriver* driver, TMapiAFolder& root);
    // A child folder made from the next row of the parent's hierarchy table; without a further row
    // it has no HierarchyRow and the caller drops it.
    TMapiAFolder(TMapiADriver* driver, TMapiAFolder& parent, TNode child);
    // A folder from the properties of an opened folder; it takes over the handles it is given.
    TMapiAFolder(TMapiADriver* driver, Mapi::IMsgStore* store, const FolderPropsParam& props, Mapi::IMAPIFolder* folder,
                 const TMdoEntryId& storeId, bool ownsStore);
    // A new empty folder of the default store, not yet stored.
    explicit TMapiAFolder(TMapiADriver* driver);
    ~TMapiAFolder() override;

    TNode Node;
    std::string RootName;
    bool IsStoreFolder = false;
    int32_t StoreCount = 0;
    int32_t ChildIndex = 0;
    // The root's store table, owned by the root.
    Mapi::IMAPITable* StoreTable = nullptr;
    Mapi::SRowSet* StoreRow = nullptr;
    bool OwnsStore = false;
    // Owned only by store folders and nodes that own it; otherwise shared.
    Mapi::IMsgStore* Store = nullptr;
    Mapi::IMAPIFolder* FolderHandle = nullptr;
    Mapi::IMAPITable* HierarchyTable = nullptr;
    Mapi::SRowSet* HierarchyRow = nullptr;

    void SetAllowsChildren(bool value) override;
    void SetLastCapabilityFlag(bool value) override;
    void SetName(const std::string& value) override;

private:
    TMapiADriver& MapiDriver() const;
    void ReadStoreRow(TMapiAFolder& root);
    void ReadHierarchyRow(TMapiAFolder& parent);
    void Close();
    void SetExistingCapabilities();
    // The kind from the folder's type in its store; an ordinary folder when there is no store.
    void SetKindFromStore(const TMdoEntryId& id);
};

class TMapiAFolderCollection : public TMdoFolderCollection {
public:
    TMapiAFolderCollection(TMapiADriver* driver, const std::string& rootName, uint8_t defaultStoreOnly);

    std::string RootName;
    uint8_t DefaultStoreOnly;

    void AddFolder(TMdoFolder* folder, TMdoFolder* parent) override;
    std::unique_ptr<TMdoFolder> FirstChild(TMdoFolder* folder) override;
    void DeleteFolder(TMdoFolder* folder) override;
    std::unique_ptr<TMdoFolder> NextSibling(TMdoFolder* folder) override;
    void Refresh() override;
    void RenameFolder(TMdoFolder* folder, const std::string& newName) override;

private:
    TMapiADriver* MapiDriver() const;
    std::unique_ptr<TMdoFolder> NextChildOf(TMapiAFolder& parent);
};
