#pragma once
// The "Locate Missing Catalog" dialog: the user points to the folder a catalog moved to, or
// chooses a folder for a new catalog. Opened from the menu on an open catalog it reads "Catalogs"
// and says where the catalog is instead of that it is missing.
//
// Results: mrOk when a complete catalog with the expected GUID was found (its path is registered
// at once); mrCancel with CreateCatalog set and Directory chosen when a new catalog is to be made
// there; mrCancel without CreateCatalog when the user gave up.

#include "RtlGuid.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QLineEdit;

// A folder a catalog can be made in: an absolute path that normalises to itself (no "." or ".."
// parts, no doubled separators) whose nearest existing ancestor is a writable folder.
bool IsValidCatalogFolderPath(const std::string& path);
// The path made absolute against the working folder, without a trailing separator.
std::string AbsoluteFolderPath(const std::string& path);

// Why the dialog is shown: the start found no catalog where one is registered, or the user chose
// File > Catalogs... with a catalog open.
enum class TCatalogsCase { Missing, Chosen };

class TFormCatalogs : public QDialog {
    Q_OBJECT
public:
    explicit TFormCatalogs(QWidget* parent = nullptr, TCatalogsCase shownFor = TCatalogsCase::Missing);

    // Set by the main window to the active catalog's GUID; zero when opened from the action.
    Rtl::TGUID ExpectedCatalog{};
    // The chosen folder (with a trailing separator).
    std::string Directory;
    // The user asked for a new catalog in Directory.
    uint8_t CreateCatalog = 0;

    QLineEdit* Edit() const { return FEdit; }
    void OkClick();
    void CreateClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Create's checks; throws nothing.
    void CreateChecked();
    void BrowseClick();

    QLineEdit* FEdit;
    bool FShown = false;
};
