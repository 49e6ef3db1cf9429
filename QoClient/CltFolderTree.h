#pragma once
// The in-memory tree of catalog folders used by the folder commands and by synchronisation: each
// node owns its folder copy; children are kept in name order (the user's language, ignoring case).

#include "JubTreeNode.h"
#include "TxnData.h"

#include <memory>

class TQoSession;
class TTxnFilterFolder;

class TCltFolderTreeNode : public TJubTreeNode {
public:
    // Takes the folder (may be null for an empty root).
    explicit TCltFolderTreeNode(void* folder);
    ~TCltFolderTreeNode() override;

    TTxnDataFolder* Folder() const { return static_cast<TTxnDataFolder*>(FData); }
    void InitChild(TJubTreeNode* child) override;

    // Reads the root folder and every folder below it; answers the number of nodes read. The
    // node's former folder and children are dropped first.
    int Load(TQoSession* session, const TrQoEid& rootEid, bool noDispatch, const TTxnFilterFolder* filter);
    // Pre-order from this node: the first node whose folder has that entry id.
    TCltFolderTreeNode* FindNode(const TrQoEid& eid);
    // This node and every node below it in pre-order, for checks over a whole subtree.
    template <typename F>
    bool AnyInSubtree(F&& test) {
        for (TJubTreeNode* node = this; node; node = node->GetNext()) {
            if (node != this && !IsBelow(node)) break;
            if (test(*static_cast<TCltFolderTreeNode*>(node)->Folder())) return true;
        }
        return false;
    }

private:
    bool IsBelow(const TJubTreeNode* node) const;
    int LoadChildren(TQoSession* session, bool noDispatch, const TTxnFilterFolder* filter);
};
