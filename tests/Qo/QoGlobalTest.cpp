/*
 * Checks what QoGlobalInitialize leaves in the global objects for registry contents that the test
 * chose. The fixture installs new registry objects and runs JubGlobalInitialize, the test body
 * writes its keys and then calls QoGlobalInitialize itself. Keys have to be written before that
 * call, because the results are read from ExceptionHandler and the identifier settings right after
 * it.
 */
#include "QoGlobal.h"

#include "JubGlobal.h"
#include "QoUtils.h"

#include "WinFolders.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

namespace {

const std::string Base = TQoConfiguration::BasePath;

class GlobalTest : public testing::Test {
protected:
    void SetUp() override {
        // Both roots get a new object for each test, so keys written by one test do not reach the
        // next.
        Win::SetRegistry(Win::HKEY_CURRENT_USER, std::make_unique<Win::TWinRegistry>());
        Win::SetRegistry(Win::HKEY_LOCAL_MACHINE, std::make_unique<Win::TWinRegistry>());
        JubGlobalInitialize();
    }
    void TearDown() override {
        // The first test has already called this itself, so a second call has to be harmless. The
        // registries go last, after both finalizers.
        QoGlobalFinalize();
        JubGlobalFinalize();
        Win::SetRegistry(Win::HKEY_CURRENT_USER, nullptr);
        Win::SetRegistry(Win::HKEY_LOCAL_MACHINE, nullptr);
    }
};

TEST_F(GlobalTest, WithoutTheProgramsKeysErrorsAreNotLoggedAndTheLogIsInTheStateFolder) {
    QoGlobalInitialize();
    ASSERT_NE(Configuration, nullptr);
    ASSERT_NE(RunParameters, nullptr);
    EXPECT_FALSE(ExceptionHandler->LogErrors);
    EXPECT_EQ(ExceptionHandler->ErrorLogName, Win::StateFolder() + "Error.log");
    EXPECT_EQ(ExceptionHandler->ErrorLogBackupName, Win::StateFolder() + "Error.OLD");
    QoGlobalFinalize();
    EXPECT_EQ(Configuration, nullptr);
    EXPECT_EQ(RunParameters, nullptr);
}

TEST_F(GlobalTest, TheHandlerTakesLogErrorsAndTheActiveCatalogsLogNames) {
    Win::TWinRegistry& user = Win::Registry(Win::HKEY_CURRENT_USER);
    user.WriteBoolean(Base + "\\Debug", "LogErrors", true);
    // The log folder is found in two steps: Active holds the catalog's GUID, and the key of that
    // GUID under Catalogs holds the Path.
    user.WriteString(Base + "\\Active", "Catalog", "{11111111-0000-0000-0000-000000000000}");
    user.WriteString(Base + "\\Catalogs\\{11111111-0000-0000-0000-000000000000}", "Path", "/data/catalog/");
    QoGlobalInitialize();
    EXPECT_TRUE(ExceptionHandler->LogErrors);
    EXPECT_EQ(ExceptionHandler->ErrorLogName, "/data/catalog/Error.log");
    EXPECT_EQ(ExceptionHandler->ErrorLogBackupName, "/data/catalog/Error.OLD");
}

TEST_F(GlobalTest, WeekStartAndNameSeparatorReachTheIdentifierRoutines) {
    Win::TWinRegistry& user = Win::Registry(Win::HKEY_CURRENT_USER);
    user.WriteInteger(Base + "\\Format", "StartOfWeek", 1);
    user.WriteString(Base + "\\Format", "NameSeparator", ",");
    QoGlobalInitialize();
    EXPECT_EQ(GetQoUtilsSettings().StartOfWeek, 1);
    EXPECT_EQ(GetQoUtilsSettings().NameSeparator, u',');
    // The settings are reached through free functions, not the fixture, so defaults are put back
    // here for later tests.
    SetQoUtilsSettings(TQoUtilsSettings());
}

}  // namespace
