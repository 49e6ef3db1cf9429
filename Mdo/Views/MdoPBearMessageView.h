#pragma once
// The HTML view: shows HTML bodies, and HTML attachments that stand in for a missing body. The
// pictures that the HTML names come from the message's own attachments only; nothing is ever read
// from the network or the file system and no script runs. The link under the mouse shows in the
// status panel; http, https, ftp and mailto links open with the shell, no other link does anything.

#include "MdoBaseMessageView.h"

#include <QPointer>
#include "MdoLinkBrowser.h"

class TMdoPBearMessageView;

// The HTML control; its resource loader answers from the view's message only.
class TMdoHtmlViewer : public TMdoLinkBrowser {
    Q_OBJECT
public:
    TMdoHtmlViewer(TMdoPBearMessageView& view, QWidget* parent);

    // Picture requests answered from an attachment, for a look at what the document showed.
    int PicturesFound = 0;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void LinkClicked(const QString& link) override;
    void LinkHovered(const QString& link) override;

private:
    TMdoPBearMessageView& FView;
};

class TMdoPBearMessageView : public TMdoBaseMessageView {
public:
    TMdoPBearMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel, QWidget* parent);
    ~TMdoPBearMessageView() override;

    QObject* Owner;
    TMdoMessage* Message = nullptr;
    QPointer<TMdoHtmlViewer> Viewer;
    // The document's BASE, against which relative links are shown.
    std::string DocumentBase;

    void SetVisible(bool visible) override;
    void SetFixedPitch(bool fixed) override;
    void SetFontSize(int sizeIndex) override;
    void Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset, TMemoryStream* stream,
              TMdoMessageViewContext* context) override;
    void Prepare() override {}
    void Clear() override;
    void CopyToClipboard() override;
    bool CanCopy() override;
    QWidget* Control() const override;

    // The data of the attachment that a picture source names; empty when none does.
    QByteArray PictureRequest(const std::string& source);
    void LinkHover(const std::string& source);
    void LinkClick(const std::string& source);
};
