/*
 * Walks the message stores lazily, one bridge table row at a time. FirstChild starts a level and
 * NextSibling continues it. Both end in NextChildOf, which builds a store folder from the root's
 * StoreTable or a child from its parent's HierarchyTable, so the position of a walk is held by the
 * parent, not by the child last returned. Nodes release their bridge handles in Close, but a child
 * borrows Store from its parent and points back to it through Parent, so a parent must outlive its
 * children.
 */
#include "MapiAFolder.h"

#include "MapiADriver.h"
#include "MapiABridge.h"
#include "Orrabel.h"

namespace {

using namespace MapiABridge;

}  // namespace

// An unlisted type returns MdoKindOrdinary and leaves isSpecial as the caller had it, while a
// listed one such as oftInbox sets it to true. The function never clears the flag.
char MapiAFolderKind(int32_t folderType, bool& isSpecial) {
    char kind = MdoKindOrdinary;
    switch (folderType) {
        case oftInbox: kind = MdoKindInbox; break;
        case oftOutbox: kind = MdoKindOutbox; break;
        case oftWastebasket: kind = MdoKindDeletedItems; break;
        case oftCalendar: kind = MdoKindCalendar; break;
        case oftContacts: kind = MdoKindContacts; break;
        case oftJournal: kind = MdoKindJournal; break;
        case oftNotes: kind = MdoKindNotes; break;
        case oftTasks: kind = MdoKindTasks; break;
        case oftDrafts: kind = MdoKindDrafts; break;
        case oftSentItems: kind = MdoKindSentItems; break;
        case oftSubtree: kind = MdoKindStore; break;
        default: return kind;
    }
    isSpecial = true;
    return kind;
}

// ---- Folders

TMapiAFolder::TMapiAFolder(TMapiADriver* driver, const std::string& rootName, uint8_t defaultStoreOnly)
    : TMdoFolder(driver), Node(TNode::RootOfStores), RootName(rootName) {
    SpareCapabilities[2] = true;
    AllowsChildren = true;
    HasSubfolders = true;
    IsSpecial = true;
    Name = rootName;
    Kind = MdoKindRootOfStores;
    CheckMapiResult(OrrabelMsgStoreQuerySet(&StoreTable, defaultStoreOnly == 1 ? 0 : 1));
    // A negative row count is also the bridge's error code, hence the signed StoreCount and the
    // check below.
    StoreCount = OrrabelMsgStoreQueryGetRowCount(StoreTable);
    if (StoreCount < 0) {
        // The destructor does not run when a constructor throws, so the table must be released
        // here before CheckMapiResult raises the error.
        OrrabelReleaseTable(StoreTable);
        StoreTable = nullptr;
        CheckMapiResult(StoreCount);
    }
}

// Reads the row at the root's current position, so the caller must first make sure that ChildIndex
// is below StoreCount.
TMapiAFolder::TMapiAFolder(TMapiADriver* driver, TMapiAFolder& root) : TMdoFolder(driver), Node(TNode::StoreFolder) {
    SetExistingCapabilities();
    IsStoreFolder = true;
    HasSubfolders = true;
    IsSpecial = true;
    Kind = MdoKindStore;
    Parent = &root;
    try {
        ReadStoreRow(root);
    } catch (...) {
        // Handles opened before the failure would leak without this call, since a throwing
        // constructor skips the destructor.
        Close();
        throw;
    }
    // Counted only after the whole row was read. If the first store fails, ChildIndex stays 0 and
    // the next attempt seeks to the beginning again.
    ++root.ChildIndex;
}

