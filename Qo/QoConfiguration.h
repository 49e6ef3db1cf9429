#pragma once
// The program's settings in the registry. Every setting is one entry with its subkey, name, type
// and default, read on first use and written when modified settings are saved. Beside them live
// the values that are not single settings: temporary files still to delete, the programs chosen
// to open attachments, window placements, bar layouts and control values, and the catalogs
// registered by GUID. Window, tool-bar and cool-bar routines work through the small interfaces
// below, which the GUI's forms implement.

#include "BtrCall.h"
#include "JubRegIniEntry.h"
#include "QoExceptions.h"
#include "QoResourceString.h"

#include "RtlGuid.h"
#include "RtlText.h"
#include "WinRegIni.h"
#include "WinSync.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A log that lives in the active catalog's folder was asked for while no catalog is active.
QO_DECLARE_FIXED_ERROR(EQoErrorNoActiveCatalog, QoResourceString::SNoActiveCatalog);

enum TQoWindowState : int32_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

struct TQoFormPlacement {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TQoWindowState WindowState = wsNormal;
};

// What a form shows of itself to the placement routines.
class TQoPlacedForm {
public:
    virtual ~TQoPlacedForm() = default;
    virtual std::string FormName() const = 0;
    virtual TQoFormPlacement GetPlacement() const = 0;
    virtual void SetPlacement(const TQoFormPlacement& placement) = 0;
};

// The parts of a placement that RestoreFormPlacement applies.
enum TQoPlacementPart { ppPosition = 0, ppSize = 1, ppWindowState = 2 };

// A cool bar whose bands each hold one control, known by its name.
class TQoCoolBar {
public:
    virtual ~TQoCoolBar() = default;
    virtual int BandCount() const = 0;
    virtual std::string BandControl(int index) const = 0;
    virtual bool BandBreak(int index) const = 0;
    virtual void ClearBands() = 0;
    virtual void AddBand(const std::string& control, bool lineBreak, int32_t width) = 0;
    virtual int32_t ControlWidth(const std::string& control) const = 0;
    virtual void SetControlWidth(const std::string& control, int32_t width) = 0;
};

class TQoToolBar {
public:
    virtual ~TQoToolBar() = default;
    // Whether the buttons show the bar's image list.
    virtual void SetImagesShown(bool shown) = 0;
    virtual void SetShowCaptions(bool show) = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual void SetButtonSize(int32_t width, int32_t height) = 0;
};

// The message font as the settings hold it.
struct TQoMessageFont {
    static constexpr int32_t fsBold = 1;
    static constexpr int32_t fsItalic = 2;
    static constexpr int32_t fsUnderline = 4;
    static constexpr int32_t fsStrikeOut = 8;

    std::string Name;
    int32_t Size = 0;
    int32_t Color = 0;
    int32_t Style = 0;  // the fs* bits
    int32_t Charset = 0;
};

class TQoConfiguration {
public:
    // The program's key below the current user (and below the local machine for Install).
    static constexpr const char* BasePath = "Software\\Brumel\\Tavrin Organizer\\1.0";
    // The record-manager engine's own key below the local machine.
    static constexpr const char* EngineSettingsPath = BTR_SETTINGS_KEY;
    // The system window-text colour.
    static constexpr int32_t clWindowText = static_cast<int32_t>(0x80000008u);

    // On the process's registry roots; nothing is read yet.
    TQoConfiguration();
    // On the given storages (tests); not owned.
    TQoConfiguration(Win::TWinRegIni& localMachine, Win::TWinRegIni& currentUser);
    ~TQoConfiguration();
    TQoConfiguration(const TQoConfiguration&) = delete;
    TQoConfiguration& operator=(const TQoConfiguration&) = delete;

