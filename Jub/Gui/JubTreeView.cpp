/*
 * Shows a tree of TJubTreeViewNodes in a QTreeView and keeps the two in step in both directions.
 * The model holds no data of its own: its indexes carry raw node pointers, and the observer calls
 * from the nodes become Qt's row, data, expansion and selection changes. User actions go the other
 * way, from the view's events and signals into the nodes. FSyncing, shared by view and model,
 * marks a change that one side is passing to the other, so that it does not come back as a new
 * one.
 */
#include "JubTreeView.h"

#include <QFont>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyleOptionViewItem>

// ---- TJubTreeViewModel

TJubTreeViewModel::TJubTreeViewModel(TJubTreeView& view, TJubTreeViewNodes& nodes) : FView(view), FNodes(nodes) {
    FNodes.SetObserver(this);
}

TJubTreeViewNode* TJubTreeViewModel::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TJubTreeViewNode*>(index.internalPointer()) : nullptr;
}

// A null node gives the invalid index, which Qt takes as the parent of the top-level rows, so
// NodeInserting and NodeRemoving need no special case for them.
QModelIndex TJubTreeViewModel::IndexOf(TJubTreeViewNode* node) const {
    return node ? createIndex(node->Index(), 0, node) : QModelIndex();
}

// This and IndexOf must build the same row, column and pointer for a node, or Qt would treat the
// two indexes as different items.
QModelIndex TJubTreeViewModel::index(int row, int column, const QModelIndex& parent) const {
    TJubTreeViewNode* node = NodeOf(parent);
    int count = node ? node->Count() : FNodes.Count();
    if (row < 0 || row >= count || column != 0) return QModelIndex();
    return createIndex(row, 0, node ? node->Item(row) : FNodes.Item(row));
}

QModelIndex TJubTreeViewModel::parent(const QModelIndex& child) const {
    TJubTreeViewNode* node = NodeOf(child);
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TJubTreeViewModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    TJubTreeViewNode* node = NodeOf(parent);
    return node ? node->Count() : FNodes.Count();
}

QVariant TJubTreeViewModel::data(const QModelIndex& index, int role) const {
    TJubTreeViewNode* node = NodeOf(index);
    if (!node) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromStdString(node->Text());
        case Qt::DecorationRole: {
            TJubImageList* images = FView.Images();
            int image = node == FNodes.Selected() ? node->SelectedIndex() : node->ImageIndex();
            if (images && images->Valid(image)) return images->Icon(image);
            return QVariant();
        }
        case Qt::FontRole:
            if (node->Bold()) {
                QFont font = FView.font();
                font.setBold(true);
                return font;
            }
            return QVariant();
        case Qt::CheckStateRole:
            // The root's summary is its state image; it is never checked through Qt itself.
            if (node->Parent() || !FNodes.ShowCheckedState() || node->StateIndex() < csUnchecked ||
                node->StateIndex() > csMixed)
                return QVariant();
            // Reached only by a node without a parent, with ShowCheckedState on and a StateIndex
            // from csUnchecked to csMixed. flags() does not offer ItemIsUserCheckable, so a click
            // on the indicator does not toggle it through Qt.
            return node->StateIndex() == csChecked ? Qt::Checked
                   : node->StateIndex() == csMixed ? Qt::PartiallyChecked
                                                   : Qt::Unchecked;
        default: return QVariant();
    }
}

bool TJubTreeViewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TJubTreeViewNode* node = NodeOf(index);
    if (!node || role != Qt::EditRole) return false;
    std::string text = value.toString().toStdString();
    // Refusing an empty text leaves FEditCommitted false, so closeEditor reports the edit as
    // cancelled.
    if (text.empty()) return false;
    FView.FEditCommitted = true;
    node->SetText(text);
    if (FView.OnEdited) FView.OnEdited(&FView, node, text);
    return true;
}

Qt::ItemFlags TJubTreeViewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!FView.ReadOnly) result |= Qt::ItemIsEditable;
    if (FView.dragEnabled()) result |= Qt::ItemIsDragEnabled;
    return result;
}

// Must run while the old rows are still in place, with NodeInserted following once the node is in.
// An insert at 2 is announced as rows 2 to 2.
void TJubTreeViewModel::NodeInserting(TJubTreeViewNode* parent, int index) {
    beginInsertRows(IndexOf(parent), index, index);
}

void TJubTreeViewModel::NodeRemoving(TJubTreeViewNode* parent, int index) {
    beginRemoveRows(IndexOf(parent), index, index);
}

void TJubTreeViewModel::NodeChanged(TJubTreeViewNode* node) {
    QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
}

void TJubTreeViewModel::NodeExpanded(TJubTreeViewNode* node) {
    // setExpanded emits expanded or collapsed; with FSyncing set, the constructor's handlers do
    // not send that back to the nodes.
    FView.FSyncing = true;
    FView.setExpanded(IndexOf(node), node->Expanded());
    FView.FSyncing = false;
}

void TJubTreeViewModel::SelectionChanged(TJubTreeViewNode* node) {
    // When currentChanged is the one setting the selection, the view is already there and must not
    // be moved again.
    if (FView.FSyncing) return;
    FView.FSyncing = true;
    FView.setCurrentIndex(IndexOf(node));
    FView.FSyncing = false;
}

