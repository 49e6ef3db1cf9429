/*
 * Drives a configuration entry against registry and INI storage to pin down when it reads, caches
 * and writes. A getter fills the cache from storage, or from the default when nothing is stored; a
 * setter only records a pending value, and a save writes that value and makes it the cached one.
 * Failures are first shown through the process-wide headless notifier and then raised, so the
 * tests inspect both the boxes and the exception. Numbered string lists and a list that owns
 * several entries build on the same cycle.
 */
#include "JubRegIniEntry.h"

#include "JubExceptions.h"
#include "JubGlobal.h"

#include "RtlException.h"
#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinIniFile.h"
#include "WinNotifier.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const std::string kKey = "Software\\Maker\\Product\\1.0\\Debug";

// The notifier is shared by the whole process, so it is cleared before and after each test;
// otherwise boxes from one test would be counted in the next.
class RegIniEntryTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        Win::HeadlessNotifier().Clear();
    }
    void TearDown() override { Win::HeadlessNotifier().Clear(); }

    // The boxes the handler showed, by text.
    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        for (const auto& m : Win::HeadlessNotifier().Messages()) texts.push_back(m.Text);
        return texts;
    }

    // Runs fn and answers the message of the EJubError it raises.
    template <typename Fn>
    std::optional<std::string> ErrorOf(Fn&& fn) {
        // Only EJubError is turned into a message. Another exception type passes through and fails
        // the test, and an empty result means that nothing was raised.
        try {
            fn();
        } catch (const EJubError& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    // Entries keep a pointer to this registry. They are locals of the test bodies, so they are
    // gone before the fixture member is destroyed.
    Win::TWinRegistry FRegistry;
};

TEST_F(RegIniEntryTest, TheStorageIsReadOnFirstUseAndThenOnlyAfterResetOrLoad) {
    TJubRegIniEntry entry(kKey, "Count", TJubRegIniEntry::varInteger, 7, &FRegistry);
    FRegistry.WriteInteger(kKey, "Count", 1);  // after creation, before the first use
    EXPECT_EQ(entry.GetAsInteger(), 1);
    // The write goes past the entry, so its cached 1 is now out of date and is still returned
    // until Load reads again.
    FRegistry.WriteInteger(kKey, "Count", 2);
    EXPECT_EQ(entry.GetAsInteger(), 1);
    entry.Load();
    EXPECT_EQ(entry.GetAsInteger(), 2);
    FRegistry.DeleteValue(kKey, "Count");
    // With the value deleted and the cache dropped, the next read finds nothing stored and falls
    // back to the default 7.
    entry.Reset();
    EXPECT_EQ(entry.GetAsInteger(), 7);
}

TEST_F(RegIniEntryTest, APendingValueIsSeenAndWrittenOnlyBySave) {
    TJubRegIniEntry entry(kKey, "Name", TJubRegIniEntry::varString, std::string("old"), &FRegistry);
    EXPECT_FALSE(entry.IsModified());
    entry.SetAsString("new");
    EXPECT_TRUE(entry.IsModified());  // nothing cached yet
    // This read caches the default "old" and must not disturb the pending "new"; getters answer
    // the cached value, not the pending one.
    EXPECT_EQ(entry.GetAsString(), "old");
    EXPECT_TRUE(entry.IsModified());
    EXPECT_FALSE(FRegistry.ValueExists(kKey, "Name"));
    entry.SaveIfModified();
    EXPECT_EQ(entry.GetAsString(), "new");
    EXPECT_EQ(FRegistry.ReadString(kKey, "Name", ""), "new");
    EXPECT_FALSE(entry.IsModified());
    // Setting the cached value leaves nothing to write. The earlier set counted as a change
    // because there was no cached value to compare with.
    entry.SetAsString("new");  // the same as cached
    EXPECT_FALSE(entry.IsModified());
    entry.Reset();
    EXPECT_FALSE(entry.IsModified());

    // Another storage given to Save is used instead of the entry's own.
    Win::TWinRegistry other;
    entry.SetAsString("elsewhere");
    entry.Save(&other);
    EXPECT_EQ(other.ReadString(kKey, "Name", ""), "elsewhere");
    EXPECT_EQ(FRegistry.ReadString(kKey, "Name", ""), "new");
}

TEST_F(RegIniEntryTest, ATypeMismatchIsShownThenRaisedAsTheReadingOrWritingError) {
    TJubRegIniEntry entry(kKey, "LogErrors", TJubRegIniEntry::varBoolean, false, &FRegistry);
    // The entry holds a boolean, so an integer getter is refused. The box carries the cause, while
    // the raised message names the parameter and its subkey.
    EXPECT_EQ(ErrorOf([&] { entry.GetAsInteger(); }),
              "Error reading configuration parameter \"LogErrors\" for subkey \"" + kKey + "\".");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Type conversion error."}));
    EXPECT_EQ(ErrorOf([&] { entry.SetAsString("yes"); }),
              "Error writing configuration parameter \"LogErrors\" for subkey \"" + kKey + "\".");
    // The refused set must leave no pending value, and the entry must still work through its
    // proper accessor.
    EXPECT_FALSE(entry.IsModified());
    EXPECT_FALSE(entry.GetAsBoolean());

    // A null storage is accepted at construction and only reported on the first read.
    TJubRegIniEntry noStorage(kKey, "X", TJubRegIniEntry::varString, std::string(), nullptr);
    Win::HeadlessNotifier().Clear();
    EXPECT_TRUE(ErrorOf([&] { noStorage.GetAsString(); }).has_value());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"RegIni class not assigned."}));
}

