/*
 * Offers three mail buttons and a Close button. A comment or a question opens a new Outlook
 * message with a fixed subject and no attachments, while a problem goes through SendProblemReport
 * with the current source drivers. Each mail command passes through one guard, so errors end in
 * the central handler and do not escape into Qt's event loop.
 */
#include "DlgSendAnEmail.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "CltOutlook.h"
#include "CltSupportLog.h"
#include "DlgWrapper.h"
#include "JubGlobal.h"

TFormSendAnEmail::TFormSendAnEmail(QWidget* parent) : QDialog(parent) {
    setObjectName("FormSendAnEmail");
    setWindowTitle("Send an Email to Brumel");
    auto* layout = new QVBoxLayout(this);
    FComment = new QPushButton(SupportCommentAddress);
    FQuestion = new QPushButton(SupportQuestionAddress);
    FProblem = new QPushButton(SupportProblemAddress);
    auto* close = new QPushButton("Close");
    for (QPushButton* button : {FComment, FQuestion, FProblem, close}) layout->addWidget(button);
    // Outlook's errors reach the central handler like those of any command.
    auto guarded = [](auto work) {
        // The closure keeps its own copy of work, because it is called long after the constructor
        // has returned.
        return [work] {
            try {
                work();
            } catch (const Rtl::EAbort&) {
                // The silent abort: nothing to report.
            } catch (const std::exception& e) {
                ExceptionHandler->HandleException(nullptr, e);
            }
        };
    };
    connect(FComment, &QPushButton::clicked, this, guarded([] {
                TCltOutlook::NewMessageWithAttachments(SupportCommentAddress, "Comment about Tavrin Organizer", {});
            }));
    connect(FQuestion, &QPushButton::clicked, this, guarded([] {
                TCltOutlook::NewMessageWithAttachments(SupportQuestionAddress, "Question about Tavrin Organizer", {});
            }));
    connect(FProblem, &QPushButton::clicked, this, guarded([] { SendProblemReport(TDlgWrapper::SourceDrivers()); }));
    // Close accepts, so the dialog's result does not tell whether a mail was started.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
