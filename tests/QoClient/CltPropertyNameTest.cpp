// The correspondent view with its name panel over a fresh catalog: moving an address to another
// name and to the user's own folder, and editing a name through the panel and the tree.

// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "CltPropertyName.h"
#include "CltTreeUtils.h"
#include "CltViewNameFolder.h"
#include "DlgMoveAddress.h"
#include "DlgMoveAddressToMe.h"

#include "AppMessage.h"
#include "JubMessageDialog.h"
#include "JubTreeView.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "TxnAddress.h"
#include "TxnFolderFilter.h"
#include "TxnFolderRead.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

int AnswerYes(TMessageForm&) { return mrYes; }

class CltPropertyNameTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Configuration = &Program;
        PreviousForm = ExecuteMessageForm;
        ExecuteMessageForm = AnswerYes;
        Ann = PutName(u"Ann", u"Archer", "ann@example.com", &AnnFolder);
        Bob = PutName(u"Bob", u"Baker", "bob@example.com", &BobFolder);

        new QVBoxLayout(&PanelParent);
        Panel.Session = Session.get();
        Panel.ParentControl = &PanelParent;
        View.Catalog = Catalog;
        View.Session = Session.get();
        View.ViewName = " &Correspondents ";
        View.ViewKind = vkCorrespondent;
        View.ParentControl = &Window;
        View.NamePanel = &Panel;
        TCltViewFolderSpec spec;
        spec.LoadMode = TCltLoadMode::Correspondents;
        spec.Filtered = true;
        View.Filter = &NameFilter;
        View.SetNameFilter(1);  // "All names"
        View.SetSpec(spec);
        Panel.BindControls();
        View.BindControls();
        Window.show();
        View.Show();
        Panel.Show();
    }
    void TearDown() override {
        ExecuteMessageForm = PreviousForm;
        Configuration = nullptr;
        TxnTest::TTxnFixture::TearDown();
    }

    TTxnDataFolder* Select(uint32_t folderId) {
        TJubTreeViewNode* node = View.FindNode(FolderEid(folderId));
        EXPECT_NE(node, nullptr);
        View.Tree()->SetSelected(node);
        Panel.Display(&View, TCltTreeUtils::NodeFolder(node), 1, TCltDisplayMode::Forced);
        return TCltTreeUtils::NodeFolder(node);
    }

    std::vector<std::string> AddressesOf(uint32_t folderId) {
        TTxnAddressRead read;
        read.FolderEid = FolderEid(folderId);
        Run(read);
        std::vector<std::string> addresses;
        for (const auto& address : read.Addresses) addresses.push_back(address->EmailAddress);
        return addresses;
    }

    uint32_t Ann = 0, Bob = 0, AnnFolder = 0, BobFolder = 0;
    int (*PreviousForm)(TMessageForm&) = nullptr;
    TTxnFilterFolder NameFilter;
    QWidget Window;
    QWidget PanelParent;
    TCltPropertyName Panel;
    TCltViewNameFolder View;
};

