/*
 * Builds and walks a tree whose nodes each own a list of children, finding pre-order steps from
 * parent, sibling and child links alone. A new node is made by the child-class function, given its
 * class, root and parent by InitChild, and only then put into the list.
 */
#include "JubTreeNode.h"

#include "JubExceptions.h"

namespace {

constexpr const char* SNotAChildNode = "TJubTreeNode error: The specified node is not a child node.";

}  // namespace

TJubTreeNode::TJubTreeNode(void* data, TJubTreeNodeClass childClass)
    : TStListNode(data), FChildClass(childClass ? childClass : &NewTreeNode<TJubTreeNode>), FRoot(this) {}

TJubTreeNode::~TJubTreeNode() = default;

void TJubTreeNode::InitChild(TJubTreeNode* child) {
    child->FChildClass = FChildClass;
    child->FRoot = FRoot;
    child->FParent = this;
}

TJubTreeNode* TJubTreeNode::NewChild(void* data) {
    TJubTreeNode* child = FChildClass(data).release();
    InitChild(child);
    return child;
}

TJubTreeNode* TJubTreeNode::AddChild(void* data) {
    return static_cast<TJubTreeNode*>(FChildren.AppendNode(NewChild(data)));
}

TJubTreeNode* TJubTreeNode::InsertChild(void* data, TJubTreeNode* previous) {
    if (!previous || previous->FParent != this) throw EJubException(SNotAChildNode);
    return static_cast<TJubTreeNode*>(FChildren.PlaceNode(NewChild(data), previous));
}

// Deleting from the parent's list frees this object, so no member may be used afterwards.
void TJubTreeNode::Remove() {
    if (FParent) FParent->FChildren.Delete(this);
}

TJubTreeNode* TJubTreeNode::GetNext() const {
    if (TJubTreeNode* child = FirstChild()) return child;
    // Without children, the successor is the next sibling of the nearest ancestor-or-self that has
    // one.
    for (const TJubTreeNode* n = this; n; n = n->FParent)
        if (TJubTreeNode* sibling = n->NextSibling()) return sibling;
    return nullptr;
}

TJubTreeNode* TJubTreeNode::GetPrev() const {
    // The predecessor is the last, deepest node under the previous sibling; a first child has its
    // parent before it.
    TJubTreeNode* n = PrevSibling();
    if (!n) return FParent;
    while (TJubTreeNode* last = n->LastChild()) n = last;
    return n;
}

TJubTreeNode* TJubTreeNode::LastNode() const {
    // Walking GetNext from any node ends at the tree's last node in pre-order, which is reached
    // directly by following last children down from the root.
    TJubTreeNode* n = FRoot;
    while (TJubTreeNode* last = n->LastChild()) n = last;
    return n;
}
