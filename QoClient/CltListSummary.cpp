/*
 * Shows the messages of a folder as a list with a sortable header, and carries out the commands on
 * them. The table holds the rows, their order and the selection; the list box holds only a row
 * count and the focus, and asks the table for the rest through callbacks. Display opens a folder
 * in the table and sizes the list box to it, and Reload passes the focused row on to the linked
 * content. Most commands on the store collect the entry ids of the chosen rows, grouped by source
 * and folder, and then make one driver call per group. BindControls has to run before rows can be
 * shown, and the table's callbacks do nothing to the controls once the panel is gone.
 */
#include "CltListSummary.h"

#include "AppFolderTypes.h"
#include "CltCommon.h"
#include "CltFolderKinds.h"
#include "CltFolders.h"
#include "CltHourglass.h"
#include "CltSources.h"
#include "CltSummaryLayout.h"
#include "CltViewFolder.h"
#include "JubGraphics.h"
#include "JubHeader.h"
#include "JubImageList.h"
#include "JubMessageDialog.h"
#include "JubResourceString.h"
#include "JubVirtualListBox.h"
#include "MdoEntryIdList.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "RtlException.h"
#include "TxnAddress.h"
#include "TxnDataMessage.h"
#include "TxnMessage.h"

#include <QDrag>
#include <QEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <set>

namespace {

constexpr int kRowHeight = 17;
constexpr int kSizeInset = 4;
constexpr int kDefaultReceivedColor = 0x800000;

// The entry is passed as a member pointer, so a caller can name a setting while Configuration is
// still null; the fallback is used then.
TColor SettingColor(TJubRegIniEntry* TQoConfiguration::*entry, int fallback) {
    if (!Configuration) return static_cast<TColor>(fallback);
    return static_cast<TColor>((Configuration->*entry)->GetAsInteger());
}

bool RelativeDates() { return !Configuration || Configuration->FormatRelativeDates->GetAsBoolean(); }

}  // namespace

// The filter is taken off the viewport before anything is freed, so events sent while the controls
// go down no longer reach this object. FPanel clears itself when its parent has already deleted
// the panel, and deleting null does nothing.
TCltListSummary::~TCltListSummary() {
    if (FPanel && FListBox) FListBox->Viewport()->removeEventFilter(this);
    FTable.reset();
    delete FPanel.data();
}

// Null until BindControls has made the table.
TTxnData* TCltListSummary::GetCurrentData() { return FTable ? const_cast<TTxnDataFolder*>(FTable->Folder()) : nullptr; }

void TCltListSummary::Activate() {
    TCltContent::Activate();
    // Reload returns at once while Active is false, hence the base call comes first.
    Reload(TCltDisplayMode::Normal);
}

