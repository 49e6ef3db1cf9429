/*
 * Checks that window placement, cool bar bands and tool bar button modes survive a trip through
 * the configuration. The round-trip tests save through Config, which is built over the fixture's
 * two registry objects, then restore into a fresh widget or an emptied bar and compare. A
 * placement is stored under the form's object name, so the form that saves and the form that
 * restores must carry the same one.
 */
#include "GuiTestSupport.h"
#include "JubFormState.h"
#include "JubGlobal.h"

#include "WinRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class FormStateTest : public testing::Test {
protected:
    void SetUp() override { JubGlobalInitialize(); }
    // Must stay ahead of Config: members are built in declaration order, and Config is handed
    // both.
    Win::TWinRegistry Machine, User;
    TQoConfiguration Config{Machine, User};
};

}  // namespace

TEST_F(FormStateTest, PlacementSavedAndRestored) {
    QRect screen = QApplication::primaryScreen()->availableGeometry();
    QWidget form;
    form.setObjectName("FormMain");
    form.setGeometry(screen.left() + 40, screen.top() + 50, 300, 200);
    TJubPlacedForm placed(form);
    Config.SaveFormPlacement(placed);

    QWidget again;
    again.setObjectName("FormMain");
    TJubPlacedForm restored(again);
    Config.RestoreFormPlacement(restored, {ppPosition, ppSize, ppWindowState});
    EXPECT_EQ(again.geometry(), QRect(screen.left() + 40, screen.top() + 50, 300, 200));

    // Saved as maximised: its normal bounds come back, and the state only when asked for.
    form.showMaximized();
    GuiTestSupport::ProcessEvents();
    // Replaces the value saved above under the same name, so the restores below read the maximised
    // state.
    Config.SaveFormPlacement(placed);
    QWidget third;
    third.setObjectName("FormMain");
    TJubPlacedForm thirdPlaced(third);
    Config.RestoreFormPlacement(thirdPlaced, {ppPosition, ppSize});
    EXPECT_FALSE(third.isMaximized());
    EXPECT_EQ(third.geometry().size(), QSize(300, 200));
    Config.RestoreFormPlacement(thirdPlaced, {ppWindowState});
    EXPECT_TRUE(third.windowState() & Qt::WindowMaximized);
}

TEST_F(FormStateTest, PlacementOffEveryScreenComesBack) {
    QRect screen = QApplication::primaryScreen()->availableGeometry();
    // Written by hand as left, top, width, height: the size of 400 by 300 is kept below, while the
    // position is replaced by one on the screen.
    User.WriteString(std::string(TQoConfiguration::BasePath) + "\\UIState", "FormLost", "-5000, 9000, 400, 300, 0, ");
    QWidget form;
    form.setObjectName("FormLost");
    TJubPlacedForm placed(form);
    Config.RestoreFormPlacement(placed, {ppPosition, ppSize});
    EXPECT_EQ(form.size(), QSize(400, 300));
    EXPECT_TRUE(screen.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y();
    // Larger than the screen: cut down to it.
    EXPECT_TRUE(screen.contains(KeepOnScreen(QRect(-9000, -9000, 90000, 90000))));
    // Mostly on screen already: left alone.
    QRect partly(screen.right() - 100, screen.top() + 10, 400, 300);
    EXPECT_EQ(KeepOnScreen(partly), partly);
}

TEST_F(FormStateTest, CoolBarBandsAndToolBarMode) {
    TJubCoolBar bar;
    auto* menu = new QLabel("Menu", &bar);
    menu->setObjectName("MenuBar");
    auto* tools = new QToolBar(&bar);
    tools->setObjectName("ToolBar");
    QAction* action = tools->addAction("Sync");
    bar.RegisterControl(menu);
    bar.RegisterControl(tools);
    // Bands are added in the opposite order to the registration, so the indices checked after the
    // restore prove the saved band order.
    bar.AddBand("ToolBar", false, 180);
    bar.AddBand("MenuBar", true, 120);
    Config.SaveCoolBarState("FormMain", bar, "ToolBar", "MenuBar");
    // Only the bands go. The controls are not registered again, and the restore finds them by
    // name.
    bar.ClearBands();
    EXPECT_EQ(bar.BandCount(), 0);
    Config.RestoreCoolBar("FormMain", bar, "ToolBar", "MenuBar");
    ASSERT_EQ(bar.BandCount(), 2);
    EXPECT_EQ(bar.BandControl(0), "ToolBar");
    EXPECT_EQ(bar.BandControl(1), "MenuBar");
    EXPECT_TRUE(bar.BandBreak(1));
    EXPECT_EQ(bar.ControlWidth("ToolBar"), 180);

    TJubToolBar toolBar(*tools);
    // The first flag asks for text and the second for pictures.
    TQoConfiguration::SetToolBarMode(toolBar, false, true);
    EXPECT_EQ(tools->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(qobject_cast<QToolButton*>(tools->widgetForAction(action))->size(), QSize(30, 22));
    TQoConfiguration::SetToolBarMode(toolBar, true, false);
    EXPECT_EQ(tools->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_EQ(tools->height(), 22);
}
