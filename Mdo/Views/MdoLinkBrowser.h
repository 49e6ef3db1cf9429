#pragma once
// The read-only text control under the views: a press and release on one link is that link's
// click (the caret stays where it was), moving onto another link or off one reports it, and the
// viewer itself never follows a link or loads anything from outside its text.

#include <QTextBrowser>

class TMdoLinkBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TMdoLinkBrowser(QWidget* parent);

protected:
    // The link's source as the text holds it; hovered gets "" when the mouse leaves a link.
    virtual void LinkClicked(const QString& link) = 0;
    virtual void LinkHovered(const QString& link) = 0;
    // An empty answer for every resource.
    QVariant loadResource(int type, const QUrl& name) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString FPressedLink;
    QString FHoveredLink;
};
