/*
 * Makes each dialog, fills it and runs it modally. Launchers whose dialog needs only a parent to
 * be constructed share ShowModal and pass their setup as a function; the synchronize dialog has
 * its own Execute, and the address dialog is built by hand.
 */
#include "DlgWrapper.h"

#include <memory>

#include "CltHourglass.h"
#include "DlgAbout.h"
#include "DlgMain.h"
#include "DlgMyAddresses.h"
#include "DlgOptions.h"
#include "DlgSendAnEmail.h"
#include "DlgSync.h"
#include "QoGlobal.h"
#include "QoLogViewer.h"

std::function<void()> TDlgWrapper::RefreshCurrentView;

namespace {

// Makes the dialog under the hourglass, then shows it modally.
template <class TDialog, class TPrepare>
int ShowModal(QWidget* parent, TPrepare prepare) {
    // Declared outside the block so that the dialog outlives the hourglass, which must be gone
    // before exec starts waiting for the user.
    std::unique_ptr<TDialog> dialog;
    {
        TCltHourglass hourglass;
        dialog = std::make_unique<TDialog>(parent);
        prepare(*dialog);
    }
    return dialog->exec();
}

}  // namespace

void TDlgWrapper::ShowAbout(QWidget* parent) {
    ShowModal<TFormDlgAbout>(parent, [](TFormDlgAbout&) {});
}

void TDlgWrapper::ShowSyncLog(QWidget* parent) {
    ShowModal<TFormQoLogViewer>(parent, [](TFormQoLogViewer& viewer) {
        viewer.setWindowTitle("Synchronize Log");
        viewer.LoadLog(Configuration->GetSyncLogName(), Configuration->GetSyncLogBackupName(), true, true);
        viewer.ExpandAll();
    });
}

void TDlgWrapper::ShowOptions(QWidget* parent, TQoSession* session, int page) {
    // Capturing by reference is fine because ShowModal calls the function before it returns and
    // does not keep it.
    ShowModal<TFormDlgOptions>(parent, [&](TFormDlgOptions& options) { options.Load(session, page); });
}

bool TDlgWrapper::ShowSynchronize(QWidget* parent, TQoSession* session, std::optional<TSyncPassMode> runAtOnce,
                                  bool closeAtEnd) {
    return TFormSync::Execute(parent, session, runAtOnce, closeAtEnd);
}

void TDlgWrapper::ShowSupportLog(QWidget* parent) {
    ShowModal<TFormQoLogViewer>(parent, [](TFormQoLogViewer& viewer) {
        viewer.setWindowTitle("Support Log");
        viewer.LoadLog(Configuration->GetSupportLogName(), "", false, true);
    });
}

void TDlgWrapper::ShowSendAnEmail(QWidget* parent) {
    ShowModal<TFormSendAnEmail>(parent, [](TFormSendAnEmail&) {});
}

void TDlgWrapper::ShowMyAddresses(QWidget* parent) {
    TPelmaraOL* main = TPelmaraOL::Global();
    // Sources is dereferenced below, so a missing main window, source list or session ends the
    // call without a dialog.
    if (!main || !main->Sources() || !main->SessionMain()) return;
    std::unique_ptr<TFormMyAddresses> dialog;
    {
        TCltHourglass hourglass;
        // ShowModal cannot be used here, since this constructor takes the session and sources
        // besides the parent.
        dialog = std::make_unique<TFormMyAddresses>(parent, main->SessionMain(), *main->Sources());
    }
    dialog->exec();
}

// The result holds at most one driver, never a null one, and is empty while there is no main
// window or driver.
std::vector<TMdoDriver*> TDlgWrapper::SourceDrivers() {
    std::vector<TMdoDriver*> drivers;
    if (TPelmaraOL* main = TPelmaraOL::Global())
        if (main->MainDriver()) drivers.push_back(main->MainDriver());
    return drivers;
}