void TCltListSummary::BindControls() {
    // The table comes before the controls because the list box callbacks set below use it without
    // a null check.
    FTable = std::make_unique<TCltTableSummary>(Session, *Reader);
    BindTable();

    FPanel = new QWidget(ParentControl);
    FPanel->setAutoFillBackground(true);
    FPanel->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(FPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FHeader = new TJubHeader(FPanel);
    TJubHeaderModel& header = FHeader->Model();
    FHeader->SetBorderStyle(0);
    FHeader->SetDrawStyle(hdsFlatWide);
    FHeader->SetClickStyle(hcsPush);
    header.ShowSortArrows = true;
    header.SetImageMargin(0);
    header.SetTextMarginLeft(3);
    header.SetTextMarginRight(1);
    header.SetArrowSpacing(6);
    FHeader->SetImages(Images);
    CltSummaryLayout::BuildSections(header, AttachmentMode);
    // Set only after BuildSections, so that building the sections cannot call HeaderChanged while
    // there is no list box yet.
    header.OnChange = [this] { HeaderChanged(); };
    layout->addWidget(FHeader);

    FListBox = new TJubCustomVirtualListBox(FPanel);
    TJubVirtualListModel& model = FListBox->Model();
    model.SetRowHeight(kRowHeight);
    model.SetAutoRowHeight(true);
    model.SetMultiSelect(true);
    FListBox->HookDraggedMouse = true;
    FListBox->SetHeader(FHeader);
    FListBox->SetScrollBars(ssVertical);
    FListBox->PopupMenu = PopupMenu;
    FListBox->setAcceptDrops(false);
    FListBox->SetItemCount(0);
    layout->addWidget(FListBox, 1);

    // The selection lives in the table alone. The model reads and writes it through these two
    // callbacks, so a row keeps its mark when sorting gives it another index.
    model.OnGetSelected = [this](int index, bool& selected) { selected = FTable->IsSelected(index); };
    model.OnSetSelected = [this](int index, bool selected) { FTable->SetSelected(index, selected); };
    // Moving the focus asks for a deferred display; the release of the left button, seen in
    // eventFilter, follows it with a normal one.
    model.OnFocusChanged = [this](int index) {
        if (ValidRow(index)) Reload(TCltDisplayMode::Deferred);
    };
    FListBox->OnDrawItem = [this](QPainter& painter, int index, const QRect& rect, bool focused) {
        DrawItem(painter, index, rect, focused);
    };
    // The selected messages are dragged: the left button moves them onto a folder, the right one
    // asks there whether to move or copy. The folder trees know the list as the drag's source.
    FListBox->LeftDragMode = true;
    FListBox->RightDragMode = true;
    // The drag carries no messages, only their number as decimal text, such as "3" for three
    // selected rows; the drop has to come back to this list for the rows. exec returns when the
    // drag is over, so FRightDrag tells the button only while the drag runs. Qt frees the drag
    // object, and the drag owns its mime data.
    FListBox->OnStartDrag = [this](bool leftButton) {
        if (SelectedCount() == 0) return;
        FRightDrag = !leftButton;
        auto* drag = new QDrag(FListBox->Viewport());
        auto* data = new QMimeData;
        data->setData(SummaryDragFormat, QByteArray::number(SelectedCount()));
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        FRightDrag = false;
    };
    // Mouse events arrive at the viewport, not at the list box itself, so the filter has to sit
    // there.
    FListBox->Viewport()->installEventFilter(this);

    AddOwnControl(FPanel);
}

void TCltListSummary::BindTable() {
    TCltTableSummary& table = *FTable;
    // The object in FBusy lives from the busy call to the one that ends it. Calls are not counted:
    // a second start replaces the object, and a single end removes it.
    table.OnBusy = [this](bool busy) {
        if (busy) FBusy.emplace();
        else FBusy.reset();
    };
    // The panel owns the header and the list box; once it is gone the table's news go nowhere.
    table.OnInserted = [this](int index) {
        if (FPanel) FListBox->InsertItems(1, index);
    };
    // Paired with the EndUpdate in OnChangesEnd; each begin needs its end, or the model stays in
    // its update state.
    table.OnChangesBegin = [this] {
        if (FPanel) FListBox->Model().BeginUpdate();
    };
    table.OnChanged = [this](int index, bool detailChanged) {
        if (!FPanel) return;
        FListBox->InvalidateItem(index);
        // The linked content may already show this very summary, so the request is forced.
        if (detailChanged && index == FListBox->ItemIndex()) Reload(TCltDisplayMode::Forced);
    };
    table.OnDeleted = [this](int index) {
        if (FPanel) FListBox->DeleteItems(1, index);
    };
    // The row is removed before it is inserted, so the new index counts in the list without it.
    // Moving row 2 to 5 in a list of 8 leaves 7 rows for a moment, and the row then ends up at
    // index 5.
    table.OnMoved = [this](int from, int to) {
        if (!FPanel) return;
        FListBox->DeleteItems(1, from);
        FListBox->InsertItems(1, to);
        FListBox->Model().SetItemIndexEx(to, false);
    };
    table.OnChangesEnd = [this] {
        if (!FPanel) return;
        TJubVirtualListModel& model = FListBox->Model();
        model.EndUpdate();
        // The focus is read after EndUpdate, when the insertions and deletions of the whole batch
        // are in, and the row found there is selected and shown again.
        int focused = model.ItemIndex();
        if (ValidRow(focused)) {
            model.SelectItem(focused);
            model.InvalidateItem(focused);
        }
        Reload(TCltDisplayMode::Deferred);
    };
}

// Covers both a missing table and the -1 that stands for no focus: with 5 rows, 0 to 4 pass and -1
// and 5 do not.
bool TCltListSummary::ValidRow(int index) const { return FTable && index >= 0 && index < FTable->Total(); }

// Data that is not a folder, null included, empties the list and the linked content. The folder
// already listed is only updated in place, which keeps rows, focus and selection, unless the mode
// is Forced; any other folder is opened from scratch.
void TCltListSummary::Display(TCltContent*, TTxnData* data, int32_t, TCltDisplayMode mode) {
    if (!FPanel) return;
    auto* folder = dynamic_cast<TTxnDataFolder*>(data);
    TJubVirtualListModel& model = FListBox->Model();
    if (!folder) {
        FTable->Clear();
        model.SetItemCount(0);
        Reload(TCltDisplayMode::Normal);
        return;
    }
    const TTxnDataFolder* listed = FTable->Folder();
    if (listed && SameEid(listed->FolderEid, folder->FolderEid) && mode != TCltDisplayMode::Forced) {
        FTable->UpdateFolder(*folder);
        return;
    }
    FTable->Clear();
    // The count drops to 0 together with the table's rows, so the list box does not ask for rows
    // of the folder just closed.
    model.SetItemCount(0);
    TJubHeaderModel& header = FHeader->Model();
    // The two calls below change the header, and a change reported now would reach HeaderChanged
    // and sort the table as if a section had been clicked.
    FSuppressHeaderEvents = true;
    CltSummaryLayout::ShowDueDate(header, folder->FolderType == ftDoLater);
    CltSummaryLayout::MarkSortSection(header, folder->ShortcutOrder, folder->SortDirection);
    FSuppressHeaderEvents = false;
    FTable->Open(*folder);

    model.BeginUpdate();
    model.SetItemCount(FTable->Total());
    // The row to start on depends on the sort order, the direction and the number of rows. A
    // negative result leaves the list without a focus set here.
    int focus = CltSummaryLayout::OpenedFocusRow(folder->ShortcutOrder, folder->SortDirection, FTable->Total());
    if (focus > 0) {
        // The old selection is cleared before the focus moves, so that the opened row ends up as
        // the only one selected.
        model.SetSelected(-1, false);
        model.SetItemIndex(focus);
        model.SetSelected(focus, true);
    } else if (focus == 0) {
        model.SetSelected(0, true);
        model.SetItemIndexEx(0, true);
    }
    model.EndUpdate();
    if (OnChange) OnChange(this);
    // Paints the rows at once, before the linked content is asked to show the focused message.
    FListBox->Viewport()->repaint();
    Reload(mode);
}

void TCltListSummary::Refresh() {
    TCltContent::Refresh();
    if (!FPanel) return;
    FListBox->Viewport()->update();
    FHeader->update();
}

// Passes the focused row to the linked content, or null when the list is empty or nothing is
// focused, which lets the content clear itself. The summary belongs to the table, and that is why
// a pending display has to be cancelled rather than left waiting when the preview is hidden.
void TCltListSummary::Reload(TCltDisplayMode mode) {
    if (!LinkedContent || !Active) return;
    // A hidden preview shows nothing, and nothing deferred from before: its summary may be gone.
    if (PreviewShown && !PreviewShown()) {
        LinkedContent->CancelDisplay();
        return;
    }
    TTxnDataSummary* summary = nullptr;
    int focused = FPanel ? FListBox->ItemIndex() : -1;
    if (FTable && FTable->Total() > 0 && ValidRow(focused)) summary = FTable->GetItem(focused);
    LinkedContent->RequestDisplay(this, summary, 1, mode);
}

// Turns a click on a section into a sort. The section's tag together with the current order and
// direction gives the new pair; the table sorts, and the header is marked with events suppressed,
// since marking would otherwise call this method again.
void TCltListSummary::HeaderChanged() {
    if (FSuppressHeaderEvents || !FTable) return;
    TJubHeaderModel& header = FHeader->Model();
    int selected = header.SelectedSection();
    if (selected < 0 || selected >= header.GetSectionCount()) return;
    TCltHourglass hourglass;
    auto [order, direction] = CltSummaryLayout::ClickedSortOrder(header.GetSection(selected)->Tag(),
                                                                 FTable->CurrentOrder(), FTable->CurrentDirection());
    FTable->SetSortOrder(order, direction);
    FSuppressHeaderEvents = true;
    CltSummaryLayout::MarkSortSection(header, order, direction);
    FSuppressHeaderEvents = false;
    FListBox->SetItemCount(FTable->Total());
    // Sorting gives the rows new indexes, so the focus is put on the last selected row at its new
    // place.
    int last = FTable->LastSelectedIndex();
    if (last >= 0) FListBox->Model().SetItemIndex(last);
    FListBox->Viewport()->update();
    FHeader->update();
}

void TCltListSummary::SetHideBulk(bool hide) {
    if (FTable) FTable->HideBulk = hide;
}

int TCltListSummary::SelectedCount() const { return FTable ? FTable->SelectedCount() : 0; }

// Goes by the selection, taking the last selected row, whereas FocusedRow goes by the focus of the
// list box. The two can differ when several rows are selected.
TTxnDataSummary* TCltListSummary::FocusedSummary() {
    if (!FTable) return nullptr;
    int last = FTable->LastSelectedIndex();
    return last < 0 ? nullptr : FTable->GetItem(last);
}

bool TCltListSummary::HasKeepMessages() {
    if (!FTable || FTable->Total() == 0) return false;
    FTable->GetItem(FTable->Total() - 1);
    std::vector<TTxnDataSummary*> rows;
    return FTable->CollectRows(rcLoaded, rows) > 0;
}

void TCltListSummary::SelectAll() {
    if (!FTable) return;
    TCltHourglass hourglass;
    // Index -1 stands for all rows. The table is changed directly, past the model, so the viewport
    // has to be told to repaint.
    FTable->SetSelected(-1, true);
    FListBox->Viewport()->update();
}

bool TCltListSummary::eventFilter(QObject* watched, QEvent* event) {
    // Only a release is looked at: other events also come while the controls are being freed.
    if (event->type() == QEvent::MouseButtonRelease && FListBox && watched == FListBox->Viewport() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && ValidRow(FListBox->ItemIndex()))
        Reload(TCltDisplayMode::Normal);
    // The base filter returns false, so the list box still handles the release itself.
    return QObject::eventFilter(watched, event);
}

// Paints one row: background, then each cell as a picture or a text, then the focus frame. RowLook
// decides colours and font from the summary, the selection and whether the list has the focus. A
// row the table cannot supply is painted as empty background.
void TCltListSummary::DrawItem(QPainter& painter, int index, const QRect& rect, bool focused) {
    const QPalette& palette = FListBox->palette();
    TTxnDataSummary* summary = index < FTable->Total() ? FTable->GetItem(index) : nullptr;
    if (!summary) {
        painter.fillRect(rect, palette.base());
        return;
    }
    bool listFocused = FListBox->hasFocus();
    CltSummaryLayout::TRowLook look = CltSummaryLayout::RowLook(*summary, FTable->IsSelected(index), listFocused);
    switch (look.Background) {
        case CltSummaryLayout::rbHighlight: painter.fillRect(rect, palette.highlight()); break;
        case CltSummaryLayout::rbButtonFace: painter.fillRect(rect, palette.button()); break;
        case CltSummaryLayout::rbWindow: painter.fillRect(rect, palette.base()); break;
    }
    QColor text;
    switch (look.Text) {
        case CltSummaryLayout::rtHighlightText: text = palette.highlightedText().color(); break;
        case CltSummaryLayout::rtReceived:
            text = ColorToQColor(SettingColor(&TQoConfiguration::FormatReceivedColor, kDefaultReceivedColor), palette);
            break;
        case CltSummaryLayout::rtSent:
            text = ColorToQColor(SettingColor(&TQoConfiguration::FormatSentColor, TQoConfiguration::clWindowText),
                                 palette);
            break;
    }
    QFont font = FListBox->font();
    font.setBold(look.Bold);
    font.setItalic(look.Italic);
    painter.setFont(font);
    painter.setPen(text);
    TJubQtTextMeasurer measurer(font);
    const TJubHeaderModel& header = FHeader->Model();
    CltSummaryLayout::TCellOptions options;
    options.RelativeDates = RelativeDates();
    for (const CltSummaryLayout::TCell& cell : CltSummaryLayout::CellLayout(header)) {
        int image = CltSummaryLayout::CellImage(*summary, cell.Tag);
        // A cell with a picture number never falls back to text, even when the image list is
        // missing or lacks that number.
        if (image >= 0) {
            if (Images && Images->Valid(image)) {
                QPixmap pixmap = Images->Pixmap(image);
                painter.drawPixmap(rect.left() + cell.Left, rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
            }
            continue;
        }
        std::u16string value = CltSummaryLayout::CellText(*summary, cell.Tag, options);
        if (value.empty()) continue;
        // With the margins 3 and 1 set in BindControls, a cell from 100 to 160 has room for text
        // from 103 to 159, which is 56 pixels; a right-aligned one ends at 156 and has 53.
        int left = rect.left() + cell.Left + header.TextMarginLeft();
        int right = rect.left() + cell.Right - header.TextMarginRight();
        if (CltSummaryLayout::RightAligned(cell.Tag)) right = rect.left() + cell.Right - kSizeInset;
        // A column dragged very narrow leaves no room: at a width of 4 both edges fall on 3, and
        // nothing is drawn.
        if (right <= left) continue;
        std::u16string shown = ShortenWideText(measurer, value, 0, right - left);
        QRect area(left, rect.top(), right - left, rect.height());
        int align = (CltSummaryLayout::RightAligned(cell.Tag) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        painter.drawText(area, align | Qt::TextSingleLine, QString::fromStdU16String(shown));
    }
    // The frame appears only while the list box itself has the keyboard focus.
    if (focused && listFocused) {
        QStyleOptionFocusRect option;
        option.rect = rect;
        option.palette = palette;
        FListBox->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, FListBox);
    }
}

// ---- Commands

TTxnDataSummary* TCltListSummary::FocusedRow() {
    int focused = FPanel ? FListBox->ItemIndex() : -1;
    return ValidRow(focused) ? FTable->GetItem(focused) : nullptr;
}

// Needs Sources and raises an assertion without it. The reference points into the source item, so
// it is good only as long as that item is.
const std::string& TCltListSummary::StoreIdOf(const TTxnDataSummary& summary) {
    if (!Sources) Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    return Sources->GetSourceItem(summary.SourceEid)->Source->StoreEntryId;
}

void TCltListSummary::RepaintWindow() {
    // repaint draws immediately, where update would wait for the event loop while the store calls
    // are running.
    if (FPanel)
        if (QWidget* window = FPanel->window()) window->repaint();
}

// Copies the ids of the chosen rows into the list, so the store calls that follow no longer depend
// on row pointers, which may go stale when the table changes. With closeSubmitted, submitted
// messages are first closed in the mail program.
void TCltListSummary::CollectEntryIds(int choice, bool closeSubmitted, TMdoEntryIdList& list) {
    if (!FTable) return;
    std::vector<TTxnDataSummary*> rows;
    FTable->CollectRows(choice, rows);
    // The Attachment view lists a message once per attachment; the store takes it once.
    std::set<std::pair<std::string, std::string>> seen;
    for (TTxnDataSummary* row : rows) {
        std::string entryId = row->GetEntryId();
        std::string folderId(row->Texts[dtFolderEntryId]);
        // The key's raw bytes have a fixed length, so joining them with the folder id cannot make
        // two different pairs look alike.
        std::string source(reinterpret_cast<const char*>(&row->SourceEid), sizeof(TrQoEid));
        if (!seen.insert({source + folderId, entryId}).second) continue;
        if (closeSubmitted && row->Submitted) {
            try {
                Outlook.Close(StoreIdOf(*row), entryId);
            } catch (...) {
                // Best effort: an item the mail program cannot close is still handed on.
            }
        }
        list.AddEntryId(row->SourceEid, folderId, entryId);
    }
}

// Makes one call per group, that is per source and folder, with the driver and store of that
// source. An exception, such as the one for a source without a driver, ends the loop; groups
// already handled stay handled.
void TCltListSummary::ForEachGroup(TMdoEntryIdList& list, const TGroupCall& call) {
    if (!Sources) Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    for (int32_t i = 0; i < list.Count(); ++i) {
        TMdoFolderEntry& group = *list.Items(i);
        TCltSourceItem* item = Sources->GetSourceItem(group.SourceKey);
        if (!item->Driver) throw EQoError("Cannot find driver");
        call(*item->Driver, item->Source->StoreEntryId, group);
    }
}

// The common path of the store commands: collect, repaint, then call. When no row fits the choice,
// or there is no table, the driver is not called at all.
void TCltListSummary::RunOnRows(int choice, bool closeSubmitted, const TGroupCall& call) {
    TCltHourglass hourglass;
    TMdoEntryIdList list;
    CollectEntryIds(choice, closeSubmitted, list);
    if (list.Count() == 0) return;
    RepaintWindow();
    ForEachGroup(list, call);
}

void TCltListSummary::CopyToFolder(const TTxnDataFolder& target) {
    // Nothing is closed beforehand, as copying leaves the original where it is.
    RunOnRows(rcSelected, false, [&](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.CopyMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group), target.FolderEntryId);
    });
}

