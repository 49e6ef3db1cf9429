/*
 * Builds a tree of folder records by reading a root and then each level of children through
 * transactions. Load fills this node and LoadChildren recurses, handing each record to a new node
 * that owns and deletes it. Every node carries the same name comparison, which Sort uses once a
 * level and its subtrees are in. FindNode and IsBelow walk the finished tree by next and parent
 * links.
 */
#include "CltFolderTree.h"

#include "TxnFolderRead.h"

namespace {

int CompareFolderNames(const void* a, const void* b) {
    auto* first = static_cast<const TTxnDataFolder*>(a);
    auto* second = static_cast<const TTxnDataFolder*>(b);
    return TTxnDataFolder::CompareUserText(first->DisplayName, second->DisplayName);
}

}  // namespace

TCltFolderTreeNode::TCltFolderTreeNode(void* folder) : TJubTreeNode(folder, &NewTreeNode<TCltFolderTreeNode>) {
    SetCompare(&CompareFolderNames);
}

// FData is a void pointer, so the delete goes through Folder() to run the record's destructor.
TCltFolderTreeNode::~TCltFolderTreeNode() { delete Folder(); }

void TCltFolderTreeNode::InitChild(TJubTreeNode* child) {
    TJubTreeNode::InitChild(child);
    child->SetCompare(&CompareFolderNames);
}

int TCltFolderTreeNode::Load(TQoSession* session, const TrQoEid& rootEid, bool noDispatch,
                             const TTxnFilterFolder* filter) {
    Children().Clear();
    delete Folder();
    // Cleared before the read, so that a throwing Run leaves no pointer to the deleted folder for
    // the destructor.
    FData = nullptr;
    TTxnFolderRead read;
    read.FolderEid = rootEid;
    read.Filter = filter;
    read.Run(session, noDispatch);
    FData = read.Folder.release();
    return 1 + LoadChildren(session, noDispatch, filter);
}

int TCltFolderTreeNode::LoadChildren(TQoSession* session, bool noDispatch, const TTxnFilterFolder* filter) {
    TTxnFolderReadChildren read;
    read.FolderEid = Folder()->FolderEid;
    read.Filter = filter;
    read.Run(session, noDispatch);
    int count = 0;
    for (auto& folder : read.Folders) {
        // Read before release() empties the pointer.
        bool hasChildren = folder->ChildCount > 0;
        auto* child = static_cast<TCltFolderTreeNode*>(AddChild(folder.release()));
        ++count;
        if (hasChildren) count += child->LoadChildren(session, noDispatch, filter);
    }
    Children().Sort();
    return count;
}

bool TCltFolderTreeNode::IsBelow(const TJubTreeNode* node) const {
    for (const TJubTreeNode* up = node->Parent(); up; up = up->Parent())
        if (up == this) return true;
    return false;
}

TCltFolderTreeNode* TCltFolderTreeNode::FindNode(const TrQoEid& eid) {
    for (TJubTreeNode* node = this; node; node = node->GetNext()) {
        auto* folderNode = static_cast<TCltFolderTreeNode*>(node);
        if (folderNode->Folder() && SameEid(folderNode->Folder()->FolderEid, eid)) return folderNode;
    }
    return nullptr;
}