void TJubTreeViewModel::UpdateBegun() { FView.setUpdatesEnabled(false); }

void TJubTreeViewModel::UpdateEnded() { FView.setUpdatesEnabled(true); }

// ---- TJubTreeView

TJubTreeView::TJubTreeView(QWidget* parent) : TJubTreeView(std::make_unique<TJubTreeViewNodes>(), parent) {}

TJubTreeView::TJubTreeView(std::unique_ptr<TJubTreeViewNodes> nodes, QWidget* parent)
    : QTreeView(parent), FNodes(std::move(nodes)) {
    FModel = std::make_unique<TJubTreeViewModel>(*this, *FNodes);
    setModel(FModel.get());
    setHeaderHidden(true);
    // A name wider than the tree scrolls the tree sideways instead of being cut short.
    header()->setStretchLastSection(false);
    // Section 0 exists only once the model with its one column is set, so this has to follow
    // setModel.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!FSyncing) FNodes->NodeExpandedByView(TJubTreeViewModel::NodeOf(index), true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!FSyncing) FNodes->NodeExpandedByView(TJubTreeViewModel::NodeOf(index), false);
    });
}

// The view lets go of the model before the members die, and the nodes drop their observer because
// FModel, declared after FNodes, is destroyed first.
TJubTreeView::~TJubTreeView() {
    setModel(nullptr);
    FNodes->SetObserver(nullptr);
}

void TJubTreeView::SetShowCheckBoxes(bool value) { FNodes->SetShowCheckBoxes(value); }

void TJubTreeView::SetImages(TJubImageList* images) {
    if (FImages) disconnect(FImages, nullptr, viewport(), nullptr);
    FImages = images;
    if (images) {
        connect(images, &TJubImageList::Changed, viewport(), qOverload<>(&QWidget::update));
        setIconSize(images->Size());
    }
    viewport()->update();
}

void TJubTreeView::SetStateImages(TJubImageList* images) {
    FStateImages = images;
    viewport()->update();
}

void TJubTreeView::EditNode(TJubTreeViewNode* node) {
    // A refused edit is no fault here, so the overload that warns about it is not used.
    if (node) edit(FModel->IndexOf(node), AllEditTriggers, nullptr);
}

// Rebuilds the row's style option and lets the style compute the icon's place, counting in a check
// indicator because it takes room too. Without an image list the result is empty, so NodeAt
// reports no icon hit.
QRect TJubTreeView::IconRect(TJubTreeViewNode* node) const {
    QModelIndex index = FModel->IndexOf(node);
    if (!index.isValid() || !FImages) return QRect();
    QStyleOptionViewItem option;
    const_cast<TJubTreeView*>(this)->initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = iconSize();
    option.icon = FImages->Icon(node->ImageIndex());
    if (index.data(Qt::CheckStateRole).isValid()) option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

TJubTreeViewNode* TJubTreeView::NodeAt(QPoint point, bool* onIcon) const {
    TJubTreeViewNode* node = TJubTreeViewModel::NodeOf(indexAt(point));
    if (onIcon) *onIcon = node && IconRect(node).contains(point);
    return node;
}

// OnChanging is asked last, only for a move to another node; no target and the already selected
// node pass without a question.
bool TJubTreeView::ChangeAllowed(TJubTreeViewNode* node) {
    return !OnChanging || !node || node == Selected() || OnChanging(this, node);
}

bool TJubTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Qt also calls this for events that start no edit, so OnEditing is asked only for an enabled
    // trigger or for AllEditTriggers, which EditNode passes.
    if (OnEditing && (trigger & editTriggers() || trigger == AllEditTriggers) &&
        !OnEditing(this, TJubTreeViewModel::NodeOf(index)))
        return false;
    return QTreeView::edit(index, trigger, event);
}

QModelIndex TJubTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex next = QTreeView::moveCursor(action, modifiers);
    // Returning the current index makes a refused key press move nothing.
    return ChangeAllowed(TJubTreeViewModel::NodeOf(next)) ? next : currentIndex();
}

void TJubTreeView::mousePressEvent(QMouseEvent* event) {
    // A refused press stops here: neither LeftPress nor QTreeView sees it, so it cannot move the
    // selection.
    if (!ChangeAllowed(NodeAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        bool onIcon = false;
        TJubTreeViewNode* node = NodeAt(event->position().toPoint(), &onIcon);
        FNodes->LeftPress(node, onIcon);
    }
    QTreeView::mousePressEvent(event);
}

void TJubTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (FSyncing) return;
    FSyncing = true;
    FNodes->SetSelected(TJubTreeViewModel::NodeOf(current));
    FSyncing = false;
}

void TJubTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // setData runs before closeEditor when the edit is committed; an empty text is no commit.
    bool committed = FEditCommitted;
    // Cleared before the base call, which can open the next editor for hints such as EditNextItem;
    // a commit must count for one edit only.
    FEditCommitted = false;
    QTreeView::closeEditor(editor, hint);
    if (!committed && OnEditCancelled) OnEditCancelled(this);
}

// Only the node list differs: the protected constructor takes a TJubArchiveTreeNodes in place of
// the plain one.
TJubArchiveTreeView::TJubArchiveTreeView(QWidget* parent)
    : TJubTreeView(std::make_unique<TJubArchiveTreeNodes>(), parent) {}
