#pragma once
// The message list pane: an owner-data list box under a column header showing the summaries of
// the folder selected in its view, drawn from a summary table. It passes the focused summary to
// the preview and sorts by a header click.

#include "CltBaseClasses.h"
#include "CltHourglass.h"
#include "CltTableSummary.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRect;
class TJubHeader;
class TJubCustomVirtualListBox;

class TCltListSummary : public QObject, public TCltList {
public:
    using TChangeEvent = std::function<void(TCltListSummary* list)>;

    TCltListSummary() = default;
    ~TCltListSummary() override;

    // Where the table reads; set before BindControls. Not owned.
    TCltSummaryReader* Reader = nullptr;
    // The Attachment view's list: attachment name and size in place of the attachment icon.
    bool AttachmentMode = false;
    // Whether the main window shows the preview pane.
    std::function<bool()> PreviewShown;
    TChangeEvent OnChange;

    TTxnData* GetCurrentData() override;
    void Display(TCltContent* sender, TTxnData* data, int32_t value, uint8_t mode) override;
    void Activate() override;
    void BindControls() override;
    void Refresh() override;
    void Reload(uint8_t mode) override;

    void SetHideBulk(bool hide);
    int SelectedCount() const;
    // The summary at the last selected row; null when nothing is selected.
    TTxnDataSummary* FocusedSummary();
    // Loads every row.
    bool HasKeepMessages();
    void SelectAll();
    // The current drag was started with the right mouse button.
    bool IsRightDrag() const { return FRightDrag; }

    TCltTableSummary* Table() const { return FTable.get(); }
    TJubHeader* Header() const { return FHeader; }
    TJubCustomVirtualListBox* ListBox() const { return FListBox; }
    QWidget* Panel() const { return FPanel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BindTable();
    void HeaderChanged();
    void DrawItem(QPainter& painter, int index, const QRect& rect, bool focused);
    bool ValidRow(int index) const;

    QPointer<QWidget> FPanel;
    TJubHeader* FHeader = nullptr;
    TJubCustomVirtualListBox* FListBox = nullptr;
    std::unique_ptr<TCltTableSummary> FTable;
    bool FSuppressHeaderEvents = false;
    bool FRightDrag = false;
    // The hourglass while the table reads more than a page.
    std::optional<TCltHourglass> FBusy;
};
