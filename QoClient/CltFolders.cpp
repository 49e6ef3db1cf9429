/*
 * Carries out folder commands by loading the folder's subtree, deciding from that copy, asking
 * where needed and then running transactions. Deletes walk the pre-order list backwards so
 * children go before their parents. MoveFolder shares HideOrRecycleName and RecycleTree with
 * DeleteFolder, since moving into Deleted Items amounts to recycling. A refused question leaves by
 * exception, so questions stand before the transactions that change the catalog. MoveAddress and
 * SetKeep need no tree and make their change in a single transaction.
 */
#include "CltFolders.h"

#include "AppFolderTypes.h"
#include "CltCommon.h"
#include "CltFolderTree.h"
#include "QoExceptions.h"
#include "RtlText.h"
#include "TxnAddress.h"
#include "TxnFolderBatch.h"
#include "TxnFolderRead.h"
#include "TxnFolderUpdate.h"
#include "TxnMessage.h"
#include "TxnNameFolder.h"

#include <vector>

namespace {

// The highest number of the folders the catalog makes itself.
constexpr int32_t kLastFixedFolder = 999;

bool IsNameFolder(TAppFolderType kind) { return kind >= ftNameRoot && kind <= ftBulkMail; }
bool IsRecycleName(TAppFolderType kind) { return AppFolderTypes::NameFolders.Contains(kind); }
bool InDeletedItems(TAppFolderType kind) { return AppFolderTypes::RecycleFolders.Contains(kind); }

TCltFolderTreeNode* Node(TJubTreeNode* node) { return static_cast<TCltFolderTreeNode*>(node); }

// The pointers are gathered up front so that callers can remove nodes from the tree while they
// walk the list.
std::vector<TCltFolderTreeNode*> PreOrder(TCltFolderTreeNode& root) {
    std::vector<TCltFolderTreeNode*> nodes;
    for (TJubTreeNode* node = &root; node; node = node->GetNext()) nodes.push_back(Node(node));
    return nodes;
}

void RunDelete(TQoSession* session, const TrQoEid& eid) {
    TTxnFolderDelete txn;
    txn.FolderId = eid;
    txn.Run(session);
}

// Checks done before deleting a tree for good.
int CheckDeletable(TCltFolderTreeNode& root, bool contentsAllowed, bool subfoldersAllowed) {
    // The whole subtree is summed first, because the total is also the number shown in the
    // deletion question. Subfolders are reported ahead of contents when both are disallowed.
    int messages = 0;
    for (TCltFolderTreeNode* node : PreOrder(root)) messages += node->Folder()->MessageCount;
    if (root.HasChildren() && !subfoldersAllowed) throw EQoErrorFolderHasSubfolders();
    if (messages > 0 && !contentsAllowed) throw EQoErrorFolderHasContents();
    return messages;
}

// From the deepest, last folder back to the root: empties each folder and deletes it. A failure
// names the folders already gone, since they cannot come back.
template <typename EmptyTxn>
void DeleteTree(TQoSession* session, TCltFolderTreeNode& root, bool withFlag) {
    std::vector<std::string> deleted;
    std::vector<TCltFolderTreeNode*> nodes = PreOrder(root);
    try {
        // With A holding B and C the order is C, B, A, and each folder is emptied just before its
        // own delete.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            TCltFolderTreeNode* node = *it;
            EmptyTxn empty;
            empty.FolderEid = node->Folder()->FolderEid;
            empty.WithOtherItems = withFlag;
            empty.Run(session);
            try {
                RunDelete(session, node->Folder()->FolderEid);
            } catch (const EQoErrorFolderNotFound&) {
                // Already gone: what was asked.
            }
            // Also reached when the folder was not found. The name is copied before Remove takes
            // the node out of the tree.
            deleted.push_back(Rtl::Utf16ToUtf8(node->Folder()->DisplayName));
            // The root belongs to the caller and has no parent to be taken from, so it is left in
            // place.
            if (node != &root) node->Remove();
        }
    } catch (const Rtl::EAbort&) {
        // Passed on unchanged, so a silent abort does not turn into an error message with a list.
        throw;
    } catch (const Rtl::Exception& e) {
        // With nothing deleted yet the original exception goes on with its type; otherwise it
        // becomes an EQoError whose message adds the names, for example "C", "B" when A failed.
        if (deleted.empty()) throw;
        std::string list;
        for (const std::string& name : deleted) list += (list.empty() ? "" : ", ") + ("\"" + name + "\"");
        throw EQoError(e.Message() + "\r\n\r\nAlready deleted: " + list + ".");
    }
}