void TCltListSummary::MoveToFolder(const TTxnDataFolder& target) {
    // A move into the deleted items amounts to a deletion, so messages marked Keep stay behind
    // there; any other target takes the whole selection.
    int choice = CltFolderKinds::In(CltFolderKinds::InDeletedItems, target.FolderType) ? rcSelectedNotKeep : rcSelected;
    RunOnRows(choice, true, [&](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.MoveMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group), target.FolderEntryId);
    });
}

void TCltListSummary::DeletePermanently() {
    if (SelectedCount() == 0) return;
    // There is no result to test, so only an exception from here can stop the deletion.
    TCltCommon::ConfirmPermanentDelete(SelectedCount());
    RunOnRows(rcSelectedNotKeep, true, [](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.DeleteMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group));
    });
}

void TCltListSummary::RecycleSelected() {
    RunOnRows(rcSelectedNotKeep, true, [](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.RecycleMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group));
    });
}

// Splits the selection into messages already in the deleted items and those outside. If just one
// kind is present, the matching command takes over; if both are, one question covers them, after
// which the outside ones are recycled and the inside ones deleted for good. Messages marked Keep
// are in neither part.
void TCltListSummary::DeleteSelected() {
    if (!FTable) return;
    TCltHourglass hourglass;
    std::vector<TTxnDataSummary*> inside, outside;
    FTable->CollectRows(rcSelectedRecycledNotKeep, inside);
    FTable->CollectRows(rcSelectedNotRecycledNotKeep, outside);
    switch (CltSummaryLayout::DeleteAction(static_cast<int>(inside.size()), static_cast<int>(outside.size()))) {
        case CltSummaryLayout::daNothing: return;
        case CltSummaryLayout::daPermanent: DeletePermanently(); return;
        case CltSummaryLayout::daRecycle: RecycleSelected(); return;
        case CltSummaryLayout::daBoth: break;
    }
    QApplication::beep();
    std::string question = CltSummaryLayout::MixedDeleteQuestion(SelectedCount(), static_cast<int>(outside.size()),
                                                                 static_cast<int>(inside.size()));
    // Any answer but yes leaves through an exception, so the caller's remaining steps are skipped
    // as well.
    if (JubMessageDlg(question, mtWarning, mbYesNo, 0) != mrYes) throw Rtl::EAbort("");
    // Both lists are taken before the store changes anything.
    TMdoEntryIdList recycle, remove;
    // Choosing the second list after the recycling could pick up messages that had only just been
    // recycled and delete them for good.
    CollectEntryIds(rcSelectedNotRecycledNotKeep, true, recycle);
    CollectEntryIds(rcSelectedRecycledNotKeep, true, remove);
    RepaintWindow();
    ForEachGroup(recycle, [](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.RecycleMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group));
    });
    ForEachGroup(remove, [](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.DeleteMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group));
    });
}

