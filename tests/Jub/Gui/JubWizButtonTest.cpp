/*
 * Clicks through a three-page wizard built from two push buttons and a stacked widget. The wizard
 * control reacts to the buttons, asks OnBeforeLeave whether the move may go on, and has
 * OnEnterState turn the page.
 */
#include "GuiTestSupport.h"
#include "JubWizButton.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>
#include <gtest/gtest.h>

using namespace GuiTestSupport;

TEST(WizButtonTest, WizardPagesForwardAndBack) {
    QWidget dialog;
    auto* pages = new QStackedWidget(&dialog);
    for (int i = 0; i < 3; ++i) pages->addWidget(new QWidget);
    auto* backButton = new QPushButton(&dialog);
    auto* nextButton = new QPushButton(&dialog);
    // Moved apart because both buttons would otherwise lie on the same spot.
    backButton->move(0, 100);
    nextButton->move(100, 100);
    TJubWizButton back(*backButton), next(*nextButton);
    TWizControl wizard(back, next);
    bool pageTwoReady = false;
    // State ids start at 1 and page indices at 0, so state 2 shows page 1.
    wizard.OnEnterState = [&](TWizState& state, bool) { pages->setCurrentIndex(state.Id - 1); };
    // Holds back only the step forward from state 2; going back stays possible.
    wizard.OnBeforeLeave = [&](TWizState& state, bool goingBack, bool& cancel) {
        cancel = state.Id == 2 && !goingBack && !pageTwoReady;
    };
    // The second number is the state that follows; 0 marks the last one.
    wizard.AddState(1, 2);
    wizard.AddState(2, 3);
    wizard.AddState(3, 0);
    dialog.show();
    wizard.StartAt(1);
    EXPECT_FALSE(backButton->isVisible());
    EXPECT_EQ(nextButton->text().toStdString(), "Next >");
    MouseClick(*nextButton, nextButton->rect().center());
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(backButton->isVisible());
    MouseClick(*nextButton, nextButton->rect().center());
    EXPECT_EQ(pages->currentIndex(), 1);  // the page refuses to go on
    pageTwoReady = true;
    MouseClick(*nextButton, nextButton->rect().center());
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_EQ(nextButton->text().toStdString(), "Finish");
    MouseClick(*backButton, backButton->rect().center());
    MouseClick(*backButton, backButton->rect().center());
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(backButton->isVisible());
}
