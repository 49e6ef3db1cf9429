#pragma once
// What state a catalog directory is in, the rebuild that deletes the rebuildable files, and the
// creation of missing files at server start.

#include <cstdint>
#include <string>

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
    static uint8_t GetCatalogState(const std::string& directory);
    static void Startup(uint8_t startupMode, const std::string& directory);
    // Deletes the rebuildable files, none unless all of them can be opened exclusively.
    static void Rebuild(const std::string& directory);
    static void CreateMissingFiles(uint8_t startupMode, const std::string& directory, TSrvSession& session);
    // The default folder tree of a new folder file.
    static void CreateDefaultFolders(TDbTables& tables, TSrvSession& session);
    // Counters to zero and addresses without their name folder removed.
    static void RepairAfterRebuild(TDbTables& tables, TSrvSession& session);
};
