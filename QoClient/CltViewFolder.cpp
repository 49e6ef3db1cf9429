/*
 * Presents folders as a tree, keeps that tree in step with folder events and runs the user's
 * folder commands and drag and drop. Display empties the tree, loads the specs in order and sums
 * the counts; after that HandleEvent works in single changes, inserting, repositioning or removing
 * nodes. Selecting a node goes through TreeChange to Reload, which hands the folder to the linked
 * content and the name panel. Commands act on the selected folder and go either to the driver of
 * its store or through the session, by folder type. FLoading mutes selection changes while nodes
 * are rebuilt, and FEventsSuspended drops folder events during a bulk.
 */
#include "CltViewFolder.h"

#include "AppFolderTypes.h"
#include "CltFolderKinds.h"
#include "CltFolderTree.h"
#include "CltFolders.h"
#include "CltHourglass.h"
#include "CltListSummary.h"
#include "CltTableSummary.h"
#include "JubGlobal.h"
#include "JubResourceString.h"
#include "JubHeader.h"
#include "JubVirtualListBox.h"
#include "MdoDriver.h"
#include "QoEventQueue.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "TxnFolderFilter.h"
#include "TxnFolderBatch.h"
#include "TxnFolderRead.h"
#include "TxnFolderUpdate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kItemHeight = 17;
// 24 * 60 * 60 * 1000, to turn a fraction of a day into a timer interval.
constexpr int kMsPerDay = 86400000;

using CltFolderKinds::In;

// A node and everything below it, so that it can be put back elsewhere.
struct TNodeCopy {
    std::string Text;
    // Shared with the node it came from, so the folder record survives the deletion of that node
    // and the rebuilt node holds the very same object. MoveNode relies on this to find the
    // selection again.
    std::shared_ptr<void> Data;
    int Image = -1, Selected = -1, State = -1;
    bool Bold = false, Expanded = false;
    std::vector<TNodeCopy> Children;
};

// Recurses depth first and keeps the children in sibling order, which PlaceCopy needs to rebuild
// the same arrangement.
TNodeCopy CopyNode(const TJubTreeViewNode& node) {
    TNodeCopy copy{node.Text(),       node.Data(), node.ImageIndex(), node.SelectedIndex(),
                   node.StateIndex(), node.Bold(), node.Expanded(),   {}};
    for (int i = 0; i < node.Count(); ++i) copy.Children.push_back(CopyNode(*node.Item(i)));
    return copy;
}

// Rebuilds a copied subtree below parent, or at the top level when parent is null. An index that
// is negative or not below the child count appends: with three children, 1 inserts before the
// second, while 3 and -1 both add at the end.
TJubTreeViewNode* PlaceCopy(TJubTreeViewNodes& nodes, TJubTreeViewNode* parent, int index, const TNodeCopy& copy) {
    int count = parent ? parent->Count() : nodes.Count();
    TJubTreeViewNode* node =
        index < 0 || index >= count ? nodes.AddChild(parent, copy.Text) : nodes.InsertChild(parent, index, copy.Text);
    node->SetData(copy.Data);
    node->SetImageIndex(copy.Image);
    node->SetSelectedIndex(copy.Selected);
    node->SetStateIndex(copy.State);
    node->SetBold(copy.Bold);
    // Appending one after another reproduces the copied order without any sorting.
    for (const TNodeCopy& child : copy.Children) PlaceCopy(nodes, node, -1, child);
    // The expansion is restored last, when the children it opens onto are in place.
    node->SetExpanded(copy.Expanded);
    return node;
}

// The folder's values without its texts, for events that carry none.
void TakeValues(TTxnDataFolder& folder, const TTxnDataFolder& values) {
    // An event that carries texts replaces the whole record.
    if (values.HasTexts) {
        folder.Assign(values);
        return;
    }
    // Assign overwrites the texts as well, so they are set aside first and put back afterwards.
    // HasTexts goes back with them, because it describes the texts that are kept and not the
    // event. A text field added to the record has to be added here too, or an event without texts
    // will wipe it.
    TTxnDataFolder texts;
    texts.Assign(folder);
    folder.Assign(values);
    folder.HasTexts = texts.HasTexts;
    folder.DisplayName = texts.DisplayName;
    folder.OrderText = texts.OrderText;
    folder.AttachName = texts.AttachName;
    folder.StoreId = texts.StoreId;
    folder.FolderEntryId = texts.FolderEntryId;
}

}  // namespace

TCltViewFolder::TCltViewFolder() = default;

TCltViewFolder::~TCltViewFolder() {
    // The event callback holds this view, so it is unregistered before anything else is taken
    // down.
    if (FRegistration)
        if (TQoRouter* router = TQoRouter::Global()) router->Unregister(FRegistration);
    if (FMidnightTimer) FMidnightTimer->stop();
    if (FEditRestart) FEditRestart->stop();
    // The state is read from the tree's nodes and must be saved before the tree is deleted. FBound
    // keeps a view whose binding did not finish from overwriting the stored state.
    if (FBound && Configuration && FTree) {
        try {
            Configuration->SetViewState(Catalog, GetName(), GetExpandStateText());
        } catch (...) {
            // A destructor; the setting has reported its own failure.
        }
    }
    if (FTree) {
        // These handlers and the event filter lead back into this view, so they are detached
        // before the tree goes; otherwise its destruction could call into a half-destroyed object.
        FTree->OnChanging = nullptr;
        FTree->OnEditing = nullptr;
        FTree->removeEventFilter(this);
        FTree->viewport()->removeEventFilter(this);
    }
    delete FTree.data();
}

// Null when there is no linked content or when it is of another class; callers check the result
// and skip the steps that only a list understands.
TCltListSummary* TCltViewFolder::List() const { return dynamic_cast<TCltListSummary*>(LinkedContent); }

// Specs are loaded by Display in the order they are added here. A hidden root gets no node of its
// own: its id is kept in FHiddenRoot, and folders whose parent has that id belong at the top
// level. There is one such field, hence one hidden root at most.
void TCltViewFolder::SetSpec(const TCltViewFolderSpec& spec) {
    if (!spec.RootShown) {
        if (FHasHiddenRoot) Rtl::RaiseAssertion("Only one root folder can be hidden.");
        MakeFolderEid(spec.RootKind, Catalog, FHiddenRoot);
        FHasHiddenRoot = true;
    }
    FSpecs.push_back(spec);
}

