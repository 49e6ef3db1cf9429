/*
 * Shows the message of a summary in the preview pane. Display checks the data and copies what it
 * needs into FShown; Show then prepares the view and keeps the old message alive while
 * ShowMessageOf finds the driver, reads the message, builds its context and hands both to the
 * view. Font changes go back through the same path by way of DisplayAgain. BindControls must run
 * first, since without FView nothing can be shown.
 */
#include "CltBodyMessage.h"

#include "CltSources.h"
#include "CltTreeUtils.h"
#include "CltViewFolder.h"

#include "MdoDriverFactory.h"
#include "MdoExceptions.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "RtlException.h"
#include "RtlText.h"
#include "TxnMessage.h"

#include <vector>

namespace {

[[noreturn]] void Assertion(const char* text, int line) { throw Rtl::EAssertionFailed(text, "CltBodyMessage", line); }

}  // namespace

TCltBodyMessage::~TCltBodyMessage() {
    // The views go first: they refer to the message and its context until then.
    FView.reset();
    FMessage.reset();
    FContext.reset();
}

// Null when the panel set by the main window is not also a message-view status panel.
TMdoStatusPanel* TCltBodyMessage::ViewStatusPanel() const { return dynamic_cast<TMdoStatusPanel*>(StatusPanel); }

// Can be called again: the view is made once, while the font is loaded from the configuration on
// each call.
void TCltBodyMessage::BindControls() {
    if (!FView) {
        FView = std::make_unique<TMdoMessageView>(MainWindow, 1, ViewStatusPanel(), AttachButton, ParentControl);
        FView->GuardAgainstFailedPreview();
        SetViewMode(Configuration->OptionsHtmlViewer->GetAsInteger());
    }
    TQoMessageFont font;
    Configuration->LoadMessageFont(font);
    FView->SetFont(font);
}

void TCltBodyMessage::SetViewMode(int mode) {
    if (!FView) return;
    uint8_t html = TMdoMessageView::IEViewerAvailable() ? (mode == 2 ? 1 : 0) : 1;
    FView->CreateHtmlView(MainWindow, ParentControl, html, ViewStatusPanel());
}

// The folder kind is passed in because it is taken from the sender's folder, not from the summary.
TCltBodyMessage::TShownSummary TCltBodyMessage::ShownOf(const TTxnDataSummary& summary, uint8_t folderKind) {
    TShownSummary shown;
    shown.SummaryEid = summary.SummaryEid;
    shown.SourceEid = summary.SourceEid;
    shown.EntryId = summary.GetEntryId();
    shown.FolderEntryId = std::string(summary.Texts[dtFolderEntryId]);
    shown.Submitted = summary.Submitted;
    shown.FolderKind = folderKind;
    return shown;
}

void TCltBodyMessage::Forget() {
    FSummary = nullptr;
    FShown = TShownSummary();
}

void TCltBodyMessage::Display(TCltContent* sender, TTxnData* data, int32_t, TCltDisplayMode mode) {
    auto* summary = dynamic_cast<TTxnDataSummary*>(data);
    if (!summary) {
        // Null data, or data that is not a summary, empties the pane. The view is cleared before
        // the message and context are freed because it still points at them.
        if (FView) FView->Clear();
        FMessage.reset();
        FContext.reset();
        Forget();
        Reload(TCltDisplayMode::Normal);
        return;
    }
    // A zero Kind means nothing has been displayed yet, so the comparison is skipped. Forced
    // passes this check to read the same message again.
    if (FShown.SummaryEid.Kind != 0 && SameEid(summary->SummaryEid, FShown.SummaryEid) &&
        mode != TCltDisplayMode::Forced)
        return;
    // The list notes the kind of the folder it lists.
    auto* folder = sender ? dynamic_cast<TTxnDataFolder*>(sender->GetCurrentData()) : nullptr;
    FSummary = summary;
    FShown = ShownOf(*summary, folder ? folder->FolderKind : 0);
    // The catalog never stores an archived message, so there is no stored content to show.
    if (summary->Archived != 0) Assertion("Display of archived message not implemented", 407);
    Show(&FShown);
}

void TCltBodyMessage::ShowSummary(TTxnDataSummary* summary) {
    if (!summary) {
        Show(nullptr);
        return;
    }
    // There is no sender to ask for a folder here, so the kind noted by the last Display is used.
    TShownSummary shown = ShownOf(*summary, FShown.FolderKind);
    Show(&shown);
}

