/*
 * Finds out which addresses belong to the user by walking the store's mail folders and tallying
 * where each address line stands in the messages' own-address lists. Run drives the pass: Scan
 * feeds each list that was read to Count, Judge then weighs the tallies against their total, and
 * passing lines are added to a catalog folder through the router. An empty marker file in the
 * catalog directory records completion. It is written last, so a cancelled or failed pass is
 * repeated by the next run.
 */
#include "CltMyAddresses.h"

#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"

#include "QoRouter.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "SrvServer.h"
#include "TxnAddress.h"

namespace {

// The catalog folder "Me".
constexpr int32_t kMyAddressesFolderId = 28;
// Must not exceed the size of TCltMyAddressCounts::Counts, because Score and Count index that
// array up to this bound.
constexpr int kCountedPlaces = 5;
// An address seen first in this many messages passes whatever its share.
constexpr int32_t kFirstPlacePass = 6;
// Otherwise its share of the total score in percent.
constexpr int64_t kSharePass = 6;
// With this many messages only every third is read for its headers.
constexpr int32_t kSampledTotal = 100;

}  // namespace

// Weights each place by the square of its distance from the last one. Counts of 2 1 0 0 3 give
// 2*16 + 1*9 + 3*0 = 41, so the fifth place adds nothing.
int32_t TCltMyAddressCounts::Score() const {
    int32_t score = 0;
    for (int place = 0; place < kCountedPlaces; ++place)
        score += (kCountedPlaces - 1 - place) * (kCountedPlaces - 1 - place) * Counts[size_t(place)];
    return score;
}

// Both results are reset first, so a missing session or server leaves an empty directory, which
// the marker routines take as "no catalog".
void SessionCatalogPlace(const TQoSession* session, std::string& directory, Rtl::TGUID& catalog) {
    directory.clear();
    catalog = Rtl::TGUID{};
    if (!session || !session->Server) return;
    directory = session->Server->Path;
    catalog = session->Server->CatalogGuid;
}

void WriteStepMarker(const std::string& directory, const char* name) {
    // Without a catalog there is nowhere to remember the step.
    if (directory.empty()) return;
    Rtl::WriteFileAtomic(Rtl::IncludeTrailingPathDelimiter(directory) + name, "");
}

// Without a directory the answer is false, so the step counts as not yet done.
bool StepMarkerExists(const std::string& directory, const char* name) {
    return !directory.empty() && Rtl::FileExists(Rtl::IncludeTrailingPathDelimiter(directory) + name);
}

TCltMyAddresses::TCltMyAddresses(TCltSyncContext& context) : FContext(context) {
    SessionCatalogPlace(context.Session, CatalogDirectory, Catalog);
}

void TCltMyAddresses::Run(bool force) {
    if (!force && StepMarkerExists(CatalogDirectory, MarkerName)) return;
    FContext.FoldersDone = 0;
    FContext.ProgressTotal = FContext.MessagesTotal.load();
    FContext.ProgressPosition = 0;
    FContext.Step = stScanning;
    // An empty store leaves no marker, so the scan gets its chance once messages have arrived.
    if (FContext.MessagesTotal == 0) return;
    // Run may be called again on the same object; old tallies would otherwise be added to the new
    // ones.
    FAddresses.clear();
    Scan();
    if (FContext.CancelRequested) return;
    Judge();
    // Scan advances the position for syncable messages only and can end short of the total, so the
    // bar is filled here.
    FContext.ProgressPosition = FContext.ProgressTotal.load();
    FContext.UpdateProgress(true);
    WriteStepMarker(CatalogDirectory, MarkerName);
}

void TCltMyAddresses::Scan() {
    TMdoDriver& driver = *FContext.Driver;
    // With 100 messages the positions 0, 3, 6 up to 99 are read, 34 in all; with 99 messages each
    // one is read.
    const int32_t sampling = FContext.MessagesTotal >= kSampledTotal ? 3 : 1;
    int32_t position = 0;
    bool cancelled = false;
    ForEachMailFolder(driver, [&](TMdoFolder& folder, const std::string& path) {
        // Returning from the callback does not end the folder walk, so the flag turns the
        // remaining calls into no-ops.
        if (cancelled) return;
        ++FContext.FoldersDone;
        FContext.SetFolderPath(path);
        std::unique_ptr<TMdoSummaryCollection> summaries = driver.CreateSummaries(&folder);
        while (std::unique_ptr<TMdoSummary> summary = summaries->Next()) {
            if (FContext.CheckCancel()) {
                cancelled = true;
                return;
            }
            if (!IsSyncableMessageClass(driver, summary->MessageClass)) continue;
            if (position % sampling == 0) {
                try {
                    if (const Rtl::TStringList* lines = summaries->GetMyAddresses(summary.get())) Count(*lines);
                } catch (const std::exception&) {
                    // A message whose headers cannot be read does not count.
                }
            }
            // Advances even when the headers were skipped or unreadable, which keeps both the
            // sampling rhythm and the progress right.
            FContext.ProgressPosition = ++position;
            FContext.UpdateProgress(false);
        }
    });
}

void TCltMyAddresses::Count(const Rtl::TStringList& lines) {
    const size_t counted = std::min(lines.size(), size_t(kCountedPlaces));
    for (size_t place = 0; place < counted; ++place) {
        const std::string& line = lines[place];
        const size_t blank = line.find(' ');
        // A skipped line still uses up its place: the line after it is counted at its own index,
        // not moved forward.
        if (blank == std::string::npos || Rtl::Trim(line.substr(blank + 1)).empty()) continue;
        ++FAddresses[line].Counts[place];
    }
}

void TCltMyAddresses::Judge() {
    FVerdicts.clear();
    FTotalScore = 0;
    for (const auto& [line, counts] : FAddresses) FTotalScore += counts.Score();
    // Also the case when addresses stood at the fifth place only, which scores 0. Leaving here
    // keeps JudgeOne from dividing by zero.
    if (FTotalScore == 0) return;
    for (const auto& [line, counts] : FAddresses) JudgeOne(line, counts);
}

void TCltMyAddresses::JudgeOne(const std::string& line, const TCltMyAddressCounts& counts) {
    const auto& c = counts.Counts;
    bool pass;
    std::string verdict;
    // An address that ever stood first is judged on that count alone: 5 gives "Fail" and 6 gives
    // "Pass *", with no look at the share.
    if (c[0] > 0) {
        pass = c[0] >= kFirstPlacePass;
        verdict = pass ? "Pass *" : "Fail";
    } else {
        // Wide enough for the score of a large store times 100.
        const int64_t percent = int64_t(counts.Score()) * 100 / FTotalScore;
        // The division rounds down: counts 0 1 1 0 0 score 13, which is 6% of a total of 200 and
        // passes, while a score of 11 comes to 5% and fails.
        pass = percent >= kSharePass;
        verdict = Rtl::Format("%s %d%%", {pass ? "Pass" : "Fail", percent});
    }
    if (pass) AddToMe(line);
    FVerdicts.push_back(Rtl::Format("%s - %s - %d %d %d %d %d", {verdict, line, c[0], c[1], c[2], c[3], c[4]}));
}

void TCltMyAddresses::AddToMe(const std::string& line) {
    const size_t blank = line.find(' ');
    TTxnAddressAdd add;
    MakeFolderEid(kMyAddressesFolderId, Catalog, add.FolderEid);
    add.AddressClass = 1;
    add.AddrType = line.substr(0, blank);
    add.EmailAddress = Rtl::Trim(line.substr(blank + 1));
    TQoRouter::Global()->Execute(FContext.Session, add, /*noDispatch=*/false);
}
