#pragma once
// The check-box tree view: the toolkit-free nodes shown in a Qt tree. Node images come from an
// image list (0 and 1 are the check boxes when they are shown); the state image of a root shows
// its subtree's check summary.

#include "JubImageList.h"
#include "JubTreeViewNodes.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>

class TJubTreeView;

// The item model over the nodes; the view owns it.
class TJubTreeViewModel : public QAbstractItemModel, public TJubTreeViewObserver {
    Q_OBJECT
public:
    TJubTreeViewModel(TJubTreeView& view, TJubTreeViewNodes& nodes);

    QModelIndex IndexOf(TJubTreeViewNode* node) const;
    static TJubTreeViewNode* NodeOf(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void NodeInserting(TJubTreeViewNode* parent, int index) override;
    void NodeInserted() override { endInsertRows(); }
    void NodeRemoving(TJubTreeViewNode* parent, int index) override;
    void NodeRemoved() override { endRemoveRows(); }
    void NodeChanged(TJubTreeViewNode* node) override;
    void NodeExpanded(TJubTreeViewNode* node) override;
    void SelectionChanged(TJubTreeViewNode* node) override;
    void UpdateBegun() override;
    void UpdateEnded() override;

    TJubTreeView& FView;
    TJubTreeViewNodes& FNodes;
};

class TJubTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TJubTreeView(QWidget* parent = nullptr);
    ~TJubTreeView() override;

    TJubTreeViewNodes& Items() { return *FNodes; }
    TJubTreeViewNode* Selected() const { return FNodes->Selected(); }
    void SetSelected(TJubTreeViewNode* node) { FNodes->SetSelected(node); }

    char PathDelimiter() const { return FNodes->PathDelimiter; }
    void SetPathDelimiter(char delimiter) { FNodes->PathDelimiter = delimiter; }
    bool ShowCheckBoxes() const { return FNodes->ShowCheckBoxes(); }
    void SetShowCheckBoxes(bool value);
    bool ShowCheckedState() const { return FNodes->ShowCheckedState(); }
    void SetShowCheckedState(bool value) { FNodes->SetShowCheckedState(value); }
    bool NonEvenHeight = false;
    bool ReadOnly = true;
    std::function<void(TJubTreeView* sender)> OnEditCancelled;
    std::function<void(TJubTreeView* sender, TJubTreeViewNode* node, const std::string& text)> OnEdited;
    // Asked before a node's label edit starts; false refuses the edit.
    std::function<bool(TJubTreeView* sender, TJubTreeViewNode* node)> OnEditing;
    // Asked before the user's click or key moves the selection to another node; false keeps it.
    std::function<bool(TJubTreeView* sender, TJubTreeViewNode* node)> OnChanging;

    void SetImages(TJubImageList* images);
    void SetStateImages(TJubImageList* images);
    TJubImageList* Images() const { return FImages; }
    TJubImageList* StateImages() const { return FStateImages; }

    virtual void SetNodeChecked(TJubTreeViewNode* node, bool value) { FNodes->SetNodeChecked(node, value); }
    void SetAllChecked(bool value) { FNodes->SetAllChecked(value); }
    void UpdateCheckedStates() { FNodes->UpdateCheckedStates(); }
    void UpdateRootState(TJubTreeViewNode* root) { FNodes->UpdateRootState(root); }
    void CopyNodes(TJubTreeView& other) { FNodes->CopyNodes(other.Items()); }
    void FreeNodeData() { FNodes->FreeNodeData(); }
    void ExpandTopLevel() { FNodes->ExpandTopLevel(); }
    void EditNode(TJubTreeViewNode* node);

    // The node at a client point, and whether the point is on its image.
    TJubTreeViewNode* NodeAt(QPoint point, bool* onIcon = nullptr) const;
    QRect IconRect(TJubTreeViewNode* node) const;

protected:
    explicit TJubTreeView(std::unique_ptr<TJubTreeViewNodes> nodes, QWidget* parent);
    void mousePressEvent(QMouseEvent* event) override;
    using QTreeView::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class TJubTreeViewModel;
    bool ChangeAllowed(TJubTreeViewNode* node);
    std::unique_ptr<TJubTreeViewNodes> FNodes;
    std::unique_ptr<TJubTreeViewModel> FModel;
    QPointer<TJubImageList> FImages;
    QPointer<TJubImageList> FStateImages;
    bool FSyncing = false;
    bool FEditCommitted = false;
};

// The variant whose checking also selects the node.
class TJubArchiveTreeView : public TJubTreeView {
    Q_OBJECT
public:
    explicit TJubArchiveTreeView(QWidget* parent = nullptr);
};
