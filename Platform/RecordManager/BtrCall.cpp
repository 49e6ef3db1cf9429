#include "BtrCall.h"

#include "BtrEngine.h"
#include "BtrSqliteStore.h"

#include <pthread.h>

namespace {

// The process's engine: made on the first call, closed when the library is unloaded.
Btr::TBtrEngine& ProcessEngine() {
    static Btr::TBtrEngine engine(std::make_shared<Btr::TBtrSqliteBackend>());
    static const bool forkHandlers = [] {
        ::pthread_atfork([] { ProcessEngine().PrepareFork(); }, nullptr, [] { ProcessEngine().AfterForkInChild(); });
        return true;
    }();
    (void)forkHandlers;
    return engine;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t BTRCALLID(uint16_t operation, void* positionBlock,
                                                                   void* dataBuffer, uint16_t* dataLength,
                                                                   void* keyBuffer, uint8_t keyLength,
                                                                   int8_t keyNumber, const uint8_t* clientId) {
    return ProcessEngine().Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber,
                                clientId);
}