void TCltListSummary::RecycleAll() {
    // Goes by the loaded rows, not by the selection.
    RunOnRows(rcLoadedNotKeep, true, [](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.RecycleMessage(storeId, group.FolderId, TMdoEntryIdList::GetEntryList(group));
    });
}

void TCltListSummary::SetUnread(bool unread) {
    RunOnRows(rcSelected, true, [&](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        driver.SetUnread(storeId, group.FolderId, unread, TMdoEntryIdList::GetEntryList(group));
    });
}

void TCltListSummary::SetTag(TMdoTag state, const std::string& text) {
    RunOnRows(rcSelected, true, [&](TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group) {
        // The driver takes the text before the state, the reverse of this method's own parameters.
        driver.SetTag(storeId, group.FolderId, text, state, TMdoEntryIdList::GetEntryList(group));
    });
}

// Unlike the unread state and the tag, Keep is set through the session by summary keys; neither a
// driver nor the mail program takes part.
void TCltListSummary::SetKeep(bool keep) {
    if (!FTable) return;
    TCltHourglass hourglass;
    TQoEidList keys;
    FTable->CollectKeys(rcSelected, keys);
    TCltSummaries::SetKeep(Session, keys, keep);
}

// Opens the focused message and, if it was unread, marks it read.
void TCltListSummary::OpenFocused() {
    TTxnDataSummary* summary = FocusedRow();
    if (!summary) return;
    TCltHourglass hourglass;
    Outlook.Open(StoreIdOf(*summary), summary->GetEntryId(), TCltOutlook::oiDisplay);
    if (!summary->Unread) return;
    int focused = FListBox->ItemIndex();
    // SetUnread works on the selection, so it is first cut down to the opened row; otherwise all
    // the other selected messages would be marked read too.
    FTable->SetSelected(-1, false);
    FTable->SetSelected(focused, true);
    FListBox->Viewport()->update();
    SetUnread(false);
}

