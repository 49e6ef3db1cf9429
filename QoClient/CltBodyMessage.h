#pragma once
// The preview pane's content: the summary list hands it the focused summary; it reads that message
// from its store through the driver of the message's source and lets the message view controller
// show it.
//
// Lifetime of what the controller shows:
//  1. The controller's views keep the message and its context (not owned) until they show another
//     or are cleared; a view that is hidden is cleared.
//  2. So the message and context shown stay here until the next message, the not-available or the
//     waiting view is shown, the pane is cleared, or the content is freed. The previous pair is
//     freed only after the controller shows what follows it.
//  3. A failure after the pane was prepared clears it, so no view is left with a freed message.
//  4. The summary is the list's (not owned) and may go with the list's rows; what is needed to show
//     it again is copied when it is displayed.

#include "CltBaseClasses.h"

#include "MdoMessageView.h"

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class TCltSources;
class TCltViewFolder;

class TCltBodyMessage : public TCltBody {
public:
    // The path of a store folder, by its entry id, as a folder view shows it; empty when it shows
    // no such folder.
    using TFolderPathOf = std::function<std::string(const std::string& folderEntryId)>;

    TCltBodyMessage() { DisplayDelay = 300; }
    ~TCltBodyMessage() override;

    // Set by the main window before BindControls; not owned. The status panel (StatusPanel) must
    // also be a message-view status panel for the views to write to it.
    TCltSources* Sources = nullptr;
    QAbstractButton* AttachButton = nullptr;
    TFolderPathOf FolderPathOf;

    TTxnData* GetCurrentData() override { return FSummary; }
    void Display(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode) override;
    void BindControls() override;
    void Reload(TCltDisplayMode) override {}

    void ShowSummary(TTxnDataSummary* summary);
    // Mode 2 chooses the outside HTML viewer where one exists; the internal HTML view is made
    // otherwise.
    void SetViewMode(int mode);
    void CopyToClipboard();
    bool CanCopy();
    bool IsHtmlViewActive();
    void ToggleFixedFont();
    void SetMessageFont(const TQoMessageFont& font);
    void SetHtmlFontSize(int sizeIndex);

    TMdoMessageView* MessageView() const { return FView.get(); }
    TMdoMessage* ShownMessage() const { return FMessage.get(); }
    const TMdoMessageViewContext* ShownContext() const { return FContext.get(); }

    // The node names from the top of the view's tree to the node of the store folder, joined by "\";
    // empty when no node holds that folder.
    static std::string FolderPathInView(const TCltViewFolder& view, const std::string& folderEntryId);

private:
    // What showing a summary reads of it.
    struct TShownSummary {
        TrQoEid SummaryEid;
        TrQoEid SourceEid;
        std::string EntryId;
        std::string FolderEntryId;
        uint8_t Submitted = 0;
        uint8_t FolderKind = 0;
    };
    static TShownSummary ShownOf(const TTxnDataSummary& summary, uint8_t folderKind);

    void Show(const TShownSummary* shown);
    void ShowMessageOf(const TShownSummary& shown);
    void DisplayAgain();
    void Forget();

    TMdoStatusPanel* ViewStatusPanel() const;

    TTxnDataSummary* FSummary = nullptr;
    // Of the summary shown; a zero SummaryEid when none.
    TShownSummary FShown;
    std::unique_ptr<TMdoMessageView> FView;
    std::unique_ptr<TMdoMessage> FMessage;
    std::unique_ptr<TMdoMessageViewContext> FContext;
};
