/*
 * Walks a wizard through its pages by calling the click handlers it has put on two fake buttons. A
 * click first asks the current page for leave and then enters the next one; the fixture logs both
 * steps as pairs of state id and direction, where true means back. States are declared first, then
 * StartAt enters the first page without asking any page to leave.
 */
#include "JubWizard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps what the wizard sets, so a test can read the caption and visibility and press the button
// through OnClick.
struct FakeButton : TWizButton {
    std::string Caption;
    bool Visible = true;
    std::function<void()> OnClick;
    void SetCaption(const std::string& caption) override { Caption = caption; }
    void SetVisible(bool visible) override { Visible = visible; }
    void SetOnClick(std::function<void()> onClick) override { OnClick = std::move(onClick); }
};

class WizardTest : public testing::Test {
protected:
    WizardTest() : Wizard(Back, Next) {
        Wizard.OnEnterState = [this](TWizState& state, bool back) { Entered.push_back({state.Id, back}); };
        Wizard.OnBeforeLeave = [this](TWizState& state, bool back, bool& cancel) {
            Left.push_back({state.Id, back});
            // The page whose id is in Refuse will not be left; -1 matches none of the ids used
            // here.
            cancel = state.Id == Refuse;
        };
    }
    // The buttons must be declared before the wizard, since its constructor already uses them and
    // members are destroyed in reverse order.
    FakeButton Back, Next;
    TWizControl Wizard;
    std::vector<std::pair<int, bool>> Entered, Left;
    int Refuse = -1;
};

}  // namespace

TEST_F(WizardTest, TakesOverButtons) {
    EXPECT_EQ(Back.Caption, "< Back");
    EXPECT_EQ(Next.Caption, "Next >");
    EXPECT_FALSE(Back.Visible);
    ASSERT_TRUE(Next.OnClick);
    // Without a current state nothing happens.
    Next.OnClick();
    Back.OnClick();
    EXPECT_TRUE(Left.empty());
}

TEST_F(WizardTest, ForwardAndBackRecordsTheWayBack) {
    Wizard.AddState(1, 2);
    Wizard.AddState(2, 3);  // declared without a previous state
    Wizard.StartAt(1);
    EXPECT_EQ(Entered, (std::vector<std::pair<int, bool>>{{1, false}}));
    Next.OnClick();
    EXPECT_EQ(Wizard.Current()->Id, 2);
    EXPECT_TRUE(Back.Visible);
    // State 3 was never declared: found as a last page.
    Next.OnClick();
    EXPECT_EQ(Wizard.Current()->Id, 3);
    EXPECT_EQ(Next.Caption, "Finish");
    // State 2 was declared without a previous state, so the way from 2 to 1 comes from the forward
    // move.
    Back.OnClick();
    Back.OnClick();
    EXPECT_EQ(Wizard.Current()->Id, 1);
    EXPECT_FALSE(Back.Visible);
    EXPECT_EQ(Next.Caption, "Next >");
    EXPECT_EQ(Entered, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}, {2, true}, {1, true}}));
}

TEST_F(WizardTest, RefusingPageAndLastPageStay) {
    Wizard.AddState(1, 2);
    Wizard.AddState(2, 0);
    Refuse = 1;
    Wizard.StartAt(1);
    Next.OnClick();
    EXPECT_EQ(Wizard.Current()->Id, 1);
    Refuse = -1;
    Next.OnClick();
    ASSERT_EQ(Wizard.Current()->Id, 2);
    EXPECT_EQ(Next.Caption, "Finish");
    // Next on a state with next id 0 only asks to leave.
    Entered.clear();
    Left.clear();
    Next.OnClick();
    EXPECT_EQ(Left, (std::vector<std::pair<int, bool>>{{2, false}}));
    EXPECT_TRUE(Entered.empty());
    EXPECT_EQ(Wizard.Current()->Id, 2);
}
