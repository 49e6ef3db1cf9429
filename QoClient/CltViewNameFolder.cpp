/*
 * Carries out the name views' own gestures on top of the folder view: renames, new names, merges,
 * address moves, marks and the name filter. A command typically takes the selected folder, fills a
 * transaction with its id and runs it on the session. The name panel takes part where there is
 * one: a rename goes through it, and the hot and favourite marks go to it while it is shown. A
 * drop arrives in eventFilter, which classifies the source widget with SourceOf, applies the rule
 * of TreeDragOver and leaves the work to TreeDragDrop.
 */
#include "CltViewNameFolder.h"

#include "CltFolderKinds.h"
#include "CltFolders.h"
#include "CltHourglass.h"
#include "CltListSummary.h"
#include "CltPropertyName.h"
#include "CltTreeUtils.h"

#include "AppFolderTypes.h"
#include "JubGlobal.h"
#include "QoExceptions.h"
#include "TxnAddress.h"
#include "TxnFolderFilter.h"
#include "TxnFolderUpdate.h"
#include "TxnNameFolder.h"

#include "JubHeader.h"
#include "JubVirtualListBox.h"
#include "RtlDateTime.h"
#include "RtlText.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>

namespace {

// Null answers false, so callers can pass the result of a node lookup unchecked.
bool IsNameFolder(const TTxnDataFolder* folder) {
    return folder && CltFolderKinds::In(AppFolderTypes::NameFolders, folder->FolderType);
}

// Only these two kinds can be turned into each other by SetNameType; other folders and null are
// left alone.
bool IsEditableName(const TTxnDataFolder* folder) {
    return folder && (folder->FolderType == ftCorrespondent || folder->FolderType == ftBulkMail);
}

}  // namespace

TCltViewNameFolder::TCltViewNameFolder() = default;
TCltViewNameFolder::~TCltViewNameFolder() = default;

TCltPropertyName* TCltViewNameFolder::NamePropertyPanel() const { return dynamic_cast<TCltPropertyName*>(NamePanel); }

void TCltViewNameFolder::BindControls() {
    // The base hooks the tree's label edits (CommitRename) and its drag events, which come here
    // through eventFilter.
    TCltViewFolder::BindControls();
    // The link runs both ways: the view reaches the panel through NamePanel, and the panel reaches
    // this view through NameView.
    if (TCltPropertyName* panel = NamePropertyPanel()) panel->NameView = this;
}

void TCltViewNameFolder::SetNameFilter(int32_t value) {
    // The field starts at INT32_MIN, so the first call gets past this test even with -1 (no
    // filter) and is applied.
    if (value == FNameFilter) return;
    FNameFilter = value;
    if (Filter) Filter->SetNameFilter(value, std::u16string());
    // A hidden view only stores the filter; the forced redisplay is spent on a view that shows.
    if (Visible) {
        TCltHourglass hourglass;
        Display(this, nullptr, 0, TCltDisplayMode::Forced);
    }
}

void TCltViewNameFolder::SetNameType(TAppFolderType folderType) {
    TTxnDataFolder* folder = SelectedFolder();
    if (!IsEditableName(folder)) return;
    TCltHourglass hourglass;
    TTxnNameFolderUpdate update;
    update.FolderEid = folder->FolderEid;
    update.HotOnly = true;
    update.FolderType = folderType;
    // The present hot mark goes along unchanged, so that changing the type does not carry a
    // default mark into the update.
    update.Hot = folder->Hot;
    update.Run(Session);
}

void TCltViewNameFolder::MakeBulkMail() { SetNameType(ftBulkMail); }

void TCltViewNameFolder::MakeCorrespondent() { SetNameType(ftCorrespondent); }

void TCltViewNameFolder::SetHot(bool hot) {
    TCltPropertyName* panel = NamePropertyPanel();
    if (panel && panel->Shown) panel->SetHot(hot);
    else TCltViewFolder::SetHot(hot);
}

