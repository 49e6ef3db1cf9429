#include "DlgMain.h"

#include "CltSplitter.h"
#include "CltStatusBarView.h"

#include "JubGlobal.h"
#include "QoGlobal.h"

#include "TestSupport.h"
#include "WinNotifier.h"

#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class DlgMainTest : public testing::Test {
protected:
    void SetUp() override
    {
        JubGlobalInitialize();
        QoGlobalInitialize();
        Win::HeadlessNotifier().Clear();
    }
    void TearDown() override
    {
        QoGlobalFinalize();
        JubGlobalFinalize();
    }
};

void Screenshot(QWidget& widget, const std::string& name)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    widget.render(&image);
    image.save(QString::fromStdString(TestSupport::TestRoot() + "/" + name + ".png"));
}

}  // namespace

TEST_F(DlgMainTest, LayoutIsRestoredAndSavedOnlyAfterAViewWasActive)
{
    {
        TPelmaraOL window;
        window.resize(800, 500);
        window.BuildViewTabs();
        ASSERT_EQ(window.TabView->count(), 6);
        EXPECT_EQ(window.TabView->tabText(0).toStdString(), " &Hot ");
        EXPECT_EQ(window.TabView->tabText(5).toStdString(), " &Search ");
        window.SplitterList->SetPercent(40);
        window.SplitterMain->SetPosition(200);
        window.SelectViewTab(4);
        window.show();
        QApplication::processEvents();
        Screenshot(window, "MainWindowEmpty");
        window.hide();
    }
    {
        TPelmaraOL window;
        EXPECT_EQ(window.SplitterList->Percent(), 40);
        EXPECT_EQ(window.SplitterMain->Position(), 200);
    }
}
