/*
 * Stretches child widgets over the panel's whole area whenever the panel is resized, gains or
 * polishes a child, or is asked for a new layout.
 */
#include "CltPanel.h"

#include <QChildEvent>
#include <QLayout>

TCltPanel::TCltPanel(const QString& name, QWidget* parent) : QWidget(parent) { setObjectName(name); }

bool TCltPanel::event(QEvent* event) {
    bool result = QWidget::event(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished ||
        event->type() == QEvent::LayoutRequest)
        Fill();
    return result;
}

void TCltPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Fill();
}

void TCltPanel::Fill() {
    for (QObject* child : children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // A control the panel's layout holds is placed by it (the preview's header above its view).
        if (control && layout() && layout()->indexOf(control) >= 0) continue;
        // Child windows keep their own geometry, and a control that already fits is skipped, so a
        // repeated pass sets nothing.
        if (control && !control->isWindow() && control->geometry() != rect()) control->setGeometry(rect());
    }
}
