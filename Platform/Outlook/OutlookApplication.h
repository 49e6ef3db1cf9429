#pragma once
// The stand-in "Outlook.Application": an automation object model over the MAPI stand-in's stores
// (application, namespace "MAPI", folders, explorers, command bars, mail items with their
// inspectors, attachments and recipients). What Outlook would show goes to a presenter.

#include <memory>
#include <string>
#include <vector>

#include "OleAuto.h"
#include "OutlookPresenter.h"

namespace Outlook {

struct TOutlookState;

struct TOutlookSettings {
    std::string Profile;                           // empty: the default profile
    std::vector<int> CommandIds = {1910, 5488};    // command-bar controls this Outlook has
    std::shared_ptr<TOutlookPresenter> Presenter;  // null: the system presenter
};

class TOutlookApplication : public Auto::TAutoObject {
public:
    // Logs on to the profile; an automation error when that fails.
    explicit TOutlookApplication(const TOutlookSettings& settings);
    ~TOutlookApplication() override;

    // The user closes Outlook: every object of this application stops answering.
    void CloseByUser();
    bool Answers() const { return IsAlive(); }
    std::string TypeName() const override { return "Application"; }

protected:
    Auto::TOleVariant DoInvoke(std::string_view member, Auto::TInvokeKind kind,
                               std::vector<Auto::TOleVariant>& args) override;
    bool IsAlive() const override;

private:
    std::shared_ptr<TOutlookState> FState;
};

// Registers "Outlook.Application": creating it gives the running application while it answers,
// else starts a new one with these settings.
void InstallOutlookApplication(TOutlookSettings settings = {});
// The running application, or null.
std::shared_ptr<TOutlookApplication> RunningOutlookApplication();

}  // namespace Outlook