void HideName(TQoSession* session, TCltFolderTreeNode& root) {
    TTxnFolderUpdate txn;
    txn.FolderEid = root.Folder()->FolderEid;
    txn.SetNameState = true;
    txn.NameState = nsHidden;
    txn.Run(session);
}

void RecycleTree(TQoSession* session, const TrQoEid& folderEid, TCltFolderTreeNode& root) {
    TCltCommon::ConfirmShortcutsAlsoDeleted();
    // This pass recycles the messages and deletes name kinds at once. The loaded counts are stale
    // afterwards, so the second pass reads the folders anew.
    for (TCltFolderTreeNode* node : PreOrder(root)) {
        TTxnFolderRecycleMessages recycle;
        recycle.FolderEid = node->Folder()->FolderEid;
        recycle.IntoStoreDeletedItems = true;
        recycle.Run(session);
        if (IsRecycleName(node->Folder()->FolderType)) {
            try {
                RunDelete(session, node->Folder()->FolderEid);
            } catch (const EQoErrorFolderNotFound&) {
                // Already gone: what was asked.
            }
        }
    }
    // What is left empty goes, children before parents; fixed folders and folders still holding
    // messages or subfolders stay.
    TCltFolderTreeNode again(nullptr);
    try {
        again.Load(session, folderEid, true, nullptr);
    } catch (const EQoErrorFolderNotFound&) {
        // The first pass may have deleted the top folder itself, which leaves nothing to tidy.
        return;
    }
    std::vector<TCltFolderTreeNode*> nodes = PreOrder(again);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        TCltFolderTreeNode* node = *it;
        const TTxnDataFolder& folder = *node->Folder();
        // Key1 999 is kept and 1000 may go. Children deleted earlier in this loop have been
        // removed from the tree, so a parent whose children all went passes the HasChildren test.
        if (folder.FolderEid.Key1 <= kLastFixedFolder || folder.MessageCount != 0 || node->HasChildren() ||
            IsRecycleName(folder.FolderType))
            continue;
        bool gone = true;
        try {
            RunDelete(session, folder.FolderEid);
        } catch (const EQoErrorFolderNotFound&) {
            // Already gone: what was asked.
        } catch (const EQoErrorFolderHasContents&) {
            // A refusal is no error here: the node stays in the tree, so its parents still have a
            // child and are skipped too.
            gone = false;
        } catch (const EQoErrorFolderHasSubfolders&) {
            gone = false;
        }
        if (gone && node != &again) node->Remove();
    }
}

void HideOrRecycleName(TQoSession* session, const TrQoEid& folderEid, TCltFolderTreeNode& root) {
    if (TCltCommon::AskHideOrRecycleName()) RecycleTree(session, folderEid, root);
    else HideName(session, root);
}

}  // namespace

void TCltFolders::DeleteFolder(TQoSession* session, const TrQoEid& folderEid, TCltDeleteMode mode,
                               TCltDeleteConfirm confirm, bool contentsAllowed, bool subfoldersAllowed) {
    TCltFolderTreeNode root(nullptr);
    root.Load(session, folderEid, false, nullptr);
    TAppFolderType kind = root.Folder()->FolderType;
    // Deleted Items is tested before the name range, so a kind in both would be deleted with its
    // messages. ByKind no longer occurs after this, and the switch needs no case for it.
    if (mode == TCltDeleteMode::ByKind)
        mode = InDeletedItems(kind) ? TCltDeleteMode::WithMessages
               : IsNameFolder(kind) ? TCltDeleteMode::HideOrRecycleName
                                    : TCltDeleteMode::RecycleTree;
    switch (mode) {
        case TCltDeleteMode::WithMessages: {
            // The checks run before the question, so a delete that is not allowed fails without
            // asking.
            int messages = CheckDeletable(root, contentsAllowed, subfoldersAllowed);
            if (confirm == TCltDeleteConfirm::Ask) TCltCommon::ConfirmPermanentDelete(messages);
            DeleteTree<TTxnFolderDeleteMessages>(session, root, true);
            break;
        }
        // confirm has no effect in this mode or those below; the recycling modes ask through
        // TCltCommon whatever its value.
        case TCltDeleteMode::WithShortcuts:
            CheckDeletable(root, contentsAllowed, subfoldersAllowed);
            DeleteTree<TTxnFolderDeleteShortcuts>(session, root, true);
            break;
        case TCltDeleteMode::HideName: HideName(session, root); break;
        case TCltDeleteMode::RecycleTree: RecycleTree(session, folderEid, root); break;
        case TCltDeleteMode::HideOrRecycleName: HideOrRecycleName(session, folderEid, root); break;
        default: throw EQoException("Software error.");
    }
}

