#pragma once
// "Choose Address": one e-mail address of a message, picked by the user for a move between name
// folders. For a message the user sent it offers the recipients (To, Cc, Bcc), for any other the
// sender (From, Sender). "Move to Me Correspondent Folder" (DlgMoveAddressToMe) offers the other side.

#include "CltChosenAddress.h"
#include "TxnDataMessage.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class TQoSession;

// Which side of a message a dialog offers: the correspondent's or the user's own.
enum class TCltAddressSide : uint8_t { Correspondent, Own };

// The address entries offered, in list order: sender side From then Sender, recipient side To,
// Cc, Bcc. The correspondent of a sent message is on the recipient side.
std::vector<const TSrvAddressEntry*> OfferedAddresses(const TTxnDataMessage& message, TCltAddressSide side);

class TFormMoveAddress : public QDialog {
    Q_OBJECT
public:
    explicit TFormMoveAddress(QWidget* parent = nullptr);

    // Fills the box from the message; the message must outlive the dialog's OK.
    void SetMessage(const TTxnDataMessage& message);
    // After OK.
    TCltChosenAddress Chosen;

    QComboBox* Combo() const { return FCombo; }
    QPushButton* ButtonOK() const { return FOk; }
    // "You must select an address before clicking OK." when nothing is offered.
    void OkClick();

protected:
    TFormMoveAddress(QWidget* parent, TCltAddressSide side, const QString& title, const QString& text);

private:
    TCltAddressSide FSide;
    std::vector<const TSrvAddressEntry*> FEntries;
    QComboBox* FCombo;
    QPushButton* FOk;
};

// Shows the dialog modally for the message; true with the chosen address after OK.
bool ChooseAddress(TFormMoveAddress& dialog, const TTxnDataMessage& message, TCltChosenAddress& chosen);
// Shows "Choose Address" modally for the message; true with the chosen address after OK.
bool ChooseMessageAddress(QWidget* parent, const TTxnDataMessage& message, TCltChosenAddress& chosen);
