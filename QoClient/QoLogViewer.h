#pragma once
// The log viewer: any of the program's text logs as a tree in which every log entry is a node and
// its further lines are the node's children. A line that is not empty and does not begin with a
// blank starts an entry; lines before the first entry are dropped.

#include <QDialog>

#include <string>

#include "RtlText.h"

class TJubTreeView;
class TJubTreeViewNode;
class TJubTreeViewNodes;

// Adds lines to the tree: the first line gets firstPrefix, the others otherPrefix. With newestFirst
// each entry goes before the entry made just before it, so the last entry of a file ends up on top.
class TQoLogLines {
public:
    explicit TQoLogLines(TJubTreeViewNodes& nodes) : FNodes(nodes) {}
    void Add(const Rtl::TStringList& lines, const std::string& firstPrefix, bool newestFirst, bool boldEntries,
             const std::string& otherPrefix);

private:
    TJubTreeViewNodes& FNodes;
    TJubTreeViewNode* FEntry = nullptr;  // the entry that lines are added to
};

class TFormQoLogViewer : public QDialog {
    Q_OBJECT
public:
    explicit TFormQoLogViewer(QWidget* parent = nullptr);
    ~TFormQoLogViewer() override;

    // The backup file's lines (when it exists) followed by the file's lines (when it exists).
    void LoadLog(const std::string& fileName, const std::string& backupName, bool newestFirst, bool boldEntries);
    void AddLines(const Rtl::TStringList& lines, const std::string& firstPrefix, bool newestFirst, bool boldEntries,
                  const std::string& otherPrefix);
    void ExpandAll();
    TJubTreeView& Tree() { return *FTree; }

    // The popup menu's commands on the selected node.
    bool CanExpandSelected() const;
    bool CanCollapseSelected() const;
    void ExpandSelected();
    void CollapseSelected();

private:
    void ShowPopup(const QPoint& position);

    TJubTreeView* FTree;
    TQoLogLines FLines;
};