void TCltViewNameFolder::SetFavorite(bool flag) {
    TCltPropertyName* panel = NamePropertyPanel();
    if (panel && panel->Shown) {
        panel->SetFavorite(flag);
        return;
    }
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    TTxnFolderUpdate update;
    update.FolderEid = folder->FolderEid;
    update.SetNameState = true;
    // Taking the mark off sets the plain shown state, whatever state the name had before it became
    // a favourite.
    update.NameState = flag ? nsFavourite : nsShown;
    update.Run(Session);
}

void TCltViewNameFolder::MergeInto(const TTxnDataFolder& target) {
    TTxnDataFolder* folder = SelectedFolder();
    if (!folder) return;
    TCltHourglass hourglass;
    TCltFolders::MoveFolder(Session, folder->FolderEid, target.FolderEid);
}

void TCltViewNameFolder::MoveAddressTo(const TTxnDataAddress& address, const TTxnDataFolder& target) {
    {
        // The hourglass covers the move alone. The panel and then the tree are brought up to date
        // afterwards.
        TCltHourglass hourglass;
        TCltFolders::MoveAddress(Session, address.NameFolderEid, address.FormattedName, address.AddrType,
                                 address.EmailAddress, address.AddressEid, target.FolderEid);
    }
    if (TCltPropertyName* panel = NamePropertyPanel(); panel && panel->Shown)
        panel->Display(this, SelectedFolder(), 1, TCltDisplayMode::Forced);
    Reload(TCltDisplayMode::Normal);
}

TrQoEid TCltViewNameFolder::NewFolder() {
    TTxnDataFolder* folder = SelectedFolder();
    // The selected name supplies the parent, so the new name becomes its sibling. Without a
    // selection nothing is made and a zero id is returned.
    if (!folder) return {};
    TCltHourglass hourglass;
    TTxnNameFolderAdd add;
    add.Bulk = ViewKind == vkBulkMail;
    add.NameState = nsShown;
    add.UserChanged = Rtl::Now();
    add.ParentEid = folder->ParentEid;
    add.Other = u"New Name";
    add.UniqueName = true;
    add.Run(Session);
    // The label edit starts only if the tree already has a node for the new folder; otherwise the
    // id is still returned, without an edit.
    if (TJubTreeViewNode* node = add.Folder ? FindNode(add.Folder->FolderEid) : nullptr) {
        Tree()->SetSelected(node);
        RenameSelected();
    }
    return add.Folder ? add.Folder->FolderEid : TrQoEid{};
}

void TCltViewNameFolder::CommitRename(TJubTreeViewNode* node, const std::string& text) {
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    TCltPropertyName* panel = NamePropertyPanel();
    if (!folder || !panel) return;
    // Id and old name are copied first because showing or renaming in the panel can change the
    // tree. From here on the node is looked up again by id and the passed pointers are not used
    // after that.
    TrQoEid folderEid = folder->FolderEid;
    std::u16string oldName = folder->DisplayName;
    try {
        TCltHourglass hourglass;
        TTxnDataFolder* shown = dynamic_cast<TTxnDataFolder*>(panel->GetCurrentData());
        // The panel renames the name it shows, so it must show this folder before Rename is
        // called.
        if (!shown || !SameEid(shown->FolderEid, folderEid)) panel->Display(this, folder, 1, TCltDisplayMode::Forced);
        // The node takes the name that Rename returns, which need not equal the typed text.
        std::string name = panel->Rename(text);
        if (TJubTreeViewNode* current = FindNode(folderEid)) {
            TCltTreeUtils::NodeFolder(current)->DisplayName = Rtl::Utf8ToUtf16(name);
            UpdateNodeText(*current);
        }
    } catch (const std::exception& error) {
        // The old name returns to the node and the panel, if the node still exists. The error then
        // goes to OnError and does not leave this method.
        if (TJubTreeViewNode* current = FindNode(folderEid)) {
            TCltTreeUtils::NodeFolder(current)->DisplayName = oldName;
            UpdateNodeText(*current);
            try {
                panel->Display(this, TCltTreeUtils::NodeFolder(current), 1, TCltDisplayMode::Forced);
            } catch (...) {
                // Clean-up of a failed rename; the rename's own error is reported below.
            }
        }
        if (OnError) OnError(error);
    }
}