void TMapiAFolder::ReadStoreRow(TMapiAFolder& root) {
    // Index 0 means a new walk, so the table is rewound. Later stores rely on the position left by
    // the previous row.
    if (root.ChildIndex == 0) CheckMapiResult(OrrabelMsgStoreQuerySeekBeginning(root.StoreTable));
    CheckRows(OrrabelMsgStoreQueryGetRow(root.StoreTable, &StoreRow));
    Name = ReadName(
        [&](int32_t size, char* buffer) { return OrrabelMsgStoreResultGetDisplayName(StoreRow, size, buffer); });
    CheckMapiResult(OrrabelMsgStoreResultOpenStore(StoreRow, &Store));
    TIdBuffer rootId;
    CheckMapiResult(OrrabelMsgStoreGetRootFolder(Store, &FolderHandle, &rootId.Length, rootId.Bytes));
    // A successful call that yields no folder is treated as a failure too: -1 is not 0, so
    // CheckMapiResult raises.
    if (!FolderHandle) CheckMapiResult(-1);
    EntryIdParam storeId{};
    CheckMapiResult(OrrabelMsgStoreResultGetEIDParam(StoreRow, &storeId));
    StoreEntryId = IdOf(storeId.Bytes, storeId.Length);
    {
        // The subtree id is read through a second store handle that lives only in this block;
        // Store remains the handle this node keeps. EntryId comes from that subtree id, while
        // FolderHandle and the hierarchy table come from the root folder call above.
        TStoreHandle second;
        CheckMapiResult(OrrabelMsgStoreGetMsgStoreInterface(Length(StoreEntryId), Bytes(StoreEntryId), &second.Store));
        TIdBuffer subtree;
        CheckMapiResult(OrrabelMsgStoreGetIPMSubtreeEID(second.Store, &subtree.Length, subtree.Bytes));
        MapiDriver().GetLongTermEntryId(subtree.Id(), EntryId);
    }
    CheckMapiResult(OrrabelFolderHierQuerySet(FolderHandle, &HierarchyTable));
    int32_t isDefault = 0;
    // Both flag queries are optional: a failing result raises nothing and leaves the store as not
    // default, or as Pst.
    IsDefaultStore = OrrabelMsgStoreResultGetDefaultFlag(StoreRow, &isDefault) == 0 && isDefault == 1;
    int32_t isExchange = 0;
    StoreType = OrrabelMsgStoreResultGetMsgStoreType(StoreRow, &isExchange) == 0 && isExchange == 1
                    ? TMdoStoreType::ExchangeMailbox
                    : TMdoStoreType::Pst;
}

// The unnamed TNode argument only selects this overload; Node is always set to Child.
TMapiAFolder::TMapiAFolder(TMapiADriver* driver, TMapiAFolder& parent, TNode) : TMdoFolder(driver), Node(TNode::Child) {
    SetExistingCapabilities();
    Name = "?";
    Kind = MdoKindOrdinary;
    Parent = &parent;
    StoreEntryId = parent.StoreEntryId;
    // Borrowed: with IsStoreFolder and OwnsStore both false, Close leaves this handle for its
    // owner to release.
    Store = parent.Store;
    if (!parent.HierarchyTable) throw EMdoException(MdoResourceString::SParentInterfaceNil);
    Mapi::SRowSet* rows = nullptr;
    // Any result below 1, negative ones included, leaves HierarchyRow null, which NextChildOf
    // takes as the end of the level.
    if (OrrabelFolderHierQueryGetRow(parent.HierarchyTable, &rows) < 1) {
        OrrabelReleaseResult(rows);
        return;
    }
    HierarchyRow = rows;
    try {
        ReadHierarchyRow(parent);
    } catch (...) {
        Close();
        throw;
    }
}

void TMapiAFolder::ReadHierarchyRow(TMapiAFolder& parent) {
    Name = ReadName(
        [&](int32_t size, char* buffer) { return OrrabelFolderHierGetDisplayName(HierarchyRow, size, buffer); });
    int32_t subfolders = 0;
    CheckMapiResult(OrrabelFolderHierGetSubFolderFlag(HierarchyRow, &subfolders));
    HasSubfolders = subfolders == 1;
    uint32_t count = 0;
    CheckMapiResult(OrrabelFolderHierGetContentCount(HierarchyRow, &count));
    ContentCount = static_cast<int32_t>(count);
    uint32_t idLength = 0;
    const uint8_t* idBytes = nullptr;
    CheckMapiResult(OrrabelFolderHierGetEID(HierarchyRow, &idLength, &idBytes));
    TMdoEntryId id = IdOf(idBytes, idLength);
    // EntryId gets the long-term form, whereas the row's own id is used below to open the folder
    // and to look up its type.
    MapiDriver().GetLongTermEntryId(id, EntryId);
    CheckMapiResult(OrrabelFolderGet(parent.FolderHandle, Length(id), Bytes(id), &FolderHandle));
    SetKindFromStore(id);
    // Without subfolders the table stays null, and building a child from this node would raise
    // SParentInterfaceNil. FirstChild avoids that by testing HasSubfolders first.
    if (HasSubfolders && FolderHandle) CheckMapiResult(OrrabelFolderHierQuerySet(FolderHandle, &HierarchyTable));
}

