/*
 * Creates and frees the program's configuration and run parameters, and passes settings on to the
 * exception handler and the common routines. QoGlobalInitialize keeps objects that already exist
 * but applies the settings again on each call. QoGlobalFinalize resets both pointers to null, so a
 * later initialize builds new objects.
 */
#include "QoGlobal.h"

#include "JubGlobal.h"
#include "QoUtils.h"

TQoConfiguration* Configuration = nullptr;
TQoRunParameters* RunParameters = nullptr;

const char* DeveloperAccessWord() { return PEL_DEVELOPER_ACCESS_WORD; }

void ApplyQoUtilsSettings(TQoConfiguration& configuration) {
    // Starts from the defaults, so a rejected separator brings back ';' and not the one set
    // before.
    TQoUtilsSettings settings;
    settings.StartOfWeek = configuration.FormatStartOfWeek->GetAsInteger();
    char32_t separator = configuration.FormatNameSeparator->GetAsChar();
    // One UTF-16 unit holds the separator; anything else keeps the default.
    if (separator != 0 && separator < 0x10000) settings.NameSeparator = static_cast<char16_t>(separator);
    SetQoUtilsSettings(settings);
}

void QoGlobalInitialize() {
    if (!Configuration) Configuration = new TQoConfiguration();
    if (!RunParameters) RunParameters = new TQoRunParameters(DeveloperAccessWord());
    if (ExceptionHandler) {
        ExceptionHandler->LogErrors = Configuration->DebugLogErrors->GetAsBoolean();
        ExceptionHandler->ErrorLogName = Configuration->GetErrorLogName();
        ExceptionHandler->ErrorLogBackupName = Configuration->GetErrorLogBackupName();
    }
    ApplyQoUtilsSettings(*Configuration);
}

void QoGlobalFinalize() {
    delete RunParameters;
    RunParameters = nullptr;
    delete Configuration;
    Configuration = nullptr;
}
