#include "BtrCall.h"

#include "BtrEngine.h"
#include "BtrSqliteBackend.h"
#include "WinRegistry.h"

#include <algorithm>
#include <cstdio>
#include <pthread.h>

namespace {

// The "Cache Size" setting, kept within the range the options dialog offers.
size_t CacheSizeSetting() {
    int64_t bytes = BTR_CACHE_SIZE_DEFAULT;
    try {
        bytes = Win::Registry(Win::HKEY_LOCAL_MACHINE)
                    .ReadInteger(BTR_SETTINGS_KEY, BTR_SETTING_CACHE_SIZE, BTR_CACHE_SIZE_DEFAULT);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Record manager: the cache size setting cannot be read (%s); it is taken as 1 MB.\n",
                     e.what());
    }
    return size_t(std::clamp<int64_t>(bytes, BTR_CACHE_SIZE_LEAST, BTR_CACHE_SIZE_MOST));
}

std::shared_ptr<Btr::TBtrSqliteBackend> ProcessBackend(size_t cacheBytes) {
    auto backend = std::make_shared<Btr::TBtrSqliteBackend>();
    // SQLite's page cache of a file never goes below the backend's: smaller ones cost more in
    // reads and spilled writes than they save.
    backend->CacheBytes = std::max<size_t>(cacheBytes, backend->CacheBytes);
    return backend;
}

// The process's engine: made on the first call, closed when the library is unloaded.
Btr::TBtrEngine& ProcessEngine() {
    static const size_t cacheBytes = CacheSizeSetting();
    static Btr::TBtrEngine engine(ProcessBackend(cacheBytes), cacheBytes);
    static const bool forkHandlers = [] {
        ::pthread_atfork([] { ProcessEngine().PrepareFork(); }, [] { ProcessEngine().AfterForkInParent(); },
                         [] { ProcessEngine().AfterForkInChild(); });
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

extern "C" __attribute__((visibility("default"))) void BTRWAITWRITES(uint16_t operation) {
    ProcessEngine().WaitForWrites(operation);
}