void TCltListSummary::OpenSelected(int action) {
    if (!FTable) return;
    TCltHourglass hourglass;
    std::vector<TTxnDataSummary*> rows;
    FTable->CollectRows(rcSelected, rows);
    for (TTxnDataSummary* row : rows) Outlook.Open(StoreIdOf(*row), row->GetEntryId(), action);
}

void TCltListSummary::PrintSelected() {
    if (!FTable) return;
    TCltHourglass hourglass;
    std::vector<TTxnDataSummary*> rows;
    FTable->CollectRows(rcSelected, rows);
    for (TTxnDataSummary* row : rows) Outlook.Print(StoreIdOf(*row), row->GetEntryId());
}

// Reads the whole message of the focused row and lets the given chooser pick an address from it.
// The result is false when no row is focused, the message is not found or the chooser declines,
// and the caller should then not use chosen. A missing chooser raises an assertion.
bool TCltListSummary::ChooseFocusedAddress(const TChooseAddress& choose, TCltChosenAddress& chosen) {
    if (!choose) Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    TTxnDataSummary* summary = FocusedRow();
    if (!summary) return false;
    TTxnMessageRead read;
    read.MessageEid = summary->SummaryEid;
    read.Run(Session);
    return read.Message && choose(*read.Message, chosen);
}

