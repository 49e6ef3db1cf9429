#pragma once
// The catalog database on the record manager: loads the engine, checks its version and sets the
// catalog directory.

#include "BtrWrapper.h"
#include "DbBase.h"

#include <memory>

class TBtrDatabase : public TDbDatabase {
public:
    // The engine library's name on this platform.
    static constexpr const char* EngineLibraryName = "libwbtrv32.so";

    explicit TBtrDatabase(const std::string& path, const std::string& engineLibrary = EngineLibraryName);
    ~TBtrDatabase() override;

    std::unique_ptr<TBtrWrapper> Wrapper;
};
