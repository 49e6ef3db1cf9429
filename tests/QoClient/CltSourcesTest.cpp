#include "CltSources.h"

#include "JubGlobal.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"
#include "Txn.h"
#include "TxnSource.h"

#include "MdoFixtureDriver.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

class CltSourcesTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
        Dir = TestSupport::MakeTempDir("sources");
        TSrvConfiguration file(Dir);
        file.Register(nullptr, nullptr);
        Catalog = file.CatalogGuid->GetAsGUID();
        Configuration->RegisterCatalog(Catalog, 1, "store", Dir, "Test");
        Router = std::make_unique<TQoRouter>(*Configuration);
        TQoRouter::SetGlobal(Router.get());
        Session = Router->Connect(Catalog, "ClientMain", 0, true, 0);
        TCltSources::SetDriverOpener([this](uint8_t, const std::string& profile, uint8_t) {
            ++Opens;
            if (FailOpen) throw EMdoError("Unable to open message store \"" + profile + "\"");
            auto driver = std::make_unique<MdoFixture::TFixtureDriver>(profile);
            driver->Logon(profile, false, false);
            return std::unique_ptr<TMdoDriver>(std::move(driver));
        });
    }
    void TearDown() override {
        TCltSources::SetDriverOpener({});
        Router->Disconnect(Session);
        TQoRouter::SetGlobal(nullptr);
        Router.reset();
        QoGlobalFinalize();
        JubGlobalFinalize();
    }

    void AddSource(const std::string& name, const std::string& storeEntryId) {
        TTxnSourceAdd insert;
        insert.Source = std::make_unique<TTxnDataSource>();
        insert.Source->DriverType = 1;
        insert.Source->OpenFlag = 1;
        insert.Source->Name = name;
        insert.Source->StoreIdentity = name;
        insert.Source->StoreEntryId = storeEntryId;
        Router->Execute(Session.get(), insert, false);
    }

    std::unique_ptr<TMdoDriver> LoggedOnDriver(const std::string& profile) {
        auto driver = std::make_unique<MdoFixture::TFixtureDriver>(profile);
        driver->Logon(profile, false, false);
        return driver;
    }
    static std::string StoreIdOf(TMdoDriver& driver) {
        return driver.Folders->FirstChild(driver.Folders->Root.get())->StoreEntryId;
    }

    std::string Dir;
    Rtl::TGUID Catalog;
    std::unique_ptr<TQoRouter> Router;
    std::unique_ptr<TQoSession> Session;
    int Opens = 0;
    bool FailOpen = false;
};

std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EQoError& e) {
        return e.Message();
    }
    return "no error";
}

}  // namespace

TEST_F(CltSourcesTest, DriversAreOpenedOnceAndUnknownSourcesRefused) {
    AddSource("First", std::string("\0\1store-one", 11));
    AddSource("Second", "store-two");
    TCltSources sources(Session.get());
    ASSERT_EQ(sources.Count(), 2);
    EXPECT_EQ(sources.Items(-1), nullptr);
    EXPECT_EQ(sources.Items(2), nullptr);
    EXPECT_EQ(sources.IndexOfStore(std::string("\0\1store-one", 11)), 0);
    EXPECT_EQ(sources.IndexOfStore("store"), -1);
    EXPECT_EQ(sources.FindSourceByName("SECOND"), sources.Items(1)->Source.get());

    const TrQoEid& second = sources.Items(1)->Source->SourceEid;
    TMdoDriver* driver = sources.GetDriver(second);
    EXPECT_EQ(sources.GetDriver(second), driver);
    EXPECT_EQ(sources.GetDriverByStore("store-two"), driver);
    EXPECT_EQ(sources.GetSourceItem(second)->Driver.get(), driver);
    EXPECT_EQ(Opens, 1);

    TrQoEid unknown = second;
    unknown.Key3 = 9;
    EXPECT_EQ(ErrorOf([&] { sources.GetDriver(unknown); }), "Cannot find Source item 9");
    EXPECT_EQ(ErrorOf([&] { sources.GetSourceItem(unknown); }), "Cannot find Source item 9");
    EXPECT_EQ(ErrorOf([&] { sources.GetDriverByStore("nowhere"); }), "Cannot find driver");
    EXPECT_EQ(sources.FindSource(unknown), nullptr);
}

TEST_F(CltSourcesTest, AFailedOpenIsTriedAgain) {
    AddSource("Only", "store");
    TCltSources sources(Session.get());
    const TrQoEid& only = sources.Items(0)->Source->SourceEid;
    FailOpen = true;
    EXPECT_THROW(sources.GetDriver(only), EMdoError);
    EXPECT_EQ(sources.Items(0)->Driver, nullptr);
    FailOpen = false;
    EXPECT_NE(sources.GetDriver(only), nullptr);
    EXPECT_EQ(Opens, 2);
}

TEST_F(CltSourcesTest, TheDriverGoesToTheSourceOfItsStore) {
    auto driver = LoggedOnDriver("Main");
    std::string store = StoreIdOf(*driver);
    AddSource("Other", "another store entirely, long enough");
    AddSource("Main", store);
    TCltSources sources(Session.get());
    TMdoDriver* given = driver.get();
    ASSERT_TRUE(sources.AttachDriver(Session.get(), store, driver));
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(sources.Items(1)->Driver.get(), given);
    EXPECT_EQ(sources.Items(0)->Driver, nullptr);
    EXPECT_EQ(Opens, 0);
}

TEST_F(CltSourcesTest, WithTwoSourcesAStrangeStoreIsRefused) {
    AddSource("One", "the first source's store id");
    AddSource("Two", "the second source's store id");
    TCltSources sources(Session.get());
    auto driver = LoggedOnDriver("Main");
    std::string store = StoreIdOf(*driver);
    int asked = 0;
    EXPECT_FALSE(sources.AttachDriver(Session.get(), store, driver, [&](const TTxnDataSource&, const std::string&) {
        ++asked;
        return true;
    }));
    EXPECT_NE(driver, nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(sources.Items(0)->Source->StoreEntryId, "the first source's store id");
}

TEST_F(CltSourcesTest, TheOnlySourceTakesAnotherStoreOnlyWhenTheUserAgrees) {
    AddSource("Only", "a store id that the profile no longer has");
    auto driver = LoggedOnDriver("Main");
    std::string store = StoreIdOf(*driver);
    {
        TCltSources sources(Session.get());
        EXPECT_FALSE(sources.AttachDriver(Session.get(), store, driver,
                                          [](const TTxnDataSource&, const std::string&) { return false; }));
        EXPECT_NE(driver, nullptr);
    }
    {
        TCltSources sources(Session.get());
        EXPECT_EQ(sources.Items(0)->Source->StoreEntryId, "a store id that the profile no longer has");
        EXPECT_TRUE(sources.AttachDriver(
            Session.get(), store, driver,
            [](const TTxnDataSource& source, const std::string&) { return source.Name == "Only"; }));
        EXPECT_EQ(sources.Items(0)->Source->StoreEntryId, store);
    }
    // The catalog keeps the new store id.
    TCltSources again(Session.get());
    EXPECT_EQ(again.Items(0)->Source->StoreEntryId, store);
    EXPECT_EQ(again.IndexOfStore(store), 0);
}