// Null when there is no tree or the selection carries no folder; the commands take that as nothing
// to do. The pointer leads into the node's own record and is not a copy.
TTxnDataFolder* TCltViewFolder::SelectedFolder() const {
    return FTree ? TCltTreeUtils::NodeFolder(FTree->Selected()) : nullptr;
}

// A missing tree gives an empty list, so callers can loop without a check of their own.
std::vector<TJubTreeViewNode*> TCltViewFolder::DisplayOrder() const {
    return FTree ? FTree->Items().AllNodes() : std::vector<TJubTreeViewNode*>{};
}

// A linear search over the nodes that are loaded. Null means that the folder is not in this tree,
// which is an ordinary case, since events also arrive for folders that this view does not show.
TJubTreeViewNode* TCltViewFolder::FindNode(const TrQoEid& folderEid) const {
    for (TJubTreeViewNode* node : DisplayOrder())
        if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node); folder && SameEid(folder->FolderEid, folderEid))
            return node;
    return nullptr;
}

// Matches on the beginning of the held id: "AB12" finds a folder whose id is "AB1234", but not one
// whose id is only "AB". The first match in display order wins.
TJubTreeViewNode* TCltViewFolder::FindNodeByEntryId(const std::string& folderEntryId) const {
    for (TJubTreeViewNode* node : DisplayOrder())
        if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
            folder && folder->FolderEntryId.compare(0, folderEntryId.size(), folderEntryId) == 0)
            return node;
    return nullptr;
}

// ---- Binding and display

void TCltViewFolder::BindControls() {
    // While this is set, Display does not take the focus and a FocusIn on the tree does not
    // activate the view.
    FBinding = true;
    FTree = new TJubTreeView(ParentControl);
    FTree->hide();
    FTree->setFrameShape(QFrame::NoFrame);
    FTree->setDragEnabled(true);
    FTree->SetImages(Images);
    FTree->NonEvenHeight = true;
    FTree->ReadOnly = false;
    FTree->setRootIsDecorated(true);
    FTree->setFocusPolicy(Qt::ClickFocus);
    FTree->setHeaderHidden(true);
    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { TreeChange(FTree->Selected()); });
    FTree->OnEdited = [this](TJubTreeView*, TJubTreeViewNode* node, const std::string& text) {
        EditEnded();
        CommitRename(node, text);
    };
    // Editing has replaced the text by the bare name, so a cancelled edit has to bring the text
    // with the count back.
    FTree->OnEditCancelled = [this](TJubTreeView*) {
        EditEnded();
        if (FTree->Selected()) UpdateNodeText(*FTree->Selected());
    };
    FTree->OnEditing = [this](TJubTreeView*, TJubTreeViewNode* node) { return Editing(node); };
    FTree->OnChanging = [this](TJubTreeView*, TJubTreeViewNode* node) { return Changing(node); };
    // Both are watched because Qt sends the focus events to the tree itself, but drags, drops and
    // context menus to its viewport.
    FTree->installEventFilter(this);
    FTree->viewport()->installEventFilter(this);
    FTree->setAcceptDrops(true);
    AddOwnControl(FTree);
    // Stored before the first display is requested, as Display ends by applying the expand state
    // to the nodes it has loaded. Applied here, to a tree that is still empty, it has no effect on
    // nodes.
    if (Configuration) {
        try {
            SetExpandStateText(Configuration->GetViewState(Catalog, GetName()));
        } catch (...) {
            // The setting has reported its own failure; the tree opens collapsed.
        }
    }
    RequestDisplay(this, nullptr, 1, TCltDisplayMode::Normal);
    FTree->show();
    // The returned registration is kept for the destructor. Without a router the view works, but
    // hears of no changes.
    if (TQoRouter* router = TQoRouter::Global())
        FRegistration = router->RegisterFolderEvents([this](TQoEvent& event) { HandleEvent(event); });
    if (ViewKind == vkHot) StartMidnightTimer();
    // Serves Editing, which refuses an edit while the node still shows its count. The single shot
    // lets control return to the event loop before the edit is tried again; the selection is
    // looked up at that time, as it may have gone.
    FEditRestart = std::make_unique<QTimer>();
    FEditRestart->setSingleShot(true);
    FEditRestart->setInterval(1);
    QObject::connect(FEditRestart.get(), &QTimer::timeout, [this] {
        if (FTree && FTree->Selected()) FTree->EditNode(FTree->Selected());
    });
    FBinding = false;
    // From here on the filter switches redisplay at once, and the destructor saves the expand
    // state.
    FBound = true;
}

// Creates the timer on the first call and arms it on each call. The timeout ends by calling this
// again, so the interval is worked out anew every night and does not drift.
void TCltViewFolder::StartMidnightTimer() {
    if (!FMidnightTimer) {
        FMidnightTimer = std::make_unique<QTimer>();
        FMidnightTimer->setSingleShot(true);
        QObject::connect(FMidnightTimer.get(), &QTimer::timeout, [this] {
            // Exceptions are caught here so that the timer is armed again for the next night even
            // when the refresh fails.
            try {
                TTxnFolderRefreshEvent refresh;
                MakeFolderEid(ftNewSince, Catalog, refresh.FolderId);
                refresh.Reset = true;
                refresh.Run(Session);
            } catch (...) {
                // The list of new messages stays as it was until the next change.
                if (ExceptionHandler) ExceptionHandler->LogCurrentException(false);
            }
            StartMidnightTimer();
        });
    }
    Rtl::TDateTime now = Rtl::Now();
    // Dates count in days with the time as the fraction. At 18:00 the fraction is 0.75, which
    // leaves 0.25 * 86400000 = 21600000 ms; with the extra second the timer runs for 21601000.
    // That second makes it fire after midnight and not just before. The longest interval, a full
    // day and a second, fits an int easily.
    double untilMidnight = (std::floor(now) + 1 - now) * kMsPerDay;
    FMidnightTimer->start(static_cast<int>(untilMidnight) + 1000);
}

// The count depends on FCorrespondentsOnly as well as on the folder, so sums made under one
// setting do not hold under the other. SetCorrespondentsOnly therefore displays everything again.
int32_t TCltViewFolder::Displayed(const TTxnDataFolder& folder) const {
    return CltFolderKinds::DisplayedCount(folder, FCorrespondentsOnly);
}

