/*
 * Checks how the user's own addresses are worked out from address lines, when the scan of a store
 * runs, and what it leaves behind. A test either feeds lines straight to Count and then calls
 * Judge, or fills Sent Items of the fixture driver, logs on and lets Run do the whole scan. The
 * outcome is read from the verdict lines, from the addresses stored in the catalog and from the
 * marker file in the catalog's folder.
 */
#include "CltMyAddresses.h"

#include "../DaZovedu/TxnTestSupport.h"
#include "CltSyncThread.h"
#include "MdoFixtureDriver.h"
#include "QoGlobal.h"
#include "RtlFiles.h"
#include "TxnAddress.h"

#include <set>

namespace {

using MdoFixture::TFixtureDriver;

class CltMyAddressesTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        Context.Driver = &Driver;
        Context.Session = Session.get();
    }
    void TearDown() override {
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
    }

    std::unique_ptr<TCltMyAddresses> Scan() { return std::make_unique<TCltMyAddresses>(Context); }
    // Sent messages name their sender as the user's one address.
    void Sent(int count, const std::string& address) {
        for (int i = 0; i < count; ++i) {
            auto& m = Driver.AddMessage("Sent Items");
            m.Subject = "Sent " + std::to_string(i);
            m.Direction = TMdoDirection::Send;
            m.SetSender("Me", address).AddTo("Ann", "ann@work.example");
        }
    }
    // The scan goes by Context.MessagesTotal, so this has to be called after the messages are
    // added and before Run.
    void LogOn() {
        Driver.Logon("Fixture", false, false);
        int32_t total = 0;
        for (auto& store : Driver.Stores()) total += int32_t(store->Folder("Sent Items").Messages.size());
        Context.MessagesTotal = total;
    }
    std::set<std::string> Me() {
        TTxnAddressRead read;
        MakeFolderEid(ftMyAddresses, Catalog, read.FolderEid);
        Run(read);
        std::set<std::string> addresses;
        for (auto& address : read.Addresses) addresses.insert(address->EmailAddress);
        return addresses;
    }
    bool Marker() { return Rtl::FileExists(Rtl::IncludeTrailingPathDelimiter(Dir) + TCltMyAddresses::MarkerName); }

    TFixtureDriver Driver;
    TCltSyncContext Context;
};

TEST_F(CltMyAddressesTest, AddressesPassByTheirFirstPlaceOrByTheirShareOfTheScore) {
    auto scan = Scan();
    auto count = [&](int times, const Rtl::TStringList& lines) {
        for (int i = 0; i < times; ++i) scan->Count(lines);
    };
    // Lines without an address keep their place empty, and a sixth line never counts.
    count(5, {"SMTP six@x.example"});
    count(1, {"SMTP six@x.example", "SMTP ", "SMTP  ", "SMTP ", "SMTP ", "SMTP late@x.example"});
    count(3, {"SMTP three@x.example"});
    count(5, {"SMTP pad@x.example"});
    count(43, {"SMTP ", "SMTP ", "SMTP ", "SMTP pad@x.example"});
    count(15, {"SMTP ", "SMTP ", "SMTP ", "SMTP five@x.example"});
    count(18, {"SMTP ", "SMTP ", "SMTP ", "SMTP sixpc@x.example"});
    // The limits are tried from both sides. Six first places pass, while three or five do not,
    // even with pad's 43 fourth places added. Each fourth place is worth one point, so 15 of the
    // 300 are 5 % and fail, while 18 are 6 % and pass; the 14 first places bring the other 224, 16
    // points each.
    scan->Judge();
    EXPECT_EQ(scan->TotalScore(), 300);
    EXPECT_EQ(scan->Verdicts(), (Rtl::TStringList{
                                    "Fail 5% - SMTP five@x.example - 0 0 0 15 0",
                                    "Fail - SMTP pad@x.example - 5 0 0 43 0",
                                    "Pass * - SMTP six@x.example - 6 0 0 0 0",
                                    "Pass 6% - SMTP sixpc@x.example - 0 0 0 18 0",
                                    "Fail - SMTP three@x.example - 3 0 0 0 0",
                                }));
    EXPECT_EQ(Me(), (std::set<std::string>{"six@x.example", "sixpc@x.example"}));
}

TEST_F(CltMyAddressesTest, TheScanRunsOncePerCatalogAndReadsEveryThirdMessageOfALargeStore) {
    Sent(150, "me@home.example");
    // The 150 sent messages lead to 50 loads and 50 first places; the appointment raises neither
    // number.
    Driver.AddMessage("Sent Items").MessageClass = "IPM.Appointment";
    LogOn();
    auto scan = Scan();
    scan->Run(false);
    EXPECT_EQ(scan->Verdicts(), Rtl::TStringList{"Pass * - SMTP me@home.example - 50 0 0 0 0"});
    EXPECT_EQ(Me(), std::set<std::string>{"me@home.example"});
    EXPECT_TRUE(Marker());
    EXPECT_EQ(Context.ProgressPosition, Context.ProgressTotal);

    const int reads = Driver.Calls("LoadMessage");
    EXPECT_EQ(reads, 50) << "every third message is read";
    Scan()->Run(false);
    EXPECT_EQ(Driver.Calls("LoadMessage"), reads) << "a second run does not scan again";
    auto forced = Scan();
    forced->Run(true);
    EXPECT_EQ(forced->Verdicts().size(), 1u);
}

TEST_F(CltMyAddressesTest, AnEmptyStoreOrACancelLeavesNoMarker) {
    Sent(4, "me@home.example");
    LogOn();
    for (bool cancel : {false, true}) {
        // The empty store is played by a total of 0 although four messages are there. The
        // cancelled pass has the true total of 4, so only the cancel stops it.
        Context.MessagesTotal = cancel ? 4 : 0;
        Context.CancelRequested = cancel;
        auto scan = Scan();
        scan->Run(false);
        EXPECT_TRUE(scan->Verdicts().empty()) << cancel;
        EXPECT_FALSE(Marker()) << cancel;
    }
    // This is the status left by the second pass, the cancelled one, so the order of the loop
    // matters.
    EXPECT_EQ(Context.Status, ssCancelled);
    EXPECT_TRUE(Me().empty());
}

}  // namespace
