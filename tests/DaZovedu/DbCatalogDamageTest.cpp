// Damage of the catalog's files reaches the user as the catalog's damage, with what to do about it,
// once: the first meeting notes it in the folder, and the next start is refused until a rebuild.

#include "DbBase.h"
#include "DbStartup.h"

#include "BtrTableClasses.h"
#include "BtrTableFolder.h"
#include "DbTables.h"
#include "JubGlobal.h"
#include "QoExceptions.h"
#include "SrvServer.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CatalogDamageTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        Dir = TestSupport::MakeTempDir("damage");
        TSrvServer made(Dir, DbStartupNormal, 0);
    }
    std::string Note() const { return Dir + DbDamageNoteName; }
    // The class and message of what the work raises.
    template <typename F>
    static std::pair<std::string, std::string> Raised(F work) {
        try {
            work();
        } catch (const EQoError& e) {
            return {e.ClassName(), e.Message()};
        }
        return {"(nothing raised)", ""};
    }
    std::string Dir;
};

TEST_F(CatalogDamageTest, DamageStatusesSayWhatTheUserCanDo) {
    const struct {
        int Status;
        int Table;
        const char* Class;
        const char* Says;  // empty: the plain database error
        bool Noted;
    } cases[] = {
        {15, DbTableAddress, "EDbCatalogDamaged", "the journal of its latest changes is damaged or lost", false},
        {30, DbTableSummary, "EDbCatalogDamaged", "a record of \"Tsm.dat\" cannot be read.\r\n\r\nRebuild the catalog",
         true},
        {54, DbTableDetail, "EDbCatalogDamaged", "a record of \"Tdt.dat\" cannot be read.\r\n\r\nRebuild the catalog",
         true},
        {501, DbTableFolder, "EDbCatalogDamaged",
         "a record of \"Tfl.dat\" cannot be read.\r\n\r\nA rebuild keeps this file", true},
        {2, DbTableSummary, "EQoError", "", false},
        {18, DbTableSummary, "EQoErrorDiskFull", "", false},
    };
    TSrvServer server(Dir, DbStartupNormal, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        Rtl::DeleteFile(Note());
        TDbTables tables = server.ControlSession->Tables();
        TDbTable* table = tables.Table(c.Table);
        table->Status = c.Status;
        const auto [name, text] = Raised([&] { table->CheckStatus(); });
        table->ClearStatus();
        EXPECT_EQ(c.Class, name);
        if (*c.Says) {
            EXPECT_NE(std::string::npos, text.find(c.Says)) << text;
            EXPECT_NE(std::string::npos, text.find("restore the catalog folder \"" + Dir + "\" from a backup")) << text;
            EXPECT_EQ(std::string::npos, text.find("pre-image")) << text;
        } else {
            EXPECT_EQ(0u, text.rfind("Database error ", 0)) << text;
        }
        EXPECT_EQ(c.Noted, Rtl::FileExists(Note()));
    }
    // A call of no file: a commit that meets a damaged record.
    const auto [name, text] = Raised([&] { server.ControlSession->RecordSession->CheckStatus(30); });
    EXPECT_EQ("EDbCatalogDamaged", name);
    EXPECT_EQ(0u, text.find("The catalog is damaged: a record cannot be read.\r\n\r\nRebuild the catalog")) << text;
    Rtl::DeleteFile(Note());
}

// A folder record whose variable part lost bytes: its read is refused as damage, the next start
// is refused with the same words, and a rebuild's start takes the note away.
TEST_F(CatalogDamageTest, ARecordThatCannotBeReadRefusesTheNextStartUntilARebuild) {
    {
        // The record keeps the length it gives its variable part, whose tail goes.
        TSrvServer server(Dir, DbStartupNormal, 0);
        TDbTables tables = server.ControlSession->Tables();
        TDbTable* folders = tables.Table(DbTableFolder);
        TDbDataFolder folder;
        folder.FolderId = 15;
        folders->ReadNoLock(folder, KeyFolderId, BtrGetEqual);
        ASSERT_EQ(0, folders->Status);
        ASSERT_GT(folder.VariableLength, 4);
        folders->TruncateVariable(uint32_t(folder.VariableLength - 2), KeyFolderId);
        ASSERT_EQ(0, folders->Status);
    }
    std::string first;
    {
        TSrvServer server(Dir, DbStartupNormal, 0);
        TDbTables tables = server.ControlSession->Tables();
        TDbTable* folders = tables.Table(DbTableFolder);
        TDbDataFolder folder;
        folder.FolderId = 0;
        const auto raised = Raised([&] {
            for (folders->ReadNoLock(folder, KeyFolderId, BtrGetGreater); !folders->EndOrCheck();
                 folders->ReadNoLock(folder, KeyFolderId, BtrGetGreater)) {}
        });
        EXPECT_EQ("EDbCatalogDamaged", raised.first);
        first = raised.second;
        EXPECT_NE(std::string::npos, first.find("a record of \"Tfl.dat\" cannot be read")) << first;
    }
    ASSERT_TRUE(Rtl::FileExists(Note()));
    const auto again = Raised([&] { TSrvServer refused(Dir, DbStartupNormal, 0); });
    EXPECT_EQ("EDbCatalogDamaged", again.first);
    EXPECT_EQ(first, again.second);

    TDbStartup::Rebuild(Dir);
    EXPECT_FALSE(Rtl::FileExists(Note()));
}

}  // namespace
