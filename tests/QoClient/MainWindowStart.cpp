/*
 * Shows a main window and runs a nested event loop until its start-up ends, and gives a test fresh
 * user folders, registry roots and globals that it releases afterwards.
 */
#include "MainWindowStart.h"

#include "DlgMain.h"
#include "DlgSync.h"
#include "DlgSyncStatus.h"
#include "JubGlobal.h"
#include "QoGlobal.h"
#include "SampleProfile.h"

#include "TestSupport.h"
#include "WinNotifier.h"
#include "WinRegistry.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

bool StartMainWindow(TPelmaraOL& window) {
    QEventLoop loop;
    QObject::connect(&window, &TPelmaraOL::StartupCompleted, &loop, &QEventLoop::quit);
    QObject::connect(&window, &TPelmaraOL::Closed, &loop, &QEventLoop::quit);
    window.show();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard only
    loop.exec();
    // The loop ends alike on completion, closing or the 60 second guard, so the answer comes from
    // the window itself.
    return window.StartupDone();
}

void UseFreshUserFolders() {
    // setenv copies the value, so the temporary path string may die with the statement.
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        setenv(folder, TestSupport::MakeTempDir(folder).c_str(), 1);
    // Opened again on first use, in the new settings folder, where the profile tool writes too.
    for (Win::TRegRoot root : {Win::HKEY_CLASSES_ROOT, Win::HKEY_CURRENT_USER, Win::HKEY_LOCAL_MACHINE})
        Win::SetRegistry(root, nullptr);
}

void TNewSampleUserTest::SetUp() {
    UseFreshUserFolders();
    SampleProfile::Make();
    setenv("PEL_CATALOG_SETUP", "defaults", 1);
    TFormSync::OnProgressDialog = [](TFormSyncStatus& progress) {
        QObject::connect(&progress, &TFormSyncStatus::RunEnded, &progress, &QDialog::accept);
    };
    JubGlobalInitialize();
    QoGlobalInitialize();
    Win::HeadlessNotifier().Clear();
}

void TNewSampleUserTest::TearDown() {
    // The hook is static and would otherwise outlive this test.
    TFormSync::OnProgressDialog = {};
    unsetenv("PEL_CATALOG_SETUP");
    QoGlobalFinalize();
    JubGlobalFinalize();
}