void TCltBodyMessage::Show(const TShownSummary* shown) {
    if (!FView) return;
    FView->PrepareView();
    // Kept until what follows is shown: the views refer to them until then.
    std::unique_ptr<TMdoMessage> previousMessage = std::move(FMessage);
    // From here both members are null, so ShowMessageOf can fill them while the old pair stays
    // valid in the locals.
    std::unique_ptr<TMdoMessageViewContext> previousContext = std::move(FContext);
    try {
        if (shown) ShowMessageOf(*shown);
        else FView->Clear();
    } catch (...) {
        // The view is cleared first, as it may already hold the new message. The previous pair is
        // freed only when the rethrow leaves this function.
        FView->Clear();
        FMessage.reset();
        FContext.reset();
        throw;
    }
}

void TCltBodyMessage::ShowMessageOf(const TShownSummary& shown) {
    TTxnDataSource* source = Sources ? Sources->FindSource(shown.SourceEid) : nullptr;
    TMdoDriver* driver = source ? Sources->GetDriver(shown.SourceEid) : nullptr;
    if (!driver) throw EQoError("Failure reading message - nil object returned by TMdoSources");
    // A submitted message in a MAPI store gets the waiting view without being read, so FMessage
    // and FContext stay null.
    if (shown.Submitted && driver->DriverType == MdoMapiDriverType) {
        FView->ShowWaitingToBeSent();
        return;
    }
    try {
        // Only a missing message becomes the not-available view. Other exceptions pass on to Show,
        // which clears the pane.
        FMessage = driver->GetMessage(source->StoreEntryId, shown.EntryId);
    } catch (const EMdoMapiMissingMessage&) {
        FView->ShowNotAvailable();
        return;
    }
    if (!FMessage) throw EQoError("Failure reading message - nil object returned by TMdoDriver.ReadMessage");

    FContext = std::make_unique<TMdoMessageViewContext>();
    FContext->Kind = static_cast<char>(shown.FolderKind);
    // The folder path comes from the folder view when the driver works with entry ids, which is
    // accepted for the MAPI driver alone. For other drivers it is read from the catalog by the
    // summary's identifier, and it stays empty if no message comes back.
    if (driver->UsesEntryIds) {
        if (driver->DriverType != MdoMapiDriverType) Assertion("Software error.", 302);
        if (FolderPathOf) FContext->FolderPath = FolderPathOf(shown.FolderEntryId);
    } else {
        TTxnMessageRead read;
        read.MessageEid = shown.SummaryEid;
        TQoRouter::Global()->Execute(Session, read, /*noDispatch=*/false);
        if (read.Message) FContext->FolderPath = read.Message->FolderPath;
    }
    FView->ShowMessage(driver, FMessage.get(), FContext.get());
}

// Reads the message from its store again, using the values copied into FShown rather than
// FSummary, whose row may be gone.
void TCltBodyMessage::DisplayAgain() {
    if (FShown.SummaryEid.Kind == 0) return;
    TShownSummary shown = FShown;
    Show(&shown);
}

std::string TCltBodyMessage::FolderPathInView(const TCltViewFolder& view, const std::string& folderEntryId) {
    if (folderEntryId.empty()) return {};
    TJubTreeViewNode* node = view.FindNodeByEntryId(folderEntryId);
    std::vector<std::string> names;
    // Names are gathered from the folder up to the root and joined in reverse: "Inbox" then "Mail"
    // gives "Mail\Inbox". An unknown folder has no node, so the loop does not run and the path is
    // empty. Nodes without a folder add their own text.
    for (; node; node = node->Parent()) {
        TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
        names.push_back(folder ? Rtl::Utf16ToUtf8(folder->DisplayName) : node->Text());
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) path += '\\';
        path += *name;
    }
    return path;
}

void TCltBodyMessage::CopyToClipboard() {
    if (FView) FView->CopyToClipboard();
}

bool TCltBodyMessage::CanCopy() { return FView && FView->CanCopy(); }

bool TCltBodyMessage::IsHtmlViewActive() { return FView && FView->IsHtmlViewActive(); }

void TCltBodyMessage::ToggleFixedFont() {
    if (!FView) return;
    FView->ToggleFixedPitchFont();
    DisplayAgain();
}

void TCltBodyMessage::SetMessageFont(const TQoMessageFont& font) {
    if (!FView) return;
    FView->SetFont(font);
    DisplayAgain();
    // Saved after the message is shown again, so a display that throws leaves the stored font as
    // it was.
    Configuration->SaveMessageFont(font);
}

void TCltBodyMessage::SetHtmlFontSize(int sizeIndex) {
    if (!FView) return;
    FView->SetHtmlFontSize(sizeIndex);
    DisplayAgain();
    Configuration->UIStateHtmlDefFont->SetAsInteger(sizeIndex);
    Configuration->UIStateHtmlDefFont->Save();
}
