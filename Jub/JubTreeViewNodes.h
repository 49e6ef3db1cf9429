#pragma once
// The nodes of the check-box tree view without a toolkit: text, data, images, check marks with a
// tri-state summary per root, bold nodes, paths and expansion. The tree view widget shows them and
// forwards its input; it hears of every change through the observer.

#include <memory>
#include <string>
#include <vector>

class TJubTreeViewNodes;

// Aggregate check states of a subtree, also the state images of a root.
enum : int { csNone = 0, csUnchecked = 1, csChecked = 2, csMixed = 3 };

class TJubTreeViewNode {
public:
    TJubTreeViewNode(TJubTreeViewNodes* owner, TJubTreeViewNode* parent) : FOwner(owner), FParent(parent) {}
    virtual ~TJubTreeViewNode() = default;
    TJubTreeViewNode(const TJubTreeViewNode&) = delete;
    TJubTreeViewNode& operator=(const TJubTreeViewNode&) = delete;

    TJubTreeViewNodes* Owner() const { return FOwner; }
    TJubTreeViewNode* Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FChildren.size()); }
    bool HasChildren() const { return !FChildren.empty(); }
    TJubTreeViewNode* Item(int index) const { return FChildren.at(static_cast<size_t>(index)).get(); }
    int Index() const;
    int Level() const;
    // The top-level ancestor, or the node itself.
    TJubTreeViewNode* Root();
    // The texts from the root down to the node, joined with the view's path delimiter.
    std::string GetPath() const;

    const std::string& Text() const { return FText; }
    void SetText(const std::string& text);
    // The node's data; shared, so a copied node never frees what another tree still holds.
    const std::shared_ptr<void>& Data() const { return FData; }
    void SetData(std::shared_ptr<void> data) { FData = std::move(data); }
    template <typename T>
    T* DataAs() const {
        return static_cast<T*>(FData.get());
    }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value);
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int value);
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int value);
    bool Bold() const { return FBold; }
    void SetBold(bool value);
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }

    bool Checked() const { return FChecked; }
    // Checks the node and recomputes its root's state.
    virtual void SetChecked(bool value);
    // Only the node: its flag and, with check boxes shown, its images.
    void SetCheckedRaw(bool value);

private:
    friend class TJubTreeViewNodes;
    void Changed();

    TJubTreeViewNodes* FOwner;
    TJubTreeViewNode* FParent;
    std::vector<std::unique_ptr<TJubTreeViewNode>> FChildren;
    // Where the node was last found among its siblings; stale after an insertion or deletion before it.
    mutable size_t FIndex = 0;
    std::string FText;
    std::shared_ptr<void> FData;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    int FStateIndex = -1;
    bool FBold = false;
    bool FExpanded = false;
    bool FChecked = false;
};

// Checking a node of an archive tree also selects it.
class TJubArchiveTreeNode : public TJubTreeViewNode {
public:
    using TJubTreeViewNode::TJubTreeViewNode;
    void SetChecked(bool value) override;
};

// What the widget hears of; parent nullptr is the top level.
class TJubTreeViewObserver {
public:
    virtual ~TJubTreeViewObserver() = default;
    virtual void NodeInserting(TJubTreeViewNode* parent, int index) {}
    virtual void NodeInserted() {}
    virtual void NodeRemoving(TJubTreeViewNode* parent, int index) {}
    virtual void NodeRemoved() {}
    virtual void NodeChanged(TJubTreeViewNode* node) {}
    virtual void NodeExpanded(TJubTreeViewNode* node) {}
    virtual void SelectionChanged(TJubTreeViewNode* node) {}
    virtual void UpdateBegun() {}
    virtual void UpdateEnded() {}
};

class TJubTreeViewNodes {
public:
    TJubTreeViewNodes() = default;
    virtual ~TJubTreeViewNodes() = default;
    TJubTreeViewNodes(const TJubTreeViewNodes&) = delete;
    TJubTreeViewNodes& operator=(const TJubTreeViewNodes&) = delete;
    void SetObserver(TJubTreeViewObserver* observer) { FObserver = observer; }

    char PathDelimiter = '\\';
    bool ShowCheckBoxes() const { return FShowCheckBoxes; }
    void SetShowCheckBoxes(bool value) { FShowCheckBoxes = value; }
    bool ShowCheckedState() const { return FShowCheckedState; }
    void SetShowCheckedState(bool value);

    // Top-level nodes.
    int Count() const { return static_cast<int>(FRoots.size()); }
    TJubTreeViewNode* Item(int index) const { return FRoots.at(static_cast<size_t>(index)).get(); }
    // Every node, depth first.
    std::vector<TJubTreeViewNode*> AllNodes() const;

    TJubTreeViewNode* Add(const std::string& text) { return AddChild(nullptr, text); }
    TJubTreeViewNode* AddChild(TJubTreeViewNode* parent, const std::string& text);
    TJubTreeViewNode* InsertChild(TJubTreeViewNode* parent, int index, const std::string& text);
    void Delete(TJubTreeViewNode* node);
    void Clear();
    void BeginUpdate();
    void EndUpdate();

    TJubTreeViewNode* Selected() const { return FSelected; }
    void SetSelected(TJubTreeViewNode* node);

    // Sets the node and every descendant, then recomputes its root.
    virtual void SetNodeChecked(TJubTreeViewNode* node, bool value);
    void SetAllChecked(bool value);
    void UpdateCheckedStates();
    void UpdateRootState(TJubTreeViewNode* root);
    // Appends a copy of every node of another tree, keeping the structure.
    void CopyNodes(const TJubTreeViewNodes& other);
    // Lets go of every node's data.
    void FreeNodeData();
    void ExpandTopLevel();

    // Set whenever a node is expanded or collapsed.
    bool ExpandFlag() const { return FExpandFlag; }
    // A left press with the node under it (or none), on its icon or not; true when it toggled.
    bool LeftPress(TJubTreeViewNode* node, bool onIcon);

    // From the widget: the user expanded or collapsed a node.
    void NodeExpandedByView(TJubTreeViewNode* node, bool expanded);

protected:
    virtual std::unique_ptr<TJubTreeViewNode> CreateNode(TJubTreeViewNode* parent);

private:
    friend class TJubTreeViewNode;
    std::vector<std::unique_ptr<TJubTreeViewNode>>& ChildrenOf(TJubTreeViewNode* parent) {
        return parent ? parent->FChildren : FRoots;
    }
    int Aggregate(TJubTreeViewNode* node);
    void Notify(TJubTreeViewNode* node) {
        if (FObserver) FObserver->NodeChanged(node);
    }

    TJubTreeViewObserver* FObserver = nullptr;
    std::vector<std::unique_ptr<TJubTreeViewNode>> FRoots;
    TJubTreeViewNode* FSelected = nullptr;
    bool FShowCheckBoxes = false;
    bool FShowCheckedState = false;
    bool FExpandFlag = false;
    int FUpdateCount = 0;
};

// The nodes of an archive tree: checking a node selects it.
class TJubArchiveTreeNodes : public TJubTreeViewNodes {
public:
    void SetNodeChecked(TJubTreeViewNode* node, bool value) override;

protected:
    std::unique_ptr<TJubTreeViewNode> CreateNode(TJubTreeViewNode* parent) override;
};
