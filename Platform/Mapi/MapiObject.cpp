/*
 * Keeps one atomic count, raised by TMapiObject's constructor and lowered by its destructor.
 */
#include "MapiObject.h"

namespace Mapi {

namespace {
std::atomic<long> GLiveObjects{0};
}

size_t MapiLiveObjectCount() { return static_cast<size_t>(GLiveObjects.load()); }

void Detail::CountObject(int delta) { GLiveObjects += delta; }

}  // namespace Mapi
