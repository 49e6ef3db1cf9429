#pragma once
// The own-address scan of a synchronisation run: the own addresses of the store's messages are
// counted by the place they take in each message's list, scored, judged, and those that pass are
// filed in the catalog's own-addresses folder "Me". It runs once per catalog (the marker SScan.dat
// in the catalog directory) unless forced.

#include "RtlGuid.h"
#include "RtlText.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class TCltSyncContext;
class TQoSession;

// How often an address line stood at each of the first five places of a message's own addresses.
struct TCltMyAddressCounts {
    std::array<int32_t, 5> Counts{};
    // 16, 9, 4, 1 and 0 for the places 0 to 4.
    int32_t Score() const;
};

class TCltMyAddresses {
public:
    static constexpr const char* MarkerName = "SScan.dat";

    // The catalog is the one of the run's session.
    explicit TCltMyAddresses(TCltSyncContext& context);

    // Holds the marker; the catalog whose "Me" folder gets the passing addresses.
    std::string CatalogDirectory;
    Rtl::TGUID Catalog{};

    // Without force nothing happens once the marker exists. A cancel ends the scan without it.
    void Run(bool force);
    // The scan as a step of a run.
    static void RunStep(TCltSyncContext& context) { TCltMyAddresses(context).Run(false); }

    // One message's own address lines ("SMTP ann@example.com"): the first five count, each at its
    // place; a line without an address is passed over.
    void Count(const Rtl::TStringList& lines);
    // Scores the counted addresses, judges each against the total score and files those that pass
    // in "Me".
    void Judge();
    // "Pass *", "Fail", "Pass 6%" ... with the line and its counts, in the order judged.
    const Rtl::TStringList& Verdicts() const { return FVerdicts; }
    int32_t TotalScore() const { return FTotalScore; }

private:
    void Scan();
    void JudgeOne(const std::string& line, const TCltMyAddressCounts& counts);
    void AddToMe(const std::string& line);

    TCltSyncContext& FContext;
    Rtl::TStringList FVerdicts;
    std::map<std::string, TCltMyAddressCounts> FAddresses;
    int32_t FTotalScore = 0;
};

// The directory and the identifier of the session's catalog; empty without a session.
void SessionCatalogPlace(const TQoSession* session, std::string& directory, Rtl::TGUID& catalog);
// Creates the empty marker file of a once-per-catalog step.
void WriteStepMarker(const std::string& directory, const char* name);
bool StepMarkerExists(const std::string& directory, const char* name);