TEST_F(RegIniEntryTest, AStorageFailureCachesNothingAndKeepsThePendingValue) {
    FRegistry.WriteString(kKey, "Count", "not a number");
    TJubRegIniEntry entry(kKey, "Count", TJubRegIniEntry::varInteger, 0, &FRegistry);
    EXPECT_TRUE(ErrorOf([&] { entry.GetAsInteger(); }).has_value());
    ASSERT_EQ(Shown().size(), 1u);
    FRegistry.WriteInteger(kKey, "Count", 5);
    // No Reset is needed here: the failed read left the cache empty, so this call goes back to
    // storage and finds the 5.
    EXPECT_EQ(entry.GetAsInteger(), 5);

    // An INI file whose folder does not exist cannot be written.
    std::string folder = TestSupport::MakeTempDir("entry") + "later/";
    Win::TWinIniFile ini(folder + "Catalog.CFG");
    TJubRegIniEntry onFile("Index", "BatchSize", TJubRegIniEntry::varInteger, 1000, &ini);
    onFile.SetAsInteger(50);
    EXPECT_EQ(ErrorOf([&] { onFile.Save(); }),
              "Error writing configuration parameter \"BatchSize\" for subkey \"Index\".");
    // The 50 stays pending after the failed write, so once the folder exists a plain Save succeeds
    // without setting the value again.
    EXPECT_TRUE(onFile.IsModified());
    ASSERT_TRUE(Rtl::ForceDirectories(folder));
    onFile.Save();
    EXPECT_EQ(ini.ReadInteger("Index", "BatchSize", 0), 50);
}