// The text and the bold face come from the same count, so a change of either the name or the count
// has to pass through here.
void TCltViewFolder::UpdateNodeText(TJubTreeViewNode& node) {
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(&node);
    if (!folder) return;
    int32_t count = Displayed(*folder);
    node.SetText(CltFolderKinds::NodeText(*folder, count));
    node.SetBold(count > 0);
}

void TCltViewFolder::Display(TCltContent*, TTxnData*, int32_t value, TCltDisplayMode mode) {
    // Everything is read again below, so events dropped during a bulk are made up for and new ones
    // can be followed.
    FEventsSuspended = false;
    ItemCount = 0;
    if (Session && FTree) {
        TJubTreeViewNodes& nodes = FTree->Items();
        nodes.BeginUpdate();
        // Clearing and filling the tree moves its selection about; the raised counter makes
        // TreeChange ignore that, or each step could load a folder into the linked content.
        ++FLoading;
        try {
            nodes.Clear();
            // The switches must be set before the specs load, since the loaders are given this
            // filter, and UpdateOrInsert later tests single folders against the same object.
            if (Filter) {
                Filter->RequireUnread = FUnreadFilter;
                Filter->UseSortedCounts = FCorrespondentsOnly;
            }
            for (const TCltViewFolderSpec& spec : FSpecs) LoadSpec(spec);
            int32_t sum = 0;
            for (TJubTreeViewNode* node : DisplayOrder()) {
                int32_t count = Displayed(*TCltTreeUtils::NodeFolder(node));
                // Folders without a positive count keep the text they were loaded with. Counts of
                // 3, 0 and 2 add 5 to the ItemCount that was set to 0 above.
                if (count > 0) {
                    UpdateNodeText(*node);
                    sum += count;
                }
            }
            AddCount(sum, false);
        } catch (...) {
            // Both are undone before the exception goes on; a counter left above zero would mute
            // the selection for good.
            --FLoading;
            nodes.EndUpdate();
            throw;
        }
        --FLoading;
        nodes.EndUpdate();
    }
    if (FTree && FTree->Items().Count() > 0) {
        // Comes after FLoading has been lowered, so that the selection it makes is treated as a
        // real one.
        ApplyExpandState();
        if (value == 1 && !FBinding) FTree->setFocus();
    }
    // Runs for an empty tree too, so that the linked content receives a null folder and does not
    // keep showing the previous one.
    Reload(mode);
}

void TCltViewFolder::LoadSpec(const TCltViewFolderSpec& spec) {
    const TTxnFilterFolder* filter = spec.Filtered ? Filter : nullptr;
    switch (spec.LoadMode) {
        case TCltLoadMode::Tree: {
            TrQoEid root;
            MakeFolderEid(spec.RootKind, Catalog, root);
            TCltTreeUtils::LoadTree(Session, *FTree, root, spec.RootShown, filter, NameList);
            break;
        }
        case TCltLoadMode::Hot: TCltTreeUtils::LoadHotFolders(Session, *FTree, filter, NameList); break;
        case TCltLoadMode::Correspondents:
            TCltTreeUtils::LoadNameFolders(Session, *FTree, ncCorrespondent, filter, NameList);
            break;
        case TCltLoadMode::BulkMail:
            TCltTreeUtils::LoadNameFolders(Session, *FTree, ncBulkMail, filter, NameList);
            break;
        default: Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    }
    // ApplyExpandState only opens nodes and closes none, so the saved state adds to what is opened
    // here.
    if (spec.Expanded) FTree->ExpandTopLevel();
}

// Reads the selection itself and passes it on, null included. The list needs its bulk setting
// before the display is requested.
void TCltViewFolder::Reload(TCltDisplayMode mode) {
    TTxnDataFolder* folder = SelectedFolder();
    if (TCltListSummary* list = List()) {
        // Hiding bulk messages makes sense only in an ordinary folder. For a name folder it stays
        // off even while FCorrespondentsOnly is set.
        if (ViewKind == vkHot)
            list->SetHideBulk(FCorrespondentsOnly && folder && !In(CltFolderKinds::NameFolders, folder->FolderType));
        list->RequestDisplay(this, folder, 1, mode);
    } else if (LinkedContent) {
        LinkedContent->RequestDisplay(this, folder, 1, mode);
    }
    // A name panel keeps unsaved edits of the folder it already shows (no forced read).
    if (NamePanel && NamePanel->Shown) NamePanel->RequestDisplay(this, folder, 0, TCltDisplayMode::Forced);
    UpdateStatusCount();
}

void TCltViewFolder::UpdateStatusCount() {
    // A view that is not active leaves the status panel alone; Activate writes the count when its
    // turn comes.
    if (!Active || !StatusPanel) return;
    StatusPanel->SetText(CltFolderKinds::StatusCountText(SelectedFolder(), FCorrespondentsOnly));
}

void TCltViewFolder::SelectionChanged() {
    if (OnFolderSelected) OnFolderSelected(this);
}

std::string TCltViewFolder::GetCaption() {
    TTxnDataFolder* folder = SelectedFolder();
    return folder ? Rtl::Utf16ToUtf8(folder->DisplayName) : std::string();
}

void TCltViewFolder::TreeChange(TJubTreeViewNode* node) {
    // Ignored while nodes are loaded or moved, when a selection is only passing.
    if (!TCltTreeUtils::NodeFolder(node) || FLoading > 0) return;
    // SelectionChanged and Reload work from the tree's selection and not from this parameter, so
    // the two must agree.
    if (node != FTree->Selected()) Rtl::RaiseAssertion("Assertion failure");
    SelectionChanged();
    Reload(TCltDisplayMode::Deferred);
}

void TCltViewFolder::Activate() {
    TCltView::Activate();
    if (!Visible || !FTree) return;
    try {
        FTree->setFocus();
    } catch (...) {
        // Focus is cosmetic; activation goes on.
    }
    UpdateStatusCount();
    SelectionChanged();
}

void TCltViewFolder::Deactivate() { TCltView::Deactivate(); }

// A shown name panel has the say, since it may hold edits that have to be dealt with first.
bool TCltViewFolder::CanActivate() { return NamePanel && NamePanel->Shown ? NamePanel->CanDeactivate() : true; }

