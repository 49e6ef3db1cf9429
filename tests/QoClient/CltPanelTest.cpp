// The pane panel: contents lie on top of each other, each filling it, while what the panel's
// layout holds (the preview's header above its view) is placed by the layout.
#include "CltPanel.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(CltPanelTest, ContentsFillThePanelAndTheLayoutPlacesWhatItHolds) {
    TCltPanel panel("PanelContent");
    panel.resize(300, 200);
    auto* content = new QWidget(&panel);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(&panel);
    header->setFixedHeight(40);
    column->addWidget(header, 0, Qt::AlignTop);
    auto* view = new QWidget(&panel);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(view);
    panel.show();

    EXPECT_EQ(content->geometry(), panel.rect());
    EXPECT_EQ(header->geometry(), QRect(0, 0, 300, 40));
    EXPECT_EQ(view->geometry(), QRect(0, 40, 300, 160)) << "the view covers the header";

    panel.resize(400, 300);
    EXPECT_EQ(content->geometry(), panel.rect());
    EXPECT_EQ(view->geometry(), QRect(0, 40, 400, 260));
}
