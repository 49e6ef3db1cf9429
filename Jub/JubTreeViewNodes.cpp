/*
 * Keeps the nodes of a tree view with their text, images, check marks and selection, and tells an
 * optional observer about changes. Insertions and removals are announced before and after the list
 * changes, while most property changes go through Notify. When checked states are shown, a
 * branch's state index is summed up from its descendants, starting at the root. Nested BeginUpdate
 * and EndUpdate calls reach the observer only at the outermost pair. FExpandFlag links expanding
 * with the mouse press, so that a press that opened or closed a branch does not also toggle a
 * check box.
 */
#include "JubTreeViewNodes.h"

#include <algorithm>
#include <functional>

namespace {

// csNone is the empty start of a sum. Equal values keep the total, unequal ones give csMixed, and
// a mixed total stays mixed whatever follows.
int Combine(int total, int value) {
    if (total == csNone) return value;
    return total == value ? total : csMixed;
}

}  // namespace

// ---- TJubTreeViewNode

int TJubTreeViewNode::Index() const {
    const auto& siblings = FParent ? FParent->FChildren : FOwner->FRoots;
    // The cached index counts only if that slot still holds this node. After an insertion at 0, a
    // node cached at 2 sits at 3, fails the test and triggers the renumbering.
    if (FIndex < siblings.size() && siblings[FIndex].get() == this) return static_cast<int>(FIndex);
    // The siblings moved: one pass finds the node and renumbers them all, so that the view's
    // lookups of a long list stay cheap until it changes again.
    int found = -1;
    for (size_t i = 0; i < siblings.size(); ++i) {
        siblings[i]->FIndex = i;
        if (siblings[i].get() == this) found = static_cast<int>(i);
    }
    return found;
}

int TJubTreeViewNode::Level() const {
    int level = 0;
    for (const TJubTreeViewNode* node = FParent; node; node = node->FParent) ++level;
    return level;
}

TJubTreeViewNode* TJubTreeViewNode::Root() {
    TJubTreeViewNode* node = this;
    while (node->FParent) node = node->FParent;
    return node;
}

std::string TJubTreeViewNode::GetPath() const {
    std::string path = FText;
    for (const TJubTreeViewNode* node = FParent; node; node = node->FParent)
        path = node->FText + FOwner->PathDelimiter + path;
    return path;
}

void TJubTreeViewNode::Changed() { FOwner->Notify(this); }

void TJubTreeViewNode::SetText(const std::string& text) {
    if (text == FText) return;
    FText = text;
    Changed();
}

// Generates setters that return before Changed when the value is the same, so setting it again
// sends no notice.
#define JUB_NODE_SETTER(Name, Type, Field)         \
    void TJubTreeViewNode::Set##Name(Type value) { \
        if (Field == value) return;                \
        Field = value;                             \
        Changed();                                 \
    }
JUB_NODE_SETTER(ImageIndex, int, FImageIndex)
JUB_NODE_SETTER(SelectedIndex, int, FSelectedIndex)
JUB_NODE_SETTER(StateIndex, int, FStateIndex)
JUB_NODE_SETTER(Bold, bool, FBold)
#undef JUB_NODE_SETTER

void TJubTreeViewNode::SetExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    // Set for collapsing as well as expanding; LeftPress reads and clears it.
    FOwner->FExpandFlag = true;
    if (FOwner->FObserver) FOwner->FObserver->NodeExpanded(this);
}

// Leaves the state indexes alone, so that a bulk change can mark many nodes and refresh each root
// once at the end. It notifies even when the value is unchanged.
void TJubTreeViewNode::SetCheckedRaw(bool value) {
    FChecked = value;
    if (FOwner->ShowCheckBoxes()) {
        // Image 1 is checked and 0 unchecked; the selected image follows, so selecting a node does
        // not alter its box.
        FImageIndex = value ? 1 : 0;
        FSelectedIndex = FImageIndex;
    }
    Changed();
}

void TJubTreeViewNode::SetChecked(bool value) {
    SetCheckedRaw(value);
    // Refreshes from the root, because the state of each ancestor may depend on this mark.
    FOwner->UpdateRootState(Root());
}

void TJubArchiveTreeNode::SetChecked(bool value) {
    TJubTreeViewNode::SetChecked(value);
    Owner()->SetSelected(this);
}