void TCltViewFolder::SetCorrespondentsOnly(bool value) {
    if (value == FCorrespondentsOnly) return;
    FCorrespondentsOnly = value;
    if (Filter) Filter->UseSortedCounts = value;
    if (TCltListSummary* list = List()) list->SetHideBulk(value);
    // Before binding, only the value is remembered; the first display picks it up.
    if (!FBound) return;
    // Edits and sort order belong to the folder shown now, so they are saved before the display
    // replaces the selection.
    if (NamePanel && NamePanel->Shown) NamePanel->Save();
    if (TCltListSummary* list = List(); list && list->Table()) list->Table()->SaveSortOrder();
    Display(this, nullptr, 0, TCltDisplayMode::Normal);
}

void TCltViewFolder::SetUnreadFilter(bool value) {
    if (value == FUnreadFilter) return;
    // The filter learns of this in Display, which copies the flag into it before loading.
    FUnreadFilter = value;
    if (!FBound) return;
    if (NamePanel && NamePanel->Shown) NamePanel->Save();
    if (TCltListSummary* list = List(); list && list->Table()) list->Table()->SaveSortOrder();
    Display(this, nullptr, 0, TCltDisplayMode::Normal);
}

// ---- Expand state

void TCltViewFolder::SaveExpandState() {
    FExpandState.Clear();
    if (!FTree) return;
    for (TJubTreeViewNode* node : DisplayOrder()) {
        // Both flags can be set on one node. A node that is neither open nor selected gets no
        // entry, which keeps the saved text short.
        uint8_t flags = (node->Expanded() ? esExpanded : 0) | (node == FTree->Selected() ? esSelected : 0);
        if (flags) FExpandState.Add(TCltTreeUtils::NodeFolder(node)->FolderEid.Key1, flags);
    }
}

std::string TCltViewFolder::GetExpandStateText() {
    SaveExpandState();
    return FExpandState.Text();
}

void TCltViewFolder::SetExpandStateText(const std::string& text) {
    FExpandState.SetText(text);
    ApplyExpandState();
}

// Opens the nodes marked as expanded and selects the first one marked as selected. When that
// folder is no longer in the tree, the first top-level node takes its place, so a tree with nodes
// ends up with a selection.
void TCltViewFolder::ApplyExpandState() {
    if (!FTree) return;
    TJubTreeViewNode* selected = nullptr;
    for (TJubTreeViewNode* node : DisplayOrder()) {
        uint8_t flags = FExpandState.Flags(TCltTreeUtils::NodeFolder(node)->FolderEid.Key1);
        if (flags & esExpanded) node->Expand();
        if ((flags & esSelected) && !selected) selected = node;
    }
    if (!selected && FTree->Items().Count() > 0) selected = FTree->Items().Item(0);
    if (selected) FTree->SetSelected(selected);
}

// ---- Folder events

bool TCltViewFolder::IsRootKind(TAppFolderType kind) const {
    for (const TCltViewFolderSpec& spec : FSpecs)
        if (spec.RootKind == kind) return true;
    return false;
}

// Events without a folder steer the view as a whole, by reading again or by suspending; events
// with one change a single node. Each folder case looks the node up by id and does nothing for a
// folder that this tree lacks.
void TCltViewFolder::HandleEvent(TQoEvent& event) {
    if (!FTree) return;
    auto* folderEvent = dynamic_cast<TQoFolderEvent*>(&event);
    if (!folderEvent) {
        switch (event.EventType) {
            case QoEventBulkBegin: FEventsSuspended = true; break;
            // The list missed the shortcuts of the bulk as the tree missed its folders: both are
            // read again, so that the list shows what the folder counts.
            case QoEventBulkEnd: Display(this, nullptr, 0, TCltDisplayMode::Forced); break;
            case QoEventRedisplay:
            case QoEventFolderNames: Display(this, nullptr, 0, TCltDisplayMode::Normal); break;
            case QoEventFolderOrder:
            case QoEventSummaryNames: Reload(TCltDisplayMode::Forced); break;
            default: break;
        }
        return;
    }
    // Dropped and not queued: the display at the end of the bulk reads the final state.
    if (FEventsSuspended) return;
    const TTxnDataFolder& folder = folderEvent->Folder;
    bool hotView = ViewKind == vkHot;
    switch (event.EventType) {
        case QoEventFolderAdded:
        case QoEventFolderChanged: UpdateOrInsert(folder); break;
        case QoEventFolderDeleted: FolderRemoved(FindNode(folder.FolderEid)); break;
        case QoEventFolderMoved:
            if (TJubTreeViewNode* node = FindNode(folder.FolderEid)) {
                TJubTreeViewNode* parent = FindNode(folder.ParentEid);
                // A folder directly below the hidden root has no parent node to be found, so a
                // null parent then means the top level and not an unknown place.
                bool top = FHasHiddenRoot && SameEid(folder.ParentEid, FHiddenRoot);
                if (parent || top) {
                    TakeValues(*TCltTreeUtils::NodeFolder(node), folder);
                    Reposition(node, parent);
                }
            }
            break;
        case QoEventFolderHot:
            // Becoming hot or ceasing to be so changes membership in the hot view alone; in the
            // other views the folder keeps its place.
            if (hotView) UpdateOrInsert(folder);
            break;
        case QoEventFolderNotHot:
            if (hotView) FolderRemoved(FindNode(folder.FolderEid));
            break;
        case QoEventFolderRefresh:
            if (TJubTreeViewNode* node = FindNode(folder.FolderEid)) {
                TTxnFolderRead read;
                read.FolderEid = folder.FolderEid;
                read.Run(Session, /*noDispatch=*/true);
                // The node gets a new record here, so a pointer taken from NodeFolder before this
                // may no longer be valid.
                node->SetData(std::shared_ptr<TTxnDataFolder>(std::move(read.Folder)));
                UpdateNodeText(*node);
                Reload(TCltDisplayMode::Forced);
                FTree->SetSelected(node);
            }
            break;
        case QoEventFolderReset:
            if (TJubTreeViewNode* node = FindNode(folder.FolderEid)) {
                // Only the name is taken from this event; the counts stay as they are held.
                TCltTreeUtils::NodeFolder(node)->DisplayName = folder.DisplayName;
                UpdateNodeText(*node);
            }
            break;
        default: break;
    }
}

