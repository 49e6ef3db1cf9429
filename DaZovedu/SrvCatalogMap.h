#pragma once
// The map between catalog numbers and catalog GUIDs; slot 0 is the server's own catalog.

#include "RtlGuid.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class TDbSession;

class TSrvMemTableCatalog {
public:
    TSrvMemTableCatalog(TDbSession& session, const Rtl::TGUID& ownCatalog);

    // The number of a GUID; an unknown GUID is stored and gets a new number.
    int32_t NumberOf(const Rtl::TGUID& catalog);
    // The GUID of a number; the table error when there is none.
    Rtl::TGUID GuidOf(int32_t number);

private:
    void Remember(int32_t number, const Rtl::TGUID& catalog);

    std::mutex FLock;
    TDbSession& FSession;
    std::vector<std::optional<Rtl::TGUID>> FSlots;
};
