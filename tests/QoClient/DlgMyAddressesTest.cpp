// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "DlgMyAddresses.h"
#include "CltSources.h"
#include "CltSyncThread.h"
#include "MdoFixtureDriver.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "TxnSource.h"

#include <QListWidget>
#include <QPushButton>

namespace {

using MdoFixture::TFixtureDriver;

class DlgMyAddressesTest : public TxnTest::TTxnFixture {
protected:
    // The catalog fixture comes up first, then the globals, then the opener; TearDown takes them
    // down in the opposite order.
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        TCltSources::SetDriverOpener([](uint8_t, const std::string& profile, uint8_t) -> std::unique_ptr<TMdoDriver> {
            auto driver = std::make_unique<TFixtureDriver>(profile);
            // Seven messages sent from one address and one in the Inbox make the total of 8 that
            // the dialog reports, while only the seven count for the sender's address.
            for (int i = 0; i < 7; ++i) {
                auto& m = driver->AddMessage("Sent Items");
                m.Direction = TMdoDirection::Send;
                m.SetSender("Me", "me@home.example").AddTo("Ann", "ann@work.example");
            }
            driver->AddMessage("Inbox");
            driver->Logon(profile, false, false);
            return driver;
        });
    }
    void TearDown() override {
        TCltSources::SetDriverOpener({});
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
    }
};

TEST_F(DlgMyAddressesTest, DoItListsTheVerdictsOfTheFirstSourcesStore) {
    {
        // Runs before the source is added, so the list is empty and the dialog's constructor has
        // to throw. ADD_FAILURE is reached only when it does not.
        TCltSources none(Session.get());
        try {
            TFormMyAddresses dialog(nullptr, Session.get(), none);
            ADD_FAILURE() << "no error";
        } catch (const EQoError& e) {
            EXPECT_EQ(e.Message(), "No message source is defined");
        }
    }
    TTxnSourceAdd add;
    add.Source = std::make_unique<TTxnDataSource>();
    add.Source->StoreIdentity = add.Source->Name = "Fixture";
    Run(add);
    // A new source list is made after the transaction, so that it is built with the added source
    // in the catalog.
    TCltSources sources(Session.get());
    TFormMyAddresses dialog(nullptr, Session.get(), sources);
    EXPECT_EQ(dialog.windowTitle(), "MyAddresses");
    EXPECT_EQ(dialog.Context().MessagesTotal, 8) << "the messages of every mail folder";
    dialog.ButtonDoIt->click();
    ASSERT_EQ(dialog.ListBoxResults->count(), 1);
    // The 7 is the number of messages sent from the address; the Inbox message adds nothing to the
    // line.
    EXPECT_EQ(dialog.ListBoxResults->item(0)->text().toStdString(), "Pass * - SMTP me@home.example - 7 0 0 0 0");
}

}  // namespace
