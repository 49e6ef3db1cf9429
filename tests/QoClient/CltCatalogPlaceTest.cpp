/*
 * Checks how a catalog name becomes a directory name, where that directory lies, and how a damaged
 * catalog is moved out of the way. The naming cases are pure string work, while the last two tests
 * touch real folders.
 */
#include "CltCatalogPlace.h"

#include "QoExceptions.h"

#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinFolders.h"

#include <gtest/gtest.h>

TEST(CltCatalogPlaceTest, DirectoryNameIsOneSafeComponent) {
    struct Case {
        std::string Name;
        std::string Directory;
    };
    // Each bad character becomes one underscore, so lengths are kept. Dots are replaced only at
    // the start, inner and trailing ones stay, and an empty name still yields a component.
    const Case cases[] = {
        {"Sample", "Sample"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {".", "_"},
        {"..", "__"},
        {"...hidden", "___hidden"},
        {"in.the.middle.", "in.the.middle."},
        {"tab\there", "tab_here"},
        {std::string("nl\nand\x7f"), "nl_and_"},
        {"", "_"},
        {"Mjölnir Zoë", "Mjölnir Zoë"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CatalogDirectoryName(c.Name), c.Directory) << c.Name;
        EXPECT_TRUE(Rtl::IsSafeFileName(CatalogDirectoryName(c.Name))) << c.Name;
    }
}

TEST(CltCatalogPlaceTest, LongNamesAreCutAtACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "ö";  // two bytes each
    // The single-byte x puts every two-byte letter at an odd offset, so an even limit falls inside
    // one.
    std::string directory = CatalogDirectoryName("x" + name);
    EXPECT_LE(directory.size(), MaxCatalogDirectoryName);
    EXPECT_EQ(directory.size(), MaxCatalogDirectoryName - 1);  // the last "ö" would not fit whole
}

TEST(CltCatalogPlaceTest, DefaultDirectoryLiesInTheCatalogsFolder) {
    std::string folder = Win::AppDataFolder() + "Tavrin Organizer/";
    // The two leading dots and the first slash give three underscores; the later dots are no
    // longer leading and stay.
    EXPECT_EQ(DefaultCatalogDirectory("../../etc"), folder + "___.._etc/");
    EXPECT_TRUE(Rtl::DirectoryExists(folder));
}

TEST(CltCatalogPlaceTest, DamagedCatalogIsKeptUnderANewName) {
    std::string root = TestSupport::MakeTempDir("aside");
    for (int round = 1; round <= 3; ++round) {
        std::string catalog = root + "Sample/";
        Rtl::ForceDirectories(catalog);
        Rtl::WriteFileAtomic(catalog + "Catalog.CFG", "round " + std::to_string(round));
        std::string aside = SetCatalogAside(catalog);
        // The first free name wins: Sample.damaged, then -2, then -3, so earlier copies survive.
        EXPECT_EQ(aside, root + (round == 1 ? "Sample.damaged" : "Sample.damaged-" + std::to_string(round)));
        EXPECT_FALSE(Rtl::DirectoryExists(catalog));
        EXPECT_EQ(Rtl::ReadFileText(aside + "/Catalog.CFG"), "round " + std::to_string(round));
    }
    EXPECT_THROW(SetCatalogAside(root + "Missing/"), EQoError);
}
