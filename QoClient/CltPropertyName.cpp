/*
 * Edits one name folder through a panel of controls, with the kept detail FDetail as the state
 * between them. BindControls has to run first; Display then goes through Fill, which reads the
 * folder and its addresses from the session. The control handlers change FDetail and the matching
 * tree node at once, while Save takes the texts and checks from the controls and writes them in
 * one update. FLoading tells a fill by code from an edit by the user, and FModified decides
 * whether Save has anything to write.
 */
#include "CltPropertyName.h"

#include "CltFolders.h"
#include "CltHourglass.h"
#include "CltTreeUtils.h"
#include "CltViewNameFolder.h"

#include "AppFolderTypes.h"
#include "JubGlobal.h"
#include "JubNameTransform.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoUtils.h"
#include "TxnAddress.h"
#include "TxnFolderRead.h"
#include "TxnNameFolder.h"

#include "RtlFormat.h"
#include "RtlText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Text made only of spaces counts as empty, which the state of the Transform button and the
// blank-name check in Save both rely on.
std::u16string Trimmed(const QLineEdit* edit) { return Rtl::Utf8ToUtf16(Rtl::Trim(edit->text().toStdString())); }

void SetText(QLineEdit* edit, const std::u16string& text) {
    edit->setText(QString::fromStdString(Rtl::Utf16ToUtf8(text)));
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // An auto-default button inside a dialog would react to Enter pressed in one of the edits.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TCltPropertyName::TCltPropertyName() = default;

// FPanel is a QPointer: if the parent widget has already destroyed the panel it is null here, and
// the delete does nothing.
TCltPropertyName::~TCltPropertyName() {
    // The panel's controls belong to the main window's panel; they go with this content.
    delete FPanel.data();
}

TTxnData* TCltPropertyName::GetCurrentData() { return FDetail.get(); }

void TCltPropertyName::BindControls() {
    FPanel = new QWidget(ParentControl);
    FPanel->setObjectName("NameProperties");
    auto* layout = new QVBoxLayout(FPanel);
    auto* form = new QFormLayout;
    auto edit = [this](const char* name) {
        auto* line = new QLineEdit(FPanel);
        line->setObjectName(name);
        // textChanged fires for setText as well as for typing. Transform and Rename therefore pass
        // through EditChange without calling it, and Fill needs FLoading to keep its own texts
        // from counting as edits.
        QObject::connect(line, &QLineEdit::textChanged, this, [this] { EditChange(); });
        return line;
    };
    EditFirst = edit("EditFirst");
    EditMiddle = edit("EditMiddle");
    EditLast = edit("EditLast");
    EditOrganization = edit("EditOrganization");
    form->addRow("&First:", EditFirst);
    form->addRow("&Middle:", EditMiddle);
    form->addRow("&Last:", EditLast);
    form->addRow("&Organization:", EditOrganization);
    layout->addLayout(form);
    ButtonTransform = Button(FPanel, "ButtonTransform", "Transfor&m");
    layout->addWidget(ButtonTransform);
    auto* checks = new QHBoxLayout;
    CheckHot = new QCheckBox("Hot", FPanel);
    CheckHot->setObjectName("CheckHot");
    CheckFavorite = new QCheckBox("Favorite", FPanel);
    CheckFavorite->setObjectName("CheckFavorite");
    checks->addWidget(CheckHot);
    checks->addWidget(CheckFavorite);
    layout->addLayout(checks);
    layout->addWidget(new QLabel("Addresses:", FPanel));
    ListAddresses = new QListWidget(FPanel);
    ListAddresses->setObjectName("ListAddresses");
    ListAddresses->setDragEnabled(true);
    layout->addWidget(ListAddresses, 1);
    auto* buttons = new QGridLayout;
    ButtonCombine = Button(FPanel, "ButtonCombine", "Combine Names...");
    ButtonMoveAddress = Button(FPanel, "ButtonMoveAddress", "Move Address...");
    ButtonUndo = Button(FPanel, "ButtonUndo", "&Undo");
    ButtonClose = Button(FPanel, "ButtonClose", "Close");
    buttons->addWidget(ButtonCombine, 0, 0);
    buttons->addWidget(ButtonMoveAddress, 0, 1);
    buttons->addWidget(ButtonUndo, 1, 0);
    buttons->addWidget(ButtonClose, 1, 1);
    layout->addLayout(buttons);
    ButtonUndo->setEnabled(false);
    ButtonTransform->setEnabled(false);

    // clicked is not emitted by setChecked, so Fill can set the boxes without reaching these
    // handlers, and SetHot and SetFavorite have to call them by hand.
    QObject::connect(CheckHot, &QCheckBox::clicked, this, [this] { HotClick(); });
    QObject::connect(CheckFavorite, &QCheckBox::clicked, this, [this] { FavoriteClick(); });
    // Handlers may throw freely, as Save does for a blank name: the exception is caught inside the
    // slot and does not travel through Qt's signal delivery.
    auto handled = [this](QPushButton* button, void (TCltPropertyName::*handler)()) {
        QObject::connect(button, &QPushButton::clicked, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const Rtl::EAbort&) {
                // The silent abort: nothing to report.
            } catch (const std::exception& error) {
                ShowError(error);
            }
        });
    };
    handled(ButtonTransform, &TCltPropertyName::TransformClick);
    handled(ButtonUndo, &TCltPropertyName::UndoClick);
    handled(ButtonClose, &TCltPropertyName::CloseClick);
    handled(ButtonCombine, &TCltPropertyName::CombineClick);
    handled(ButtonMoveAddress, &TCltPropertyName::MoveAddressClick);
    if (ParentControl && ParentControl->layout()) ParentControl->layout()->addWidget(FPanel);
    AddOwnControl(FPanel);
    FPanel->setVisible(Shown);
}