    // The settings; each is owned by the configuration and named by its subkey and value.
    TJubRegIniEntry* ActiveCatalog;
    TJubRegIniEntry* ArchiveLastRun;
    TJubRegIniEntry* ArchiveLogDetails;
    TJubRegIniEntry* ArchiveMaximumLogSize;
    TJubRegIniEntry* UIStateAttachColWidth;
    TJubRegIniEntry* UIStateDefaultColWidth;
    TJubRegIniEntry* UIStateFixedFont;
    TJubRegIniEntry* UIStateHtmlDefFont;
    TJubRegIniEntry* UIStateMessageFontColor;
    TJubRegIniEntry* UIStateMessageFontName;
    TJubRegIniEntry* UIStateMessageFontStyle;
    TJubRegIniEntry* UIStateMessageFontSize;
    TJubRegIniEntry* UIStateMessageFontCharset;
    TJubRegIniEntry* UIStateFilterPanel;
    // The folder an attachment was last saved to.
    TJubRegIniEntry* UIStateAttachSaveFolder;
    // The message that the preview is showing and has not finished showing (hexadecimal entry id).
    TJubRegIniEntry* UIStatePreviewPending;
    TJubRegIniEntry* EngineCacheSize;  // local machine
    TJubRegIniEntry* InstallPath;      // local machine
    // Declared on the Catalogs key; the catalog routines read and write them per catalog.
    TJubRegIniEntry* CatalogsMessageStoreId;
    TJubRegIniEntry* CatalogsName;
    TJubRegIniEntry* CatalogsPath;
    TJubRegIniEntry* CatalogsType;
    TJubRegIniEntry* CatalogsViewState;
    TJubRegIniEntry* OptionsCleanReadHours;
    TJubRegIniEntry* OptionsCleanReadUnits;
    TJubRegIniEntry* OptionsCleanUnreadHours;
    TJubRegIniEntry* OptionsCleanUnreadUnits;
    TJubRegIniEntry* OptionsHtmlViewer;
    TJubRegIniEntry* OptionsOnOutlookStartup;
    TJubRegIniEntry* OptionsPrintHeader;
    TJubRegIniEntry* OptionsAlertExtensionList;
    // The maker's web site that the Help menu opens.
    TJubRegIniEntry* OptionsWebAddress;
    TJubRegIniEntry* ConfirmMessageDelete;
    TJubRegIniEntry* ConfirmMessageRecycle;
    TJubRegIniEntry* ConfirmNameFolderMerge;
    TJubRegIniEntry* ConfirmShortcutsAlso;
    TJubRegIniEntry* ConfirmUnrecycle;
    TJubRegIniEntry* DebugDeveloper;
    TJubRegIniEntry* DebugUser;
    TJubRegIniEntry* DebugLogErrors;
    TJubRegIniEntry* FilterNames;
    TJubRegIniEntry* FormatFolderNames;
    TJubRegIniEntry* FormatNameSeparator;
    TJubRegIniEntry* FormatReceivedColor;
    TJubRegIniEntry* FormatRelativeDates;
    TJubRegIniEntry* FormatSentColor;
    TJubRegIniEntry* FormatStartOfWeek;
    TJubRegIniEntry* FormatSummaryNames;
    TJubRegIniEntry* SearchPhrase;
    TJubRegIniEntry* SyncLastStatus;
    TJubRegIniEntry* SyncLastRun;
    TJubRegIniEntry* SyncLogDetails;
    TJubRegIniEntry* SyncMaximumLogSize;

    // Logs. The error log lives in the active catalog's folder, or in the state folder while no
    // catalog (or no catalog folder) is registered as active.
    std::string GetErrorLogName();
    std::string GetErrorLogBackupName();
    // These need an active catalog: EQoErrorNoActiveCatalog without one (or without its folder),
    // EConvertError when the active catalog's text is not a GUID.
    std::string GetSyncLogName();
    std::string GetSyncLogBackupName();
    std::string GetSupportLogName();