void TCltListSummary::MoveAddress(const TCltChosenAddress& chosen, const TrQoEid& source, const TrQoEid& target) {
    TTxnAddressMove move;
    move.AddressEid = chosen.AddressEid;
    move.AddrType = chosen.AddrType;
    move.EmailAddress = chosen.EmailAddress;
    move.SourceEid = source;
    move.TargetEid = target;
    move.Reprocess = true;
    move.Run(Session);
}

// Moves an address of the focused message from the source folder to the target or, with createNew,
// to a folder made on the spot, in which case the target is ignored. The address is chosen first,
// so that cancelling the choice leaves no new folder behind.
void TCltListSummary::CreateBulkMailFolder(const TTxnDataFolder& source, const TTxnDataFolder& target, bool createNew) {
    TCltHourglass hourglass;
    TCltChosenAddress chosen;
    if (!ChooseFocusedAddress(ChooseAddress, chosen)) return;
    TrQoEid targetEid = target.FolderEid;
    TCltViewFolder* view = createNew && CurrentView ? CurrentView() : nullptr;
    TrQoEid created;
    if (createNew) {
        if (!view) Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
        // The folder it made, not the view's selection, which stays put when the new folder
        // does not show yet.
        created = view->NewFolder();
        // A key of kind 0 means that no folder was made, and the address stays where it is.
        if (created.Kind == 0) return;
        targetEid = created;
    }
    MoveAddress(chosen, source.FolderEid, targetEid);
    // The rename acts on the tree's selection, so the new node is selected first. By then the
    // address has been moved, and a folder without a node in the tree simply keeps its name.
    if (view)
        if (TJubTreeViewNode* node = view->FindNode(created)) {
            view->Tree()->SetSelected(node);
            view->RenameSelected();
        }
}

void TCltListSummary::MoveAddressToMe() {
    TCltHourglass hourglass;
    TCltChosenAddress chosen;
    // Success here also means that the table exists and has a valid focused row, which the uses of
    // FTable below rely on.
    if (!ChooseFocusedAddress(ChooseAddressToMe, chosen)) return;
    TrQoEid me;
    MakeFolderEid(ftMyAddresses, FTable->Folder()->FolderEid.Catalog, me);
    // The catalog moves an address out of the name folder that holds it, which the message's
    // address entries do not tell; an address it does not hold yet comes from the listed folder.
    TrQoEid source = chosen.NameFolderEid;
    if (source.Kind == 0) {
        std::unique_ptr<TTxnDataAddress> address;
        // Only a key of the address kind with a positive Key3 is looked up. With Key3 at 0 nothing
        // is read, and the listed folder becomes the source.
        if (chosen.AddressEid.Kind == eidAddress && chosen.AddressEid.Key3 > 0) {
            TTxnAddressReadById read;
            read.AddressEid = chosen.AddressEid;
            read.Run(Session);
            address = std::move(read.Address);
        }
        source = address ? address->NameFolderEid : FTable->Folder()->FolderEid;
    }
    MoveAddress(chosen, source, me);
}
