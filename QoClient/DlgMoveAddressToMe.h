#pragma once
// "Move to Me Correspondent Folder": one of the user's own addresses of a message (the sender of
// a sent message, else a recipient), and the move of that address into the My Addresses folder.

#include "DlgMoveAddress.h"

class TFormMoveAddressToMe : public TFormMoveAddress {
    Q_OBJECT
public:
    explicit TFormMoveAddressToMe(QWidget* parent = nullptr);
};

// Shows the dialog modally for the message; true with the chosen address after OK.
bool ChooseAddressToMe(QWidget* parent, const TTxnDataMessage& message, TCltChosenAddress& chosen);

// The chosen address moves from the name folder it is shown in (the list's folder) into the My
// Addresses folder (28) of that catalog, its messages filed anew.
void MoveAddressToMeFolder(TQoSession* session, const TrQoEid& sourceFolder, const TCltChosenAddress& chosen);
// The summary list's "Move to "Me" Folder": the dialog for the message, then the move; false
// when the user cancelled.
bool MoveAddressToMe(QWidget* parent, TQoSession* session, const TrQoEid& sourceFolder, const TTxnDataMessage& message);
