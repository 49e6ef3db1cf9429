/*
 * Keeps the program's settings in the registry. The constructor declares the fixed settings as
 * entries with key, value name, type and default; one list owns them and saves them together.
 * Settings of a single catalog use short-lived entries that CatalogEntry builds from the declared
 * ones. Temporary files, attachment programs, form placements and tool bar layouts go straight to
 * the current user's store, and there a registry failure is logged and the caller carries on with
 * defaults.
 */
#include "QoConfiguration.h"

#include "JubGlobal.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "WinFolders.h"
#include "WinRegistry.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// These codes type the declared entries and also form the low 16 bits of the type numbers that
// control values are stored under.
constexpr int32_t varInteger = TJubRegIniEntry::varInteger;
constexpr int32_t varBoolean = TJubRegIniEntry::varBoolean;
constexpr int32_t varString = TJubRegIniEntry::varString;

std::string Key(const char* subKey) { return std::string(TQoConfiguration::BasePath) + "\\" + subKey; }

// Each catalog has a subkey here named by its GUID, and a ViewState key below that.
const std::string kCatalogsKey = Key("Catalogs");
const std::string kTemporaryFilesKey = Key("TemporaryFiles");
const std::string kOpenAttachKey = Key("OpenAttach");
const std::string kUIStateKey = Key("UIState");

// Registered files are the values "Filename1", "Filename2" and so on; the count value holds the
// highest number to look at, not how many there are.
const char* const kTempFileStem = "Filename";
const char* const kTempFileCount = "NumberOfTempFiles";
// Holds no form name, so all forms with a cool bar share one band order.
const char* const kMenuFirst = "MenuFirst";

// The Windows runnable types, then this platform's.
const char* const kDefaultAlertExtensions =
    "exe,com,bat,vxd,386,sys,dll,scr,ole,shs,cmd,ovl,bin,ocx,class,desktop,sh,py,pl,jar,AppImage,run,";

// Used for a band that has no stored width.
constexpr int32_t kDefaultBandWidth = 100;
constexpr int32_t kCaptionOnlyBarHeight = 22;
constexpr int32_t kImageButtonWidth = 30;
constexpr int32_t kImageButtonHeight = 22;

std::string TempFileName(int32_t number) { return kTempFileStem + Rtl::IntToStr(number); }

std::string CatalogKeyName(const Rtl::TGUID& catalog) { return Rtl::GuidToString(catalog); }

