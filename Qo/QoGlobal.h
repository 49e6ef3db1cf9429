#pragma once
// The program-wide objects, created in order at start-up and freed in reverse at shut-down.

#include "QoConfiguration.h"
#include "QoRunParameters.h"

extern TQoConfiguration* Configuration;
extern TQoRunParameters* RunParameters;

// The build's developer access word (empty: none).
const char* DeveloperAccessWord();

// After JubGlobalInitialize: the configuration (nothing read yet), the run parameters, then the
// exception handler's LogErrors flag and error-log names from the settings.
void QoGlobalInitialize();
// Hands the week start and name separator of the configuration to the common routines; again after
// the options change them.
void ApplyQoUtilsSettings(TQoConfiguration& configuration);
// Before JubGlobalFinalize.
void QoGlobalFinalize();
