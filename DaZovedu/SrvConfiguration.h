#pragma once
// The settings file Catalog.CFG of one catalog directory: the catalog's identity and its own
// tuning values, and the catalog's registration in the program configuration.

#include "JubDictionary.h"
#include "JubRegIniEntry.h"
#include "RtlDateTime.h"
#include "WinIniFile.h"

#include <memory>
#include <string>

class TQoConfiguration;

// What registration asks of the catalog's message-store driver.
class TSrvCatalogDriverInfo {
public:
    virtual ~TSrvCatalogDriverInfo() = default;
    // "Default Catalog" for the default driver kind, else the driver's name.
    virtual std::string CatalogName() = 0;
    virtual std::string MessageStoreIdentity() = 0;
};

class TSrvConfiguration {
public:
    static constexpr const char* FileName = "Catalog.CFG";
    static constexpr int SubjectPrefixHashSize = 17;

    // Declares the entries with their defaults and loads the file.
    explicit TSrvConfiguration(const std::string& directory);
    ~TSrvConfiguration();
    TSrvConfiguration(const TSrvConfiguration&) = delete;
    TSrvConfiguration& operator=(const TSrvConfiguration&) = delete;

    // The catalog directory, trimmed.
    std::string Path;
    // When this object was made (UTC).
    Rtl::TDateTime OpenedAt;

    TJubRegIniEntry* CatalogGuid;
    TJubRegIniEntry* CatalogName;
    TJubRegIniEntry* CatalogType;
    // The form of the folder file's name keys (TDbStartup).
    TJubRegIniEntry* CatalogKeyForm;
    TJubRegIniEntry* IndexBatchSize;
    // The form in which the word index holds the messages' header texts (TDbStartup).
    TJubRegIniEntry* IndexTextForm;
    // Bytes the word changes of one index batch may take before the batch is applied.
    TJubRegIniEntry* IndexBatchMemory;
    TJubRegIniEntry* IndexCleanupTimer;
    TJubRegIniEntry* IndexDelayTimer;
    TJubRegIniEntry* IndexSubjectPrefixes;
    TJubRegIniEntry* TransactionMaximumSize;
    TJubRegIniEntry* AddressMoveActive;

    // The subject prefixes, lower-cased, compared ignoring case.
    TJubGlobalDictionary SubjectPrefixes;

    // Creates a missing directory (not the file) and reads every entry.
    void Load();
    // Writes the changed entries.
    void Save();
    // Gives the catalog a GUID when it has none (or a new one when it was copied from the
    // directory registered for its GUID), registers it and makes it the active catalog. Without a
    // driver only the GUID is made, and the configuration may be missing.
    void Register(TSrvCatalogDriverInfo* driver, TQoConfiguration* configuration);

    std::string CfgFileName() const;

private:
    void NewGuid(const std::string& name);
    void RebuildSubjectPrefixes();

    std::unique_ptr<Win::TWinIniFile> FFile;
    TJubRegIniList FEntries;
};
