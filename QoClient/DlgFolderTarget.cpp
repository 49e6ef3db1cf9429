/*
 * Lets the user pick a folder from a copy of another tree, or make a new one under the selected
 * node. Setup creates the tree and must run before LoadTree fills it; Session and DriverByStore
 * have to be set before Create New is used. OK and Create New both store a folder copy and its
 * path and then end the dialog as accepted. Folders of a mail store are made through their driver
 * and awaited as a router event, the others through a transaction that returns them directly.
 */
#include "DlgFolderTarget.h"

#include "CltFolderKinds.h"
#include "CltHourglass.h"
#include "CltTreeUtils.h"
#include "JubFormState.h"
#include "JubTreeView.h"
#include "MdoDriver.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "TxnFolderUpdate.h"

#include "RtlText.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

bool IsZeroEid(const TrQoEid& eid) {
    static const TrQoEid zero{};
    return std::memcmp(&eid, &zero, sizeof eid) == 0;
}

}  // namespace

// Leaves Tree null: Setup makes it. The window's place and size are restored here and saved by the
// destructor, both only while a Configuration exists.
TFormFolderTarget::TFormFolderTarget(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFolderTarget");
    setWindowTitle("Move Folder");
    auto* layout = new QVBoxLayout(this);
    LabelTargetDescription = new QLabel(this);
    LabelTargetDescription->setObjectName("LabelTargetDescription");
    layout->addWidget(LabelTargetDescription);
    PanelTree = new QWidget(this);
    PanelTree->setObjectName("PanelTree");
    new QVBoxLayout(PanelTree);
    PanelTree->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelTree, 1);
    auto* buttons = new QHBoxLayout;
    ButtonCreateNew = new QPushButton("Create &New", this);
    ButtonOK = new QPushButton("OK", this);
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonOK->setDefault(true);
    buttons->addWidget(ButtonCreateNew);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(ButtonCreateNew, &QPushButton::clicked, this, [this] { CreateNewClick(); });
    resize(320, 400);
    if (Configuration) {
        TJubPlacedForm placed(*this);
        Configuration->RestoreFormPlacement(placed, {ppPosition, ppSize});
    }
}

TFormFolderTarget::~TFormFolderTarget() {
    if (Configuration) {
        TJubPlacedForm placed(*this);
        Configuration->SaveFormPlacement(placed);
    }
}

// Meant to be called once for each dialog, as each call adds another tree to PanelTree. LoadTree
// uses Tree without a null test and so relies on this having run.
void TFormFolderTarget::Setup(const std::string& caption, const std::string& description) {
    setWindowTitle(QString::fromStdString(caption));
    LabelTargetDescription->setText(QString::fromStdString(description));
    Tree = new TJubArchiveTreeView(PanelTree);
    Tree->setObjectName("TreeTarget");
    Tree->setFrameShape(QFrame::NoFrame);
    Tree->ReadOnly = true;
    Tree->SetShowCheckBoxes(false);
    Tree->setRootIsDecorated(true);
    PanelTree->layout()->addWidget(Tree);
    connect(Tree, &QAbstractItemView::doubleClicked, this, [this] { OKClick(); });
}

// Works on copied nodes, so renaming and deleting here leaves the source tree as it was.
void TFormFolderTarget::LoadTree(TJubTreeView& source, const TrQoEid& leftOut) {
    Tree->SetImages(source.Images());
    Tree->CopyNodes(source);
    const bool leaveOut = !IsZeroEid(leftOut);
    TJubTreeViewNode* dropped = nullptr;
    for (TJubTreeViewNode* node : Tree->Items().AllNodes()) {
        const TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
        if (!folder) continue;
        node->SetText(Rtl::Utf16ToUtf8(folder->DisplayName));
        node->SetBold(false);
        if (leaveOut && !dropped && SameEid(folder->FolderEid, leftOut)) dropped = node;
    }
    // Deleted after the loop, so that the node list is not changed while it is being walked. Only
    // the first node with the id is dropped.
    if (dropped) Tree->Items().Delete(dropped);
    Tree->ExpandTopLevel();
}

