#include "QoLogViewer.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "JubFormState.h"
#include "JubLog.h"
#include "JubTreeView.h"
#include "QoGlobal.h"

namespace {

bool StartsEntry(const std::string& line) { return !line.empty() && line[0] != ' ' && line[0] != '\t'; }

}  // namespace

void TQoLogLines::Add(const Rtl::TStringList& lines, const std::string& firstPrefix, bool newestFirst, bool boldEntries,
                      const std::string& otherPrefix) {
    FNodes.BeginUpdate();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = (i == 0 ? firstPrefix : otherPrefix) + lines[i];
        if (StartsEntry(line)) {
            TJubTreeViewNode* entry = newestFirst && FEntry ? FNodes.InsertChild(nullptr, FEntry->Index(), line)
                                                            : FNodes.Add(line);
            entry->SetBold(boldEntries);
            FEntry = entry;
        } else if (FEntry) {
            FNodes.AddChild(FEntry, line);
        }
    }
    FNodes.EndUpdate();
}

TFormQoLogViewer::TFormQoLogViewer(QWidget* parent) : QDialog(parent), FTree(new TJubTreeView(this)), FLines(FTree->Items()) {
    setObjectName("FormQoLogViewer");
    setWindowTitle("Log Viewer");
    resize(640, 480);
    FTree->ReadOnly = true;
    FTree->SetShowCheckBoxes(false);
    FTree->setRootIsDecorated(true);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTree, &QWidget::customContextMenuRequested, this, &TFormQoLogViewer::ShowPopup);
    auto* buttons = new QDialogButtonBox(Qt::Horizontal, this);
    buttons->setCenterButtons(true);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTree);
    layout->addWidget(buttons);
    if (Configuration) {
        TJubPlacedForm placed(*this);
        Configuration->RestoreFormPlacement(placed, {ppPosition, ppSize, ppWindowState});
    }
}

TFormQoLogViewer::~TFormQoLogViewer() {
    if (Configuration) {
        TJubPlacedForm placed(*this);
        Configuration->SaveFormPlacement(placed);
    }
}

void TFormQoLogViewer::LoadLog(const std::string& fileName, const std::string& backupName, bool newestFirst,
                               bool boldEntries) {
    Rtl::TStringList lines;
    TJubLog::LoadLines(fileName, backupName, lines);
    AddLines(lines, "", newestFirst, boldEntries, "");
}

void TFormQoLogViewer::AddLines(const Rtl::TStringList& lines, const std::string& firstPrefix, bool newestFirst,
                                bool boldEntries, const std::string& otherPrefix) {
    FLines.Add(lines, firstPrefix, newestFirst, boldEntries, otherPrefix);
}

void TFormQoLogViewer::ExpandAll() {
    for (int i = 0; i < FTree->Items().Count(); ++i) FTree->Items().Item(i)->Expand();
}

bool TFormQoLogViewer::CanExpandSelected() const {
    TJubTreeViewNode* node = FTree->Selected();
    return node && !node->Parent() && node->HasChildren() && !node->Expanded();
}

bool TFormQoLogViewer::CanCollapseSelected() const {
    TJubTreeViewNode* node = FTree->Selected();
    return node && (node->Parent() || node->Expanded());
}

void TFormQoLogViewer::ExpandSelected() {
    if (TJubTreeViewNode* node = FTree->Selected()) node->Expand();
}

void TFormQoLogViewer::CollapseSelected() {
    TJubTreeViewNode* node = FTree->Selected();
    if (!node) return;
    TJubTreeViewNode* entry = node->Parent() ? node->Parent() : node;
    entry->Collapse();
    FTree->SetSelected(entry);
}

void TFormQoLogViewer::ShowPopup(const QPoint& position) {
    QMenu menu(this);
    QAction* expand = menu.addAction("&Expand log entry", this, &TFormQoLogViewer::ExpandSelected);
    expand->setEnabled(CanExpandSelected());
    QAction* collapse = menu.addAction("&Collapse log entry", this, &TFormQoLogViewer::CollapseSelected);
    collapse->setEnabled(CanCollapseSelected());
    menu.exec(FTree->viewport()->mapToGlobal(position));
}
