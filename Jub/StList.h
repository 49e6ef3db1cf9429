#pragma once
// A doubly linked list that owns its nodes; deleting a node disposes its data and frees it.

#include "StBase.h"

// <0, 0 or >0, comparing the data of two nodes.
using TStCompareFunc = int (*)(const void* data1, const void* data2);

class TStList;

class TStListNode : public TStNode {
public:
    explicit TStListNode(void* data) : TStNode(data) {}

    TStListNode* Next() const { return FNext; }
    TStListNode* Prev() const { return FPrev; }

private:
    friend class TStList;
    TStListNode* FNext = nullptr;
    TStListNode* FPrev = nullptr;
};

class TStList : public TStContainer {
public:
    TStList() = default;
    ~TStList() override;

    TStListNode* Head() const { return FHead; }
    TStListNode* Tail() const { return FTail; }

    // Make a plain node for the data and link it.
    TStListNode* Append(void* data);
    TStListNode* Insert(void* data);  // at the head
    TStListNode* Place(void* data, TStListNode* after);

    // Link a node made by the caller; the list owns it from then on. A null `after` links at the head.
    TStListNode* AppendNode(TStListNode* node);
    TStListNode* PlaceNode(TStListNode* node, TStListNode* after);

    // Unlinks the node, disposes its data and frees it.
    void Delete(TStListNode* node);
    void Clear() override;

    // Whether the node is linked in this list (walks the list).
    bool Contains(const TStListNode* node) const;

    TStCompareFunc Compare() const { return FCompare; }
    void SetCompare(TStCompareFunc compare) { FCompare = compare; }
    // Stable sort by the compare function; without one the list stays as it is.
    void Sort();

private:
    TStListNode* FHead = nullptr;
    TStListNode* FTail = nullptr;
    TStCompareFunc FCompare = nullptr;
};
