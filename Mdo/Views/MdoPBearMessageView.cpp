#include "MdoPBearMessageView.h"

#include "MdoHtmlText.h"
#include "MdoLinks.h"
#include "MdoShell.h"
#include "MdoStreamCopy.h"

#include "MemoryStream.h"
#include "QoGlobal.h"

#include <QImage>
#include <QTextDocument>

namespace {

// What an image that no attachment supplies shows: nothing.
QImage NoPicture() {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

TMdoHtmlViewer::TMdoHtmlViewer(TMdoPBearMessageView& view, QWidget* parent) : TMdoLinkBrowser(parent), FView(view) {}

QVariant TMdoHtmlViewer::loadResource(int type, const QUrl& name) {
    // A non-empty answer for every request, so the document never looks elsewhere for it.
    if (type != QTextDocument::ImageResource) return TMdoLinkBrowser::loadResource(type, name);
    QByteArray data = FView.PictureRequest(name.toString().toStdString());
    if (data.isEmpty()) return NoPicture();
    QImage image = QImage::fromData(data);
    if (image.isNull()) return NoPicture();
    ++PicturesFound;
    return image;
}

void TMdoHtmlViewer::LinkClicked(const QString& link) { FView.LinkClick(link.toStdString()); }

void TMdoHtmlViewer::LinkHovered(const QString& link) { FView.LinkHover(link.toStdString()); }

// ---- The view

TMdoPBearMessageView::TMdoPBearMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel,
                                           QWidget* parent)
    : TMdoBaseMessageView(statusPanel), Owner(owner) {
    ViewName = name;
    Viewer = new TMdoHtmlViewer(*this, parent);
    Viewer->setObjectName(QString::fromStdString(name));
    Viewer->hide();
    QPalette palette = Viewer->palette();
    palette.setColor(QPalette::Base, Qt::white);
    Viewer->setPalette(palette);
    SetFontSize(Configuration->UIStateHtmlDefFont->GetAsInteger());
    if (Configuration->UIStateFixedFont->GetAsBoolean()) SetFixedPitch(true);
}

TMdoPBearMessageView::~TMdoPBearMessageView() { delete Viewer.data(); }

QWidget* TMdoPBearMessageView::Control() const { return Viewer.data(); }

void TMdoPBearMessageView::SetVisible(bool visible) {
    Visible = visible;
    if (!Viewer) return;
    Viewer->setVisible(visible);
    if (visible) Viewer->update();
}

void TMdoPBearMessageView::SetFixedPitch(bool fixed) {
    if (!Viewer) return;
    QFont font = Viewer->document()->defaultFont();
    font.setFamilies({ViewFontFamily(fixed)});
    Viewer->document()->setDefaultFont(font);
}

void TMdoPBearMessageView::SetFontSize(int sizeIndex) {
    if (!Viewer) return;
    QFont font = Viewer->document()->defaultFont();
    font.setPointSize(HtmlFontPoints(sizeIndex));
    Viewer->document()->setDefaultFont(font);
}

void TMdoPBearMessageView::Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset,
                                TMemoryStream* stream, TMdoMessageViewContext* context) {
    TMdoBaseMessageView::Show(driver, message, charset, stream, context);
    Message = message;
    if (stream && Viewer) {
        std::string_view html = stream->View();
        TMdoHtmlHead head = ScanHtmlHead(html);
        DocumentBase = head.Base;
        std::u16string text = DecodeHtmlBody(html, charset, head.Charset);
        // Filled apart and handed over whole, the document is laid out only as far as it shows. Its
        // parent is the viewer, which answers its picture requests and frees the one it replaces.
        auto* document = new QTextDocument(Viewer);
        document->setUndoRedoEnabled(false);
        document->setDefaultFont(Viewer->document()->defaultFont());
        document->setHtml(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
        Viewer->setDocument(document);
    }
    Context = context;
    SetVisible(true);
}

void TMdoPBearMessageView::Clear() {
    TMdoBaseMessageView::Clear();
    Message = nullptr;
    if (Viewer) Viewer->clear();
    DocumentBase.clear();
    if (StatusPanel) StatusPanel->SetText(kMdoEmptyStatusText);
}

void TMdoPBearMessageView::CopyToClipboard() {
    if (Viewer) Viewer->copy();
}

bool TMdoPBearMessageView::CanCopy() { return Viewer && Viewer->textCursor().hasSelection(); }

QByteArray TMdoPBearMessageView::PictureRequest(const std::string& source) {
    try {
        if (!Message || !Message->Attachments || source.empty()) return {};
        TMdoAttachVisitor visitor;
        visitor.WantedName = source;
        AcceptAttachVisitor(*Message->Attachments, visitor);
        if (!visitor.IsFound) return {};
        Mapi::IStream* stream = visitor.Found->GetStream();
        if (!stream) return {};
        QByteArray data;
        if (!CopyStreamTo(*stream, [&data](const char* bytes, size_t size) {
                data.append(bytes, static_cast<qsizetype>(size));
                return true;
            }))
            return {};
        return data;
    } catch (...) {
        // A picture request never fails: the picture is left out.
        return {};
    }
}

void TMdoPBearMessageView::LinkHover(const std::string& source) {
    if (StatusPanel) StatusPanel->SetText(LinkTargetText(source, DocumentBase));
}

void TMdoPBearMessageView::LinkClick(const std::string& source) {
    if (Viewer) Viewer->update();
    std::string target = LinkTargetText(source, DocumentBase);
    if (IsHtmlLinkOpenable(target)) MdoShellOpen(target, Viewer ? Viewer->parentWidget() : nullptr);
}
