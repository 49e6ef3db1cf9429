/*
 * Connects the message views with one shared header panel. A view's Show and Clear pass on to the
 * panel, which borrows the driver, message and context and reads them again at later repaints and
 * menu choices, so they must stay alive until they are cleared or replaced. Painting asks the
 * layout for placed pieces of text and then draws them. A click on the button builds the menu from
 * the current message, and the chosen item goes to AttachmentClick, which picks the form, a direct
 * save or open, or the installed routine.
 */
#include "MdoBaseMessageView.h"

#include "MdoAttachRules.h"
#include "MdoFormAttach.h"
#include "MdoHeaderLayout.h"

#include "JubGraphics.h"
#include "JubRegAssoc.h"
#include "JubUtils.h"
#include "QoGlobal.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCursor>
#include <QMenu>
#include <QPainter>

#include <mutex>

namespace {

// Guards OpenAttachedMessageProc, which is replaced and copied under the lock but called outside
// it.
std::mutex OpenAttachedMessageLock;
TMdoOpenAttachedMessageProc OpenAttachedMessageProc;

}  // namespace

void SetMdoOpenAttachedMessageProc(TMdoOpenAttachedMessageProc proc) {
    std::lock_guard lock(OpenAttachedMessageLock);
    OpenAttachedMessageProc = std::move(proc);
}

// ---- The view base

QString ViewFontFamily(bool fixed) {
    return fixed ? QString("Courier New")
                 : QString::fromStdString(Configuration->UIStateMessageFontName->GetAsString());
}

void TMdoBaseMessageView::Show(TMdoDriver* driver, TMdoMessage* message, const std::string&,
                               const std::shared_ptr<TMemoryStream>&, TMdoMessageViewContext* context) {
    if (Header) Header->SetMessage(driver, message, context);
}

void TMdoBaseMessageView::Clear() {
    Context = nullptr;
    if (Header) Header->Clear();
}

// ---- The header panel

TMdoMessageViewHeader::TMdoMessageViewHeader(QAbstractButton* attachButton, QWidget* parent)
    : QFrame(parent), FAttachButton(attachButton) {
    setObjectName("MessageViewHeader");
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    // With a font height of 15 the tops are 3, 19 and 35 and the panel is 55 high, which leaves
    // one pixel between lines.
    int h = fontMetrics().height();
    FLineTops[0] = 3;
    FLineTops[1] = h + 4;
    FLineTops[2] = 2 * h + 5;
    setFixedHeight(3 * h + 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 2, 2);
    row->addStretch(1);
    if (FAttachButton) {
        // Noted before setParent, since afterwards parentWidget would give this panel.
        FAttachButtonHome = FAttachButton->parentWidget();
        FAttachButton->setParent(this);
        row->addWidget(FAttachButton, 0, Qt::AlignRight | Qt::AlignVCenter);
        connect(FAttachButton, &QAbstractButton::clicked, this, [this] { AttachButtonClick(); });
        FAttachButton->hide();
    }
}

TMdoMessageViewHeader::~TMdoMessageViewHeader() {
    if (FAttachButton) {
        FAttachButton->disconnect(this);
        FAttachButton->hide();
        // Without a home the button goes with the header rather than being left without an owner.
        if (FAttachButtonHome) FAttachButton->setParent(FAttachButtonHome);
    }
}

void TMdoMessageViewHeader::SetMessage(TMdoDriver* driver, TMdoMessage* message, TMdoMessageViewContext* context) {
    FDriver = driver;
    FMessage = message;
    FContext = context;
    // The button shows exactly while a message with attachments is painted.
    if (FAttachButton) FAttachButton->setVisible(message && message->HasAttach);
    update();
}

void TMdoMessageViewHeader::Clear() {
    FDriver = nullptr;
    FMessage = nullptr;
    FContext = nullptr;
    if (FAttachButton) FAttachButton->hide();
    update();
}