void TCltPropertyName::Show() {
    TCltProperty::Show();
    if (ParentControl) ParentControl->setVisible(true);
}

void TCltPropertyName::Hide() {
    TCltProperty::Hide();
    if (ParentControl) ParentControl->setVisible(false);
}

void TCltPropertyName::ShowError(const std::exception& error) {
    if (ExceptionHandler) ExceptionHandler->HandleException(this, error);
}

// Also false while no detail is held, so an empty panel has its edits disabled.
bool TCltPropertyName::EditableKind() const {
    return FDetail && (FDetail->FolderType == ftCorrespondent || FDetail->FolderType == ftBulkMail);
}

void TCltPropertyName::Display(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode) {
    // Both name views share the panel: it edits in the view that asked last.
    if (auto* view = dynamic_cast<TCltViewNameFolder*>(sender)) NameView = view;
    // Data that is null or not a folder gives a null folder here, and Fill then empties the panel.
    auto* folder = dynamic_cast<TTxnDataFolder*>(data);
    // Showing the folder already held returns early, so unsaved edits survive. Any nonzero value
    // gets past this test and reads the folder again.
    if (folder && FDetail && value == 0 && SameEid(folder->FolderEid, FDetail->FolderEid)) return;
    Fill(folder);
}

// Discards unsaved edits and loads the folder anew from the session. Only FolderEid is taken from
// the argument, so a bare folder with just that field set is enough; null leaves the controls
// empty and FDetail null.
void TCltPropertyName::Fill(const TTxnDataFolder* folder) {
    if (!EditFirst) return;
    // The folder may be the kept detail itself (Undo); it is read before the detail is replaced.
    TrQoEid folderEid;
    if (folder) folderEid = folder->FolderEid;
    FLoading = true;
    try {
        FModified = false;
        for (QLineEdit* edit : {EditFirst, EditMiddle, EditLast, EditOrganization}) edit->clear();
        CheckHot->setChecked(false);
        CheckFavorite->setChecked(false);
        ButtonUndo->setEnabled(false);
        ClearAddresses();
        if (folder) {
            TTxnFolderRead read;
            read.FolderEid = folderEid;
            read.Detail = true;
            read.Run(Session);
            FDetail.reset(dynamic_cast<TTxnDataFolderDetail*>(read.Folder.release()));
        } else {
            FDetail.reset();
        }
        if (FDetail) {
            SetText(EditFirst, FDetail->First);
            SetText(EditMiddle, FDetail->Middle);
            SetText(EditLast, FDetail->Last);
            SetText(EditOrganization, FDetail->Other);
            CheckHot->setChecked(FDetail->Hot == 1);
            CheckFavorite->setChecked(FDetail->NameState == nsFavourite);
            TTxnAddressRead addresses;
            addresses.FolderEid = FDetail->FolderEid;
            addresses.IncludePending = true;
            addresses.Run(Session);
            // The list and FAddresses are filled in step, so row n of the list is FAddresses[n];
            // SelectedAddress depends on this, and sorting the list would break it.
            for (auto& address : addresses.Addresses) {
                ListAddresses->addItem(QString::fromStdString(address->FormattedName));
                FAddresses.push_back(std::move(address));
            }
            if (ListAddresses->count() > 0) ListAddresses->setCurrentRow(0);
        }
        // EditableKind looks at FDetail, so this has to follow its replacement. A correspondent
        // with a blank organization gets enabled edits but a disabled Transform button.
        bool editable = EditableKind();
        for (QLineEdit* edit : {EditFirst, EditMiddle, EditLast, EditOrganization}) edit->setEnabled(editable);
        ButtonTransform->setEnabled(editable && !Trimmed(EditOrganization).empty());
    } catch (...) {
        // The flag must fall on failure too, or EditChange, HotClick and FavoriteClick would go on
        // ignoring the user.
        FLoading = false;
        throw;
    }
    FLoading = false;
}

