/*
 * Checks TQoConfiguration against two registries in memory, one for the machine and one for the
 * user. The tests call the configuration and inspect the registry beneath it, or plant registry
 * values by hand and read them through the configuration. Its entries hold their values between
 * saves, so a test that needs the stored state builds a second configuration on the same
 * registries. Small fakes take the place of forms, cool bars and tool bars. Swallowed errors are
 * looked up in the log of the global ExceptionHandler.
 */
#include "QoConfiguration.h"

#include "JubGlobal.h"

#include "RtlException.h"
#include "RtlFiles.h"
#include "WinFolders.h"
#include "WinNotifier.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const std::string P = TQoConfiguration::BasePath;
// Built from P, which must stay defined above: such constants are initialized from top to bottom.
const std::string kCatalogs = P + "\\Catalogs";
const std::string kTemp = P + "\\TemporaryFiles";
const std::string kUIState = P + "\\UIState";

// The first digits make the text forms sort as G1, G2, G3. Catalog keys are enumerated in that
// order, and the tests on the first match and on the key list rely on it.
const Rtl::TGUID G1 = Rtl::StringToGuid("{11111111-0000-0000-0000-000000000000}");
const Rtl::TGUID G2 = Rtl::StringToGuid("{22222222-0000-0000-0000-000000000000}");
const Rtl::TGUID G3 = Rtl::StringToGuid("{33333333-0000-0000-0000-000000000000}");

std::string KeyOf(const Rtl::TGUID& g) { return kCatalogs + "\\" + Rtl::GuidToString(g); }

class ConfigurationTest : public testing::Test {
protected:
    void SetUp() override {
        // The members below are constructed before SetUp runs, so building FConfig must not need
        // what this call prepares.
        JubGlobalInitialize();
        Win::HeadlessNotifier().Clear();
    }

    Win::TWinRegistry FMachine;
    Win::TWinRegistry FUser;
    // Declared after the two registries because it is built on them; it is also destroyed before
    // them.
    TQoConfiguration FConfig{FMachine, FUser};
};

TEST_F(ConfigurationTest, SettingsLiveUnderTheirRootsAndTheMessageFontRoundTrips) {
    FMachine.WriteInteger(TQoConfiguration::EngineSettingsPath, "Cache Size", 4096);
    FUser.WriteInteger(P + "\\Format", "StartOfWeek", 1);
    EXPECT_EQ(FConfig.EngineCacheSize->GetAsInteger(), 4096);
    EXPECT_EQ(FConfig.FormatStartOfWeek->GetAsInteger(), 1);
    // Nothing is stored for this entry or the next two, so these are the built-in defaults.
    EXPECT_EQ(FConfig.FormatNameSeparator->GetAsChar(), U';');
    EXPECT_FALSE(FConfig.DebugLogErrors->GetAsBoolean());
    EXPECT_TRUE(FConfig.ConfirmMessageDelete->GetAsBoolean());

    TQoMessageFont font;
    FConfig.LoadMessageFont(font);
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.Size, 10);
    EXPECT_EQ(font.Color, TQoConfiguration::clWindowText);
    // Saving the font also writes pending changes of other entries, which the check of
    // "StartOfWeek" in the registry proves.
    FConfig.FormatStartOfWeek->SetAsInteger(2);  // saved with the font
    FConfig.SaveMessageFont({"Courier New", 12, 0x0000FF, TQoMessageFont::fsBold | TQoMessageFont::fsItalic, 1});
    EXPECT_EQ(FUser.GetValueNames(kUIState),
              (Rtl::TStringList{"MessageFontCharset", "MessageFontColor", "MessageFontName", "MessageFontSize",
                                "MessageFontStyle"}));
    EXPECT_EQ(FUser.ReadInteger(P + "\\Format", "StartOfWeek", 0), 2);
    // A new object has to take the font from the registry; FConfig could answer from the values it
    // still holds.
    TQoConfiguration fresh(FMachine, FUser);
    TQoMessageFont read;
    fresh.LoadMessageFont(read);
    EXPECT_EQ(read.Name, "Courier New");
    EXPECT_EQ(read.Size, 12);
    EXPECT_EQ(read.Color, 0x0000FF);
    // Bold and italic are separate bits, together 3.
    EXPECT_EQ(read.Style, 3);
    EXPECT_EQ(read.Charset, 1);
}

