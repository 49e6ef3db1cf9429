/*
 * Asks the user before changes that are hard to undo. A normal return means go ahead; a refusal
 * leaves by an EAbort exception, so callers must ask before they change anything and let the
 * exception end the operation. Questions tied to a setting are skipped when it is off.
 */
#include "CltCommon.h"

#include "CltMessageForms.h"
#include "JubMessageDialog.h"
#include "QoGlobal.h"
#include "RtlException.h"
#include "RtlFormat.h"

#include <QApplication>

namespace {

// A missing setting counts as on, and callers pass null when there is no Configuration, so in
// doubt the question is asked.
bool On(TJubRegIniEntry* setting) { return !setting || setting->GetAsBoolean(); }

void Abort() { throw Rtl::EAbort(""); }

void AskYesNo(const std::string& message, TMsgDlgType type) {
    // Anything but Yes aborts, including closing the dialog.
    if (JubMessageDlg(message, type, mbYesNo, 0) != mrYes) Abort();
}

}  // namespace

void TCltCommon::ConfirmPermanentDelete(int count) {
    if (!On(Configuration ? Configuration->ConfirmMessageDelete : nullptr)) return;
    QApplication::beep();
    // A count of 1 gives "1 message has been", while 0 or 3 takes the plural text.
    const char* text = count == 1
                           ? "%0:d message has been selected for permanent deletion.\r\n\r\nContinue with PERMANENT "
                             "deletion?"
                           : "%0:d messages have been selected for permanent deletion.\r\n\r\nContinue with PERMANENT "
                             "deletion?";
    AskYesNo(Rtl::Format(text, {count}), mtWarning);
}

bool TCltCommon::AskHideOrRecycleName() {
    TFormMsgHideRecycleName form;
    int result = ExecuteMessageForm(form);
    if (result == TFormMsgHideRecycleName::mrMove) return true;
    if (result == TFormMsgHideRecycleName::mrHide) return false;
    Abort();
    // Not reached, since Abort throws; it is here because Abort is not declared noreturn.
    return false;
}

void TCltCommon::ConfirmCombineNames(const std::string& name, const std::string& otherName) {
    if (!On(Configuration ? Configuration->ConfirmNameFolderMerge : nullptr)) return;
    AskYesNo(Rtl::Format("Combine name \"%0:s\" with \"%1:s\"?", {name, otherName}), mtConfirmation);
}

void TCltCommon::ConfirmMoveAddress(const std::string& address, const std::string& name) {
    // Shares its setting with ConfirmCombineNames, so turning that off silences both questions.
    if (!On(Configuration ? Configuration->ConfirmNameFolderMerge : nullptr)) return;
    AskYesNo(Rtl::Format("Move address \"%0:s\" to \"%1:s\"?", {address, name}), mtConfirmation);
}

void TCltCommon::ConfirmShortcutsAlsoDeleted() {
    if (!On(Configuration ? Configuration->ConfirmShortcutsAlso : nullptr)) return;
    TFormMsgShortcutsAlsoDeleted form;
    if (ExecuteMessageForm(form) != mrOk) Abort();
}

void TCltCommon::ConfirmUnrecycle() {
    if (!On(Configuration ? Configuration->ConfirmUnrecycle : nullptr)) return;
    TFormMsgUnrecycle form;
    if (ExecuteMessageForm(form) != mrOk) Abort();
}
