/*
 * Shows an HTML body in a Qt text viewer. Show keeps the body and starts the preparer, whose
 * result comes back through Adopt; Adopt swaps the viewer's document, and LayOutSlice lays it out
 * in timed slices until Shown is signalled. FLayoutRun ties each queued slice to the document it
 * was queued for, so a slice left over from a replaced or cleared document does nothing. The
 * viewer passes its picture and link events back to the view, which looks pictures up in the
 * attachments of Message; Show therefore sets Message before it starts the preparation.
 */
#include "MdoPBearMessageView.h"

#include "MdoHtmlBound.h"
#include "MdoHtmlPreparer.h"
#include "MdoHtmlText.h"
#include "MdoLinks.h"
#include "MdoShell.h"
#include "MdoStreamCopy.h"

#include "MemoryStream.h"
#include "QoGlobal.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

// The longest the layout holds up the GUI thread at a time, unless one table alone takes longer.
constexpr qint64 kLayoutSliceMs = 15;

// What an image that no attachment supplies shows: nothing.
QImage NoPicture() {
    QImage image(1, 1, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; the fill is what makes this one transparent.
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

// The viewer keeps a plain reference, so the view must outlive it; the view's destructor deletes
// the viewer for that reason.
TMdoHtmlViewer::TMdoHtmlViewer(TMdoPBearMessageView& view, QWidget* parent) : TMdoLinkBrowser(parent), FView(view) {}

QVariant TMdoHtmlViewer::loadResource(int type, const QUrl& name) {
    // A non-empty answer for every request, so the document never looks elsewhere for it.
    if (type != QTextDocument::ImageResource) return TMdoLinkBrowser::loadResource(type, name);
    QByteArray data = FView.PictureRequest(name.toString().toStdString());
    if (data.isEmpty()) return NoPicture();
    QImage image = QImage::fromData(data);
    // Data that is not a readable image gets the same answer as a missing attachment, and
    // PicturesFound counts decoded pictures only.
    if (image.isNull()) return NoPicture();
    ++PicturesFound;
    return image;
}

void TMdoHtmlViewer::LinkClicked(const QString& link) { FView.LinkClick(link.toStdString()); }

void TMdoHtmlViewer::LinkHovered(const QString& link) { FView.LinkHover(link.toStdString()); }

// ---- The view

TMdoPBearMessageView::TMdoPBearMessageView(QObject* owner, const std::string& name, TMdoStatusPanel* statusPanel,
                                           QWidget* parent)
    : TMdoBaseMessageView(statusPanel), Owner(owner), FPreparer(std::make_unique<TMdoHtmlPreparer>()) {
    ViewName = name;
    Viewer = new TMdoHtmlViewer(*this, parent);
    Viewer->setObjectName(QString::fromStdString(name));
    Viewer->hide();
    QPalette palette = Viewer->palette();
    palette.setColor(QPalette::Base, Qt::white);
    Viewer->setPalette(palette);
    FFont = Viewer->document()->defaultFont();
    // Both setters start from FFont, so switching to the fixed family keeps the size set here.
    SetFontSize(Configuration->UIStateHtmlDefFont->GetAsInteger());
    if (Configuration->UIStateFixedFont->GetAsBoolean()) SetFixedPitch(true);
}

TMdoPBearMessageView::~TMdoPBearMessageView() {
    // The worker goes first: nothing it makes reaches the viewer after this.
    FPreparer.reset();
    // The parent widget may have destroyed the viewer already; the pointer is then null and the
    // delete does nothing.
    delete Viewer.data();
}

QWidget* TMdoPBearMessageView::Control() const { return Viewer.data(); }

void TMdoPBearMessageView::SetVisible(bool visible) {
    Visible = visible;
    if (!Viewer) return;
    Viewer->setVisible(visible);
    if (visible) Viewer->update();
}

void TMdoPBearMessageView::SetDefaultFont(const QFont& font) {
    // Remembered apart from the document, because each body arrives in a new document whose job
    // takes its font from here.
    FFont = font;
    if (Viewer) Viewer->document()->setDefaultFont(font);
}

void TMdoPBearMessageView::SetFixedPitch(bool fixed) {
    QFont font = FFont;
    font.setFamilies({ViewFontFamily(fixed)});
    SetDefaultFont(font);
}

void TMdoPBearMessageView::SetFontSize(int sizeIndex) {
    QFont font = FFont;
    font.setPointSize(HtmlFontPoints(sizeIndex));
    SetDefaultFont(font);
}

void TMdoPBearMessageView::Show(TMdoDriver* driver, TMdoMessage* message, const std::string& charset,
                                const std::shared_ptr<TMemoryStream>& stream, TMdoMessageViewContext* context) {
    TMdoBaseMessageView::Show(driver, message, charset, stream, context);
    Message = message;
    FPreparer->Cancel();
    FBody.reset();
    if (stream && Viewer) {
        // Kept and shared with the preparer's job rather than copied.
        FBody = stream;
        FCharset = charset;
        Prepare(kMdoMaxHtmlWeight);
    }
    Context = context;
    SetVisible(true);
}

// Builds a job from the kept body, charset and font, so one body can be prepared twice: Show
// passes the weight limit, and LinkClick passes 0 for the whole of it. The callback captures this,
// which is why the destructor drops the preparer first.
void TMdoPBearMessageView::Prepare(size_t maxWeight) {
    TMdoHtmlJob job;
    job.Html = FBody;
    job.Charset = FCharset;
    job.Font = FFont;
    job.MaxWeight = maxWeight;
    FPreparer->Prepare(std::move(job), [this](TMdoPreparedHtml prepared) { Adopt(std::move(prepared)); });
}

void TMdoPBearMessageView::Adopt(TMdoPreparedHtml prepared) {
    if (!Viewer || !prepared.Document) return;
    DocumentBase = prepared.Base;
    Cut = prepared.Cut;
    // The viewer answers the document's picture requests from now on; the one it replaces goes.
    TMdoHtmlDocument* document = prepared.Document.release();
    document->setParent(Viewer);
    document->Adopted = true;
    Viewer->setDocument(document);
    // The viewer does not delete a document it is given a replacement for, so the earlier one goes
    // here, after the switch. For the first document the pointer is null.
    delete FDocument.data();
    FDocument = document;
    FLaidOutBlock = 0;
    uint64_t run = ++FLayoutRun;
    // The first slice runs once control is back in the event loop, and not at all if the viewer is
    // gone by then.
    QTimer::singleShot(0, Viewer, [this, run] {
        if (run == FLayoutRun) LayOutSlice();
    });
}

// Lays out up to 16 more blocks per step until the time slice is used up, then queues itself
// again. With 40 blocks, last is 39 and the steps reach blocks 16, 32 and 39. A document of one
// block skips the loop and is reported as shown at once.
void TMdoPBearMessageView::LayOutSlice() {
    if (!Viewer || !FDocument || FLaidOutBlock < 0) return;
    QElapsedTimer elapsed;
    elapsed.start();
    QAbstractTextDocumentLayout* layout = FDocument->documentLayout();
    int last = FDocument->blockCount() - 1;
    // Each call lays the document out up to the end of that block (a table as a whole).
    while (FLaidOutBlock < last && elapsed.elapsed() < kLayoutSliceMs) {
        FLaidOutBlock = std::min(last, FLaidOutBlock + 16);
        layout->blockBoundingRect(FDocument->findBlockByNumber(FLaidOutBlock));
    }
    if (FLaidOutBlock < last) {
        uint64_t run = FLayoutRun;
        QTimer::singleShot(0, Viewer, [this, run] {
            if (run == FLayoutRun) LayOutSlice();
        });
        return;
    }
    // Marked as finished before the handlers run, so a handler that shows or clears a message does
    // not meet a layout in progress.
    FLaidOutBlock = -1;
    emit Viewer->Shown();
    if (OnShown) OnShown();
}

void TMdoPBearMessageView::Clear() {
    TMdoBaseMessageView::Clear();
    Message = nullptr;
    FPreparer->Cancel();
    ++FLayoutRun;
    FLaidOutBlock = -1;
    FBody.reset();
    Cut = false;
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
        // A read that fails halfway drops the bytes collected so far instead of handing on part of
        // a picture.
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
    // The note's own link goes nowhere a user would read.
    if (StatusPanel)
        StatusPanel->SetText(source == kMdoShowWholeLink ? kMdoEmptyStatusText : LinkTargetText(source, DocumentBase));
}

void TMdoPBearMessageView::LinkClick(const std::string& source) {
    if (Viewer) Viewer->update();
    if (source == kMdoShowWholeLink) {
        if (Cut && FBody) Prepare(0);
        return;
    }
    // The link is resolved against the document's base first, so the check below judges the
    // address that would really be opened.
    std::string target = LinkTargetText(source, DocumentBase);
    if (IsHtmlLinkOpenable(target)) MdoShellOpen(target, Viewer ? Viewer->parentWidget() : nullptr);
}
