#pragma once
// The message list pane: an owner-data list box under a column header showing the summaries of
// the folder selected in its view, drawn from a summary table. It passes the focused summary to
// the preview, sorts by a header click and carries out the commands on the selected messages:
// through the mail driver of each message's source (copy, move, delete, recycle, read state,
// flag), through Outlook (open, answer, print) and through the catalog (Keep, address moves).
// The catalog's events then bring the table and the list up to date.

#include "CltBaseClasses.h"
#include "CltChosenAddress.h"
#include "CltHourglass.h"
#include "CltOutlook.h"
#include "CltTableSummary.h"
#include "MdoDriver.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRect;
class TJubHeader;
class TJubCustomVirtualListBox;
class TCltSources;
class TCltViewFolder;
class TMdoEntryIdList;
class TMdoFolderEntry;
class TTxnDataMessage;

// Outlook's part in the list's commands, by store and message entry id (binary strings).
struct TCltOutlookItems {
    std::function<void(const std::string& storeId, const std::string& itemId, int action)> Open = TCltOutlook::OpenItem;
    std::function<void(const std::string& storeId, const std::string& itemId)> Close = TCltOutlook::CloseItem;
    std::function<void(const std::string& storeId, const std::string& itemId)> Print = TCltOutlook::PrintItem;
};

class TCltListSummary : public QObject, public TCltList {
public:
    using TChangeEvent = std::function<void(TCltListSummary* list)>;
    // Shows an address dialog modally with the message; true with the chosen address after OK.
    using TChooseAddress = std::function<bool(const TTxnDataMessage& message, TCltChosenAddress& chosen)>;

    TCltListSummary() = default;
    ~TCltListSummary() override;

    // Where the table reads; set before BindControls. Not owned.
    TCltSummaryReader* Reader = nullptr;
    // The Attachment view's list: attachment name and size in place of the attachment icon.
    bool AttachmentMode = false;
    // Whether the main window shows the preview pane.
    std::function<bool()> PreviewShown;
    TChangeEvent OnChange;
    // The message stores whose drivers carry out the commands; not owned.
    TCltSources* Sources = nullptr;
    TCltOutlookItems Outlook;
    // "Choose Address" and "Move to Me Correspondent Folder".
    TChooseAddress ChooseAddress;
    TChooseAddress ChooseAddressToMe;
    // The main window's current view, which makes the folder of CreateBulkMailFolder.
    std::function<TCltViewFolder*()> CurrentView;

    TTxnData* GetCurrentData() override;
    void Display(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode) override;
    void Activate() override;
    void BindControls() override;
    void Refresh() override;
    void Reload(TCltDisplayMode mode) override;

    void SetHideBulk(bool hide);
    int SelectedCount() const;
    // The summary at the last selected row; null when nothing is selected.
    TTxnDataSummary* FocusedSummary();
    // Loads every row.
    bool HasKeepMessages();
    void SelectAll();
    // The data kind of a drag of the selected messages (their count).
    static constexpr const char* SummaryDragFormat = "application/x-tavrin-organizer-summaries";
    // The current drag was started with the right mouse button.
    bool IsRightDrag() const { return FRightDrag; }

    // Commands on the selected messages. Errors propagate to the caller; a refused question ends
    // the command through the silent abort. Messages marked Keep are never deleted, recycled or
    // moved to Deleted Items.
    void OpenFocused();
    // Action: TCltOutlook::oiDisplay, oiReply, oiReplyAll or oiForward.
    void OpenSelected(int action);
    void PrintSelected();
    void CopyToFolder(const TTxnDataFolder& target);
    void MoveToFolder(const TTxnDataFolder& target);
    // Recycles the rows outside Deleted Items and deletes those in it, asking once for both.
    void DeleteSelected();
    void DeletePermanently();
    void RecycleSelected();
    // Every loaded row (a catalog folder being deleted).
    void RecycleAll();
    void SetUnread(bool unread);
    void SetTag(TMdoTag state, const std::string& text);
    void SetKeep(bool keep);
    // Files the focused message's chosen address into the target (or a folder the current view
    // makes for it) and refiles its messages.
    void CreateBulkMailFolder(const TTxnDataFolder& source, const TTxnDataFolder& target, bool createNew);
    void MoveAddressToMe();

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
    // The focused row's summary; null without a valid focus.
    TTxnDataSummary* FocusedRow();
    // The rows of a choice grouped by source and store folder, each message once; those waiting
    // to be sent are closed in Outlook first when asked.
    void CollectEntryIds(int choice, bool closeSubmitted, TMdoEntryIdList& list);
    using TGroupCall = std::function<void(TMdoDriver& driver, const std::string& storeId, TMdoFolderEntry& group)>;
    // Hands every group of the list to its source's driver.
    void ForEachGroup(TMdoEntryIdList& list, const TGroupCall& call);
    void RunOnRows(int choice, bool closeSubmitted, const TGroupCall& call);
    const std::string& StoreIdOf(const TTxnDataSummary& summary);
    void RepaintWindow();
    // Reads the focused message and lets the dialog choose one of its addresses; false without a
    // focused row or after Cancel.
    bool ChooseFocusedAddress(const TChooseAddress& choose, TCltChosenAddress& chosen);
    void MoveAddress(const TCltChosenAddress& chosen, const TrQoEid& source, const TrQoEid& target);

    QPointer<QWidget> FPanel;
    TJubHeader* FHeader = nullptr;
    TJubCustomVirtualListBox* FListBox = nullptr;
    std::unique_ptr<TCltTableSummary> FTable;
    bool FSuppressHeaderEvents = false;
    bool FRightDrag = false;
    // The hourglass while the table reads more than a page.
    std::optional<TCltHourglass> FBusy;
};