void TCltFolders::EmptyFolder(TQoSession* session, const TrQoEid& folderEid) {
    TCltFolderTreeNode root(nullptr);
    root.Load(session, folderEid, false, nullptr);
    if (!InDeletedItems(root.Folder()->FolderType))
        throw EQoError("Empty operation is supported only in the Deleted Items folder.");
}

void TCltFolders::MoveFolder(TQoSession* session, const TrQoEid& sourceEid, const TrQoEid& targetEid) {
    TCltFolderTreeNode root(nullptr);
    root.Load(session, sourceEid, false, nullptr);
    TTxnFolderRead read;
    read.FolderEid = targetEid;
    read.Run(session);
    const TTxnDataFolder& source = *root.Folder();
    const TTxnDataFolder& target = *read.Folder;
    if (!AppFolderTypes::Movable.Contains(source.FolderType) && !IsRecycleName(source.FolderType))
        throw EQoError("This folder cannot be moved.");
    bool sourceName = IsNameFolder(source.FolderType);
    bool sourceDeleted = InDeletedItems(source.FolderType), targetDeleted = InDeletedItems(target.FolderType);
    // Branch order matters: two names merge, then a name going to Deleted Items is hidden or
    // recycled, then other live folders are recycled. The last branch is reached only when source
    // and target are both inside Deleted Items or both outside it.
    if (sourceName && IsNameFolder(target.FolderType)) {
        TCltCommon::ConfirmCombineNames(Rtl::Utf16ToUtf8(source.DisplayName), Rtl::Utf16ToUtf8(target.DisplayName));
        TTxnNameFolderMerge merge;
        merge.SourceEid = sourceEid;
        merge.TargetEid = targetEid;
        merge.Run(session);
    } else if (sourceName && targetDeleted) {
        HideOrRecycleName(session, sourceEid, root);
    } else if (!sourceDeleted && targetDeleted) {
        RecycleTree(session, sourceEid, root);
    } else if (sourceDeleted && !targetDeleted) {
        // Restoring needs the store's comparison of entry ids, which the catalog alone lacks.
        throw EQoError("Restoring folders from Deleted Items is not supported.");
    } else {
        TTxnFolderMove move;
        move.FolderEid = sourceEid;
        move.TargetEid = targetEid;
        move.Run(session);
    }
}

void TCltFolders::MoveAddress(TQoSession* session, const TrQoEid& sourceEid, const std::string& address,
                              const std::string& addrType, const std::string& emailAddress, const TrQoEid& addressEid,
                              const TrQoEid& targetEid) {
    TTxnFolderRead read;
    read.FolderEid = targetEid;
    read.Run(session);
    // The target was read for its display name; asking here lets a refusal leave the address where
    // it is.
    TCltCommon::ConfirmMoveAddress(address, Rtl::Utf16ToUtf8(read.Folder->DisplayName));
    TTxnAddressMove move;
    move.AddressEid = addressEid;
    move.AddrType = addrType;
    move.EmailAddress = emailAddress;
    move.SourceEid = sourceEid;
    move.TargetEid = targetEid;
    move.Run(session);
}

void TCltSummaries::SetKeep(TQoSession* session, const TQoEidList& messages, bool keep) {
    if (messages.Count() == 0) return;
    TTxnMessageSetKeep txn;
    // The transaction's list takes owned pointers, so each id is copied and the caller's list
    // stays intact.
    for (const auto& eid : messages) txn.Eids.Add(std::make_unique<TrQoEid>(*eid));
    txn.Keep = keep;
    txn.Run(session);
}