bool TCltViewNameFolder::TreeDragOver(TDropSource source, const TJubTreeViewNode* target) const {
    if (source == TDropSource::None || !IsNameFolder(TCltTreeUtils::NodeFolder(target))) return false;
    // In a drag within the tree the selected node is the one being moved, so it cannot be its own
    // target. For addresses and messages the selected name is a valid target.
    return source != TDropSource::Tree || target != Tree()->Selected();
}

void TCltViewNameFolder::TreeDragDrop(TDropSource source, TJubTreeViewNode* target) {
    FDropTarget = target;
    if (TTxnDataFolder* selected = SelectedFolder()) FMainSelected = selected->FolderEid;
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(target);
    // The rule of the drag is applied again at the drop. Past this line the folder is known to be
    // a name folder and not null.
    if (!TreeDragOver(source, target)) return;
    // The commands below can change the tree and with it the node's data, so they work on a copy.
    TTxnDataFolder copy;
    copy.Assign(*folder);
    switch (source) {
        case TDropSource::Tree: MergeInto(copy); break;
        case TDropSource::AddressList: {
            TCltPropertyName* panel = NamePropertyPanel();
            if (TTxnDataAddress* address = panel ? panel->SelectedAddress() : nullptr) {
                // MoveAddressTo redisplays the panel, which may replace the address behind this
                // pointer; the copy outlasts that.
                TTxnDataAddress moving = *address;
                MoveAddressTo(moving, copy);
            }
            break;
        }
        case TDropSource::MessageList:
            if (OnDropMessages) OnDropMessages(copy, false);
            break;
        case TDropSource::None: break;
    }
}

TCltViewNameFolder::TDropSource TCltViewNameFolder::SourceOf(const QObject* source) const {
    // Qt reports no source object for a drag that comes from another application, so such drags
    // are refused.
    if (!source) return TDropSource::None;
    if (source == Tree() || source == Tree()->viewport()) return TDropSource::Tree;
    TCltPropertyName* panel = NamePropertyPanel();
    if (panel && panel->ListAddresses && (source == panel->ListAddresses || source == panel->ListAddresses->viewport()))
        return TDropSource::AddressList;
    TCltListSummary* list = List();
    if (list && list->ListBox() &&
        (source == static_cast<const QObject*>(list->ListBox()) || source == list->ListBox()->Viewport()))
        return TDropSource::MessageList;
    return TDropSource::None;
}

bool TCltViewNameFolder::eventFilter(QObject* watched, QEvent* event) {
    if (!Tree() || watched != Tree()->viewport()) return TCltViewFolder::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The base accepts and scrolls; the name rules decide what is accepted.
            TCltViewFolder::eventFilter(watched, event);
            // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both event
            // types.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (TreeDragOver(SourceOf(drag->source()), Tree()->NodeAt(drag->position().toPoint())))
                drag->acceptProposedAction();
            else drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            ResetSharedTimer();
            auto* drop = static_cast<QDropEvent*>(event);
            // Qt does not support exceptions that leave an event handler, so errors of the drop
            // end here.
            try {
                TreeDragDrop(SourceOf(drop->source()), Tree()->NodeAt(drop->position().toPoint()));
            } catch (const Rtl::EAbort&) {
                // The silent abort: nothing to report.
            } catch (const std::exception& error) {
                if (OnError) OnError(error);
            }
            drop->acceptProposedAction();
            return true;
        }
        default: return TCltViewFolder::eventFilter(watched, event);
    }
}
