/*
 * Lets the user pick one of their own addresses from a message and moves it to the My Addresses
 * folder. MoveAddressToMe joins the two halves, and each can also be called alone.
 */
#include "DlgMoveAddressToMe.h"

#include "AppFolderTypes.h"
#include "CltHourglass.h"
#include "JubMessageDialog.h"
#include "QoUtils.h"
#include "TxnAddress.h"

TFormMoveAddressToMe::TFormMoveAddressToMe(QWidget* parent)
    : TFormMoveAddress(parent, TCltAddressSide::Own, "Move to Me Correspondent Folder",
                       "Choose your own address that is to be moved to the Me folder:") {
    setObjectName("FormMoveAddressToMe");
}

bool ChooseAddressToMe(QWidget* parent, const TTxnDataMessage& message, TCltChosenAddress& chosen) {
    TFormMoveAddressToMe dialog(parent);
    return ChooseAddress(dialog, message, chosen);
}

void MoveAddressToMeFolder(TQoSession* session, const TrQoEid& sourceFolder, const TCltChosenAddress& chosen) {
    TCltHourglass hourglass;
    TTxnAddressMove move;
    move.AddressEid = chosen.AddressEid;
    move.AddrType = chosen.AddrType;
    move.EmailAddress = chosen.EmailAddress;
    // The target is built from the source folder's catalog, so the move stays within one catalog.
    MakeFolderEid(ftMyAddresses, sourceFolder.Catalog, move.TargetEid);
    // The catalog refuses a move whose source is its target.
    move.SourceEid = sourceFolder;
    move.Reprocess = true;
    move.Run(session);
}

bool MoveAddressToMe(QWidget* parent, TQoSession* session, const TrQoEid& sourceFolder,
                     const TTxnDataMessage& message) {
    TCltChosenAddress chosen;
    // Cancelling returns before any move is set up. False means only that: an exception from the
    // move is not caught here and passes to the caller.
    if (!ChooseAddressToMe(parent, message, chosen)) return false;
    MoveAddressToMeFolder(session, sourceFolder, chosen);
    return true;
}