void TMdoMessageViewHeader::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!FMessage) return;
    int buttonWidth = FAttachButton && FAttachButton->isVisible() ? FAttachButton->width() : 0;
    QFont regular = font();
    QFont bold = font();
    bold.setBold(true);
    TMdoHeaderTexts texts = MessageHeaderTexts(*FMessage, FContext);
    // The measurers use the same two fonts as the drawing below; with others the computed places
    // would not fit the painted text.
    std::vector<TMdoHeaderPiece> pieces =
        LayoutMessageHeader(texts, width(), buttonWidth, TJubQtTextMeasurer(bold), TJubQtTextMeasurer(regular));
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    int h = fontMetrics().height();
    for (const TMdoHeaderPiece& piece : pieces) {
        painter.setFont(piece.Bold ? bold : regular);
        int top = FLineTops[piece.Line];
        // Cuts off a text that is wider than its room, so that it cannot run into its neighbour.
        painter.setClipRect(QRect(piece.X, top, piece.Room, h));
        painter.drawText(piece.X, top + QFontMetrics(painter.font()).ascent(), QString::fromStdU16String(piece.Text));
    }
}

QMenu* TMdoMessageViewHeader::BuildAttachmentMenu() {
    if (!FMessage) return nullptr;
    // The old menu's actions hold pointers to the attachments they were built from, so the menu is
    // replaced whole rather than refilled.
    delete FAttachMenu;
    FAttachMenu = new QMenu(this);
    FAttachMenu->setObjectName("AttachmentMenu");
    if (!FMessage->Attachments) return FAttachMenu;
    QColor face = palette().color(QPalette::Button);
    int32_t position = 0;
    for (TMdoAttach* attach = FMessage->Attachments->First(); attach; attach = FMessage->Attachments->Next()) {
        // Counted before inline attachments are skipped: if the second of three is inline, the
        // third is the second menu item but keeps position 3.
        ++position;
        if (attach->IsInline) continue;
        QPixmap icon;
        GetSmallFileIcon(IsAttachedOutlookMessage(*attach) ? "Attach.msg" : attach->Filename, icon, face);
        // A single & in a menu text marks a shortcut key; doubled, it is shown as a character.
        QAction* item =
            FAttachMenu->addAction(QIcon(icon), QString::fromStdString(DoubleChar(AttachmentCaption(*attach), U'&')));
        connect(item, &QAction::triggered, this, [this, attach, position] { AttachmentClick(*attach, position); });
    }
    return FAttachMenu;
}

void TMdoMessageViewHeader::AttachButtonClick() {
    QMenu* menu = BuildAttachmentMenu();
    if (!menu) return;
    // The menu's right edge at the click point.
    QPoint at = QCursor::pos();
    at.rx() -= menu->sizeHint().width();
    // popup returns at once, so the menu must outlive this call; it stays until the next build or
    // the end of the panel.
    menu->popup(at);
}

void TMdoMessageViewHeader::AttachmentClick(TMdoAttach& attach, int32_t position) {
    if (IsAttachedOutlookMessage(attach)) {
        TMdoOpenAttachedMessageProc proc;
        {
            // Only the copy is made under the lock. The routine may run for long or install
            // another one, which would deadlock if the lock were still held.
            std::lock_guard lock(OpenAttachedMessageLock);
            proc = OpenAttachedMessageProc;
        }
        if (proc && FDriver && FMessage) proc(FDriver->StoreEntryId, FMessage->EntryId, position);
        return;
    }
    std::string extension = AttachmentExtension(attach.Filename);
    // An empty action asks through the form, "save" and "open" act directly, and a value other
    // than these does nothing.
    std::string action = Configuration->GetOpenAttachProgram(extension);
    TFormMdoAttach form(&attach);
    // A remembered "open" does not pass the alert list: such files are offered for saving.
    if (action.empty() || (action == "open" && IsAlertAttachment(*Configuration, attach))) {
        form.ShowFor(attach);
        ExecuteAttachForm(form);
    } else if (action == "save") {
        form.SaveAttachment();
    } else if (action == "open") {
        form.OpenAttachment(this);
    }
}
