#include "CltProgram.h"

#include "AppFolder.h"
#include "AppMessageDelete.h"
#include "CltOutlook.h"
#include "CltSources.h"
#include "CltSingleInstance.h"
#include "DlgMain.h"
#include "MdoBaseMessageView.h"
#include "MdoDlgMessage.h"
#include "MdoTempCleanup.h"
#include "OutlookApplication.h"
#include "OutlookPresenter.h"
#include "SrvMdoDriverSite.h"
#include "SrvServer.h"

#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "JubQtNotifier.h"
#include "JubRegAssoc.h"
#include "QoExceptions.h"
#include "QoGlobal.h"

#include "RtlFormat.h"
#include "RtlParams.h"
#include "WinHelp.h"

#include <QApplication>

#include <memory>

namespace {

// Every exception that escapes an event handler goes to the central exception handler.
class TPelmaraApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ExceptionHandler->HandleException(receiver, e);
        } catch (...) {
            ExceptionHandler->HandleCurrentException();
        }
        return false;
    }
};

}  // namespace

void InstallProgramHooks() {
    SetSrvIndexCleanup(&TAppMessageDelete::PurgeMessages);
    // Attachment folders read "PDF - PDF document" where the platform describes the type.
    SetAppFileTypeName(&GetFileTypeName);
    // The catalog opens its own drivers, the way the client opens a source's, to read message
    // texts for phrase, near and subject searches.
    static TSrvMdoDriverSite driverSite(&TCltSources::OpenDriver);
    SetSrvDriverSite(&driverSite);
    // A message no program could open or make is named in a box of the program's own.
    auto presenter = std::make_shared<Outlook::TSystemPresenter>();
    presenter->Caption = ApplicationTitle();
    Outlook::TOutlookSettings outlook;
    outlook.Presenter = presenter;
    Outlook::InstallOutlookApplication(outlook);
    InstallMdoMessageDialog();
    SetMdoOpenAttachedMessageProc([](const TMdoEntryId& store, const TMdoEntryId& message, int32_t attachment) {
        TCltOutlook::OpenAttachment(store, message, attachment);
    });
    // The dialogs' Help buttons.
    TMessageForm::ShowHelp = &ShowProgramHelp;
}

void ShowProgramHelp(const std::string& helpFile, int helpContext) {
    const std::string help = helpFile.empty() ? Win::ProgramHelpFolder() : helpFile;
    if (!Win::WinHelp(help, helpContext)) throw EQoError(Rtl::Format("Cannot find the help file \"%s\".", {help}));
}

int RunPelmara(int argc, char** argv) {
    Rtl::SetCommandLine(argc, argv);
    JubGlobalInitialize();
    QoGlobalInitialize();
    int result = 0;
    {
        TPelmaraApplication application(argc, argv);
        QApplication::setApplicationName("Tavrin Organizer");
        QApplication::setApplicationDisplayName("Tavrin Organizer");
        SetApplicationTitle("Tavrin Organizer");
        TJubQtNotifier notifier;
        InstallProgramHooks();

        TCltSingleInstance instance("TPelmaraOL");
        if (!RunParameters->DeveloperAccess && !instance.Acquire()) {
            instance.SignalFirstInstance();
            result = 0;
        } else {
            auto window = std::make_unique<TPelmaraOL>();
            QObject::connect(&instance, &TCltSingleInstance::RestoreRequested, window.get(),
                             &TPelmaraOL::WMUserRestore);
            window->show();
            result = QApplication::exec();
        }
    }
    TCltOutlook::CloseAll();
    TCltOutlook::Clear();
    DeleteRecordedTempFiles(*Configuration);
    QoGlobalFinalize();
    JubGlobalFinalize();
    return result;
}
