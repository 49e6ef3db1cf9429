#pragma once
// The HTML view: shows HTML bodies, and HTML attachments that stand in for a missing body. The
// pictures that the HTML names come from the message's own attachments only; nothing is ever read
// from the network or the file system and no script runs. The link under the mouse shows in the
// status panel; http, https, ftp and mailto links open with the shell, no other link does anything.
//
// Showing a body:
//  1. Show hands the body to the preparer (MdoHtmlPreparer.h), which decodes it, bounds what the
//     layout engine gets (MdoHtmlBound.h) and parses it off the GUI thread; Show and Clear cancel
//     whatever was still being prepared.
//  2. The prepared document replaces the viewer's; then the layout is driven to the document's end
//     in slices of a few milliseconds on the GUI thread, after which the viewer signals Shown and
//     OnShown runs.
//  3. A body cut to its first part ends with a link that shows it whole, prepared the same way.

#include "MdoBaseMessageView.h"

#include <QFont>
#include <QPointer>
#include "MdoLinkBrowser.h"

#include <functional>
#include <memory>

class TMdoHtmlDocument;
class TMdoHtmlPreparer;
struct TMdoPreparedHtml;
class TMdoPBearMessageView;

// The HTML control; its resource loader answers from the view's message only.
class TMdoHtmlViewer : public TMdoLinkBrowser {
    Q_OBJECT
public:
    TMdoHtmlViewer(TMdoPBearMessageView& view, QWidget* parent);

    // Picture requests answered from an attachment, for a look at what the document showed.
    int PicturesFound = 0;

signals:
    // A shown document is laid out to its end.
    void Shown();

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
    // The shown document holds only the first part of the body.
    bool Cut = false;
    // Runs when a document is shown and laid out to its end.
    std::function<void()> OnShown;

    void SetVisible(bool visible) override;
    void SetFixedPitch(bool fixed) override;
    void SetFontSize(int sizeIndex) override;
    void Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset,
              const std::shared_ptr<TMemoryStream>& stream, TMdoMessageViewContext* context) override;
    void Prepare() override {}
    void Clear() override;
    void CopyToClipboard() override;
    bool CanCopy() override;
    QWidget* Control() const override;

    // The data of the attachment that a picture source names; empty when none does.
    QByteArray PictureRequest(const std::string& source);
    void LinkHover(const std::string& source);
    void LinkClick(const std::string& source);

private:
    void Prepare(size_t maxWeight);
    void Adopt(TMdoPreparedHtml prepared);
    void LayOutSlice();
    void SetDefaultFont(const QFont& font);

    std::unique_ptr<TMdoHtmlPreparer> FPreparer;
    // The body shown and its charset, kept to show it whole.
    std::shared_ptr<const TMemoryStream> FBody;
    std::string FCharset;
    QFont FFont;
    QPointer<TMdoHtmlDocument> FDocument;
    // The block up to which the shown document is laid out; changes with every document.
    int FLaidOutBlock = -1;
    uint64_t FLayoutRun = 0;
};