// ---- TJubTreeViewNodes

std::unique_ptr<TJubTreeViewNode> TJubTreeViewNodes::CreateNode(TJubTreeViewNode* parent) {
    return std::make_unique<TJubTreeViewNode>(this, parent);
}

void TJubTreeViewNodes::SetShowCheckedState(bool value) {
    if (value == FShowCheckedState) return;
    FShowCheckedState = value;
    UpdateCheckedStates();
}

// Lists the nodes in pre-order, parents before children. The pointers are not owned and go stale
// once a node is deleted.
std::vector<TJubTreeViewNode*> TJubTreeViewNodes::AllNodes() const {
    std::vector<TJubTreeViewNode*> nodes;
    std::function<void(TJubTreeViewNode*)> walk = [&](TJubTreeViewNode* node) {
        nodes.push_back(node);
        for (const auto& child : node->FChildren) walk(child.get());
    };
    for (const auto& root : FRoots) walk(root.get());
    return nodes;
}

TJubTreeViewNode* TJubTreeViewNodes::AddChild(TJubTreeViewNode* parent, const std::string& text) {
    return InsertChild(parent, static_cast<int>(ChildrenOf(parent).size()), text);
}

TJubTreeViewNode* TJubTreeViewNodes::InsertChild(TJubTreeViewNode* parent, int index, const std::string& text) {
    auto& children = ChildrenOf(parent);
    // An index out of range is moved to the nearest end: with three children, -1 becomes 0 and 9
    // becomes 3, which appends.
    index = std::clamp(index, 0, static_cast<int>(children.size()));
    std::unique_ptr<TJubTreeViewNode> node = CreateNode(parent);
    node->FText = text;
    // Right for the new node at once; the cached indexes of later siblings are now stale and are
    // mended by Index.
    node->FIndex = static_cast<size_t>(index);
    TJubTreeViewNode* result = node.get();
    if (FObserver) FObserver->NodeInserting(parent, index);
    children.insert(children.begin() + index, std::move(node));
    if (FObserver) FObserver->NodeInserted();
    return result;
}

void TJubTreeViewNodes::Delete(TJubTreeViewNode* node) {
    if (!node) return;
    // Climbs from the selection to see whether it lies in the subtree being deleted. It must be
    // cleared before the erase, or FSelected would point to a freed node.
    for (TJubTreeViewNode* n = FSelected; n; n = n->FParent)
        if (n == node) {
            SetSelected(nullptr);
            break;
        }
    TJubTreeViewNode* parent = node->FParent;
    // Parent and index are taken now because the erase destroys the node with its subtree.
    int index = node->Index();
    if (FObserver) FObserver->NodeRemoving(parent, index);
    auto& children = ChildrenOf(parent);
    children.erase(children.begin() + index);
    if (FObserver) FObserver->NodeRemoved();
}

void TJubTreeViewNodes::Clear() {
    // Roots go one at a time through Delete, last first, so each removal is announced and the
    // selection is cleared when its root goes.
    BeginUpdate();
    while (!FRoots.empty()) Delete(FRoots.back().get());
    EndUpdate();
}

void TJubTreeViewNodes::BeginUpdate() {
    if (FUpdateCount++ == 0 && FObserver) FObserver->UpdateBegun();
}

void TJubTreeViewNodes::EndUpdate() {
    // A call without a matching BeginUpdate does nothing, as the count never drops below 0.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FObserver) FObserver->UpdateEnded();
}

void TJubTreeViewNodes::SetSelected(TJubTreeViewNode* node) {
    if (node == FSelected) return;
    FSelected = node;
    if (FObserver) FObserver->SelectionChanged(node);
}

// Marks the node and its whole subtree, then refreshes the states once instead of once per node.
void TJubTreeViewNodes::SetNodeChecked(TJubTreeViewNode* node, bool value) {
    if (!node) return;
    BeginUpdate();
    std::function<void(TJubTreeViewNode*)> set = [&](TJubTreeViewNode* n) {
        n->SetCheckedRaw(value);
        for (const auto& child : n->FChildren) set(child.get());
    };
    set(node);
    UpdateRootState(node->Root());
    EndUpdate();
}

