#include "MdoLinkBrowser.h"

#include <QMouseEvent>

TMdoLinkBrowser::TMdoLinkBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
}

QVariant TMdoLinkBrowser::loadResource(int, const QUrl&) {
    // Not null, so that the document does not look for the resource itself.
    return QVariant(QByteArray());
}

void TMdoLinkBrowser::mousePressEvent(QMouseEvent* event) {
    FPressedLink = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    // A press on a link is the link's: the caret does not move.
    if (!FPressedLink.isEmpty()) {
        event->accept();
        return;
    }
    QTextBrowser::mousePressEvent(event);
}

void TMdoLinkBrowser::mouseReleaseEvent(QMouseEvent* event) {
    if (FPressedLink.isEmpty()) {
        QTextBrowser::mouseReleaseEvent(event);
        return;
    }
    QString link = anchorAt(event->position().toPoint());
    bool same = link == FPressedLink;
    FPressedLink.clear();
    event->accept();
    if (same) LinkClicked(link);
}

void TMdoLinkBrowser::mouseMoveEvent(QMouseEvent* event) {
    QTextBrowser::mouseMoveEvent(event);
    QString link = anchorAt(event->position().toPoint());
    if (link == FHoveredLink) return;
    FHoveredLink = link;
    LinkHovered(link);
}