TMapiAFolder::TMapiAFolder(TMapiADriver* driver, Mapi::IMsgStore* store, const FolderPropsParam& props,
                           Mapi::IMAPIFolder* folder, const TMdoEntryId& storeId, bool ownsStore)
    : TMdoFolder(driver), Node(TNode::FromProps), OwnsStore(ownsStore), Store(store), FolderHandle(folder) {
    SetExistingCapabilities();
    Kind = MdoKindOrdinary;
    StoreEntryId = storeId;
    ContentCount = static_cast<int32_t>(props.ContentCount);
    // The name is copied by its given length, so it does not depend on a terminating zero.
    if (props.DisplayNameLength > 0 && props.DisplayName) Name.assign(props.DisplayName, props.DisplayNameLength);
    EntryId = IdOf(props.EntryId, props.EntryIdLength);
    HasSubfolders = props.HasSubfolders == 1;
    SetKindFromStore(EntryId);
}

TMapiAFolder::TMapiAFolder(TMapiADriver* driver) : TMdoFolder(driver), Node(TNode::New) {
    IsNew = true;
    SpareCapabilities.fill(true);
    AllowsChildren = true;
    LastCapability = true;
    Kind = MdoKindOrdinary;
    // Borrowed from the driver, as OwnsStore stays false.
    Store = driver->DefaultStore;
    StoreEntryId = driver->StoreEntryId;
}

TMapiAFolder::~TMapiAFolder() { Close(); }

// Releases tables and rows before the folder, and the folder before the store they were opened
// from.
void TMapiAFolder::Close() {
    // Each handle is cleared once released, so a failed constructor and the destructor share this.
    OrrabelReleaseTable(HierarchyTable);
    HierarchyTable = nullptr;
    OrrabelReleaseResult(HierarchyRow);
    HierarchyRow = nullptr;
    OrrabelReleaseFolder(FolderHandle);
    FolderHandle = nullptr;
    OrrabelReleaseResult(StoreRow);
    StoreRow = nullptr;
    // A Store borrowed from a parent or the driver must not be released here, because other nodes
    // still use it.
    if (Store && (IsStoreFolder || OwnsStore)) OrrabelMsgStoreRelease(Store);
    Store = nullptr;
    OrrabelReleaseTable(StoreTable);
    StoreTable = nullptr;
}

// The cast holds because every constructor takes a TMapiADriver and passes it to the base class.
TMapiADriver& TMapiAFolder::MapiDriver() const { return static_cast<TMapiADriver&>(*Driver); }

void TMapiAFolder::SetExistingCapabilities() {
    SpareCapabilities.fill(true);
    AllowsChildren = true;
    LastCapability = true;
}

void TMapiAFolder::SetKindFromStore(const TMdoEntryId& id) {
    Kind = MdoKindOrdinary;
    if (!Store) return;
    // MapiAFolderKind can only raise IsSpecial, so a value already true survives an ordinary type.
    Kind = MapiAFolderKind(OrrabelFolderGetFolderType(Store, Length(id), Bytes(id)), IsSpecial);
}

void TMapiAFolder::SetAllowsChildren(bool value) {
    RequireNew();
    AllowsChildren = value;
}

void TMapiAFolder::SetLastCapabilityFlag(bool value) {
    RequireNew();
    LastCapability = value;
}

void TMapiAFolder::SetName(const std::string& value) {
    RequireNew();
    Name = CheckedFolderName(value);
}

// ---- The tree

TMapiAFolderCollection::TMapiAFolderCollection(TMapiADriver* driver, const std::string& rootName,
                                               uint8_t defaultStoreOnly)
    : TMdoFolderCollection(driver), RootName(rootName), DefaultStoreOnly(defaultStoreOnly) {
    Root = std::make_unique<TMapiAFolder>(driver, rootName, defaultStoreOnly);
}

TMapiADriver* TMapiAFolderCollection::MapiDriver() const { return static_cast<TMapiADriver*>(Driver); }