// Compares membership before and after. A folder not in the tree is inserted if it passes the
// filter, one that no longer passes is removed, and one that stays is updated in place.
void TCltViewFolder::UpdateOrInsert(const TTxnDataFolder& folder) {
    // One filtered spec is enough for the filter to apply to the event, since the event does not
    // tell which spec the folder belongs to.
    bool filtered = Filter && std::any_of(FSpecs.begin(), FSpecs.end(), [](auto& s) { return s.Filtered; });
    TJubTreeViewNode* node = FindNode(folder.FolderEid);
    if (!node) {
        if (!filtered || Filter->Matches(folder)) Insert(folder);
        return;
    }
    if (filtered && !Filter->Matches(folder)) {
        FolderRemoved(node);
        return;
    }
    TTxnDataFolder& held = *TCltTreeUtils::NodeFolder(node);
    // held is the node's own record and TakeValues overwrites it, so the old values are noted
    // first. A count going from 5 to 3 then changes the total by -2.
    int32_t before = Displayed(held);
    uint8_t nameState = held.NameState;
    std::u16string name = held.DisplayName;
    TakeValues(held, folder);
    int32_t after = Displayed(held);
    if (after != before) AddCount(after - before, false);
    TCltTreeUtils::SetNodeImages(*FTree, *node, ViewKind == vkHot, NameList);
    UpdateStatusCount();
    // A new name or name state can change the folder's place among its siblings, whereas a count
    // changes only its text. The names are compared only when the event brought texts, because
    // otherwise TakeValues has kept the old one.
    if (held.NameState != nameState || (folder.HasTexts && held.DisplayName != name)) {
        UpdateNodeText(*node);
        Reposition(node, node->Parent());
    } else if (after != before) {
        UpdateNodeText(*node);
    }
}

// Gives the place the folder would have with skip taken out of the row, which is what an insertion
// after the deletion needs. With siblings B, D, F and D renamed to G, D is passed over, B and F
// are counted and the result is 2, the end of the remaining row. Equal folders stay in front of
// the new one.
int TCltViewFolder::SortedIndex(TJubTreeViewNode* parent, const TTxnDataFolder& folder,
                                const TJubTreeViewNode* skip) const {
    TJubTreeViewNodes& nodes = FTree->Items();
    int count = parent ? parent->Count() : nodes.Count();
    int place = 0;
    for (int i = 0; i < count; ++i) {
        TJubTreeViewNode* sibling = parent ? parent->Item(i) : nodes.Item(i);
        if (sibling == skip) continue;
        TTxnDataFolder* other = TCltTreeUtils::NodeFolder(sibling);
        // Leading roots are counted but not compared, so they hold their places and no folder is
        // sorted in before them.
        if (other && !In(CltFolderKinds::LeadingRoots, other->FolderType) &&
            TTxnDataFolder::Compare(*other, folder) > 0)
            return place;
        ++place;
    }
    return place;
}

// Moves by copying the subtree, deleting it and building it again elsewhere. The old node
// pointers, including those of all nodes below, are invalid afterwards; callers must go on with
// the returned one. The index has to be reckoned without the node, as SortedIndex does.
TJubTreeViewNode* TCltViewFolder::MoveNode(TJubTreeViewNode* node, TJubTreeViewNode* parent, int index) {
    TJubTreeViewNodes& nodes = FTree->Items();
    bool wasSelected = false;
    // Walks up from the selection, so a selected node deep inside the moved subtree counts too.
    for (TJubTreeViewNode* n = nodes.Selected(); n; n = n->Parent())
        if (n == node) wasSelected = true;
    TJubTreeViewNode* selected = nodes.Selected();
    std::shared_ptr<void> selectedData = selected ? selected->Data() : nullptr;
    TNodeCopy copy = CopyNode(*node);
    // Deleting a selected node makes the tree select something else for a moment; muted, so that
    // the linked content does not load a folder nobody chose.
    ++FLoading;
    nodes.Delete(node);
    TJubTreeViewNode* placed = PlaceCopy(nodes, parent, index, copy);
    --FLoading;
    if (wasSelected) {
        for (TJubTreeViewNode* n : DisplayOrder())
            if (n->Data() == selectedData) {
                ++FLoading;
                nodes.SetSelected(n);
                --FLoading;
                break;
            }
    }
    return placed;
}

void TCltViewFolder::Reposition(TJubTreeViewNode* node, TJubTreeViewNode* parent) {
    TTxnDataFolder& folder = *TCltTreeUtils::NodeFolder(node);
    // Both numbers leave the node itself out: a D that stays between B and F gives 1 here and has
    // index 1 already, so nothing moves. The reference to the folder stays good across MoveNode,
    // since the copy shares the record; node does not and is replaced by the result.
    int index = SortedIndex(parent, folder, node);
    int current = node->Index();
    if (parent != node->Parent() || index != current) node = MoveNode(node, parent, index);
    TCltTreeUtils::SetNodeImages(*FTree, *node, ViewKind == vkHot, NameList);
    UpdateNodeText(*node);
}

// Finds the parent first and gives up if the folder has no place in this tree. The hot view is
// flat, so there the parent stays null.
void TCltViewFolder::Insert(const TTxnDataFolder& folder) {
    TJubTreeViewNode* parent = nullptr;
    if (ViewKind == vkHot) {
        if (folder.Hot != 1 && folder.Hot != 2) return;
    } else if (!(FHasHiddenRoot && SameEid(folder.ParentEid, FHiddenRoot))) {
        parent = FindNode(folder.ParentEid);
        if (!parent) return;
    }
    std::unique_ptr<TTxnDataFolder> copy;
    // The name is needed for the text and the sort order, so a folder that came without texts is
    // read in full.
    if (folder.HasTexts) {
        copy = std::make_unique<TTxnDataFolder>();
        copy->Assign(folder);
    } else {
        TTxnFolderRead read;
        read.FolderEid = folder.FolderEid;
        read.Run(Session);
        copy = std::move(read.Folder);
    }
    // Noted before the node is added. The first folder in an empty tree is selected, so that the
    // linked content gets something to show.
    bool wasEmpty = FTree->Items().Count() == 0;
    int index = SortedIndex(parent, *copy, nullptr);
    // Taken now, because the copy is handed over to the node in the next step.
    int32_t count = Displayed(*copy);
    TJubTreeViewNode* node = TCltTreeUtils::AddFolderNode(*FTree, parent, std::move(copy), index);
    if (wasEmpty) FTree->SetSelected(node);
    TCltTreeUtils::SetNodeImages(*FTree, *node, ViewKind == vkHot, NameList);
    UpdateNodeText(*node);
    if (count != 0) AddCount(count, false);
    UpdateStatusCount();
    TTxnDataFolder& inserted = *TCltTreeUtils::NodeFolder(node);
    // A folder that NewFolder made in a store arrives here later. Store and entry id must both
    // match, and the entry is erased before the rename starts, so that the edit opens once only.
    auto waiting = std::find_if(FWaiting.begin(), FWaiting.end(), [&](const TWaitingFolder& w) {
        return w.StoreId == inserted.StoreId && w.FolderEntryId == inserted.FolderEntryId;
    });
    if (waiting != FWaiting.end()) {
        FWaiting.erase(waiting);
        FTree->SetSelected(node);
        RenameSelected();
    }
}