void TCltPropertyName::ClearAddresses() {
    ListAddresses->clear();
    FAddresses.clear();
}

// With three addresses, rows 0 to 2 give an address, while -1 (no current row) gives null.
// FAddresses owns the result, which dies with the next ClearAddresses.
TTxnDataAddress* TCltPropertyName::SelectedAddress() const {
    int row = ListAddresses ? ListAddresses->currentRow() : -1;
    return row >= 0 && row < static_cast<int>(FAddresses.size()) ? FAddresses[static_cast<size_t>(row)].get() : nullptr;
}

// The flag and the Undo button go together: Fill and Save clear both.
void TCltPropertyName::MarkModified() {
    FModified = true;
    ButtonUndo->setEnabled(true);
}

// Finds the node by the folder's id, not by the tree's selection, and copies the detail's state
// into the node's own folder data before the node is redrawn. The display name is copied only on
// request, because a click on a check box does not change it.
void TCltPropertyName::RefreshSelectedNode(bool text) {
    if (!NameView || !NameView->Tree() || !FDetail) return;
    TJubTreeViewNode* node = NameView->FindNode(FDetail->FolderEid);
    TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    if (!folder) return;
    folder->Hot = FDetail->Hot;
    folder->NameState = FDetail->NameState;
    if (text) folder->DisplayName = FDetail->DisplayName;
    NameView->UpdateNodeText(*node);
    TCltTreeUtils::SetNodeImages(*NameView->Tree(), *node, false, NameView->NameList);
}

void TCltPropertyName::EditChange() {
    if (!EditOrganization) return;
    ButtonTransform->setEnabled(!Trimmed(EditOrganization).empty() && EditableKind());
    if (FLoading || !FDetail) return;
    MarkModified();
    // An edited name gives up its number: the display name is formatted with 0, and Save later
    // sends the same 0 from FDetail.
    FDetail->NameNumber = 0;
    FDetail->DisplayName = FormatName(Configuration->FormatFolderNames->GetAsString(), Trimmed(EditFirst),
                                      Trimmed(EditMiddle), Trimmed(EditLast), u"", u"", Trimmed(EditOrganization), 0);
    RefreshSelectedNode(true);
    if (OnChange) OnChange();
}

void TCltPropertyName::HotClick() {
    if (FLoading || !FDetail) return;
    MarkModified();
    FDetail->Hot = CheckHot->isChecked() ? 1 : 0;
    RefreshSelectedNode(false);
}

void TCltPropertyName::FavoriteClick() {
    if (FLoading || !FDetail) return;
    MarkModified();
    FDetail->NameState = CheckFavorite->isChecked() ? nsFavourite : nsShown;
    RefreshSelectedNode(false);
}

// Splits the organization text into name parts, overwriting the first, middle and last name. Each
// setText that changes a text runs EditChange, which marks the panel modified and renews the tree
// node, so nothing of that is done here.
void TCltPropertyName::TransformClick() {
    std::string organization = Rtl::Trim(EditOrganization->text().toStdString());
    if (organization.empty()) return;
    TJubNameTransform transform;
    transform.SetName(organization);
    EditFirst->setText(QString::fromStdString(transform.FirstName));
    EditMiddle->setText(QString::fromStdString(transform.MiddleName));
    EditLast->setText(QString::fromStdString(transform.LastName));
    EditOrganization->setText(QString::fromStdString(transform.OtherName));
}

void TCltPropertyName::UndoClick() {
    if (!FDetail) return;
    // Reads the stored folder again, because the handlers have already overwritten the display
    // name, number, hot flag and state in FDetail and no old values are left to restore.
    Fill(FDetail.get());
    RefreshSelectedNode(true);
    if (OnChange) OnChange();
}

void TCltPropertyName::CloseClick() {
    // CanDeactivate saves first; if that fails, the error is shown and OnClose is not called, so
    // the panel stays open.
    if (CanDeactivate() && OnClose) OnClose();
}

