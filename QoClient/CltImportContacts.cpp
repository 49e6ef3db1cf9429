/*
 * Feeds the contacts of the driver's address books into the catalog as address transactions, then
 * raises the standing of the busiest recent correspondents. Run sums the book counts first so that
 * progress has a total, sends one transaction per contact that has an address, and then calls
 * PromoteRecentNames. The marker is written last, so a first run cut short by an exception does
 * not count as done.
 */
#include "CltImportContacts.h"

#include "CltMyAddresses.h"
#include "CltSyncThread.h"

#include "AppFolderTypes.h"
#include "QoRouter.h"
#include "RtlDateTime.h"
#include "TxnAddress.h"
#include "TxnFolderRead.h"
#include "TxnFolderUpdate.h"

#include <algorithm>

namespace {

void Execute(TCltSyncContext& context, TTxn& txn) { TQoRouter::Global()->Execute(context.Session, txn, false); }

}  // namespace

TCltImportContacts::TCltImportContacts(TCltSyncContext& context) : FContext(context) {
    Rtl::TGUID catalog;
    SessionCatalogPlace(context.Session, CatalogDirectory, catalog);
}

void TCltImportContacts::Run(bool force) {
    if (!force && StepMarkerExists(CatalogDirectory, MarkerName)) return;
    std::unique_ptr<TMdoAddressBookCollection> books = FContext.Driver->CreateAddressBooks();
    int32_t total = 0;
    // With no address books the total stays 0, yet the names are still promoted and the marker is
    // still written.
    if (books)
        for (TMdoAddressBook* book = books->First(); book; book = books->Next()) total += book->Count;
    FContext.FoldersToDo = 0;
    FContext.ProgressTotal = total;
    FContext.ProgressPosition = 0;
    FContext.Step = stContacts;
    int32_t position = 0;
    if (books)
        for (TMdoAddressBook* book = books->First(); book; book = books->Next())
            for (TMdoContact* contact = book->First(); contact; contact = book->Next()) {
                if (!contact->Address.empty()) {
                    TTxnAddressImport import;
                    import.AddrType = contact->AddressType;
                    import.EmailAddress = contact->Address;
                    import.First = contact->GivenName;
                    import.Middle = contact->MiddleName;
                    import.Last = contact->Surname;
                    import.Title = contact->Prefix;
                    import.Suffix = contact->Generation;
                    // The store's address book names the company by the display name.
                    import.Other =
                        book->Kind == TMdoAddressBookKind::StoreAddressBook ? contact->DisplayName : contact->Company;
                    Execute(FContext, import);
                }
                // Contacts without an address count too, as the total is the sum of the books'
                // counts: 40 contacts, 10 of them without an address, still end at 40.
                FContext.ProgressPosition = ++position;
                FContext.UpdateProgress(false);
            }
    PromoteRecentNames();
    FContext.ProgressPosition = FContext.ProgressTotal.load();
    FContext.UpdateProgress(true);
    WriteStepMarker(CatalogDirectory, MarkerName);
}

void TCltImportContacts::PromoteRecentNames() {
    TTxnFilterFolder filter;
    filter.FilterStates = true;
    filter.States.set(nsShown).set(nsFavourite);
    TTxnFolderReadName read;
    read.NameClass = ncCorrespondent;
    read.Detail = true;
    // The read holds only a pointer, so the filter has to outlive Execute.
    read.Filter = &filter;
    Execute(FContext, read);
    // Folders with equal counts keep the order in which the read returned them.
    std::stable_sort(read.Folders.begin(), read.Folders.end(),
                     [](const auto& a, const auto& b) { return a->MessageCount > b->MessageCount; });
    const Rtl::TDateTime now = Rtl::Now();
    int rank = 0;
    for (const auto& folder : read.Folders) {
        if (rank >= FavouriteCount) break;
        auto* detail = dynamic_cast<TTxnDataFolderDetail*>(folder.get());
        // A skipped folder uses up no rank. Dates count in days: a newest message 31 days old is
        // left out, one 29 days old takes part.
        if (folder->FolderType != ftCorrespondent || !detail || detail->NewestDate + RecentDays < now) continue;
        TTxnFolderUpdate update;
        update.FolderEid = folder->FolderEid;
        // Ranks 0 to 4 get both marks, ranks 5 to 9 only the favourite state.
        if (rank < HotCount) {
            update.SetHot = true;
            update.Hot = 1;
        }
        update.SetNameState = true;
        update.NameState = nsFavourite;
        Execute(FContext, update);
        ++rank;
    }
}
