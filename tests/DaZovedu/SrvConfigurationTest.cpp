/*
 * Exercises a catalog's settings object on files in temporary directories: the defaults before
 * anything is saved, values that survive a save and reload, and the registration of the catalog's
 * GUID with the program configuration. The registration test is one sequence in which each step
 * relies on what the former left behind: a GUID is made, its path is recorded, the same directory
 * registers again, and finally a copy of the file registers from elsewhere.
 */
#include "SrvConfiguration.h"

#include "QoConfiguration.h"
#include "RtlFiles.h"
#include "RtlGuid.h"
#include "TestSupport.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

namespace {

// Supplies fixed answers; the registration test expects this catalog name back from the program
// configuration.
struct TFakeDriver : TSrvCatalogDriverInfo {
    std::string CatalogName() override { return "Default Catalog"; }
    std::string MessageStoreIdentity() override { return "store-1"; }
};

class CatalogConfigurationTest : public testing::Test {
protected:
    // Declared before Program, whose initializer takes both registries: members are built in this
    // order and destroyed in reverse.
    Win::TWinRegistry Machine, User;
    TQoConfiguration Program{Machine, User};
    TFakeDriver Driver;
};

TEST_F(CatalogConfigurationTest, NewDirectoryHasDefaultsAndNoFileUntilSaved) {
    // Neither "deep" nor "catalog" exists yet, so the constructor has to create more than one
    // level.
    std::string dir = TestSupport::MakeTempDir("cfg") + "deep/catalog";
    // The padding must be trimmed before the path is used, or Path would differ from dir.
    TSrvConfiguration cfg("  " + dir + "  ");
    EXPECT_EQ(cfg.Path, dir);
    EXPECT_TRUE(Rtl::DirectoryExists(dir));
    EXPECT_FALSE(Rtl::FileExists(cfg.CfgFileName()));
    EXPECT_EQ(cfg.IndexBatchSize->GetAsInteger(), 1000);
    EXPECT_EQ(cfg.IndexBatchMemory->GetAsInteger(), 16 * 1024 * 1024);
    EXPECT_EQ(cfg.IndexCleanupTimer->GetAsInteger(), 30);
    EXPECT_EQ(cfg.IndexDelayTimer->GetAsInteger(), 10);
    EXPECT_EQ(cfg.TransactionMaximumSize->GetAsInteger(), 100);
    EXPECT_FALSE(cfg.AddressMoveActive->GetAsBoolean());
    EXPECT_EQ(cfg.CatalogGuid->GetAsString(), "");
    // "re" and "RE" both succeed, so the lookup ignores case.
    for (const char* prefix : {"re", "RE", "fw", "fwd"}) EXPECT_TRUE(cfg.SubjectPrefixes.Find(prefix)) << prefix;
    EXPECT_FALSE(cfg.SubjectPrefixes.Find("aw"));
}

TEST_F(CatalogConfigurationTest, RoundTripOfEverySection) {
    std::string dir = TestSupport::MakeTempDir("cfg");
    {
        // This object is gone before the second one is built, so the values checked below can only
        // come from the file.
        TSrvConfiguration cfg(dir);
        cfg.IndexBatchSize->SetAsInteger(250);
        // Comma, semicolon and blank are mixed on purpose. The text must yield re, aw and fwd,
        // with no empty prefix from the blank after the comma, and it replaces the defaults, which
        // is why "fw" is no longer found.
        cfg.IndexSubjectPrefixes->SetAsString("Re, AW;Fwd");
        cfg.TransactionMaximumSize->SetAsInteger(7);
        cfg.AddressMoveActive->SetAsBoolean(true);
        cfg.CatalogName->SetAsString("Name \xC3\xA9");
        cfg.Save();
    }
    TSrvConfiguration cfg(dir);
    EXPECT_EQ(cfg.IndexBatchSize->GetAsInteger(), 250);
    EXPECT_EQ(cfg.TransactionMaximumSize->GetAsInteger(), 7);
    EXPECT_TRUE(cfg.AddressMoveActive->GetAsBoolean());
    EXPECT_EQ(cfg.CatalogName->GetAsString(), "Name \xC3\xA9");
    for (const char* prefix : {"re", "aw", "fwd"}) EXPECT_TRUE(cfg.SubjectPrefixes.Find(prefix)) << prefix;
    EXPECT_FALSE(cfg.SubjectPrefixes.Find("fw"));
    EXPECT_FALSE(cfg.SubjectPrefixes.Find(""));
    std::string text = Rtl::ReadFileText(cfg.CfgFileName());
    EXPECT_NE(text.find("[Index]"), std::string::npos);
    EXPECT_NE(text.find("[AddressMove]"), std::string::npos);
}

TEST_F(CatalogConfigurationTest, RegisterKeepsTheGuidInPlaceAndRenewsItForACopy) {
    std::string dir = TestSupport::MakeTempDir("cfg");
    Rtl::TGUID first;
    {
        TSrvConfiguration cfg(dir);
        // Without a driver only the GUID is made.
        cfg.Register(nullptr, &Program);
        first = cfg.CatalogGuid->GetAsGUID();
        EXPECT_EQ(cfg.CatalogType->GetAsInteger(), 1);
        // The GUID exists in the settings at this point, but the program configuration has no path
        // for it until a driver is given.
        EXPECT_EQ(Program.GetCatalogPath(first), "");
        cfg.Register(&Driver, &Program);
        EXPECT_EQ(cfg.CatalogGuid->GetAsGUID(), first);
        EXPECT_EQ(Program.GetCatalogPath(first), dir);
        EXPECT_EQ(Program.GetCatalogName(first), "Default Catalog");
        EXPECT_EQ(Program.ActiveCatalog->GetAsString(), Rtl::GuidToString(first));
    }
    {
        TSrvConfiguration again(dir);
        // The path recorded for the GUID is this very directory, so the GUID stays.
        again.Register(&Driver, &Program);
        EXPECT_EQ(again.CatalogGuid->GetAsGUID(), first);
    }
    // The files copied elsewhere: the copy gets a GUID of its own.
    std::string copy = TestSupport::MakeTempDir("copy");
    Rtl::WriteFileAtomic(copy + TSrvConfiguration::FileName, Rtl::ReadFileText(dir + TSrvConfiguration::FileName));
    TSrvConfiguration copied(copy);
    EXPECT_EQ(copied.CatalogGuid->GetAsGUID(), first);
    // The copy still carries the first GUID, which is recorded for dir. Registering from another
    // directory must therefore make a new one, or two catalogs would share an identity.
    copied.Register(&Driver, &Program);
    Rtl::TGUID second = copied.CatalogGuid->GetAsGUID();
    EXPECT_NE(second, first);
    EXPECT_EQ(Program.GetCatalogPath(second), copy);
    EXPECT_EQ(Program.ActiveCatalog->GetAsString(), Rtl::GuidToString(second));
    // The test never calls Save, so finding the second GUID here shows that Register wrote it to
    // the file itself.
    TSrvConfiguration reread(copy);
    EXPECT_EQ(reread.CatalogGuid->GetAsGUID(), second);
}

}  // namespace
