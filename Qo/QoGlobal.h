#pragma once
// The program-wide objects, created in order at start-up and freed in reverse at shut-down.

#include "QoRunParameters.h"

extern TQoRunParameters* RunParameters;

// The build's developer access word (empty: none).
const char* DeveloperAccessWord();

// After JubGlobalInitialize.
void QoGlobalInitialize();
// Before JubGlobalFinalize.
void QoGlobalFinalize();
