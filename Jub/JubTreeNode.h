#pragma once
// A tree of data pointers with ordered children and pre-order navigation. Each node owns its
// children; freeing a node frees its whole subtree.

#include "StList.h"

#include <memory>

class TJubTreeNode;

// The class of the nodes a tree creates as children: makes a node holding the data.
using TJubTreeNodeClass = std::unique_ptr<TJubTreeNode> (*)(void* data);

template <typename T>
std::unique_ptr<TJubTreeNode> NewTreeNode(void* data) {
    return std::make_unique<T>(data);
}

class TJubTreeNode : public TStListNode {
public:
    // A root: it is its own root, has no parent and makes children of the given class.
    explicit TJubTreeNode(void* data, TJubTreeNodeClass childClass = &NewTreeNode<TJubTreeNode>);
    ~TJubTreeNode() override;

    // Prepares a child just made: the child class and root of this node, this node as parent.
    virtual void InitChild(TJubTreeNode* child);

    TJubTreeNode* AddChild(void* data);
    // After `previous`, which must be one of this node's children; EJubException otherwise.
    virtual TJubTreeNode* InsertChild(void* data, TJubTreeNode* previous);
    // Unlinks this node from its parent and frees it with its subtree; a root stays.
    void Remove();

    TJubTreeNode* Root() const { return FRoot; }
    TJubTreeNode* Parent() const { return FParent; }
    TJubTreeNodeClass ChildClass() const { return FChildClass; }
    TStList& Children() { return FChildren; }
    const TStList& Children() const { return FChildren; }

    bool HasChildren() const { return FChildren.Count() > 0; }
    TJubTreeNode* FirstChild() const { return static_cast<TJubTreeNode*>(FChildren.Head()); }
    TJubTreeNode* LastChild() const { return static_cast<TJubTreeNode*>(FChildren.Tail()); }
    TJubTreeNode* NextSibling() const { return FParent ? static_cast<TJubTreeNode*>(Next()) : nullptr; }
    TJubTreeNode* PrevSibling() const { return FParent ? static_cast<TJubTreeNode*>(Prev()) : nullptr; }

    // The compare function of the children list, used when it is sorted.
    void SetCompare(TStCompareFunc compare) { FChildren.SetCompare(compare); }

    // Pre-order successor and predecessor; null past either end.
    TJubTreeNode* GetNext() const;
    TJubTreeNode* GetPrev() const;
    // The last node reached by GetNext from this one (this node when it has no successor).
    TJubTreeNode* LastNode() const;

private:
    TJubTreeNode* NewChild(void* data);

    TJubTreeNodeClass FChildClass;
    TJubTreeNode* FRoot;
    TJubTreeNode* FParent = nullptr;
    TStList FChildren;
};