void TMapiAFolderCollection::AddFolder(TMdoFolder* folder, TMdoFolder* parent) {
    CheckAddFolder(folder, parent);
    auto& target = static_cast<TMapiAFolder&>(*parent);
    // The root of stores has no FolderHandle, so adding a folder directly under it raises this
    // error.
    if (!target.FolderHandle) throw EMdoException(MdoResourceString::SParentInterfaceNil);
    auto& made = static_cast<TMapiAFolder&>(*folder);
    // The bridge writes the new handle into the added folder, whose Close later releases it.
    CheckMapiResult(OrrabelFolderAdd(target.FolderHandle, made.Name.c_str(), &made.FolderHandle));
}

std::unique_ptr<TMdoFolder> TMapiAFolderCollection::FirstChild(TMdoFolder* folder) {
    if (!folder || !folder->HasSubfolders) return nullptr;
    auto& parent = static_cast<TMapiAFolder&>(*folder);
    // Makes ReadStoreRow rewind the store table, so the stores can be walked again from the first.
    if (parent.Node == TMapiAFolder::TNode::RootOfStores) parent.ChildIndex = 0;
    // A folder opened by id walks its children too; its table opens on the first walk.
    if (parent.Node == TMapiAFolder::TNode::FromProps && !parent.HierarchyTable && parent.FolderHandle)
        CheckMapiResult(OrrabelFolderHierQuerySet(parent.FolderHandle, &parent.HierarchyTable));
    return NextChildOf(parent);
}

std::unique_ptr<TMdoFolder> TMapiAFolderCollection::NextChildOf(TMapiAFolder& parent) {
    if (parent.Node == TMapiAFolder::TNode::RootOfStores) {
        // With StoreCount 2, the calls at ChildIndex 0 and 1 each build a store folder and the
        // call at 2 returns null.
        if (parent.ChildIndex >= parent.StoreCount) return nullptr;
        return std::make_unique<TMapiAFolder>(MapiDriver(), parent);
    }
    auto child = std::make_unique<TMapiAFolder>(MapiDriver(), parent, TMapiAFolder::TNode::Child);
    // The end of a hierarchy table shows only after trying to read a row, so the empty child is
    // built first and then dropped.
    if (!child->HierarchyRow) return nullptr;
    return child;
}

void TMapiAFolderCollection::DeleteFolder(TMdoFolder* folder) {
    if (!folder || !folder->Parent) return;
    auto& doomed = static_cast<TMapiAFolder&>(*folder);
    auto& parent = static_cast<TMapiAFolder&>(*folder->Parent);
    // A store folder's parent is the root, which has no FolderHandle, so a request to delete a
    // whole store returns here without effect.
    if (!doomed.FolderHandle || !parent.FolderHandle) return;
    CheckMapiResult(OrrabelFolderDelete2(parent.FolderHandle, MapiABridge::Length(doomed.EntryId),
                                         MapiABridge::Bytes(doomed.EntryId)));
}

std::unique_ptr<TMdoFolder> TMapiAFolderCollection::NextSibling(TMdoFolder* folder) {
    if (!folder || !folder->Parent) return nullptr;
    // The argument only supplies the parent: the result is the parent's next unread row, not the
    // row after this folder. Two calls with the same folder therefore move two rows on.
    return NextChildOf(static_cast<TMapiAFolder&>(*folder->Parent));
}

void TMapiAFolderCollection::Refresh() {
    // The old root closes its store table before a new one opens. Store folders handed out earlier
    // still point to it through Parent, so they must not be used to continue a walk. If the new
    // root fails to open, Root stays null.
    Root.reset();
    Root = std::make_unique<TMapiAFolder>(MapiDriver(), RootName, DefaultStoreOnly);
}

void TMapiAFolderCollection::RenameFolder(TMdoFolder* folder, const std::string& newName) {
    if (!folder || newName.empty()) return;
    auto& renamed = static_cast<TMapiAFolder&>(*folder);
    if (!renamed.FolderHandle) return;
    // Only the stored folder is renamed; the object's Name keeps its old text.
    CheckMapiResult(OrrabelFolderSetDisplayName(renamed.FolderHandle, newName.c_str()));
}