TEST_F(ConfigurationTest, SelectCatalogTakesTheFirstMatchingRegistration) {
    // No registrations at all: nothing changes.
    EXPECT_FALSE(FConfig.SelectCatalog("Default Catalog", "store"));
    // Without any registration the call returns before it touches the entry. That differs from the
    // last case below, where registrations exist but none matches and the entry is emptied.
    EXPECT_FALSE(FConfig.ActiveCatalog->IsModified());

    FConfig.RegisterCatalog(G2, 1, "store", "/cat/two", "Default Catalog");
    FConfig.RegisterCatalog(G3, 1, "other store", "/cat/three", "Default Catalog");
    FUser.WriteString(KeyOf(G1), "Name", "Default Catalog");  // written by hand: RegisterCatalog removes duplicates
    FUser.WriteString(KeyOf(G1), "MessageStoreId", "store");

    // G1 and G2 both match the name and the store. G1 wins although it was written last, because
    // its key sorts first.
    EXPECT_TRUE(FConfig.SelectCatalog("Default Catalog", "store"));
    // Reading the registry directly shows that a match is saved at once, without SaveModified.
    EXPECT_EQ(FUser.ReadString(P + "\\Active", "Catalog", ""), Rtl::GuidToString(G1));
    EXPECT_TRUE(FConfig.SelectCatalog("Default Catalog", "other store"));
    EXPECT_EQ(FConfig.ActiveCatalog->GetAsGUID(), G3);
    EXPECT_EQ(FConfig.GetCatalogPath(G3), "/cat/three");

    // No match: the active catalog becomes "" with the next save only.
    EXPECT_FALSE(FConfig.SelectCatalog("Default Catalog", "unknown store"));
    EXPECT_EQ(FUser.ReadString(P + "\\Active", "Catalog", ""), Rtl::GuidToString(G3));
    FConfig.SaveModified();
    // The default "x" tells a stored empty string from a value that is missing.
    EXPECT_EQ(FUser.ReadString(P + "\\Active", "Catalog", "x"), "");
}

TEST_F(ConfigurationTest, RegisterCatalogReplacesTheRegistrationOfTheSameStoreAndName) {
    FConfig.RegisterCatalog(G1, 1, "store", "/old", "Default Catalog");
    FConfig.SetViewState(G1, "Summary", "state of G1");
    FConfig.RegisterCatalog(G3, 1, "store", "/else", "Another Catalog");
    FConfig.RegisterCatalog(G2, 1, "store", "/new", "Default Catalog");
    // G2 has the store and the name of G1, so G1 goes together with its view states. G3 shares
    // only the store and stays.
    EXPECT_FALSE(FUser.KeyExists(KeyOf(G1)));
    EXPECT_FALSE(FUser.KeyExists(KeyOf(G1) + "\\ViewState"));
    EXPECT_EQ(FUser.GetSubKeyNames(kCatalogs), (Rtl::TStringList{Rtl::GuidToString(G2), Rtl::GuidToString(G3)}));
    EXPECT_EQ(FUser.ReadInteger(KeyOf(G2), "Type", 0), 1);
    EXPECT_EQ(FUser.ReadString(KeyOf(G2), "MessageStoreId", ""), "store");
    EXPECT_EQ(FConfig.GetCatalogName(G2), "Default Catalog");

    // Registering the same GUID again keeps it.
    FConfig.RegisterCatalog(G2, 1, "store", "/moved", "Default Catalog");
    EXPECT_EQ(FConfig.GetCatalogPath(G2), "/moved");
    FConfig.SetViewState(G2, "Folder Tree", "open");
    // View names serve as registry names, so their case does not matter.
    EXPECT_EQ(FConfig.GetViewState(G2, "folder tree"), "open");
    EXPECT_EQ(FConfig.GetViewState(G3, "Folder Tree"), "");
}

