#include "MainWindowStart.h"

#include "DlgMain.h"

#include <QEventLoop>
#include <QTimer>

bool StartMainWindow(TPelmaraOL& window) {
    QEventLoop loop;
    QObject::connect(&window, &TPelmaraOL::StartupCompleted, &loop, &QEventLoop::quit);
    QObject::connect(&window, &TPelmaraOL::Closed, &loop, &QEventLoop::quit);
    window.show();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard only
    loop.exec();
    return window.StartupDone();
}
