#include "CltProgram.h"

#include "CltSingleInstance.h"
#include "DlgMain.h"

#include "JubGlobal.h"
#include "JubQtNotifier.h"
#include "QoGlobal.h"

#include "RtlParams.h"

#include <QApplication>

#include <memory>

namespace {

// Every exception that escapes an event handler goes to the central exception handler.
class TPelmaraApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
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

int RunPelmara(int argc, char** argv)
{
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
    QoGlobalFinalize();
    JubGlobalFinalize();
    return result;
}