TEST_F(ConfigurationTest, LogNamesFollowTheActiveCatalog) {
    EXPECT_EQ(FConfig.GetErrorLogName(), Win::StateFolder() + "Error.log");
    EXPECT_EQ(FConfig.GetErrorLogBackupName(), Win::StateFolder() + "Error.OLD");
    // With no active catalog the error log still has a place, the state folder, so that errors can
    // be logged at any time. The synchronization and support logs belong to a catalog and raise
    // instead.
    EXPECT_THROW(FConfig.GetSyncLogName(), EQoErrorNoActiveCatalog);
    EXPECT_THROW(FConfig.GetSupportLogName(), EQoErrorNoActiveCatalog);

    FConfig.RegisterCatalog(G1, 1, "store", "/data/catalog", "Default Catalog");
    ASSERT_TRUE(FConfig.SelectCatalog("Default Catalog", "store"));
    // The registered path has no trailing slash; the separator is added when the name is built.
    EXPECT_EQ(FConfig.GetErrorLogName(), "/data/catalog/Error.log");
    EXPECT_EQ(FConfig.GetErrorLogBackupName(), "/data/catalog/Error.OLD");
    EXPECT_EQ(FConfig.GetSyncLogName(), "/data/catalog/Synchronize.log");
    EXPECT_EQ(FConfig.GetSyncLogBackupName(), "/data/catalog/Synchronize.OLD");
    EXPECT_EQ(FConfig.GetSupportLogName(), "/data/catalog/Support.log");

    // An active catalog whose registration is gone has no folder either.
    FUser.DeleteKey(KeyOf(G1));
    // The active id still names G1, but its path is looked up for each call, so the deletion takes
    // effect at once.
    EXPECT_EQ(FConfig.GetErrorLogName(), Win::StateFolder() + "Error.log");
    EXPECT_THROW(FConfig.GetSyncLogName(), EQoErrorNoActiveCatalog);

    FUser.WriteString(P + "\\Active", "Catalog", "not a guid");
    // FConfig has already read its active catalog, so the malformed id needs a configuration that
    // has not.
    TQoConfiguration damaged(FMachine, FUser);
    const std::string log = ExceptionHandler->EffectiveLogName();
    // Earlier tests may have written to the same log. The size before the call marks where new
    // text begins, and a missing file counts as 0.
    const size_t logBefore = Rtl::FileExists(log) ? Rtl::ReadFileText(log).size() : 0;
    EXPECT_EQ(damaged.GetErrorLogName(), Win::StateFolder() + "Error.log");
    const std::string logged = Rtl::FileExists(log) ? Rtl::ReadFileText(log).substr(logBefore) : std::string();
    EXPECT_NE(logged.find("EConvertError"), std::string::npos) << "the malformed id is logged: " << logged;
    // The same malformed id escapes as an exception here, while GetErrorLogName logged it and fell
    // back to the state folder.
    EXPECT_THROW(damaged.GetSyncLogName(), Rtl::EConvertError);
}

TEST_F(ConfigurationTest, RegisterTempFileTakesTheFirstFreeSlotAndKeepsEveryUsedSlotCounted) {
    // Present lists the slots already in use and Count the stored counter, where nullopt means no
    // counter at all. Written is the slot expected to take the new file, CountAfter the counter
    // afterwards.
    struct Case {
        const char* Name;
        std::vector<int> Present;
        std::optional<int> Count;
        int Written;
        int CountAfter;
    } cases[] = {
        {"empty", {}, std::nullopt, 1, 1},
        {"stale count", {}, 5, 1, 1},
        {"gap in the middle", {1, 3}, 3, 2, 3},
        {"after the last", {1, 2}, 2, 3, 3},
        {"first free while a later one is used", {3}, 3, 1, 3},
        {"count lower than a used slot", {1, 2, 4}, 2, 3, 4},
    };
    // The new file takes the lowest free slot, and the counter becomes the highest slot in use.
    // With slots 1, 2 and 4 and a counter of 2, the file goes to 3 and the counter to 4; a counter
    // of 3 would hide slot 4 from the enumeration. A counter of 5 without any file drops to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A registry of its own for each case keeps slots from one case out of the next.
        Win::TWinRegistry user;
        for (int n : c.Present) user.WriteString(kTemp, "Filename" + std::to_string(n), "old" + std::to_string(n));
        if (c.Count) user.WriteInteger(kTemp, "NumberOfTempFiles", *c.Count);
        TQoConfiguration config(FMachine, user);
        config.RegisterTempFile("/tmp/new");
        EXPECT_EQ(user.ReadString(kTemp, "Filename" + std::to_string(c.Written), ""), "/tmp/new");
        EXPECT_EQ(user.ReadInteger(kTemp, "NumberOfTempFiles", 0), c.CountAfter);
        // Every registered file is found again.
        std::vector<std::string> found;
        // Enumerating removes the names, so it has to come after the checks of the slot and the
        // counter.
        for (std::string f = config.FirstTempFile(); !f.empty(); f = config.NextTempFile()) found.push_back(f);
        EXPECT_EQ(found.size(), c.Present.size() + 1);
    }
}

