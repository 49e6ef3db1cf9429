#pragma once
// The base of every message view, and the header panel above the views of one preview: three
// lines (sender, recipients, subject and folder) and, for a message with attachments, a button
// whose menu opens or saves them. An attached Outlook message is handed to the program's Outlook
// routine instead.

#include "MdoDriver.h"
#include "MdoMessageViewContext.h"
#include "MdoStatusPanel.h"
#include "QoConfiguration.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QMenu;
class TMdoMessageViewHeader;
class TMemoryStream;

// Opens an attached Outlook message for the user: the default store's entry id, the message's entry
// id and the 1-based position of the attachment among the message's attachments. Installed by the
// program; without it such attachments do nothing.
using TMdoOpenAttachedMessageProc =
    std::function<void(const TMdoEntryId& storeEntryId, const TMdoEntryId& messageEntryId, int32_t attachId)>;
void SetMdoOpenAttachedMessageProc(TMdoOpenAttachedMessageProc proc);

// The font family of the views: "Courier New" when fixed, else the configured message font.
QString ViewFontFamily(bool fixed);

class TMdoBaseMessageView {
public:
    TMdoBaseMessageView(TMdoStatusPanel* statusPanel) : StatusPanel(statusPanel) {}
    virtual ~TMdoBaseMessageView() = default;
    TMdoBaseMessageView(const TMdoBaseMessageView&) = delete;
    TMdoBaseMessageView& operator=(const TMdoBaseMessageView&) = delete;

    // Last state given to SetVisible.
    bool Visible = false;
    // "Text", "Error" or "RichEdit".
    std::string ViewName;
    // Shared with the other views; null for the error view. Not owned.
    TMdoMessageViewHeader* Header = nullptr;
    // Of the message last shown; not owned.
    TMdoMessageViewContext* Context = nullptr;
    TMdoStatusPanel* StatusPanel = nullptr;

    virtual void SetVisible(bool visible) = 0;
    virtual void SetFixedPitch(bool fixed) {}
    virtual void SetFont(const TQoMessageFont& font) {}
    virtual void SetFontSize(int sizeIndex) {}
    // Hands the message to the header panel; every override calls this first. The stream holds the
    // bytes to show (positioned anywhere) or is null; a view may keep it, and nobody writes to it then.
    virtual void Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset,
                      const std::shared_ptr<TMemoryStream>& stream, TMdoMessageViewContext* context);
    virtual void Prepare() = 0;
    // Clears the header panel; every override calls this first.
    virtual void Clear();
    virtual void CopyToClipboard() {}
    virtual bool CanCopy() { return false; }
    // The view's control.
    virtual QWidget* Control() const = 0;
};

class TMdoMessageViewHeader : public QFrame {
    Q_OBJECT
public:
    // Placed at the top of the parent; the attachment button moves onto the panel's right end.
    TMdoMessageViewHeader(QAbstractButton* attachButton, QWidget* parent);
    // Lets go of the attachment button (it is not freed).
    ~TMdoMessageViewHeader() override;

    // Keeps the three (not owned) until Clear or the next SetMessage, and repaints.
    void SetMessage(TMdoDriver* driver, TMdoMessage* message, TMdoMessageViewContext* context);
    void Clear();

    TMdoMessage* Message() const { return FMessage; }
    QAbstractButton* AttachButton() const { return FAttachButton; }
    // The top of each of the three lines.
    int LineTop(int line) const { return FLineTops[line]; }

    // A menu of the message's attachments that are not inline, built anew (the panel owns it).
    QMenu* BuildAttachmentMenu();
    // What choosing an attachment of the menu does; position is its 1-based place among all of the
    // message's attachments.
    void AttachmentClick(TMdoAttach& attach, int32_t position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void AttachButtonClick();

    TMdoDriver* FDriver = nullptr;
    TMdoMessage* FMessage = nullptr;
    TMdoMessageViewContext* FContext = nullptr;
    int FLineTops[3] = {};
    QPointer<QAbstractButton> FAttachButton;
    // Where the button lived before the header took it; it goes back there with the header.
    QPointer<QWidget> FAttachButtonHome;
    QMenu* FAttachMenu = nullptr;
};
