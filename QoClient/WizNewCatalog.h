#pragma once
// The "Catalog Setup" wizard: makes a catalog in a directory, registers it for the user's store,
// adds the store as its first source and fills it by a full synchronisation.
//
// How an earlier catalog in the directory is replaced:
//  1. Its files (the catalog's file list with the record manager's companions) are renamed into a
//     hidden folder of the directory before anything new is written, so the new catalog never
//     meets an old table or journal.
//  2. When the new catalog stands, the old files go to the trash; a file that cannot go there
//     stays in the hidden folder and the user is told where; nothing is deleted.
//  3. When creation fails, the new catalog's files and registration are removed, the old files
//     come back, the old catalog is registered again and the active catalog setting is restored.

#include "RtlGuid.h"
#include "RtlText.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TJubWizButton;
class TMdoDriver;
class TWizControl;
class TWizState;

// The earlier catalog files of one directory while a new catalog is made there.
class TCltOldCatalogFiles {
public:
    // The files of a catalog directory: the catalog's file list and the record manager's
    // companions of each (write-ahead log, shared memory, rollback journal), its redo journal and
    // the markers of the contact import and the bulk-mail reprocessing.
    static Rtl::TStringList CatalogFiles();

    // Moves the catalog files present in the directory aside; a directory without a catalog is
    // left alone. EQoError when one cannot be moved (those already moved come back first).
    void SetAside(const std::string& directory);
    // Removes the catalog files made since SetAside and moves the old ones back; false with the
    // reason when one could not be moved back (it stays in the aside folder).
    bool PutBack(std::string& error);
    // Moves the old files to the trash; false with the reason when one could not go there (it
    // stays in the aside folder, which is then kept).
    bool MoveToTrash(std::string& error);

    bool Empty() const { return FMoved.empty(); }
    // The old catalog's GUID and name (zero and empty when none was there).
    const Rtl::TGUID& OldCatalog() const { return FOldCatalog; }
    const std::string& OldCatalogName() const { return FOldName; }
    const std::string& AsideFolder() const { return FAside; }

private:
    using TMover = std::function<bool(const std::string& name, std::string& reason)>;
    // Moves each file set aside; those that cannot be moved stay listed, and the aside folder
    // goes once it is empty.
    bool MoveEach(const TMover& move, std::string& error);
    bool MoveBack(std::string& error);

    std::string FDirectory;
    std::string FAside;
    // Catalog files that stayed in the directory (those of a directory without a catalog).
    Rtl::TStringList FKept;
    Rtl::TStringList FMoved;
    Rtl::TGUID FOldCatalog{};
    std::string FOldName;
};

class TFormNewCatalog : public QDialog {
    Q_OBJECT
public:
    enum : int { wsWelcome = 1, wsIntro = 2, wsCatalog = 3, wsLast = 4 };

    explicit TFormNewCatalog(QWidget* parent = nullptr);
    ~TFormNewCatalog() override;

    // Given by the main window before the wizard is shown.
    std::string CatalogDirectory;
    // The store of the new catalog; not owned (the main window keeps it for its views).
    TMdoDriver* Driver = nullptr;
    // The user chose to recreate a damaged catalog or to make one at a chosen place.
    uint8_t RecreateCatalog = 0;
    // The main window's views, so that no catalog is open while the new one is made.
    std::function<void()> OnDestroyViews;
    std::function<void()> OnCreateViews;
    // Cancel ends the program (the start-up's wizard), so the user is asked first; from the menu
    // the program goes on with its catalog and Cancel only closes the wizard.
    bool CancelEndsProgram = true;
    // The first full synchronisation of the new catalog; none skips it.
    std::function<void(QWidget* parent)> OnFirstSync;

    // When PEL_CATALOG_SETUP is "defaults" the program makes the catalog without showing the
    // wizard, as if every page was accepted (unattended starts: tests, scripted runs).
    static bool Unattended();
    // The steps of the wizard's pages without showing it; mrOk, or the creation's error.
    int RunUnattended();

    // Steps of leaving Intro.
    void CreateCatalog();
    void FirstSync();

    TWizControl& Wizard() const { return *FWizard; }
    int CurrentState() const;
    QPushButton* ButtonBack() const { return FBack; }
    QPushButton* ButtonNext() const { return FNext; }
    QPushButton* ButtonCancel() const { return FCancel; }

    // Cancel closes with mrCancel; when it ends the program, only after the user agreed.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* MakePage(const char* name, const QString& title, const QString& text);
    void EnterState(TWizState& state, bool back);
    void BeforeLeave(TWizState& state, bool back, bool& cancel);
    void AfterCatalogMade();
    void BrowseClick();

    QStackedWidget* FPages;
    QWidget* FWelcome;
    QWidget* FIntro;
    QWidget* FCatalog;
    QWidget* FLast;
    QLineEdit* FLocation;
    QLabel* FStore;
    QPushButton* FBack;
    QPushButton* FNext;
    QPushButton* FCancel;
    QPushButton* FHelp;
    std::unique_ptr<TJubWizButton> FBackButton;
    std::unique_ptr<TJubWizButton> FNextButton;
    std::unique_ptr<TWizControl> FWizard;
    bool FStarted = false;
};
