#pragma once
// What state a catalog directory is in, the rebuild that deletes the rebuildable files, and the
// creation of missing files at server start.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TSrvConfiguration;
class TSrvSession;
class TDbTables;

enum TDbCatalogState : uint8_t {
    DbCatalogNone = 0,        // nothing of a catalog
    DbCatalogConfigured = 1,  // Catalog.CFG without tables
    DbCatalogComplete = 2,
    DbCatalogIncomplete = 3,
};

enum TDbStartupMode : uint8_t { DbStartupNormal = 0, DbStartupRebuild = 1 };

class TDbStartup {
public:
    // The form of the folders' name keys that this program writes (Catalog.CFG keeps the form of
    // each catalog's keys).
    static constexpr int32_t NameKeyForm = 1;
    // The form of the word index's header texts: 1 since subjects and keywords carry their charset.
    static constexpr int32_t IndexTextForm = 1;

    static uint8_t GetCatalogState(const std::string& directory);
    // A rebuild for mode 1; otherwise EDbCatalogDamaged when an earlier run noted damage.
    static void Startup(uint8_t startupMode, const std::string& directory);
    // Whether a rebuild deletes the file of that name and makes it anew.
    static bool RebuildRemakes(const std::string& fileName);
    // Deletes the rebuildable files, none unless all of them can be opened exclusively.
    static void Rebuild(const std::string& directory);
    static void CreateMissingFiles(uint8_t startupMode, const std::string& directory, TSrvSession& session);
    // The default folder tree of a new folder file, written in the caller's transaction.
    static void CreateDefaultFolders(TDbTables& tables);
    // Counters to zero and addresses without their name folder removed.
    static void RepairAfterRebuild(TDbTables& tables, TSrvSession& session);
    // Every folder's name key made again in this program's form.
    static void RepairNameKeys(TDbTables& tables, TSrvSession& session);
    // RepairNameKeys for a catalog whose keys are of an older form; the form is saved after.
    static void RepairKeysOfOlderForm(TSrvConfiguration& configuration, TSrvSession& session);
    // For a catalog whose word index is of an older form: every message whose subject or keywords
    // the index holds misread is marked changed, so that the next synchronisation reads it again
    // from the store and indexes it anew; the form is saved after.
    static void RepairIndexOfOlderForm(TSrvConfiguration& configuration, TSrvSession& session);
    // Tests: runs after the default folders are written, before their commit.
    static void SetAfterDefaultFolders(std::function<void()> hook);

private:
    // The default folders, in one transaction; a failure deletes the files made by this start
    // (table indexes in `created`), so the next start makes them again.
    static void FillFolderFile(const std::string& directory, TSrvSession& session, const std::vector<int>& created);
};
