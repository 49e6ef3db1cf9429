#pragma once
// What the stand-in Outlook would put on screen goes through a presenter: the system presenter
// hands a new message to the system's mail handler and opens a saved copy of an existing one;
// tests put a recording presenter in its place.

#include <string>
#include <vector>

namespace Outlook {

struct TItemAttachment {
    std::string Name;
    std::string Data;
};

// An item as its window would show it.
struct TItemView {
    std::string MessageClass;
    std::string Subject;
    std::string SenderName;
    std::string SenderAddress;
    std::string To;
    std::string Cc;
    std::string Body;
    std::string Html;
    std::vector<std::string> Recipients;  // of a new item
    std::vector<TItemAttachment> Attachments;
    bool IsNew = false;  // made by CreateItem, Reply, ReplyAll or Forward
};

class TOutlookPresenter {
public:
    virtual ~TOutlookPresenter();
    virtual void ShowExplorer(const std::string& folderName) = 0;
    virtual void CloseExplorer(const std::string& folderName) = 0;
    virtual void ShowItem(const TItemView& item) = 0;
    virtual void CloseItem(const TItemView& item) = 0;
    virtual void PrintItem(const TItemView& item) = 0;
    virtual void ExecuteCommand(int controlId) = 0;
    // Whether ExecuteCommand carries the command out; the command bars offer no control that
    // would do nothing.
    virtual bool ExecutesCommands() const { return true; }
};

// An item as a MIME message (RFC 822 with its bodies and attachments), for a saved copy.
std::string ItemToMime(const TItemView& item);

// Explorers show nothing and commands (send and receive, forms) are not offered; items open as saved copies in the
// private temporary folder with the system's file handler; new items go to the system's mail handler.
class TSystemPresenter : public TOutlookPresenter {
public:
    void ShowExplorer(const std::string& folderName) override;
    void CloseExplorer(const std::string& folderName) override;
    void ShowItem(const TItemView& item) override;
    void CloseItem(const TItemView& item) override;
    void PrintItem(const TItemView& item) override;
    void ExecuteCommand(int controlId) override;
    bool ExecutesCommands() const override { return false; }

    // The programs started (tests point them elsewhere).
    std::string FileOpener = "xdg-open";
    std::string MailComposer = "xdg-email";
    // The caption of the box that says a program could not open or make a message.
    std::string Caption;

private:
    void OpenSavedCopy(const TItemView& item);
    void Compose(const TItemView& item);
};

}  // namespace Outlook