    // Catalog registrations, read fresh.
    std::string GetCatalogName(const Rtl::TGUID& catalog);
    std::string GetCatalogPath(const Rtl::TGUID& catalog);
    std::string GetCatalogMessageStoreId(const Rtl::TGUID& catalog);
    // Saved at once: the catalog's folder moved.
    void SetCatalogPath(const Rtl::TGUID& catalog, const std::string& path);
    std::string GetViewState(const Rtl::TGUID& catalog, const std::string& viewName);
    // Saved at once.
    void SetViewState(const Rtl::TGUID& catalog, const std::string& viewName, const std::string& state);
    // Removes the duplicates of the catalog, then writes its registration, each value saved at once.
    void RegisterCatalog(const Rtl::TGUID& catalog, int32_t catalogType, const std::string& messageStoreId,
                         const std::string& path, const std::string& name);
    // Deletes the catalog's registration with its subkeys (a catalog whose creation failed).
    void UnregisterCatalog(const Rtl::TGUID& catalog);
    // Deletes the other registrations of the same name and message store, with their subkeys.
    void RemoveDuplicateCatalogs(const Rtl::TGUID& catalog, const std::string& name, const std::string& messageStoreId);
    // The first registration (in registry order) of this name and store becomes the active
    // catalog, saved at once; without one the active catalog becomes "" (pending) and the answer
    // is false. Without any registration nothing changes.
    bool SelectCatalog(const std::string& name, const std::string& messageStoreId);

    // Temporary files still to delete. Registering takes the first free number; the enumeration
    // removes each name it answers and ends with "".
    void RegisterTempFile(const std::string& fileName);
    std::string FirstTempFile();
    std::string NextTempFile();

    // The program chosen to open attachments of an extension ("" when none).
    std::string GetOpenAttachProgram(const std::string& extension);
    void SetOpenAttachProgram(const std::string& extension, const std::string& program);
    // Adds the non-empty pieces of AlertExtensionList (split at blanks and commas) to the list and
    // stores the value, so the default is stored on first use.
    void GetAlertExtensions(Rtl::TStringList& list);

    void LoadMessageFont(TQoMessageFont& font);
    // Also saves every other modified setting.
    void SaveMessageFont(const TQoMessageFont& font);

    // "Left, Top, Width, Height, WindowState, " per form; a restored number applies only when it is
    // a valid integer, and a missing value changes nothing.
    void SaveFormPlacement(const TQoPlacedForm& form);
    void RestoreFormPlacement(TQoPlacedForm& form, const std::vector<TQoPlacementPart>& parts);

    // Per-control values named form.control.type; the type's low 16 bits give the kind: 3 (integer),
    // 11 (boolean), 256 (string), so that 65539 is a second integer of the same control; any other
    // kind reads 0 and writes nothing.
    void WriteControlValue(const std::string& formName, const std::string& controlName, int32_t typeNumber,
                           const TJubRegIniValue& value);
    void ReadControlValue(const std::string& formName, const std::string& controlName, TJubRegIniValue& value,
                          const TJubRegIniValue& defaultValue, int32_t typeNumber);

    // The main window's cool bar: which of the two bands comes first, and each band's width and
    // line break.
    void SaveCoolBarState(const std::string& formName, const TQoCoolBar& coolBar, const std::string& toolBar,
                          const std::string& menuBar);
    void RestoreCoolBar(const std::string& formName, TQoCoolBar& coolBar, const std::string& toolBar,
                        const std::string& menuBar);
    static void SetToolBarMode(TQoToolBar& toolBar, bool showCaptions, bool showImages);

    void SaveModified();

private:
    TJubRegIniEntry* Declare(Win::TWinRegIni& regIni, const std::string& subKey, const char* valueName,
                             int32_t dataType, TJubRegIniValue defaultValue);
    // A fresh entry like a declared catalog entry, on the registration key keyName (below Catalogs).
    std::unique_ptr<TJubRegIniEntry> CatalogEntry(const TJubRegIniEntry& declared, const std::string& keyName,
                                                  const std::string& valueName = std::string()) const;
    // The active catalog's folder with a trailing '/'; "" without one.
    std::string ActiveCatalogFolder();
    std::string RequireActiveCatalogFolder();
    void SaveBandState(const std::string& formName, const TQoCoolBar& coolBar, const std::string& control);
    void AddCoolBand(const std::string& formName, TQoCoolBar& coolBar, const std::string& control);
    std::string NextTempFileLocked();

    Win::TWinRegIni& FLocalMachine;
    Win::TWinRegIni& FCurrentUser;
    TJubRegIniList FList;
    // Registering and enumerating temporary files, across threads and processes.
    Win::TWinNamedMutex FTempFileMutex;
    int32_t FTempFilePosition = 0;
};
