#pragma once
// Opens the program's dialogs on behalf of other windows: each launcher shows the hourglass while
// it makes the dialog, shows it modally over the parent and frees it.

#include "AppSyncModes.h"

#include <functional>
#include <optional>
#include <vector>

class QWidget;
class TMdoDriver;
class TQoSession;

class TDlgWrapper {
public:
    static void ShowAbout(QWidget* parent);
    // Synchronize.log with Synchronize.OLD, newest first, every entry expanded.
    static void ShowSyncLog(QWidget* parent);
    static void ShowOptions(QWidget* parent, TQoSession* session, int page);
    // With a mode, that pass at once (true); without, the Synchronize dialog, true when it closed
    // with OK. closeAtEnd: the run's summary closes itself.
    static bool ShowSynchronize(QWidget* parent, TQoSession* session, std::optional<TSyncPassMode> runAtOnce,
                                bool closeAtEnd = false);
    // Support.log in file order.
    static void ShowSupportLog(QWidget* parent);
    static void ShowSendAnEmail(QWidget* parent);
    // The own-address scan and contact import on demand, over the main window's catalog and sources;
    // nothing without a catalog.
    static void ShowMyAddresses(QWidget* parent);

    // The drivers of the catalog's sources for the support log; the main window's driver until the
    // main window gives its sources.
    static std::vector<TMdoDriver*> SourceDrivers();
    // The main window's refresh of the current view's content (after options change); may be empty.
    static std::function<void()> RefreshCurrentView;
};