TEST_F(ConfigurationTest, TheTempFileEnumerationRemovesEachNameAndSkipsGaps) {
    FConfig.RegisterTempFile("/t/a");
    FConfig.RegisterTempFile("/t/b");
    FConfig.RegisterTempFile("/t/c");
    // Leaves slots 1 and 3 with a counter of 3. An empty slot must not end the enumeration, or
    // "/t/c" would never be returned.
    FUser.DeleteValue(kTemp, "Filename2");
    EXPECT_EQ(FConfig.FirstTempFile(), "/t/a");
    EXPECT_FALSE(FUser.ValueExists(kTemp, "Filename1"));
    EXPECT_EQ(FConfig.NextTempFile(), "/t/c");
    EXPECT_EQ(FConfig.NextTempFile(), "");
    // Asking again after the end is allowed and gives the empty string again.
    EXPECT_EQ(FConfig.NextTempFile(), "");
    EXPECT_EQ(FUser.GetValueNames(kTemp), (Rtl::TStringList{"NumberOfTempFiles"}));
    FConfig.RegisterTempFile("/t/d");
    // The finished enumeration does not block a new one: FirstTempFile starts over at slot 1,
    // which is free again and took this file.
    EXPECT_EQ(FConfig.FirstTempFile(), "/t/d");
}

TEST_F(ConfigurationTest, AlertExtensionsAreTheNonEmptyPiecesAndTheDefaultIsStored) {
    Rtl::TStringList list;
    FConfig.GetAlertExtensions(list);
    EXPECT_EQ(list.front(), "exe");
    for (const char* own : {"desktop", "sh", "py", "pl", "jar", "AppImage", "run"})
        EXPECT_NE(std::find(list.begin(), list.end(), own), list.end()) << own;
    // Nothing was stored before, so the call above must have written the default list itself.
    EXPECT_EQ(FUser.ReadString(P + "\\Options", "AlertExtensionList", ""),
              FConfig.OptionsAlertExtensionList->GetAsString());

    // Splits into six pieces. Blanks around a piece are trimmed, and the empty and the blank piece
    // are dropped, which leaves four.
    FUser.WriteString(P + "\\Options", "AlertExtensionList", "exe, com,,bat ,  ,dll");
    TQoConfiguration fresh(FMachine, FUser);
    // The extensions are appended; what the caller already had in the list stays in front.
    list = {"kept"};
    fresh.GetAlertExtensions(list);
    EXPECT_EQ(list, (Rtl::TStringList{"kept", "exe", "com", "bat", "dll"}));
}

TEST_F(ConfigurationTest, OpenAttachProgramsAreKeptPerExtension) {
    EXPECT_EQ(FConfig.GetOpenAttachProgram(".pdf"), "");
    FConfig.SetOpenAttachProgram(".pdf", "/usr/bin/viewer");
    // The extension is used as a value name, where a backslash does not separate keys and a line
    // break is allowed.
    FConfig.SetOpenAttachProgram("odd\\name\n", "/usr/bin/other");
    EXPECT_EQ(FConfig.GetOpenAttachProgram(".PDF"), "/usr/bin/viewer");
    EXPECT_EQ(FConfig.GetOpenAttachProgram("odd\\name\n"), "/usr/bin/other");
}

// Keeps the last placement and counts the SetPlacement calls, so a test can tell an untouched form
// from one that was set to the values it already had.
class FakeForm : public TQoPlacedForm {
public:
    std::string FormName() const override { return "MainForm"; }
    TQoFormPlacement GetPlacement() const override { return Placement; }
    void SetPlacement(const TQoFormPlacement& p) override {
        Placement = p;
        ++Sets;
    }
    TQoFormPlacement Placement;
    int Sets = 0;
};