// Accepts null, so that callers can pass the result of FindNode directly. The count has to be
// summed before the deletion, while the subtree can still be walked.
void TCltViewFolder::FolderRemoved(TJubTreeViewNode* node) {
    if (!node) return;
    int32_t count = 0;
    // The node's subtree goes with it.
    for (TJubTreeViewNode* n : DisplayOrder()) {
        bool below = false;
        for (TJubTreeViewNode* up = n; up; up = up->Parent())
            if (up == node) below = true;
        // Negative counts are taken as 0, as Display adds only positive ones. A node with 4 above
        // children with 2 and -1 takes 6 off the total.
        if (below) count += std::max(Displayed(*TCltTreeUtils::NodeFolder(n)), 0);
    }
    if (count != 0) AddCount(-count, false);
    FTree->Items().Delete(node);
    // With nothing left selected, the linked content has to be told so here, or it would go on
    // showing the removed folder.
    if (!FTree->Selected()) Reload(TCltDisplayMode::Normal);
}

// ---- Commands

bool TCltViewFolder::ConfirmDelete(const TTxnDataFolder& folder) {
    QApplication::beep();
    std::string question = Rtl::Format("Delete folder \"%0:s\" and move all of its contents to Deleted Items?",
                                       {Rtl::Utf16ToUtf8(folder.DisplayName)});
    // Without a Confirm handler the answer is no, and the caller aborts.
    return Confirm && Confirm(question);
}

bool TCltViewFolder::ConfirmPermanentDelete(const TTxnDataFolder& folder) {
    QApplication::beep();
    std::string question = Rtl::Format("PERMANENTLY delete folder \"%0:s\" and all of its contents?",
                                       {Rtl::Utf16ToUtf8(folder.DisplayName)});
    return Confirm && Confirm(question);
}

// Loads the subtree through the session, not from the nodes on screen, and reads the message
// summaries of its folders until one is marked to be kept. The search stops at the first hit, but
// a large subtree without one is read throughout, which is why the callers show the hourglass.
bool TCltViewFolder::SubtreeHasKeepMessages(const TTxnDataFolder& folder) {
    if (!SummaryReader) return false;
    TCltFolderTreeNode root(nullptr);
    root.Load(Session, folder.FolderEid, /*noDispatch=*/true, nullptr);
    return root.AnyInSubtree([&](const TTxnDataFolder& f) {
        std::unique_ptr<TCltReadPosition> position;
        TCltShortcutPage page = SummaryReader->ReadShortcuts(Session, f, false, 0, -1, position);
        for (auto& summary : SummaryReader->ReadSummaries(Session, page.Keys))
            if (summary && summary->Keep) return true;
        return false;
    });
}

void TCltViewFolder::RenameSelected() {
    TJubTreeViewNode* node = FTree ? FTree->Selected() : nullptr;
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    if (!folder) return;
    if (!In(CltFolderKinds::Renamable, folder->FolderType)) throw EQoError("This folder cannot be renamed.");
    FTree->EditNode(node);
}

// Decides whether an edit may begin. On a node that still shows its count, the first try sets the
// bare name, starts the timer and returns false; the second, a millisecond later, finds the bare
// name in place and returns true.
bool TCltViewFolder::Editing(TJubTreeViewNode* node) {
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    if (!folder || !In(CltFolderKinds::Renamable, folder->FolderType)) return false;
    // The edit starts on the bare name, not on the text with its count: the text changes now and
    // the edit starts again once the tree has shown it.
    std::string bare = Rtl::Utf16ToUtf8(folder->DisplayName);
    if (node->Text() != bare) {
        node->SetText(bare);
        if (FEditRestart) FEditRestart->start();
        return false;
    }
    // Reports the start once per edit, however often the tree asks; EditEnded reports the matching
    // end.
    if (!FEditing) {
        FEditing = true;
        if (OnEditingChanged) OnEditingChanged(true);
    }
    return true;
}

void TCltViewFolder::EditEnded() {
    if (!FEditing) return;
    FEditing = false;
    if (OnEditingChanged) OnEditingChanged(false);
}

// Saves the name panel before the selection leaves its folder. If that fails, false holds the
// selection where it is, so the edits are still on screen for the user to correct.
bool TCltViewFolder::Changing(TJubTreeViewNode*) {
    if (!NamePanel || !NamePanel->Shown) return true;
    try {
        NamePanel->Save();
    } catch (const std::exception& error) {
        if (OnError) OnError(error);
        return false;
    }
    return true;
}

void TCltViewFolder::CheckNoKeepMessages(const TTxnDataFolder& folder) {
    if (SubtreeHasKeepMessages(folder))
        throw EQoError("Folder cannot be deleted - it contains messages that are marked \"Keep\".");
}

bool TCltViewFolder::IsStoreFolder(const TTxnDataFolder& folder) const {
    return In(CltFolderKinds::StoreFolders, folder.FolderType);
}

// Throws where there is no driver, so the callers can use the result without a check.
TMdoDriver& TCltViewFolder::StoreDriver(const TTxnDataFolder& folder) {
    TMdoDriver* driver = DriverByStore ? DriverByStore(folder.StoreId) : nullptr;
    if (!driver) throw EQoError("The message store of this folder is not open.");
    return *driver;
}