// Reads in 64 bits so that a number too large for 32 is noticed instead of wrapping: "4294967296"
// gives no value, " 12" gives 12. The marker for unreadable text lies outside the 32-bit range, so
// no valid number can be mistaken for it.
std::optional<int32_t> ToInt32(const std::string& text) {
    constexpr int64_t kBad = std::numeric_limits<int64_t>::min();
    int64_t value = Rtl::StrToIntDef(Rtl::Trim(text), kBad);
    if (value == kBad || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// The operations on values outside the entries go on after a registry failure (defaults apply, the
// value stays unwritten); what failed goes to the error log. Called in a catch block.
void LogSwallowedFailure() noexcept {
    // Throwing again with no operand brings back the exception being handled, so its type can be
    // told apart here; outside a catch block this would end the program.
    try {
        throw;
    } catch (const std::exception& e) {
        // Without a handler installed the failure is dropped without a trace.
        if (ExceptionHandler) ExceptionHandler->LogException(e, false);
    } catch (...) {
        if (ExceptionHandler) ExceptionHandler->LogText("A registry operation failed with an unknown error.");
    }
}

}  // namespace

// Uses the process's own stores; the other constructor takes any two, such as stores in memory.
TQoConfiguration::TQoConfiguration()
    : TQoConfiguration(Win::Registry(Win::HKEY_LOCAL_MACHINE), Win::Registry(Win::HKEY_CURRENT_USER)) {}

// Both stores are kept by reference, and the entries keep a pointer to theirs, so the stores must
// outlive this object. The mutex name is the same in each process, which makes the temporary file
// list safe to change from several at once.
TQoConfiguration::TQoConfiguration(Win::TWinRegIni& localMachine, Win::TWinRegIni& currentUser)
    : FLocalMachine(localMachine), FCurrentUser(currentUser), FTempFileMutex("QoConfiguration-TemporaryFiles") {
    Win::TWinRegIni& cu = currentUser;
    const std::string active = Key("Active"), archive = Key("Archive"), ui = Key("UIState"), options = Key("Options"),
                      confirm = Key("Confirm"), debug = Key("Debug"), filter = Key("Filter"), format = Key("Format"),
                      search = Key("Search"), sync = Key("Sync");
    using S = std::string;
    ActiveCatalog = Declare(cu, active, "Catalog", varString, S());
    ArchiveLastRun = Declare(cu, archive, "LastRun", varString, S());
    ArchiveLogDetails = Declare(cu, archive, "LogDetails", varBoolean, true);
    ArchiveMaximumLogSize = Declare(cu, archive, "MaximumLogSize", varInteger, 32768);
    UIStateAttachColWidth = Declare(cu, ui, "AttachColWidth", varString, S());
    UIStateDefaultColWidth = Declare(cu, ui, "DefaultColWidth", varString, S());
    UIStateFixedFont = Declare(cu, ui, "FixedFont", varBoolean, false);
    UIStateHtmlDefFont = Declare(cu, ui, "HtmlDefFont", varInteger, 2);
    UIStateMessageFontColor = Declare(cu, ui, "MessageFontColor", varInteger, clWindowText);
    UIStateMessageFontName = Declare(cu, ui, "MessageFontName", varString, S("Arial"));
    UIStateMessageFontStyle = Declare(cu, ui, "MessageFontStyle", varInteger, 0);
    UIStateMessageFontSize = Declare(cu, ui, "MessageFontSize", varInteger, 10);
    UIStateMessageFontCharset = Declare(cu, ui, "MessageFontCharset", varInteger, 0);
    UIStateFilterPanel = Declare(cu, ui, "FilterPanel", varInteger, 0);
    UIStateAttachSaveFolder = Declare(cu, ui, "AttachSaveFolder", varString, S());
    UIStatePreviewPending = Declare(cu, ui, "PreviewPending", varString, S());
    // This entry and InstallPath are the two that belong to the local machine; the rest are per
    // user.
    EngineCacheSize =
        Declare(localMachine, EngineSettingsPath, BTR_SETTING_CACHE_SIZE, varInteger, BTR_CACHE_SIZE_DEFAULT);
    InstallPath = Declare(localMachine, Key("Install"), "Path", varString, S());
    // The Catalogs entries serve as patterns: CatalogEntry takes their value name, type, default
    // and store and puts them under the key of one catalog.
    CatalogsMessageStoreId = Declare(cu, kCatalogsKey, "MessageStoreId", varString, S());
    CatalogsName = Declare(cu, kCatalogsKey, "Name", varString, S());
    CatalogsPath = Declare(cu, kCatalogsKey, "Path", varString, S());
    CatalogsType = Declare(cu, kCatalogsKey, "Type", varInteger, 0);
    // Has no value name of its own because the name of the view is supplied with each call.
    CatalogsViewState = Declare(cu, kCatalogsKey, "", varString, S());
    OptionsCleanReadHours = Declare(cu, options, "CleanReadHours", varInteger, -1);
    OptionsCleanReadUnits = Declare(cu, options, "CleanReadUnits", varInteger, 0);
    OptionsCleanUnreadHours = Declare(cu, options, "CleanUnreadHours", varInteger, -1);
    OptionsCleanUnreadUnits = Declare(cu, options, "CleanUnreadUnits", varInteger, 0);
    OptionsHtmlViewer = Declare(cu, options, "HtmlViewer", varInteger, 0);
    OptionsOnOutlookStartup = Declare(cu, options, "OnOutlookStartup", varInteger, -1);
    OptionsPrintHeader = Declare(cu, options, "PrintHeader", varString, S());
    OptionsAlertExtensionList = Declare(cu, options, "AlertExtensionList", varString, S(kDefaultAlertExtensions));
    OptionsWebAddress = Declare(cu, options, "WebAddress", varString, S("https://www.brumel.example/"));
    ConfirmMessageDelete = Declare(cu, confirm, "MessageDelete", varBoolean, true);
    ConfirmMessageRecycle = Declare(cu, confirm, "MessageRecycle", varBoolean, true);
    ConfirmNameFolderMerge = Declare(cu, confirm, "NameFolderMerge", varBoolean, true);
    ConfirmShortcutsAlso = Declare(cu, confirm, "ShortcutsAlso", varBoolean, true);
    ConfirmUnrecycle = Declare(cu, confirm, "Unrecycle", varBoolean, true);
    DebugDeveloper = Declare(cu, debug, "Developer", varBoolean, false);
    DebugUser = Declare(cu, debug, "User", varBoolean, false);
    DebugLogErrors = Declare(cu, debug, "LogErrors", varBoolean, false);
    FilterNames = Declare(cu, filter, "Names", varInteger, 1);
    FormatFolderNames = Declare(cu, format, "FolderNames", varString, S("+2, 0 1 - 3 4"));
    FormatNameSeparator = Declare(cu, format, "NameSeparator", varString, S(";"));
    FormatReceivedColor = Declare(cu, format, "ReceivedColor", varInteger, 0x800000);
    FormatRelativeDates = Declare(cu, format, "RelativeDates", varBoolean, true);
    FormatSentColor = Declare(cu, format, "SentColor", varInteger, clWindowText);
    FormatStartOfWeek = Declare(cu, format, "StartOfWeek", varInteger, 2);
    FormatSummaryNames = Declare(cu, format, "SummaryNames", varString, S("-2, 0 1 - 3 4"));
    SearchPhrase = Declare(cu, search, "Phrase", varString, S());
    SyncLastStatus = Declare(cu, sync, "LastStatus", varInteger, 0);
    SyncLastRun = Declare(cu, sync, "LastRun", varString, S());
    SyncLogDetails = Declare(cu, sync, "LogDetails", varBoolean, false);
    SyncMaximumLogSize = Declare(cu, sync, "MaximumLogSize", varInteger, 32768);
}

// The entry members are plain pointers into this list, so none of them may be used once it is
// freed.
TQoConfiguration::~TQoConfiguration() { FList.FreeEntries(); }

// The list takes ownership and the returned pointer is only borrowed. The entry remembers the
// store it was declared for, which is how one list can serve both roots.
TJubRegIniEntry* TQoConfiguration::Declare(Win::TWinRegIni& regIni, const std::string& subKey, const char* valueName,
                                           int32_t dataType, TJubRegIniValue defaultValue) {
    return FList.Add(std::make_unique<TJubRegIniEntry>(subKey, valueName, dataType, std::move(defaultValue), &regIni));
}

void TQoConfiguration::SaveModified() { FList.SaveModified(); }

// Catalogs

std::unique_ptr<TJubRegIniEntry> TQoConfiguration::CatalogEntry(const TJubRegIniEntry& declared,
                                                                const std::string& keyName,
                                                                const std::string& valueName) const {
    // The new entry belongs to the caller and not to the list, so SaveModified does not reach it
    // and a setter must call Save itself. An empty valueName means the declared one.
    return std::make_unique<TJubRegIniEntry>(kCatalogsKey + "\\" + keyName,
                                             valueName.empty() ? declared.ValueName() : valueName, declared.DataType(),
                                             declared.Default(), declared.RegIni());
}

std::string TQoConfiguration::GetCatalogName(const Rtl::TGUID& catalog) {
    return CatalogEntry(*CatalogsName, CatalogKeyName(catalog))->GetAsString();
}

std::string TQoConfiguration::GetCatalogPath(const Rtl::TGUID& catalog) {
    return CatalogEntry(*CatalogsPath, CatalogKeyName(catalog))->GetAsString();
}

std::string TQoConfiguration::GetCatalogMessageStoreId(const Rtl::TGUID& catalog) {
    return CatalogEntry(*CatalogsMessageStoreId, CatalogKeyName(catalog))->GetAsString();
}

void TQoConfiguration::SetCatalogPath(const Rtl::TGUID& catalog, const std::string& path) {
    auto entry = CatalogEntry(*CatalogsPath, CatalogKeyName(catalog));
    entry->SetAsString(path);
    entry->Save();
}

// Each view has its own value, named after it, under the catalog's ViewState key, so removing the
// catalog's key removes its view states too.
std::string TQoConfiguration::GetViewState(const Rtl::TGUID& catalog, const std::string& viewName) {
    return CatalogEntry(*CatalogsViewState, CatalogKeyName(catalog) + "\\ViewState", viewName)->GetAsString();
}

void TQoConfiguration::SetViewState(const Rtl::TGUID& catalog, const std::string& viewName, const std::string& state) {
    auto entry = CatalogEntry(*CatalogsViewState, CatalogKeyName(catalog) + "\\ViewState", viewName);
    entry->SetAsString(state);
    entry->Save();
}

void TQoConfiguration::RegisterCatalog(const Rtl::TGUID& catalog, int32_t catalogType,
                                       const std::string& messageStoreId, const std::string& path,
                                       const std::string& name) {
    // Goes first so that an older key with the same name and store, under another GUID, cannot be
    // the one SelectCatalog finds.
    RemoveDuplicateCatalogs(catalog, name, messageStoreId);
    const std::string keyName = CatalogKeyName(catalog);
    // The four values are saved one after another, not as one step; an exception on the way leaves
    // the earlier ones written.
    auto nameEntry = CatalogEntry(*CatalogsName, keyName);
    nameEntry->SetAsString(name);
    nameEntry->Save();
    auto pathEntry = CatalogEntry(*CatalogsPath, keyName);
    pathEntry->SetAsString(path);
    pathEntry->Save();
    auto typeEntry = CatalogEntry(*CatalogsType, keyName);
    typeEntry->SetAsInteger(catalogType);
    typeEntry->Save();
    auto storeEntry = CatalogEntry(*CatalogsMessageStoreId, keyName);
    storeEntry->SetAsString(messageStoreId);
    storeEntry->Save();
}

void TQoConfiguration::UnregisterCatalog(const Rtl::TGUID& catalog) {
    const std::string key = kCatalogsKey + "\\" + CatalogKeyName(catalog);
    // Takes the whole subtree, view states included; a catalog that was never registered is passed
    // over.
    if (FCurrentUser.KeyExists(key)) FCurrentUser.DeleteKey(key);
}

void TQoConfiguration::RemoveDuplicateCatalogs(const Rtl::TGUID& catalog, const std::string& name,
                                               const std::string& messageStoreId) {
    // Clearing old keys is not essential to registering, so a failure here is logged and
    // RegisterCatalog goes on.
    try {
        const std::string own = CatalogKeyName(catalog);
        // The names arrive as a list of their own, so deleting keys inside the loop does not
        // disturb the iteration.
        for (const std::string& keyName : FCurrentUser.GetSubKeyNames(kCatalogsKey)) {
            // Key names ignore case, so the catalog's own key must be recognised in any spelling
            // or it would be deleted as its own duplicate.
            if (Rtl::SameText(keyName, own)) continue;
            // Both the store id and the name must match exactly; two catalogs that share just one
            // of them are both kept.
            if (CatalogEntry(*CatalogsMessageStoreId, keyName)->GetAsString() == messageStoreId &&
                CatalogEntry(*CatalogsName, keyName)->GetAsString() == name)
                FCurrentUser.DeleteKey(kCatalogsKey + "\\" + keyName);
        }
    } catch (...) {
        LogSwallowedFailure();
    }
}

// Makes the catalog with this name and store the active one. A match is saved at once. With no
// match the active id is emptied, while a missing Catalogs key or a failed listing returns false
// and leaves the id as it was.
bool TQoConfiguration::SelectCatalog(const std::string& name, const std::string& messageStoreId) {
    Rtl::TStringList keyNames;
    try {
        if (!FCurrentUser.KeyExists(kCatalogsKey)) return false;
        keyNames = FCurrentUser.GetSubKeyNames(kCatalogsKey);
    } catch (...) {
        LogSwallowedFailure();
        return false;
    }
    for (const std::string& keyName : keyNames) {
        Rtl::TGUID catalog;
        // A subkey whose name is no GUID cannot become the active catalog and is skipped.
        if (!Rtl::TryStringToGuid(keyName, catalog)) continue;
        if (CatalogEntry(*CatalogsMessageStoreId, keyName)->GetAsString() == messageStoreId &&
            CatalogEntry(*CatalogsName, keyName)->GetAsString() == name) {
            ActiveCatalog->SetAsGUID(catalog);
            ActiveCatalog->Save();
            return true;
        }
    }
    // Unlike the match above, this change is not saved here.
    ActiveCatalog->SetAsString("");
    return false;
}

// Logs

std::string TQoConfiguration::ActiveCatalogFolder() {
    std::string active = ActiveCatalog->GetAsString();
    // No active catalog is an ordinary state and gives an empty folder; a malformed id instead
    // raises EConvertError from StringToGuid below.
    if (active.empty()) return std::string();
    std::string path = GetCatalogPath(Rtl::StringToGuid(active));
    // An empty path must stay empty, because callers test for that and a lone delimiter would
    // point to the root folder.
    return path.empty() ? std::string() : Rtl::IncludeTrailingPathDelimiter(path);
}

std::string TQoConfiguration::RequireActiveCatalogFolder() {
    std::string folder = ActiveCatalogFolder();
    // Without this check the log names built from the folder would be relative to the current
    // directory.
    if (folder.empty()) throw EQoErrorNoActiveCatalog();
    return folder;
}

// Errors can occur before any catalog is chosen, so unlike the other logs this one falls back to
// the state folder instead of throwing.
std::string TQoConfiguration::GetErrorLogName() {
    std::string folder;
    try {
        folder = ActiveCatalogFolder();
    } catch (const Rtl::EConvertError&) {
        // A malformed active catalog id: the log goes to the state folder.
        LogSwallowedFailure();
    }
    return (folder.empty() ? Win::StateFolder() : folder) + "Error.log";
}

// Changes only the extension, so the backup "Error.OLD" lies in the same folder as the log,
// wherever that is.
std::string TQoConfiguration::GetErrorLogBackupName() { return Rtl::ChangeFileExt(GetErrorLogName(), ".OLD"); }

std::string TQoConfiguration::GetSyncLogName() { return RequireActiveCatalogFolder() + "Synchronize.log"; }

std::string TQoConfiguration::GetSyncLogBackupName() { return RequireActiveCatalogFolder() + "Synchronize.OLD"; }

std::string TQoConfiguration::GetSupportLogName() { return RequireActiveCatalogFolder() + "Support.log"; }

// Temporary files

void TQoConfiguration::RegisterTempFile(const std::string& fileName) {
    try {
        // Finding a free number and writing it are separate registry calls; without the mutex two
        // processes could pick the same number and one file would be forgotten.
        Win::TWinMutexLock lock(FTempFileMutex);
        const std::string& key = kTemporaryFilesKey;
        // Takes the first gap: with Filename1 and Filename3 stored, the new file becomes Filename2
        // and the count stays 3.
        int32_t number = 1;
        while (FCurrentUser.ValueExists(key, TempFileName(number))) ++number;
        FCurrentUser.WriteString(key, TempFileName(number), fileName);
        // The count is the highest number in use, so every registered file is found again.
        int32_t highest = number;
        for (const std::string& valueName : FCurrentUser.GetValueNames(key)) {
            // The count value itself lacks the stem and is passed over here.
            if (!Rtl::StartsText(kTempFileStem, valueName)) continue;
            // "Filename7" yields 7; a stem followed by something other than a number is ignored.
            if (auto n = ToInt32(valueName.substr(std::string(kTempFileStem).size()))) highest = std::max(highest, *n);
        }
        // Written only when it has to change, since each write rewrites the registry file.
        if (FCurrentUser.ReadInteger(key, kTempFileCount, 0) != highest ||
            !FCurrentUser.ValueExists(key, kTempFileCount))
            FCurrentUser.WriteInteger(key, kTempFileCount, highest);
    } catch (...) {
        LogSwallowedFailure();
    }
}

// Starts a pass over the registered files. Callers go on with NextTempFile until it answers an
// empty string; each name handed out is removed from the registry, so the caller takes over the
// file.
std::string TQoConfiguration::FirstTempFile() {
    try {
        Win::TWinMutexLock lock(FTempFileMutex);
        // The position is shared by all users of this object and is therefore changed only under
        // the mutex.
        FTempFilePosition = 0;
        return NextTempFileLocked();
    } catch (...) {
        LogSwallowedFailure();
        return std::string();
    }
}

std::string TQoConfiguration::NextTempFile() {
    try {
        Win::TWinMutexLock lock(FTempFileMutex);
        return NextTempFileLocked();
    } catch (...) {
        LogSwallowedFailure();
        return std::string();
    }
}

// The caller must hold FTempFileMutex. With Filename1 and Filename3 stored and a count of 3, the
// first call returns number 1, the second skips 2 and returns 3, the third returns an empty
// string. The count is not lowered here; the next RegisterTempFile works it out again.
std::string TQoConfiguration::NextTempFileLocked() {
    const std::string& key = kTemporaryFilesKey;
    int32_t count = FCurrentUser.ReadInteger(key, kTempFileCount, 0);
    while (FTempFilePosition < count) {
        // Advances before the value is looked at, so a gap cannot hold the loop at the same
        // number.
        ++FTempFilePosition;
        std::string valueName = TempFileName(FTempFilePosition);
        if (!FCurrentUser.ValueExists(key, valueName)) continue;
        std::string fileName = FCurrentUser.ReadString(key, valueName, "");
        FCurrentUser.DeleteValue(key, valueName);
        return fileName;
    }
    return std::string();
}

// Other values

std::string TQoConfiguration::GetOpenAttachProgram(const std::string& extension) {
    try {
        // The extension is the value name; an empty answer means that no program is set or that
        // reading failed.
        return FCurrentUser.ReadString(kOpenAttachKey, extension, "");
    } catch (...) {
        LogSwallowedFailure();
        return std::string();
    }
}

void TQoConfiguration::SetOpenAttachProgram(const std::string& extension, const std::string& program) {
    try {
        FCurrentUser.WriteString(kOpenAttachKey, extension, program);
    } catch (...) {
        LogSwallowedFailure();
    }
}

void TQoConfiguration::GetAlertExtensions(Rtl::TStringList& list) {
    // The pieces are appended, so what the list already holds stays. The default text ends with a
    // comma, and the empty piece after it is dropped.
    std::string value = OptionsAlertExtensionList->GetAsString();
    for (const std::string& piece : Rtl::SplitText(value, " ,"))
        if (!piece.empty()) list.push_back(piece);
    // The text goes back unsplit and Save is called, so this getter may write to the registry as
    // well as read it.
    OptionsAlertExtensionList->SetAsString(value);
    OptionsAlertExtensionList->Save();
}

void TQoConfiguration::LoadMessageFont(TQoMessageFont& font) {
    font.Name = UIStateMessageFontName->GetAsString();
    font.Size = UIStateMessageFontSize->GetAsInteger();
    font.Color = UIStateMessageFontColor->GetAsColor();
    font.Style = UIStateMessageFontStyle->GetAsInteger();
    font.Charset = UIStateMessageFontCharset->GetAsInteger();
}

void TQoConfiguration::SaveMessageFont(const TQoMessageFont& font) {
    UIStateMessageFontName->SetAsString(font.Name);
    UIStateMessageFontSize->SetAsInteger(font.Size);
    UIStateMessageFontColor->SetAsColor(font.Color);
    UIStateMessageFontStyle->SetAsInteger(font.Style);
    UIStateMessageFontCharset->SetAsInteger(font.Charset);
    // Works on the whole entry list, so pending changes to other settings are saved along with the
    // font.
    SaveModified();
}

// Forms

void TQoConfiguration::SaveFormPlacement(const TQoPlacedForm& form) {
    try {
        TQoFormPlacement p = form.GetPlacement();
        // A form at 10, 20 sized 800 by 600 in state 0 is stored as "10, 20, 800, 600, 0, ". The
        // order is fixed, since RestoreFormPlacement picks the numbers by index; the piece after
        // the last comma is never asked for.
        std::string text =
            Rtl::Format("%d, %d, %d, %d, %d, ", {p.Left, p.Top, p.Width, p.Height, static_cast<int>(p.WindowState)});
        FCurrentUser.WriteString(kUIStateKey, form.FormName(), text);
    } catch (...) {
        LogSwallowedFailure();
    }
}

// Changes only the parts asked for; the others keep the values the form has now.
void TQoConfiguration::RestoreFormPlacement(TQoPlacedForm& form, const std::vector<TQoPlacementPart>& parts) {
    try {
        std::string name = form.FormName();
        // Without a stored placement the form is left alone and SetPlacement is not called.
        if (!FCurrentUser.ValueExists(kUIStateKey, name)) return;
        Rtl::TStringList pieces = Rtl::SplitText(FCurrentUser.ReadString(kUIStateKey, name, ""), ",");
        // A piece that is missing or no number gives no value, so a shortened or damaged text such
        // as "10, x" still restores the left edge and keeps the current top.
        auto number = [&](size_t index) { return index < pieces.size() ? ToInt32(pieces[index]) : std::nullopt; };
        TQoFormPlacement p = form.GetPlacement();
        for (TQoPlacementPart part : parts) {
            if (part == ppPosition) {
                if (auto v = number(0)) p.Left = *v;
                if (auto v = number(1)) p.Top = *v;
            } else if (part == ppSize) {
                if (auto v = number(2)) p.Width = *v;
                if (auto v = number(3)) p.Height = *v;
            } else if (part == ppWindowState) {
                auto v = number(4);
                // The number comes from stored text, so it is checked against the known states
                // before the cast.
                if (v && *v >= wsNormal && *v <= wsMaximized) p.WindowState = static_cast<TQoWindowState>(*v);
            }
        }
        form.SetPlacement(p);
    } catch (...) {
        LogSwallowedFailure();
    }
}

void TQoConfiguration::WriteControlValue(const std::string& formName, const std::string& controlName,
                                         int32_t typeNumber, const TJubRegIniValue& value) {
    try {
        // The full type number is part of the name, so one control can keep one value of each type
        // side by side; SaveBandState relies on this for its width and line break.
        std::string valueName = formName + "." + controlName + "." + Rtl::IntToStr(typeNumber);
        // The low 16 bits choose the data type and the upper bits only keep names apart: 0x20005
        // is handled as type 5 but stored under its full number.
        int32_t kind = typeNumber & 0xFFFF;
        // A value that does not hold the type its number announces is not written at all.
        if (kind == varInteger && std::holds_alternative<int32_t>(value))
            FCurrentUser.WriteInteger(kUIStateKey, valueName, std::get<int32_t>(value));
        else if (kind == varBoolean && std::holds_alternative<bool>(value))
            FCurrentUser.WriteBoolean(kUIStateKey, valueName, std::get<bool>(value));
        else if (kind == varString && std::holds_alternative<std::string>(value))
            FCurrentUser.WriteString(kUIStateKey, valueName, std::get<std::string>(value));
    } catch (...) {
        LogSwallowedFailure();
    }
}

void TQoConfiguration::ReadControlValue(const std::string& formName, const std::string& controlName,
                                        TJubRegIniValue& value, const TJubRegIniValue& defaultValue,
                                        int32_t typeNumber) {
    // Set before anything can fail, so after an exception the caller still has a value of the type
    // it passed as default.
    value = defaultValue;
    try {
        std::string valueName = formName + "." + controlName + "." + Rtl::IntToStr(typeNumber);
        // A default of another type than the one read cannot be used as fallback; 0, false or an
        // empty string takes its place.
        const int32_t* i = std::get_if<int32_t>(&defaultValue);
        const bool* b = std::get_if<bool>(&defaultValue);
        const std::string* s = std::get_if<std::string>(&defaultValue);
        int32_t kind = typeNumber & 0xFFFF;
        if (kind == varInteger) value = FCurrentUser.ReadInteger(kUIStateKey, valueName, i ? *i : 0);
        else if (kind == varBoolean) value = FCurrentUser.ReadBoolean(kUIStateKey, valueName, b ? *b : false);
        else if (kind == varString) value = FCurrentUser.ReadString(kUIStateKey, valueName, s ? *s : "");
        else value = int32_t(0);
    } catch (...) {
        LogSwallowedFailure();
    }
}

// Looks the band up by its control, because its index changes when the user reorders the bands.
// Width and line break share the control's name and differ in type number; a control without a
// band saves nothing.
void TQoConfiguration::SaveBandState(const std::string& formName, const TQoCoolBar& coolBar,
                                     const std::string& control) {
    for (int i = 0; i < coolBar.BandCount(); ++i) {
        if (coolBar.BandControl(i) != control) continue;
        WriteControlValue(formName, control, varInteger, coolBar.ControlWidth(control));
        WriteControlValue(formName, control, varBoolean, coolBar.BandBreak(i));
        return;
    }
}

void TQoConfiguration::SaveCoolBarState(const std::string& formName, const TQoCoolBar& coolBar,
                                        const std::string& toolBar, const std::string& menuBar) {
    try {
        // A bar without bands counts as not having the menu first.
        bool menuFirst = coolBar.BandCount() > 0 && coolBar.BandControl(0) == menuBar;
        FCurrentUser.WriteBoolean(kUIStateKey, kMenuFirst, menuFirst);
        SaveBandState(formName, coolBar, toolBar);
        SaveBandState(formName, coolBar, menuBar);
    } catch (...) {
        LogSwallowedFailure();
    }
}

// std::get throws when the variant holds another type. ReadControlValue leaves a bool for
// varBoolean and an integer for varInteger, and after a failure the defaults given here, which
// have those same types.
void TQoConfiguration::AddCoolBand(const std::string& formName, TQoCoolBar& coolBar, const std::string& control) {
    TJubRegIniValue lineBreak, width;
    ReadControlValue(formName, control, lineBreak, true, varBoolean);
    ReadControlValue(formName, control, width, kDefaultBandWidth, varInteger);
    coolBar.AddBand(control, std::get<bool>(lineBreak), std::get<int32_t>(width));
}

// Rebuilds the bar from what SaveCoolBarState stored. With nothing stored it gets the menu bar
// first, then the tool bar, each on its own line with the default width.
void TQoConfiguration::RestoreCoolBar(const std::string& formName, TQoCoolBar& coolBar, const std::string& toolBar,
                                      const std::string& menuBar) {
    try {
        bool menuFirst = true;
        // Has its own handler so that an unreadable order costs only the order; the bands are
        // still built, menu first.
        try {
            menuFirst = FCurrentUser.ReadBoolean(kUIStateKey, kMenuFirst, true);
        } catch (...) {
            LogSwallowedFailure();
        }
        // The old bands go first, so restoring twice does not leave four of them.
        coolBar.ClearBands();
        const std::string& first = menuFirst ? menuBar : toolBar;
        const std::string& second = menuFirst ? toolBar : menuBar;
        AddCoolBand(formName, coolBar, first);
        AddCoolBand(formName, coolBar, second);
        // Runs after both bands exist and sets the controls' own widths, the same measure that
        // SaveBandState stored.
        for (const std::string* control : {&first, &second}) {
            TJubRegIniValue width;
            ReadControlValue(formName, *control, width, kDefaultBandWidth, varInteger);
            coolBar.SetControlWidth(*control, std::get<int32_t>(width));
        }
    } catch (...) {
        LogSwallowedFailure();
    }
}

// Each mode sets both switches, so the result does not depend on the mode before. Only captions
// alone sets a height and only images alone sets a button size; with both shown, the bar's sizes
// are left as they are.
void TQoConfiguration::SetToolBarMode(TQoToolBar& toolBar, bool showCaptions, bool showImages) {
    if (showCaptions && showImages) {
        toolBar.SetImagesShown(true);
        toolBar.SetShowCaptions(true);
    } else if (showCaptions) {
        toolBar.SetImagesShown(false);
        toolBar.SetShowCaptions(true);
        toolBar.SetHeight(kCaptionOnlyBarHeight);
    } else {
        // Images only; a bar with neither would show empty buttons.
        toolBar.SetShowCaptions(false);
        toolBar.SetImagesShown(true);
        toolBar.SetButtonSize(kImageButtonWidth, kImageButtonHeight);
    }
}
