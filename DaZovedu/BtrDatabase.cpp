/*
 * Loads the engine, refuses versions below 6.15 and sets the catalog directory. The wrapper must
 * go before the engine is unloaded.
 */
#include "BtrDatabase.h"

#include "QoExceptions.h"

#include "RtlFormat.h"

TBtrDatabase::TBtrDatabase(const std::string& path, const std::string& engineLibrary) : TDbDatabase(path) {
    CheckStatus(TBtrWrapper::LoadEngine(engineLibrary));
    try {
        Wrapper = std::make_unique<TBtrWrapper>(Path, 0);
        int major = 0, minor = 0;
        char engineType = 0;
        CheckStatus(Wrapper->Version(major, minor, engineType));
        if (major < 6 || (major == 6 && minor < 15))
            throw EQoError(Rtl::Format("Invalid Microkernel Database Engine version (%0:d.%1:d).", {major, minor}));
        CheckStatus(Wrapper->SetDirectory(Path));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the load is undone here.
        Wrapper.reset();
        TBtrWrapper::UnloadEngine();
        throw;
    }
}

TBtrDatabase::~TBtrDatabase() {
    Wrapper.reset();
    TBtrWrapper::UnloadEngine();
}
