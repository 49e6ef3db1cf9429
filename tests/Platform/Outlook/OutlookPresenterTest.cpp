/*
 * Shows messages through a presenter whose two programs don't exist, and reads the resulting error
 * boxes from a notifier that records them.
 */
#include "OutlookPresenter.h"

#include "WinNotifier.h"

#include <gtest/gtest.h>

namespace {

TEST(OutlookPresenterTest, AMessageNoProgramCanOpenIsNamedInABox) {
    Win::SetNotifier(nullptr);
    Win::HeadlessNotifier().Clear();
    Outlook::TSystemPresenter presenter;
    presenter.FileOpener = "/nonexistent/opener";
    presenter.MailComposer = "/nonexistent/composer";
    presenter.Caption = "Pelmara";
    Outlook::TItemView item;
    item.Subject = "Minutes";
    presenter.ShowItem(item);
    // The same item now takes the other path: a new message goes to the composer, an existing one
    // to the opener.
    item.IsNew = true;
    presenter.ShowItem(item);

    const std::vector<Win::TRecordedMessage> shown = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(shown.size(), 2u);
    // The text names the program by the last part of its path.
    EXPECT_EQ(shown[0].Text, "No program could open the message: opener could not be started.");
    EXPECT_EQ(shown[1].Text, "No program could make the new message: composer could not be started.");
    EXPECT_EQ(shown[0].Caption, "Pelmara");
    EXPECT_EQ(shown[0].Flags, Win::MB_OK | Win::MB_ICONERROR);
}

}  // namespace
