/*
 * Holds one process-wide context pointer, atomic so threads may swap and read it.
 */
#include "SeSearchProgress.h"

namespace {

std::atomic<TSeSearchContext*> gContext{nullptr};

}  // namespace

TSeSearchContext& SeSearchContext() {
    static TSeSearchContext quiet;
    // Loaded once, so the test and dereference see the same pointer.
    TSeSearchContext* context = gContext.load();
    return context ? *context : quiet;
}

void SetSeSearchContext(TSeSearchContext* context) { gContext = context; }