// The order matters: the folder's type and its kept messages are checked first, so the user is not
// asked about a deletion that would be refused anyway. A no ends in EAbort, which the drop handler
// treats as silent.
void TCltViewFolder::DeleteSelected() {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    if (!In(CltFolderKinds::Deletable, folder->FolderType)) throw EQoError("This folder cannot be deleted.");
    CheckNoKeepMessages(*folder);
    if (!ConfirmDelete(*folder)) throw Rtl::EAbort("");
    // Folders of a message store are deleted by its driver, the rest by a transaction. The node is
    // not removed here; that is left to the folder events.
    if (IsStoreFolder(*folder)) {
        StoreDriver(*folder).RecycleFolder(folder->StoreId, folder->FolderEntryId);
        return;
    }
    TTxnFolderDeleteWhenEmpty remove;
    remove.FolderId = folder->FolderEid;
    remove.Run(Session);
    if (TCltListSummary* list = List()) list->Refresh();
}

void TCltViewFolder::DeletePermanently() {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    if (!In(CltFolderKinds::InDeletedItems, folder->FolderType))
        throw EQoError("Only folders that are in Deleted Items can be permanantly deleted.");
    CheckNoKeepMessages(*folder);
    if (!ConfirmPermanentDelete(*folder)) throw Rtl::EAbort("");
    StoreDriver(*folder).DeleteFolder(folder->StoreId, folder->FolderEntryId);
}

void TCltViewFolder::RemoveSelected() {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    if (!In(CltFolderKinds::Removable, folder->FolderType)) throw EQoError("This folder cannot be removed.");
    TCltFolders::DeleteFolder(Session, folder->FolderEid, TCltDeleteMode::WithShortcuts, TCltDeleteConfirm::Ask,
                              /*contentsAllowed=*/true, /*subfoldersAllowed=*/true);
}

void TCltViewFolder::EmptySelected() {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    if (IsStoreFolder(*folder)) StoreDriver(*folder).EmptyFolder(folder->StoreId, folder->FolderEntryId);
    else TCltFolders::EmptyFolder(Session, folder->FolderEid);
}

// The drop handler calls this as well as the menu commands' callers can, and the moved folder is
// always the selected one. The tree is not changed here; the node follows when the move is
// reported.
void TCltViewFolder::MoveSelected(const TTxnDataFolder& target) {
    TJubTreeViewNode* node = FTree ? FTree->Selected() : nullptr;
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    if (!folder) return;
    TCltHourglass hourglass;
    if (!In(CltFolderKinds::Movable, folder->FolderType)) throw EQoError("This folder cannot be moved.");
    // Onto itself or below itself: refused before the store is asked.
    TJubTreeViewNode* targetNode = FindNode(target.FolderEid);
    if (SameEid(target.FolderEid, folder->FolderEid) || (targetNode && IsInSubtree(targetNode, node)))
        throw EQoErrorFolderRecursiveMove();
    // Moving into Deleted Items amounts to a deletion, so it gets the same check and question as
    // DeleteSelected. A folder that is already in there moves without them.
    if (In(CltFolderKinds::InDeletedItems, target.FolderType) &&
        !In(CltFolderKinds::InDeletedItems, folder->FolderType)) {
        CheckNoKeepMessages(*folder);
        if (!ConfirmDelete(*folder)) throw Rtl::EAbort("");
    }
    StoreDriver(*folder).MoveFolder(folder->StoreId, folder->FolderEntryId, target.FolderEntryId);
}

void TCltViewFolder::CopySelected(const TTxnDataFolder& target) {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    if (!In(CltFolderKinds::Copyable, folder->FolderType)) throw EQoError("This folder cannot be copied.");
    StoreDriver(*folder).CopyFolder(folder->StoreId, folder->FolderEntryId, target.FolderEntryId);
}

// Creates a folder below the selected one and starts the edit of its name. The id is returned only
// for folders made through the session; for a store folder it is not known yet and the result is
// empty.
TrQoEid TCltViewFolder::NewFolder() {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return {};
    TCltHourglass hourglass;
    if (IsStoreFolder(*folder)) {
        // The catalog hears of it through the store; its node starts its edit when it arrives.
        std::unique_ptr<TMdoFolder> created =
            StoreDriver(*folder).NewFolder(folder->StoreId, folder->FolderEntryId, "New Folder");
        // Insert looks for this pair when the folder arrives and then selects the node and opens
        // its edit.
        if (created) FWaiting.push_back({created->StoreEntryId, created->EntryId});
        return {};
    }
    TTxnFolderAdd add;
    add.ParentEid = folder->FolderEid;
    add.Name = u"New Folder";
    add.UniqueName = true;
    add.Run(Session);
    // The edit starts only if the new node is already in the tree when the run returns.
    if (TJubTreeViewNode* node = add.Folder ? FindNode(add.Folder->FolderEid) : nullptr) {
        FTree->SetSelected(node);
        RenameSelected();
    }
    return add.Folder ? add.Folder->FolderEid : TrQoEid{};
}

void TCltViewFolder::CommitRename(TJubTreeViewNode* node, const std::string& text) {
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    if (!folder) return;
    std::u16string oldName = folder->DisplayName;
    try {
        TCltHourglass hourglass;
        if (IsStoreFolder(*folder)) {
            StoreDriver(*folder).RenameFolder(folder->StoreId, folder->FolderEntryId, text);
        } else {
            TTxnFolderUpdate update;
            update.FolderEid = folder->FolderEid;
            update.SetName = true;
            update.Name = Rtl::Utf8ToUtf16(text);
            update.Run(Session);
        }
        // The rename can bring an event that sorts the node to another place, and MoveNode then
        // replaces it. The node is therefore looked up by id before it is used again.
        if (TJubTreeViewNode* current = FindNode(folder->FolderEid)) {
            node = current;
            TCltTreeUtils::NodeFolder(node)->DisplayName = Rtl::Utf8ToUtf16(text);
        }
    } catch (const std::exception& error) {
        if (TJubTreeViewNode* current = FindNode(folder->FolderEid)) {
            node = current;
            TCltTreeUtils::NodeFolder(node)->DisplayName = oldName;
        }
        // The tree still shows what the user typed, so the text is set back to the old name with
        // its count.
        UpdateNodeText(*node);
        if (OnError) OnError(error);
        return;
    }
    UpdateNodeText(*node);
}

void TCltViewFolder::SetHot(bool hot) {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    TTxnFolderUpdate update;
    update.FolderEid = folder->FolderEid;
    update.SetHot = true;
    // Only the folder is updated here. The hot view takes it in or drops it when the event for the
    // change arrives.
    update.Hot = hot ? 1 : 0;
    update.Run(Session);
}

