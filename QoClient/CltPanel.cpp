#include "CltPanel.h"

#include <QChildEvent>

TCltPanel::TCltPanel(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
}

bool TCltPanel::event(QEvent* event)
{
    bool result = QWidget::event(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished ||
        event->type() == QEvent::LayoutRequest)
        Fill();
    return result;
}

void TCltPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Fill();
}

void TCltPanel::Fill()
{
    for (QObject* child : children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && !control->isWindow() && control->geometry() != rect())
            control->setGeometry(rect());
    }
}
