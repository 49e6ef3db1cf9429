#pragma once
// The contact import of a synchronisation run: the entries of the store's address book and of the
// contacts folder become catalog addresses, then the busiest recent correspondents are marked hot
// and favourite. It runs once per catalog (the marker SContact.dat in the catalog directory)
// unless forced.

#include <string>

class TCltSyncContext;

class TCltImportContacts {
public:
    static constexpr const char* MarkerName = "SContact.dat";
    // Correspondents whose newest message is at most this many days old take part.
    static constexpr int RecentDays = 30;
    static constexpr int HotCount = 5;
    static constexpr int FavouriteCount = 10;

    // The catalog is the one of the run's session.
    explicit TCltImportContacts(TCltSyncContext& context);

    // Holds the marker.
    std::string CatalogDirectory;

    // Without force nothing happens once the marker exists.
    void Run(bool force);
    // The import as a step of a run.
    static void RunStep(TCltSyncContext& context) { TCltImportContacts(context).Run(false); }
    // Of the correspondents with recent mail, the 5 with the most messages get the hot mark and the
    // 10 with the most the favourite mark; marks already set stay.
    void PromoteRecentNames();

private:
    TCltSyncContext& FContext;
};