void TCltPropertyName::Save() {
    // Callers need not test for changes themselves: an unmodified or empty panel returns here,
    // before any check of the name.
    if (!FModified || !FDetail) return;
    TCltHourglass hourglass;
    TTxnNameFolderUpdate update;
    update.FolderEid = FDetail->FolderEid;
    update.First = Trimmed(EditFirst);
    update.Middle = Trimmed(EditMiddle);
    update.Last = Trimmed(EditLast);
    update.Other = Trimmed(EditOrganization);
    // The texts are already trimmed, so four fields of spaces are refused. FModified is still set
    // after the throw and the edits stay on screen, ready to be corrected and saved again.
    if (update.First.empty() && update.Middle.empty() && update.Last.empty() && update.Other.empty())
        throw EQoError("Name must not be blank.");
    update.NameNumber = FDetail->NameNumber;
    update.FolderType = FDetail->FolderType;
    update.Hot = CheckHot->isChecked() ? 1 : 0;
    update.NameState = CheckFavorite->isChecked() ? nsFavourite : nsShown;
    update.HotOnly = false;
    try {
        update.Run(Session);
    } catch (const EQoErrorRecordHasBeenChanged&) {
        // On this error the edits are dropped and the panel and the tree go back to what is stored
        // now. The rethrow still lets the caller report it, and keeps Combine or Move Address from
        // going on.
        TTxnDataFolder current;
        current.FolderEid = FDetail->FolderEid;
        Fill(&current);
        RefreshSelectedNode(true);
        throw;
    }
    // Ownership leaves the update only once the cast has succeeded; otherwise the former FDetail
    // stays in place.
    if (auto* detail = dynamic_cast<TTxnDataFolderDetail*>(update.Folder.get())) {
        update.Folder.release();
        FDetail.reset(detail);
    }
    FModified = false;
    ButtonUndo->setEnabled(false);
}

bool TCltPropertyName::CanDeactivate() {
    if (!Shown) return true;
    try {
        Save();
    } catch (const std::exception& error) {
        ShowError(error);
        return false;
    }
    return true;
}

std::string TCltPropertyName::Rename(const std::string& text) {
    // A renamed node gets the same split as the Transform button gives. With blank text
    // TransformClick returns early and the other three name fields keep their contents.
    EditOrganization->setText(QString::fromStdString(text));
    TransformClick();
    if (FDetail) {
        // Setting an unchanged text emits no textChanged, so EditChange may not have run; its
        // effects on the number and the flag are repeated here.
        FDetail->NameNumber = 0;
        // A rename to the same text still stores the split parts.
        MarkModified();
    }
    Save();
    // Read after Save, which may have replaced FDetail with the folder the update brought back.
    return FDetail ? Rtl::Utf16ToUtf8(FDetail->DisplayName) : text;
}

void TCltPropertyName::SetHot(bool flag) {
    CheckHot->setChecked(flag);
    HotClick();
    // Save writes the whole name, so pending text edits are stored along with the flag, and a
    // blank name makes this call throw.
    Save();
}

void TCltPropertyName::SetFavorite(bool flag) {
    CheckFavorite->setChecked(flag);
    FavoriteClick();
    Save();
}

void TCltPropertyName::CombineClick() {
    // Pending edits are stored before the merge. If Save throws, the click ends here and the
    // wrapper made in BindControls shows the error.
    Save();
    if (!FDetail || !NameView || !ChooseFolder) return;
    TTxnDataFolder target;
    bool created = false;
    std::string text = Rtl::Format("Combine '%0:s' with:", {Rtl::Utf16ToUtf8(FDetail->DisplayName)});
    if (!ChooseFolder("Combine Names", text, false, FDetail->FolderEid, target, created)) return;
    NameView->MergeInto(target);
}

void TCltPropertyName::MoveAddressClick() {
    TTxnDataAddress* address = SelectedAddress();
    if (!address) throw EQoError("No address is selected.");
    // address stays valid across a successful Save, which leaves FAddresses alone. When Save
    // refills the list after a changed record, it also throws, so address is not used again.
    Save();
    if (!NameView || !ChooseFolder) return;
    // The list is filled again by the move; the address is copied first.
    TTxnDataAddress moving = *address;
    TTxnDataFolder target;
    bool created = false;
    std::string text = Rtl::Format("Move '%0:s' to:", {moving.FormattedName});
    if (!ChooseFolder("Move Address", text, true, moving.NameFolderEid, target, created)) return;
    NameView->MoveAddressTo(moving, target);
    // A name made in the dialog is selected and opened for renaming at once; an existing target is
    // left as it is.
    if (created) {
        if (TJubTreeViewNode* node = NameView->FindNode(target.FolderEid)) {
            NameView->Tree()->SetSelected(node);
            NameView->RenameSelected();
        }
    }
}