TEST_F(CltPropertyNameTest, AnAddressMovesToAnotherNameAndToMe) {
    Select(AnnFolder);
    ASSERT_EQ(Panel.ListAddresses->count(), 1);
    std::string asked;
    Panel.ChooseFolder = [&](const std::string& title, const std::string& text, bool createNew, const TrQoEid&,
                             TTxnDataFolder& chosen, bool& created) {
        asked = title + ": " + text + (createNew ? " (new)" : "");
        TTxnFolderRead read;
        read.FolderEid = FolderEid(BobFolder);
        Run(read);
        chosen.Assign(*read.Folder);
        created = false;
        return true;
    };
    Panel.ButtonMoveAddress->click();
    EXPECT_EQ(asked.rfind("Move Address: Move '", 0), 0u) << asked;
    EXPECT_NE(asked.find("' to: (new)"), std::string::npos) << asked;
    EXPECT_TRUE(AddressesOf(AnnFolder).empty());
    EXPECT_EQ(AddressesOf(BobFolder), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
    // The target is selected and shown with both addresses; the source has none left to move.
    EXPECT_EQ(View.SelectedFolder()->FolderEid.Key1, static_cast<int32_t>(BobFolder));
    EXPECT_EQ(Panel.ListAddresses->count(), 2);
    Select(AnnFolder);
    EXPECT_EQ(Panel.ListAddresses->count(), 0);
    EXPECT_THROW(Panel.MoveAddressClick(), EQoError);

    // The user's own address, filed under Bob by mistake, on a message to the user.
    TTxnAddressAdd own;
    own.FolderEid = FolderEid(BobFolder);
    own.AddressClass = 2;
    own.AddrType = "SMTP";
    own.EmailAddress = "me@example.com";
    own.DisplayName = u"Me";
    Run(own);
    TTxnAddressRead read;
    read.FolderEid = FolderEid(BobFolder);
    Run(read);
    TTxnDataMessage message;
    message.Direction = dirReceive;
    TSrvAddressEntry& from = message.Addresses[1].Add(static_cast<int32_t>(Ann));
    from.Address = "ann@example.com";
    for (const auto& address : read.Addresses) {
        if (address->EmailAddress != "me@example.com") continue;
        TSrvAddressEntry& to = message.Addresses[2].Add(address->AddressEid.Key3);
        to.AddressEid = address->AddressEid;
        to.Address = address->EmailAddress;
        to.AddressType = address->AddrType;
        to.Name = address->DisplayName;
    }
    TFormMoveAddressToMe dialog;
    dialog.SetMessage(message);
    ASSERT_EQ(dialog.Combo()->count(), 1);
    EXPECT_EQ(dialog.Combo()->itemText(0).toStdString(), "me@example.com");
    dialog.OkClick();
    MoveAddressToMeFolder(Session.get(), FolderEid(BobFolder), dialog.Chosen);
    EXPECT_EQ(AddressesOf(BobFolder), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
    EXPECT_EQ(AddressesOf(ftMyAddresses), std::vector<std::string>{"me@example.com"});
}

TEST(DlgMoveAddressTest, EachDialogOffersItsSideOfTheMessage) {
    TTxnDataMessage message;
    const char* lists[] = {"sender", "from", "to", "cc", "bcc"};
    for (size_t list = 0; list < 5; ++list)
        message.Addresses[list].Add(static_cast<int32_t>(list + 1)).Address = lists[list];
    auto offered = [&](uint8_t direction, TCltAddressSide side) {
        message.Direction = direction;
        std::string text;
        for (const TSrvAddressEntry* entry : OfferedAddresses(message, side))
            text += std::string(text.empty() ? "" : " ") + entry->Address;
        return text;
    };
    EXPECT_EQ(offered(dirSend, TCltAddressSide::Correspondent), "to cc bcc");
    EXPECT_EQ(offered(dirReceive, TCltAddressSide::Correspondent), "from sender");
    EXPECT_EQ(offered(dirSend, TCltAddressSide::Own), "from sender");
    EXPECT_EQ(offered(dirReceive, TCltAddressSide::Own), "to cc bcc");

    // A sent message without recipients leaves nothing to choose.
    TTxnDataMessage empty;
    empty.Direction = dirSend;
    empty.Addresses[1].Add(1).Address = "me";
    TFormMoveAddress dialog;
    dialog.SetMessage(empty);
    EXPECT_FALSE(dialog.ButtonOK()->isEnabled());
    EXPECT_EQ(dialog.Combo()->currentIndex(), -1);
    try {
        dialog.OkClick();
        ADD_FAILURE() << "no error";
    } catch (const EQoError& e) {
        EXPECT_STREQ(e.what(), "You must select an address before clicking OK.");
    }
}

TEST_F(CltPropertyNameTest, EditsOfANameAreShownAtOnceAndStoredOnSave) {
    Select(AnnFolder);
    Panel.EditOrganization->setText("Archery Club");
    EXPECT_TRUE(Panel.Modified());
    EXPECT_TRUE(Panel.ButtonUndo->isEnabled());
    EXPECT_TRUE(Panel.ButtonTransform->isEnabled());
    // Reselecting the same name keeps the edit on screen.
    Panel.Display(&View, View.SelectedFolder(), 0, TCltDisplayMode::Forced);
    EXPECT_EQ(Panel.EditOrganization->text().toStdString(), "Archery Club");
    Panel.ButtonUndo->click();
    EXPECT_EQ(Panel.EditOrganization->text().toStdString(), "");
    EXPECT_FALSE(Panel.Modified());

    // Favourite: checked stores 2, unchecked 0.
    Panel.CheckFavorite->click();
    Panel.Save();
    EXPECT_EQ(Folder(AnnFolder).NameState, nsFavourite);
    Panel.CheckFavorite->click();
    Panel.Save();
    // Unchecked stores 0, which the catalog keeps as 1 for a name without messages.
    EXPECT_EQ(Folder(AnnFolder).NameState, nsEmpty);
    EXPECT_EQ(Panel.Detail()->NameState, nsEmpty);

    // A rename through the tree stores the parts the name transform splits from the text.
    TJubTreeViewNode* node = View.FindNode(FolderEid(AnnFolder));
    View.CommitRename(node, "Smith, John");
    TDbDataFolder stored = Folder(AnnFolder);
    EXPECT_EQ(stored.First, u"John");
    EXPECT_EQ(stored.Last, u"Smith");
    EXPECT_EQ(stored.Other, u"");
    EXPECT_EQ(TCltTreeUtils::NodeFolder(View.FindNode(FolderEid(AnnFolder)))->DisplayName, Panel.Detail()->DisplayName);

    // All four parts empty is refused and the stored name stays.
    for (QLineEdit* edit : {Panel.EditFirst, Panel.EditMiddle, Panel.EditLast, Panel.EditOrganization}) edit->clear();
    try {
        Panel.Save();
        ADD_FAILURE() << "no error";
    } catch (const EQoError& e) {
        EXPECT_STREQ(e.what(), "Name must not be blank.");
    }
    EXPECT_EQ(Folder(AnnFolder).First, u"John");
}

}  // namespace
