#include "QoGlobal.h"

#include "JubGlobal.h"

TQoRunParameters* RunParameters = nullptr;

const char* DeveloperAccessWord() { return PEL_DEVELOPER_ACCESS_WORD; }

void QoGlobalInitialize() {
    if (!RunParameters) RunParameters = new TQoRunParameters(DeveloperAccessWord());
}

void QoGlobalFinalize() {
    delete RunParameters;
    RunParameters = nullptr;
}
