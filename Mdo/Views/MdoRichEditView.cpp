#include "MdoRichEditView.h"

#include "MdoLinks.h"
#include "MdoShell.h"
#include "MdoStatusPanel.h"

#include "RichEditReader.h"

#include <QTextBlock>
#include <QTextCursor>

TMdoRichEdit::TMdoRichEdit(TMdoStatusPanel* statusPanel, QWidget* parent)
    : TMdoLinkBrowser(parent), StatusPanel(statusPanel) {
    setReadOnly(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TMdoRichEdit::LoadPlainText(std::u16string_view text) {
    QString content = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextDocument* next = NewDocument();
    next->setPlainText(content);
    MarkLinks(*next);
    setDocument(next);
}

bool TMdoRichEdit::LoadRichText(std::string_view rtf, std::string& error) {
    QTextDocument* next = NewDocument();
    bool ok = ReadRichText(rtf, *next, error);
    MarkLinks(*next);
    setDocument(next);
    return ok;
}

QTextDocument* TMdoRichEdit::NewDocument() {
    // Filled apart from the control and handed over whole, the text is laid out only as far as it
    // shows; a document on show would be laid out whole after every change. The control frees the
    // one it replaces, as its child.
    auto* next = new QTextDocument(this);
    next->setUndoRedoEnabled(false);
    next->setDefaultFont(font());
    return next;
}

void TMdoRichEdit::MarkLinks(QTextDocument& document) {
    QTextCursor cursor(&document);
    // One edit block: the control lays the text out once, not once per link.
    cursor.beginEditBlock();
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        QString text = block.text();
        std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
        for (const TMdoTextLink& link : FindTextLinks(view)) {
            QTextCharFormat format;
            format.setAnchor(true);
            format.setAnchorHref(text.mid(static_cast<qsizetype>(link.Start), static_cast<qsizetype>(link.Length)));
            format.setFontUnderline(true);
            format.setForeground(palette().color(QPalette::Link));
            cursor.setPosition(block.position() + static_cast<int>(link.Start));
            cursor.setPosition(block.position() + static_cast<int>(link.Start + link.Length), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

void TMdoRichEdit::LinkClicked(const QString& link) {
    std::string target = TextLinkTarget(link.toStdString());
    if (!target.empty()) MdoShellOpen(target, this);
}

void TMdoRichEdit::LinkHovered(const QString& link) {
    if (StatusPanel) StatusPanel->SetText(link.toStdString());
}
