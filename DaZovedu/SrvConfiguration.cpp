/*
 * Binds the settings of one catalog directory to typed entries over an ini file and keeps the
 * catalog's identity in step with the program configuration. The constructor declares the entries
 * and then loads them; the public entry pointers are borrowed from FEntries, which frees them.
 * Changes stay in the entries until Save writes them. Register is where the GUID is made, replaced
 * for a copied catalog, or published.
 */
#include "SrvConfiguration.h"

#include "QoConfiguration.h"

#include "RtlException.h"
#include "RtlFiles.h"
#include "RtlGuid.h"

TSrvConfiguration::TSrvConfiguration(const std::string& directory)
    : Path(Rtl::Trim(directory)), OpenedAt(Rtl::NowUtc()), SubjectPrefixes(SubjectPrefixHashSize) {
    FFile = std::make_unique<Win::TWinIniFile>(CfgFileName());
    auto add = [&](const char* section, const char* key, int32_t type, TJubRegIniValue value) {
        return FEntries.Add(std::make_unique<TJubRegIniEntry>(section, key, type, std::move(value), FFile.get()));
    };
    CatalogGuid = add("Catalog", "Guid", TJubRegIniEntry::varString, std::string());
    CatalogName = add("Catalog", "Name", TJubRegIniEntry::varString, std::string());
    CatalogType = add("Catalog", "Type", TJubRegIniEntry::varInteger, int32_t{0});
    CatalogKeyForm = add("Catalog", "KeyForm", TJubRegIniEntry::varInteger, int32_t{0});
    IndexTextForm = add("Index", "TextForm", TJubRegIniEntry::varInteger, int32_t{0});
    IndexBatchSize = add("Index", "BatchSize", TJubRegIniEntry::varInteger, int32_t{1000});
    IndexBatchMemory = add("Index", "BatchMemory", TJubRegIniEntry::varInteger, int32_t{16 * 1024 * 1024});
    IndexCleanupTimer = add("Index", "CleanupTimer", TJubRegIniEntry::varInteger, int32_t{30});
    IndexDelayTimer = add("Index", "DelayTimer", TJubRegIniEntry::varInteger, int32_t{10});
    IndexSubjectPrefixes = add("Index", "SubjectPrefixes", TJubRegIniEntry::varString, std::string("re fw fwd"));
    TransactionMaximumSize = add("Transaction", "MaximumSize", TJubRegIniEntry::varInteger, int32_t{100});
    AddressMoveActive = add("AddressMove", "Active", TJubRegIniEntry::varBoolean, false);
    Load();
}

// The entries hold a raw pointer to FFile, so they are freed here, while the file object still
// exists.
TSrvConfiguration::~TSrvConfiguration() { FEntries.FreeEntries(); }

std::string TSrvConfiguration::CfgFileName() const { return Rtl::IncludeTrailingPathDelimiter(Path) + FileName; }

void TSrvConfiguration::Load() {
    // A missing file is no error by itself; the call raises when the folder cannot be created
    // either.
    if (!Rtl::FileExists(CfgFileName()) && !Rtl::ForceDirectories(Path))
        throw Rtl::EInOutError("Cannot create the catalog folder \"" + Path + "\".");
    for (const auto& entry : FEntries) entry->Load();
    RebuildSubjectPrefixes();
}

void TSrvConfiguration::RebuildSubjectPrefixes() {
    SubjectPrefixes.Clear();
    std::string text = IndexSubjectPrefixes->GetAsString();
    size_t start = 0;
    // With "re fw fwd" (9 characters) start goes 0, 3, 6 and the pieces end at 2, 5 and 9; start
    // then becomes 10 and the loop ends. Two separators in a row make end equal to start, and that
    // empty piece is skipped.
    while (start <= text.size()) {
        size_t end = text.find_first_of(" ,;", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) SubjectPrefixes.Add(text.substr(start, end - start));
        start = end + 1;
    }
}

void TSrvConfiguration::Save() { FEntries.SaveModified(); }

void TSrvConfiguration::NewGuid(const std::string& name) {
    CatalogGuid->SetAsString(Rtl::GuidToString(Rtl::CreateGuid()));
    CatalogName->SetAsString(name);
    CatalogType->SetAsInteger(1);
    Save();
}

void TSrvConfiguration::Register(TSrvCatalogDriverInfo* driver, TQoConfiguration* configuration) {
    if (CatalogGuid->GetAsString().empty()) NewGuid(std::string());
    // The server's startup passes no driver and leaves here, needing just the GUID.
    if (!driver || !configuration) return;
    // Asked with the GUID from the file, before a new one can replace it. An empty answer means
    // there is no registered folder to compare with, so the GUID is kept.
    std::string registered = configuration->GetCatalogPath(CatalogGuid->GetAsGUID());
    std::string name = driver->CatalogName();
    std::string storeIdentity = driver->MessageStoreIdentity();
    CatalogName->SetAsString(name);
    // Folder names are case-sensitive here: a copy in a folder that differs only in case is
    // another catalog and must not share the GUID.
    if (!registered.empty() && Rtl::ExcludeTrailingPathDelimiter(registered) != Rtl::ExcludeTrailingPathDelimiter(Path))
        NewGuid(name);
    Save();
    // Read only now, because a copied catalog has just been given a new GUID and that one must be
    // registered.
    Rtl::TGUID guid = CatalogGuid->GetAsGUID();
    configuration->RegisterCatalog(guid, 1, storeIdentity, Path, name);
    configuration->ActiveCatalog->SetAsString(Rtl::GuidToString(guid));
    configuration->SaveModified();
}