// A double click in the tree lands here as well. With nothing selected, or a node without a
// folder, the dialog ends as rejected, so that an accepted dialog has a ChosenFolder.
void TFormFolderTarget::OKClick() {
    TJubTreeViewNode* node = Tree ? Tree->Selected() : nullptr;
    const TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
    if (!folder) {
        done(QDialog::Rejected);
        return;
    }
    // The node belongs to this dialog's own tree and goes with it. The folder is copied instead,
    // and its entry id is what a caller can use to find the matching node in the source tree.
    FChosenNode = node;
    FChosenFolder = std::make_shared<TTxnDataFolder>(*folder);
    FChosenPath = node->GetPath();
    done(QDialog::Accepted);
}

// Throws before any result is set when no folder is selected or the folder cannot be made.
void TFormFolderTarget::CreateNewClick() {
    const TTxnDataFolder* parent = TCltTreeUtils::NodeFolder(Tree ? Tree->Selected() : nullptr);
    if (!parent) throw EQoError("Select the folder in which the new folder is to be created.");
    std::unique_ptr<TTxnDataFolder> created = CreateUnder(*parent);
    // The copied tree has no node for the new folder, so the path is put together by hand: with
    // "Mail" selected and "/" as delimiter it becomes "Mail/New Folder". The name is taken from
    // the folder that came back, which may differ from the one asked for.
    FChosenNode = nullptr;
    FChosenPath = Tree->Selected()->GetPath() + Tree->PathDelimiter() + Rtl::Utf16ToUtf8(created->DisplayName);
    FChosenFolder = std::move(created);
    FCreatedNew = true;
    done(QDialog::Accepted);
}

// The parent's type decides the route. A store folder is made in the mail store and must then
// arrive in the catalog; for other types the transaction hands over the finished folder. Both
// routes throw and never return null.
std::unique_ptr<TTxnDataFolder> TFormFolderTarget::CreateUnder(const TTxnDataFolder& parent) {
    TCltHourglass hourglass;
    if (CltFolderKinds::In(CltFolderKinds::StoreFolders, parent.FolderType)) {
        TMdoDriver* driver = DriverByStore ? DriverByStore(parent.StoreId) : nullptr;
        if (!driver) throw EQoError("The message store of this folder is not open.");
        std::unique_ptr<TMdoFolder> made = driver->NewFolder(parent.StoreId, parent.FolderEntryId, "New Folder");
        if (!made) throw EQoError("The folder could not be created.");
        return WaitForStoreFolder(made->StoreEntryId, made->EntryId);
    }
    TTxnFolderAdd add;
    add.ParentEid = parent.FolderEid;
    add.Name = u"New Folder";
    add.UniqueName = true;
    add.Run(Session);
    if (!add.Folder) throw EQoError("The folder could not be created.");
    return std::move(add.Folder);
}

// Runs a local event loop until the folder's added event arrives or the time is up, so the window
// keeps handling events meanwhile. On a timeout the folder does exist in the store; only its
// catalog entry is still awaited.
std::unique_ptr<TTxnDataFolder> TFormFolderTarget::WaitForStoreFolder(const std::string& storeId,
                                                                      const std::string& entryId) {
    std::unique_ptr<TTxnDataFolder> found;
    QEventLoop loop;
    TQoRouter* router = TQoRouter::Global();
    TQoEventRegistration* registration = router->RegisterFolderEvents([&](TQoEvent& event) {
        auto* added = dynamic_cast<TQoFolderEvent*>(&event);
        // Keeps the first match and passes over the rest. Both the store id and the entry id must
        // agree, since other folders may be added during the wait.
        if (found || !added || event.EventType != QoEventFolderAdded) return;
        if (added->Folder.StoreId != storeId || added->Folder.FolderEntryId != entryId) return;
        found = std::make_unique<TTxnDataFolder>(added->Folder);
        loop.quit();
    });
    // The loop is the timer's context object: when the folder arrives early and the loop goes out
    // of scope, the pending shot is dropped with it.
    QTimer::singleShot(StoreWaitMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    // The callback holds references to the locals of this method, so it must be unregistered
    // before they go.
    router->Unregister(registration);
    if (!found) throw EQoError("The new folder was created in the message store but has not reached the catalog yet.");
    return found;
}