TEST_F(ConfigurationTest, FormPlacementsRestoreOnlyTheAskedPartsAndValidNumbers) {
    FakeForm form;
    FConfig.RestoreFormPlacement(form, {ppPosition, ppSize, ppWindowState});
    EXPECT_EQ(form.Sets, 0);  // nothing stored

    form.Placement = {10, 20, 300, 400, wsMaximized};
    FConfig.SaveFormPlacement(form);
    // Left, top, width, height and window state, each followed by a comma and a blank, the last
    // one too. Maximized is stored as 2.
    EXPECT_EQ(FUser.ReadString(kUIState, "MainForm", ""), "10, 20, 300, 400, 2, ");

    form.Placement = {0, 0, 50, 60, wsNormal};
    FConfig.RestoreFormPlacement(form, {ppPosition, ppSize});
    EXPECT_EQ(form.Placement.Left, 10);
    EXPECT_EQ(form.Placement.Height, 400);
    // The stored state is maximized, but ppWindowState was not asked for, so the form keeps its
    // own.
    EXPECT_EQ(form.Placement.WindowState, wsNormal);

    // Fields are judged one by one. 5 and 70 are taken, while "x", the empty field and 9, which is
    // no window state, leave the form's 2, 4 and minimized in place.
    FUser.WriteString(kUIState, "MainForm", "5, x, 70, , 9, ");
    form.Placement = {1, 2, 3, 4, wsMinimized};
    FConfig.RestoreFormPlacement(form, {ppPosition, ppSize, ppWindowState});
    EXPECT_EQ(form.Placement.Left, 5);
    EXPECT_EQ(form.Placement.Top, 2);
    EXPECT_EQ(form.Placement.Width, 70);
    EXPECT_EQ(form.Placement.Height, 4);
    EXPECT_EQ(form.Placement.WindowState, wsMinimized);
}

// A cool bar kept in plain containers. Band indexes are not checked, so callers must stay below
// BandCount. Control widths are stored by name apart from the bands and survive ClearBands; an
// unknown control has width 0.
class FakeCoolBar : public TQoCoolBar {
public:
    struct Band {
        std::string Control;
        bool Break;
        int32_t Width;
    };
    int BandCount() const override { return static_cast<int>(Bands.size()); }
    std::string BandControl(int i) const override { return Bands[static_cast<size_t>(i)].Control; }
    bool BandBreak(int i) const override { return Bands[static_cast<size_t>(i)].Break; }
    void ClearBands() override { Bands.clear(); }
    void AddBand(const std::string& c, bool b, int32_t w) override { Bands.push_back({c, b, w}); }
    int32_t ControlWidth(const std::string& c) const override { return Widths.count(c) ? Widths.at(c) : 0; }
    void SetControlWidth(const std::string& c, int32_t w) override { Widths[c] = w; }
    std::vector<Band> Bands;
    std::map<std::string, int32_t> Widths;
};

TEST_F(ConfigurationTest, TheCoolBarComesBackInItsSavedOrderWithWidthsAndBreaks) {
    FakeCoolBar bar;
    // With nothing stored, the bar is still filled: the menu bar first, on a new row, and the tool
    // bar with width 100.
    FConfig.RestoreCoolBar("MainForm", bar, "ToolBar", "MenuBar");
    ASSERT_EQ(bar.Bands.size(), 2u);
    EXPECT_EQ(bar.Bands[0].Control, "MenuBar");
    EXPECT_TRUE(bar.Bands[0].Break);
    EXPECT_EQ(bar.Bands[1].Width, 100);

    // The opposite of the default order, so a restore that ignored the saved state would fail. The
    // bands have width 0 and the controls 250 and 120, which shows that saving asks for the
    // control widths.
    bar.Bands = {{"ToolBar", false, 0}, {"MenuBar", true, 0}};
    bar.Widths = {{"ToolBar", 250}, {"MenuBar", 120}};
    FConfig.SaveCoolBarState("MainForm", bar, "ToolBar", "MenuBar");
    EXPECT_FALSE(FUser.ReadBoolean(kUIState, "MenuFirst", true));
    // Value names are form, control and a number joined by dots; here 3 holds the width and 11 the
    // break.
    EXPECT_EQ(FUser.ReadInteger(kUIState, "MainForm.ToolBar.3", 0), 250);
    EXPECT_FALSE(FUser.ReadBoolean(kUIState, "MainForm.ToolBar.11", true));

    FakeCoolBar restored;
    FConfig.RestoreCoolBar("MainForm", restored, "ToolBar", "MenuBar");
    ASSERT_EQ(restored.Bands.size(), 2u);
    EXPECT_EQ(restored.Bands[0].Control, "ToolBar");
    EXPECT_FALSE(restored.Bands[0].Break);
    EXPECT_EQ(restored.Bands[0].Width, 250);
    EXPECT_TRUE(restored.Bands[1].Break);
    // Restoring sets the width of the control as well as that of the band.
    EXPECT_EQ(restored.Widths["MenuBar"], 120);

    TJubRegIniValue value;
    FConfig.WriteControlValue("Form", "Edit", 256, std::string("text"));
    FConfig.ReadControlValue("Form", "Edit", value, std::string(), 256);
    EXPECT_EQ(value, TJubRegIniValue(std::string("text")));
    FConfig.ReadControlValue("Form", "Edit", value, std::string("x"), 7);
    // Nothing is stored under 7, and the result is the integer 0, not the default "x": the number
    // decides the type, and a default of another type is not used.
    EXPECT_EQ(value, TJubRegIniValue(int32_t(0)));
    // A second integer of one control, kept apart from the first.
    FConfig.WriteControlValue("Form", "Splitter", 3, int32_t(70));
    // 65539 is 65536 + 3, so it equals 3 in the lower 16 bits. If the value name were built from
    // those bits alone, this write would replace the 70.
    FConfig.WriteControlValue("Form", "Splitter", 65539, int32_t(100));
    FConfig.ReadControlValue("Form", "Splitter", value, int32_t(0), 65539);
    EXPECT_EQ(value, TJubRegIniValue(int32_t(100)));
    FConfig.ReadControlValue("Form", "Splitter", value, int32_t(0), 3);
    EXPECT_EQ(value, TJubRegIniValue(int32_t(70)));
}

