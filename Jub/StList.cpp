/*
 * Links and frees the nodes of a doubly linked list. Append, Insert, Place and AppendNode all end
 * in PlaceNode, the one spot that links a new node and counts it. Delete and Clear dispose a
 * node's data before freeing the node.
 */
#include "StList.h"

#include <algorithm>
#include <vector>

TStList::~TStList() { Clear(); }

TStListNode* TStList::Append(void* data) { return AppendNode(new TStListNode(data)); }

TStListNode* TStList::Insert(void* data) { return PlaceNode(new TStListNode(data), nullptr); }

TStListNode* TStList::Place(void* data, TStListNode* after) { return PlaceNode(new TStListNode(data), after); }

// In an empty list FTail is null, and PlaceNode then links at the head, which is also the tail.
TStListNode* TStList::AppendNode(TStListNode* node) { return PlaceNode(node, FTail); }

TStListNode* TStList::PlaceNode(TStListNode* node, TStListNode* after) {
    node->FPrev = after;
    // Read before the neighbours change, as it decides whether the node becomes the tail.
    node->FNext = after ? after->FNext : FHead;
    if (node->FNext) node->FNext->FPrev = node;
    else FTail = node;
    if (after) after->FNext = node;
    else FHead = node;
    ++FCount;
    return node;
}

// The node must be linked in this list, since its neighbours and this list's ends are rewritten.
// Null is ignored.
void TStList::Delete(TStListNode* node) {
    if (!node) return;
    if (node->FPrev) node->FPrev->FNext = node->FNext;
    else FHead = node->FNext;
    if (node->FNext) node->FNext->FPrev = node->FPrev;
    else FTail = node->FPrev;
    --FCount;
    DisposeNodeData(node);
    delete node;
}

void TStList::Clear() {
    TStListNode* node = FHead;
    // The list already reads as empty while the dispose callback runs.
    FHead = FTail = nullptr;
    FCount = 0;
    while (node) {
        TStListNode* next = node->FNext;
        DisposeNodeData(node);
        delete node;
        node = next;
    }
}

bool TStList::Contains(const TStListNode* node) const {
    for (TStListNode* n = FHead; n; n = n->FNext)
        if (n == node) return true;
    return false;
}

void TStList::Sort() {
    if (!FCompare || FCount < 2) return;
    // Only the links are rebuilt, so node pointers held by callers stay valid.
    std::vector<TStListNode*> nodes;
    nodes.reserve(static_cast<size_t>(FCount));
    for (TStListNode* n = FHead; n; n = n->FNext) nodes.push_back(n);
    std::stable_sort(nodes.begin(), nodes.end(),
                     [this](const TStListNode* a, const TStListNode* b) { return FCompare(a->Data(), b->Data()) < 0; });
    TStListNode* prev = nullptr;
    for (TStListNode* n : nodes) {
        n->FPrev = prev;
        if (prev) prev->FNext = n;
        prev = n;
    }
    // The last node may still point to one now before it, which would close a loop.
    prev->FNext = nullptr;
    FHead = nodes.front();
    FTail = nodes.back();
}
