#include "QoGlobal.h"

#include "JubGlobal.h"

TQoConfiguration* Configuration = nullptr;
TQoRunParameters* RunParameters = nullptr;

const char* DeveloperAccessWord() { return PEL_DEVELOPER_ACCESS_WORD; }

void QoGlobalInitialize() {
    if (!Configuration) Configuration = new TQoConfiguration();
    if (!RunParameters) RunParameters = new TQoRunParameters(DeveloperAccessWord());
    if (ExceptionHandler) {
        ExceptionHandler->LogErrors = Configuration->DebugLogErrors->GetAsBoolean();
        ExceptionHandler->ErrorLogName = Configuration->GetErrorLogName();
        ExceptionHandler->ErrorLogBackupName = Configuration->GetErrorLogBackupName();
    }
}

void QoGlobalFinalize() {
    delete RunParameters;
    RunParameters = nullptr;
    delete Configuration;
    Configuration = nullptr;
}