void TCltViewFolder::ResetNewSince() {
    TCltHourglass hourglass;
    TTxnNewSinceFolderReset reset;
    reset.Run(Session);
}

// A node counts as part of its own subtree, which also rules out moving a folder onto itself.
bool TCltViewFolder::IsInSubtree(const TJubTreeViewNode* node, const TJubTreeViewNode* root) const {
    for (const TJubTreeViewNode* up = node; up; up = up->Parent())
        if (up == root) return true;
    return false;
}

bool TCltViewFolder::CanDrop(const TJubTreeViewNode* target, bool folderDrag) const {
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(target);
    if (!folder || !In(CltFolderKinds::DropTargets, folder->FolderType)) return false;
    // A dragged folder is taken to be the selected one and may not land on itself or below itself.
    // Dragged messages have no such limit; for them the type of the target decides alone.
    return !folderDrag || !FTree->Selected() || !IsInSubtree(target, FTree->Selected());
}

void TCltViewFolder::SelectNext() {
    auto order = DisplayOrder();
    auto at = std::find(order.begin(), order.end(), FTree->Selected());
    // The end is tested first, since at + 1 may not be formed from it. With nothing selected the
    // search also ends there, and the user hears a beep.
    if (at == order.end() || at + 1 == order.end()) {
        QApplication::beep();
        return;
    }
    FTree->SetSelected(*(at + 1));
}

void TCltViewFolder::SelectPrevious() {
    auto order = DisplayOrder();
    auto at = std::find(order.begin(), order.end(), FTree->Selected());
    if (at == order.end() || at == order.begin()) {
        QApplication::beep();
        return;
    }
    FTree->SetSelected(*(at - 1));
}

// The direction goes back to 0 together with the timer, so the next ArmAutoScroll does not take a
// stopped scroll for a running one.
void TCltViewFolder::ResetSharedTimer() {
    TCltContent::ResetSharedTimer();
    FAutoScroll = 0;
}

// Starts scrolling when the cursor is near the upper or lower edge during a drag. In a viewport
// 300 high, y up to 4 scrolls up, y from 295 scrolls down, and 5 to 294 stops it.
void TCltViewFolder::ArmAutoScroll(int y) {
    int height = FTree->viewport()->height();
    int direction = y <= 4 ? -1 : y >= height - 5 ? 1 : 0;
    if (direction == 0) {
        if (FAutoScroll != 0) ResetSharedTimer();
        return;
    }
    // Drag moves come in quick succession; starting the timer again for each would keep putting
    // off its tick.
    if (direction == FAutoScroll && SharedTimerOwner() == this && SharedTimer().isActive()) return;
    FAutoScroll = direction;
    TakeSharedTimer();
    QObject::connect(&SharedTimer(), &QTimer::timeout, this, [this] { AutoScrollTick(); });
    SharedTimer().start();
}

void TCltViewFolder::AutoScrollTick() {
    QModelIndex before = FTree->indexAt(QPoint(1, 1));
    QScrollBar* bar = FTree->verticalScrollBar();
    bar->setValue(bar->value() + FAutoScroll * bar->singleStep());
    // An unchanged top row is taken as the end of the range, and the timer is given up.
    if (FTree->indexAt(QPoint(1, 1)) == before) ResetSharedTimer();
}

bool TCltViewFolder::eventFilter(QObject* watched, QEvent* event) {
    // Only these events are looked at: others also come while the tree is being freed.
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop: break;
        default: return QObject::eventFilter(watched, event);
    }
    // A click into the tree makes this view the active one. During binding the focus may pass
    // through without that meaning anything.
    if (FTree && watched == FTree && event->type() == QEvent::FocusIn && !FBinding) {
        Show();
        Activate();
    }
    if (FTree && watched == FTree->viewport()) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                QPoint point = drag->position().toPoint();
                bool folderDrag = drag->source() == FTree || drag->source() == FTree->viewport();
                TCltListSummary* list = List();
                bool listDrag = list && list->ListBox() &&
                                (drag->source() == static_cast<QObject*>(list->ListBox()) ||
                                 drag->source() == list->ListBox()->Viewport());
                if ((folderDrag || listDrag) && CanDrop(FTree->NodeAt(point), folderDrag)) drag->acceptProposedAction();
                else drag->ignore();
                // Armed even over a folder that refuses the drop, so that the user can scroll on
                // to one that takes it.
                ArmAutoScroll(point.y());
                return true;
            }
            case QEvent::ContextMenu: {
                // The right button has selected the folder under the cursor; the menu acts on it.
                auto* request = static_cast<QContextMenuEvent*>(event);
                // A menu called by key has no useful cursor position, so it is for the selected
                // node and opens at the middle of its row.
                TJubTreeViewNode* node = request->reason() == QContextMenuEvent::Keyboard
                                             ? FTree->Selected()
                                             : FTree->NodeAt(request->pos());
                // The commands work on the selection, so no menu opens for a node under the cursor
                // that is not selected.
                if (PopupMenu && node && node == FTree->Selected()) {
                    QPoint at = request->reason() == QContextMenuEvent::Keyboard
                                    ? FTree->viewport()->mapToGlobal(FTree->visualRect(FTree->currentIndex()).center())
                                    : request->globalPos();
                    PopupMenu->popup(at);
                }
                return true;
            }
            // Returns false so that the tree can also do its own work when a drag leaves.
            case QEvent::DragLeave: ResetSharedTimer(); return false;
            case QEvent::Drop: {
                ResetSharedTimer();
                auto* drop = static_cast<QDropEvent*>(event);
                TTxnDataFolder* target = TCltTreeUtils::NodeFolder(FTree->NodeAt(drop->position().toPoint()));
                bool folderDrag = drop->source() == FTree || drop->source() == FTree->viewport();
                if (!target || !CanDrop(FTree->NodeAt(drop->position().toPoint()), folderDrag)) return true;
                // The move can bring events that replace or delete the target's node, so the
                // commands get a copy and not the node's record.
                TTxnDataFolder copy;
                copy.Assign(*target);
                try {
                    if (folderDrag) MoveSelected(copy);
                    else if (OnDropMessages) OnDropMessages(copy, List() && List()->IsRightDrag());
                } catch (const Rtl::EAbort&) {
                    // The silent abort: nothing to report.
                } catch (const std::exception& error) {
                    if (OnError) OnError(error);
                }
                drop->acceptProposedAction();
                return true;
            }
            default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}
