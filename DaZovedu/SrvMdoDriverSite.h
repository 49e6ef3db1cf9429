#pragma once
// The server's way to its sources' message drivers: the source and summary records read from the
// catalog, the drivers opened through the mail layer, and their messages handed to the search
// engine as candidates.

#include "DbMdoWrapper.h"

#include "MdoDriver.h"

#include <functional>
#include <memory>

class TSrvMdoDriverSite : public TDbMdoSite {
public:
    // Opens the driver of a source: its driver type, store identity (the profile name) and open flag.
    using TOpener = std::function<std::unique_ptr<TMdoDriver>(uint8_t driverType, const std::string& storeIdentity,
                                                              uint8_t openFlag)>;

    // Without an opener the process's driver factory opens the drivers.
    explicit TSrvMdoDriverSite(TOpener opener = {});

    TDbMdoSource ReadSource(TDbTables& tables, int sourceNumber) override;
    bool ReadSummary(TDbTables& tables, int messageNumber, int& sourceNumber, std::string& entryId) override;
    std::unique_ptr<TDbMdoDriver> OpenDriver(const TDbMdoSource& source) override;

    // A catalog driver over a mail driver, owned when `owned` holds it. Its messages are search
    // candidates; a message gone from the store gives none.
    static std::unique_ptr<TDbMdoDriver> WrapDriver(TMdoDriver& driver, std::unique_ptr<TMdoDriver> owned = nullptr);

private:
    TOpener FOpener;
};
