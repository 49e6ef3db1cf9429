/*
 * Collects the address entries on one side of a message, shows them in a combo box and hands the
 * picked one back as a chosen address. SetMessage fills FEntries and the box together, so a box
 * index is also an index into FEntries. OkClick relies on that match to fill Chosen before it
 * closes the dialog with mrOk. ChooseAddress runs these steps in order for whichever dialog it is
 * given.
 */
#include "DlgMoveAddress.h"

#include "JubMessageDialog.h"
#include "JubGlobal.h"
#include "AppMessage.h"
#include "QoExceptions.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The message's address lists: the sender, From, To, Cc, Bcc, the sixth.
constexpr size_t ListSender = 0, ListFrom = 1, ListTo = 2, ListCc = 3, ListBcc = 4;

}  // namespace

std::vector<const TSrvAddressEntry*> OfferedAddresses(const TTxnDataMessage& message, TCltAddressSide side) {
    bool sent = message.Direction == dirSend;
    // True when both tests agree: a sent message (true) with Correspondent (true) gives the
    // recipients, and so does a received one (false) with Own (false). A received message with
    // Correspondent gives false, hence the sender side.
    bool recipients = sent == (side == TCltAddressSide::Correspondent);
    std::vector<const TSrvAddressEntry*> entries;
    auto add = [&](size_t list) {
        // The pointers still belong to the message; an address found in two lists is offered
        // twice.
        for (const auto& entry : message.Addresses[list].Entries) entries.push_back(entry.get());
    };
    if (recipients) {
        add(ListTo);
        add(ListCc);
        add(ListBcc);
    } else {
        add(ListFrom);
        add(ListSender);
    }
    return entries;
}

TFormMoveAddress::TFormMoveAddress(QWidget* parent)
    : TFormMoveAddress(parent, TCltAddressSide::Correspondent, "Choose Address",
                       "Choose the address that is to be moved:") {
    setObjectName("FormMoveAddress");
}

TFormMoveAddress::TFormMoveAddress(QWidget* parent, TCltAddressSide side, const QString& title, const QString& text)
    : QDialog(parent), FSide(side) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    layout->addWidget(label);
    FCombo = new QComboBox(this);
    FCombo->setObjectName("ComboAddress");
    layout->addWidget(FCombo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FOk = new QPushButton("OK", this);
    FOk->setObjectName("ButtonOK");
    FOk->setDefault(true);
    // Qt does not support exceptions leaving a slot, so they are handled here; the dialog then
    // stays open because done was not reached.
    connect(FOk, &QPushButton::clicked, this, [this] {
        try {
            OkClick();
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(this, e);
        }
    });
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("ButtonCancel");
    // Keeps Enter on OK even while Cancel has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void TFormMoveAddress::SetMessage(const TTxnDataMessage& message) {
    FEntries = OfferedAddresses(message, FSide);
    FCombo->clear();
    for (const TSrvAddressEntry* entry : FEntries) FCombo->addItem(QString::fromStdString(entry->Address));
    FCombo->setCurrentIndex(FEntries.empty() ? -1 : 0);
    FOk->setEnabled(!FEntries.empty());
}

void TFormMoveAddress::OkClick() {
    int index = FCombo->currentIndex();
    // OkClick is public, so it can run without the button, even before SetMessage; the disabled OK
    // alone would not cover that.
    if (FEntries.empty() || index < 0 || index >= static_cast<int>(FEntries.size()))
        throw EQoError("You must select an address before clicking OK.");
    const TSrvAddressEntry& entry = *FEntries[static_cast<size_t>(index)];
    Chosen.AddressEid = entry.AddressEid;
    Chosen.DisplayName = entry.Name;
    Chosen.EmailAddress = entry.Address;
    Chosen.AddrType = entry.AddressType;
    done(mrOk);
}

bool ChooseAddress(TFormMoveAddress& dialog, const TTxnDataMessage& message, TCltChosenAddress& chosen) {
    dialog.SetMessage(message);
    // Without OK, the caller's chosen keeps its previous value.
    if (dialog.exec() != mrOk) return false;
    chosen = dialog.Chosen;
    return true;
}

bool ChooseMessageAddress(QWidget* parent, const TTxnDataMessage& message, TCltChosenAddress& chosen) {
    TFormMoveAddress dialog(parent);
    return ChooseAddress(dialog, message, chosen);
}