TEST_F(RegIniEntryTest, CharAndGuidAccessors) {
    TJubRegIniEntry entry(kKey, "Separator", TJubRegIniEntry::varString, std::string(";"), &FRegistry);
    struct {
        // The row without a stored value must come first, since later rows leave theirs in the
        // registry. It yields the default's ';', whereas stored empty text yields the zero
        // character. "äb" shows that a whole character is decoded, not just its first byte.
        const char* Stored;
        char32_t Char;
    } cases[] = {{nullptr, U';'}, {"", U'\0'}, {"äb", U'ä'}, {",;", U','}};
    for (const auto& c : cases) {
        if (c.Stored) FRegistry.WriteString(kKey, "Separator", c.Stored);
        // Without this the first character read would stay cached for all rows.
        entry.Reset();
        EXPECT_EQ(entry.GetAsChar(), c.Char) << (c.Stored ? c.Stored : "(missing)");
    }

    TJubRegIniEntry guid(kKey, "Catalog", TJubRegIniEntry::varString, std::string(), &FRegistry);
    EXPECT_THROW(guid.GetAsGUID(), Rtl::EConvertError);  // the empty default
    Rtl::TGUID id = Rtl::StringToGuid("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
    guid.SetAsGUID(id);
    guid.Save();
    // The text is stored in braces with upper-case digits, even though the identifier was parsed
    // from lower case.
    EXPECT_EQ(FRegistry.ReadString(kKey, "Catalog", ""), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(guid.GetAsGUID(), id);
    FRegistry.WriteString(kKey, "Catalog", "{not a guid}");
    guid.Reset();
    Win::HeadlessNotifier().Clear();
    EXPECT_THROW(guid.GetAsGUID(), Rtl::EConvertError);
    // Reading the text succeeded and only its conversion failed, so the convert error arrives
    // unwrapped and no box is shown.
    EXPECT_TRUE(Shown().empty());
}

TEST_F(RegIniEntryTest, ReadStringsGivesTheStoredValuesOnly) {
    struct Case {
        const char* Name;
        // Reading runs from number 0 and stops at the first missing value or at a repeat: "a",
        // "a", "c" gives just "a", and "d" behind the gap is not reached. Stored empty text counts
        // as a value.
        std::vector<std::optional<std::string>> Stored;  // Phrase0, Phrase1, ...; nullopt: missing
        Rtl::TStringList Expected;
    } cases[] = {
        {"two values", {"a", "b"}, {"a", "b"}},
        {"repeat stops", {"a", "a", "c"}, {"a"}},
        {"nothing stored", {}, {}},
        {"stored empty text", {"", "x"}, {"", "x"}},
        {"gap stops", {"a", "b", std::nullopt, "d"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new registry per case keeps numbered values of one case from extending the next.
        Win::TWinRegistry registry;
        for (size_t n = 0; n < c.Stored.size(); ++n)
            if (c.Stored[n]) registry.WriteString("Search", "Phrase" + std::to_string(n), *c.Stored[n]);
        TJubRegIniEntry entry("Search", "Phrase", TJubRegIniEntry::varString, std::string(), &registry);
        // The item already in the list shows that ReadStrings appends instead of replacing.
        Rtl::TStringList list{"kept"};
        entry.ReadStrings(list);
        Rtl::TStringList expected{"kept"};
        expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
        EXPECT_EQ(list, expected);
        // The numbered names are used only during the walk; afterwards the entry must carry its
        // plain name again.
        EXPECT_EQ(entry.ValueName(), "Phrase");
    }
}

TEST_F(RegIniEntryTest, WriteStringsWritesAtMost21AndAShorterListStaysShort) {
    TJubRegIniEntry entry("Search", "Phrase", TJubRegIniEntry::varString, std::string(), &FRegistry);
    Rtl::TStringList many;
    for (int i = 0; i < 25; ++i) many.push_back("p" + std::to_string(i));
    entry.WriteStrings(many);
    // Numbers 0 to 20 are written, which makes 21 values; "p21" to "p24" are dropped without an
    // error.
    EXPECT_EQ(FRegistry.GetValueNames("Search").size(), 21u);
    EXPECT_EQ(FRegistry.ReadString("Search", "Phrase20", ""), "p20");
    EXPECT_EQ(entry.ValueName(), "Phrase");

    entry.WriteStrings({"x", "y", "z"});
    // The old Phrase3 to Phrase20 must be gone, or a later read would run on from "z" into "p3".
    EXPECT_EQ(FRegistry.GetValueNames("Search"), (Rtl::TStringList{"Phrase0", "Phrase1", "Phrase2"}));
    Rtl::TStringList read;
    entry.ReadStrings(read);
    EXPECT_EQ(read, (Rtl::TStringList{"x", "y", "z"}));

    entry.WriteStrings({});
    read.clear();
    entry.ReadStrings(read);
    EXPECT_TRUE(read.empty());
}

TEST_F(RegIniEntryTest, TheListSavesModifiedEntriesAndResetsAll) {
    TJubRegIniList list;
    // The list takes ownership and hands back a plain pointer, which is usable only while the list
    // still holds the entry.
    TJubRegIniEntry* a =
        list.Add(std::make_unique<TJubRegIniEntry>("K", "A", TJubRegIniEntry::varInteger, 1, &FRegistry));
    TJubRegIniEntry* b =
        list.Add(std::make_unique<TJubRegIniEntry>("K", "B", TJubRegIniEntry::varInteger, 2, &FRegistry));
    // This read caches the default 1, which is what makes the following set count as unchanged.
    // SaveModified therefore writes B alone.
    EXPECT_EQ(a->GetAsInteger(), 1);
    a->SetAsInteger(1);  // unchanged
    b->SetAsInteger(3);
    list.SaveModified();
    EXPECT_EQ(FRegistry.GetValueNames("K"), (Rtl::TStringList{"B"}));
    a->SetAsInteger(1);
    // SaveAll ignores the modified state, so A is now stored although its value never differed
    // from the default.
    list.SaveAll();
    EXPECT_EQ(FRegistry.GetValueNames("K"), (Rtl::TStringList{"A", "B"}));
    FRegistry.WriteInteger("K", "B", 9);
    b->SetAsInteger(4);
    // The pending 4 is discarded along with the cache, so the next read finds the 9 written
    // directly to the registry.
    list.ResetAll();
    EXPECT_FALSE(b->IsModified());
    EXPECT_EQ(b->GetAsInteger(), 9);
    list.FreeEntries();
    // The slots stay and become null, so the count is still 2. The pointers a and b must not be
    // used from here on.
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Items(0), nullptr);
    TJubRegIniList::FreeEntries(nullptr);
}

}  // namespace
