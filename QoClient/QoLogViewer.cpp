/*
 * Turns log lines into a two-level tree and shows it in a dialog. LoadLog and AddLines both end in
 * TQoLogLines::Add, which remembers the newest entry between calls, so later blocks join on to
 * earlier ones. The popup commands work on whole entries, even when a line below one is selected.
 */
#include "QoLogViewer.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "JubFormState.h"
#include "JubLog.h"
#include "JubTreeView.h"
#include "QoGlobal.h"

namespace {

// Add tests the line with its prefix, so a prefix that begins with a blank turns any line into a
// continuation.
bool StartsEntry(const std::string& line) { return !line.empty() && line[0] != ' ' && line[0] != '\t'; }

}  // namespace

// Works in two passes: first it finds the line range of each entry, then it makes the nodes. The
// lines "A", " a1", "B" give the ranges 0 to 2 and 2 to 3, ends excluded; newest first, B is
// inserted at 0 and A at 1 in an empty tree.
void TQoLogLines::Add(const Rtl::TStringList& lines, const std::string& firstPrefix, bool newestFirst, bool boldEntries,
                      const std::string& otherPrefix) {
    // The entries of these lines first, each as the range of its own line and the lines under it.
    std::vector<std::string> prefixed;
    prefixed.reserve(lines.size());
    std::vector<std::pair<size_t, size_t>> entries;
    for (size_t i = 0; i < lines.size(); ++i) {
        prefixed.push_back((i == 0 ? firstPrefix : otherPrefix) + lines[i]);
        if (StartsEntry(prefixed.back())) entries.emplace_back(i, i + 1);
        else if (!entries.empty()) entries.back().second = i + 1;
    }
    FNodes.BeginUpdate();
    // Lines before the block's first entry, or all of them if it has none, continue the entry left
    // by the previous call. Without such an entry they are dropped.
    size_t leading = entries.empty() ? prefixed.size() : entries.front().first;
    if (FEntry)
        for (size_t i = 0; i < leading; ++i) FNodes.AddChild(FEntry, prefixed[i]);
    // Newest first, the block goes before the previous entry in reverse; it is laid down from its
    // top so that a first block is all appends and a long log takes no quadratic time.
    const int at = newestFirst && FEntry ? FEntry->Index() : FNodes.Count();
    for (size_t k = 0; k < entries.size(); ++k) {
        // Newest first reads the ranges from the back while the insert position still counts
        // upwards.
        const auto& [first, end] = entries[newestFirst ? entries.size() - 1 - k : k];
        TJubTreeViewNode* entry = FNodes.InsertChild(nullptr, at + static_cast<int>(k), prefixed[first]);
        entry->SetBold(boldEntries);
        for (size_t i = first + 1; i < end; ++i) FNodes.AddChild(entry, prefixed[i]);
        // Remembers the entry that came last in the block, whichever way it was laid down: the
        // first one inserted when newest first, else the last. Lines of a later call continue it.
        if (newestFirst ? k == 0 : k + 1 == entries.size()) FEntry = entry;
    }
    FNodes.EndUpdate();
}

// FLines takes its nodes from FTree, so FTree must stay declared before it in the class.
TFormQoLogViewer::TFormQoLogViewer(QWidget* parent)
    : QDialog(parent), FTree(new TJubTreeView(this)), FLines(FTree->Items()) {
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

// Saving here covers every way of closing the dialog. Without a Configuration the placement is
// neither restored nor saved.
TFormQoLogViewer::~TFormQoLogViewer() {
    if (Configuration) {
        TJubPlacedForm placed(*this);
        Configuration->SaveFormPlacement(placed);
    }
}

void TFormQoLogViewer::LoadLog(const std::string& fileName, const std::string& backupName, bool newestFirst,
                               bool boldEntries) {
    // Both files go into one list, so continuation lines at the top of the newer file still land
    // under the last entry of the backup.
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

// A line below an entry qualifies as well, because collapsing then applies to its parent.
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
    // The selected line may have just been hidden by the collapse, so the selection moves to its
    // entry.
    FTree->SetSelected(entry);
}

void TFormQoLogViewer::ShowPopup(const QPoint& position) {
    QMenu menu(this);
    QAction* expand = menu.addAction("&Expand log entry", this, &TFormQoLogViewer::ExpandSelected);
    expand->setEnabled(CanExpandSelected());
    QAction* collapse = menu.addAction("&Collapse log entry", this, &TFormQoLogViewer::CollapseSelected);
    collapse->setEnabled(CanCollapseSelected());
    // A scroll area reports the position in viewport coordinates, so the viewport does the
    // mapping, not the tree itself.
    menu.exec(FTree->viewport()->mapToGlobal(position));
}