// Joins the calls and their arguments into one string, so a comparison covers their order and any
// call too many.
class RecordingToolBar : public TQoToolBar {
public:
    void SetImagesShown(bool shown) override { Calls += shown ? "images " : "no-images "; }
    void SetShowCaptions(bool show) override { Calls += show ? "captions " : "no-captions "; }
    void SetHeight(int32_t h) override { Calls += "height" + std::to_string(h) + " "; }
    void SetButtonSize(int32_t w, int32_t h) override {
        Calls += "buttons" + std::to_string(w) + "x" + std::to_string(h) + " ";
    }
    std::string Calls;
};

TEST_F(ConfigurationTest, RegistryFailuresOutsideTheEntriesAreLoggedAndLeaveTheDefaults) {
    const std::string log = ExceptionHandler->EffectiveLogName();
    const size_t logBefore = Rtl::FileExists(log) ? Rtl::ReadFileText(log).size() : 0;
    // An integer where a string is expected makes the registry raise. The getter logs that and
    // returns the empty string, as for a missing value.
    FUser.WriteInteger(P + "\\OpenAttach", ".pdf", 7);
    EXPECT_EQ(FConfig.GetOpenAttachProgram(".pdf"), "");
    // A string where a boolean is expected; the failed read must leave the default, which puts the
    // menu bar first.
    FUser.WriteString(kUIState, "MenuFirst", "yes");
    FakeCoolBar bar;
    FConfig.RestoreCoolBar("MainForm", bar, "ToolBar", "MenuBar");
    // Read without asking whether the file exists, since the failures above must have written to
    // it.
    const std::string logged = Rtl::ReadFileText(log).substr(logBefore);
    for (const char* name : {"\".pdf\"", "\"MenuFirst\""})
        EXPECT_NE(logged.find(std::string("The registry value ") + name), std::string::npos) << logged;
    EXPECT_EQ(bar.BandCount(), 2) << "the menu bar comes first, as by default";
    EXPECT_EQ(bar.BandControl(0), "MenuBar");
}

// SetToolBarMode is static and needs no registry, so this test does without the fixture.
TEST(ConfigurationToolBarTest, ToolBarModes) {
    // Without captions the images are shown even when they are turned off, since the buttons would
    // otherwise be blank; the last two rows therefore expect the same calls. Only captions without
    // images set a height.
    struct {
        bool Captions, Images;
        const char* Calls;
    } cases[] = {{true, true, "images captions "},
                 {true, false, "no-images captions height22 "},
                 {false, true, "no-captions images buttons30x22 "},
                 {false, false, "no-captions images buttons30x22 "}};
    for (const auto& c : cases) {
        RecordingToolBar bar;
        TQoConfiguration::SetToolBarMode(bar, c.Captions, c.Images);
        EXPECT_EQ(bar.Calls, c.Calls);
    }
}

}  // namespace
