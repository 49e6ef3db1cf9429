#pragma once
// The catalog opens candidate messages through one fixture driver, whatever the source.

#include "MdoFixtureDriver.h"
#include "SrvMdoDriverSite.h"

class TFixtureDriverSite : public TSrvMdoDriverSite {
public:
    explicit TFixtureDriverSite(MdoFixture::TFixtureDriver& driver) : FDriver(driver) {}
    std::unique_ptr<TDbMdoDriver> OpenDriver(const TDbMdoSource&) override { return WrapDriver(FDriver); }

private:
    MdoFixture::TFixtureDriver& FDriver;
};
