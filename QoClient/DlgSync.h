#pragma once
// The "Synchronize" dialog: the store's mail folders as a check-box tree, the full and quick
// synchronisation buttons, and the run itself (RunSync), which shows the progress dialog and
// afterwards brings the catalog's session, sources, views and store events back.

#include "AppSyncModes.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QPushButton;
class QStackedWidget;
class TCltSyncContext;
class TFormSyncStatus;
class TJubArchiveTreeView;
class TQoSession;

class TFormSync : public QDialog {
    Q_OBJECT
public:
    explicit TFormSync(QWidget* parent = nullptr);
    ~TFormSync() override;

    // With a mode, runs that pass at once (true); without, shows the dialog and answers whether
    // it closed with OK. The run's summary waits for its OK unless it closes at the end.
    static bool Execute(QWidget* parent, TQoSession* session, std::optional<TSyncPassMode> runAtOnce,
                        bool closeAtEnd = false);

    // EQoError "No message source is defined" when the catalog has no source with a driver.
    void Setup(TQoSession* session);
    void RunSync(TSyncPassMode mode);
    // Checks every folder and runs.
    void SyncButtonClick(TSyncPassMode mode);
    // The tree's popup commands on the selected node, alone or with its subfolders.
    void CheckSelected(bool checked, bool withSubfolders);

    TCltSyncContext* Context() const { return FContext.get(); }
    TJubArchiveTreeView* Tree = nullptr;
    QStackedWidget* Pages = nullptr;
    QWidget* PageSyncBoth = nullptr;
    QWidget* PageSyncFull = nullptr;
    QMenu* PopupTree = nullptr;
    // Given to the run's progress dialog.
    bool CloseAtEnd = false;

    // Called with the progress dialog before it is shown (tests drive it from here).
    static std::function<void(TFormSyncStatus&)> OnProgressDialog;

private:
    TQoSession* FSession = nullptr;
    std::unique_ptr<TCltSyncContext> FContext;
};