void TJubArchiveTreeNodes::SetNodeChecked(TJubTreeViewNode* node, bool value) {
    TJubTreeViewNodes::SetNodeChecked(node, value);
    // Selects only after the update has ended and the states are current.
    if (node) SetSelected(node);
}

std::unique_ptr<TJubTreeViewNode> TJubArchiveTreeNodes::CreateNode(TJubTreeViewNode* parent) {
    return std::make_unique<TJubArchiveTreeNode>(this, parent);
}

void TJubTreeViewNodes::SetAllChecked(bool value) {
    BeginUpdate();
    for (TJubTreeViewNode* node : AllNodes()) node->SetCheckedRaw(value);
    for (const auto& root : FRoots) UpdateRootState(root.get());
    EndUpdate();
}

void TJubTreeViewNodes::UpdateCheckedStates() {
    BeginUpdate();
    for (const auto& root : FRoots) UpdateRootState(root.get());
    EndUpdate();
}

// Works from the bottom up, storing each branch's state on the way. Example: a checked leaf gives
// csChecked; a sibling branch whose leaves are all checked keeps it, but if that branch's own mark
// is off, the total becomes csMixed.
int TJubTreeViewNodes::Aggregate(TJubTreeViewNode* node) {
    int total = csNone;
    for (const auto& child : node->FChildren) {
        if (child->HasChildren()) {
            int state = Aggregate(child.get());
            child->SetStateIndex(state);
            total = Combine(total, state);
        } else {
            // A leaf's state index does not show its mark, which enters the total in the step
            // below.
            child->SetStateIndex(csUnchecked);
        }
        total = Combine(total, child->Checked() ? csChecked : csUnchecked);
    }
    return total;
}

void TJubTreeViewNodes::UpdateRootState(TJubTreeViewNode* root) {
    if (!FShowCheckedState || !root) return;
    // The root's own mark is not part of its state; without children it gets csUnchecked.
    root->SetStateIndex(root->HasChildren() ? Aggregate(root) : csUnchecked);
}

void TJubTreeViewNodes::CopyNodes(const TJubTreeViewNodes& other) {
    BeginUpdate();
    std::function<void(const TJubTreeViewNode*, TJubTreeViewNode*)> copy = [&](const TJubTreeViewNode* from,
                                                                               TJubTreeViewNode* parent) {
        TJubTreeViewNode* node = AddChild(parent, from->Text());
        node->FData = from->FData;
        node->FImageIndex = from->FImageIndex;
        node->FSelectedIndex = from->FSelectedIndex;
        node->FStateIndex = from->FStateIndex;
        node->FChecked = from->FChecked;
        // The fields above were set directly, past the setters, so this single notice covers them
        // all. The expanded state is not copied.
        Notify(node);
        for (const auto& child : from->FChildren) copy(child.get(), node);
    };
    // Copies are appended, so only roots from the old count onward need a refresh: with 3 roots
    // before and 2 copied, those are 3 and 4.
    int first = Count();
    for (const auto& root : other.FRoots) copy(root.get(), nullptr);
    for (int i = first; i < Count(); ++i) UpdateRootState(Item(i));
    EndUpdate();
}

void TJubTreeViewNodes::FreeNodeData() {
    for (TJubTreeViewNode* node : AllNodes()) node->FData.reset();
}

void TJubTreeViewNodes::ExpandTopLevel() {
    for (const auto& root : FRoots) root->SetExpanded(true);
    // SetExpanded raised the flag without a mouse press; left set, it would swallow the next press
    // on an icon.
    FExpandFlag = false;
}

bool TJubTreeViewNodes::LeftPress(TJubTreeViewNode* node, bool onIcon) {
    bool toggle = FShowCheckBoxes && node && onIcon && !FExpandFlag;
    // Cleared on every press, whether it toggles or not, so one expansion can suppress at most one
    // press.
    FExpandFlag = false;
    if (toggle) node->SetChecked(!node->Checked());
    return toggle;
}

void TJubTreeViewNodes::NodeExpandedByView(TJubTreeViewNode* node, bool expanded) {
    if (!node || node->FExpanded == expanded) return;
    // Sets the field directly instead of calling SetExpanded, so the observer is not told of a
    // change that came from the view.
    node->FExpanded = expanded;
    FExpandFlag = true;
}
