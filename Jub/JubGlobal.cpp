/*
 * Holds one exception handler, created by an initialize call that leaves an existing one alone and
 * reset by finalize so that it can be created again, plus a title copied under a lock.
 */
#include "JubGlobal.h"

#include <mutex>

TJubExceptionHandler* ExceptionHandler = nullptr;

namespace {
std::mutex gTitleLock;
std::string gTitle = "Pelmara";
}  // namespace

void JubGlobalInitialize() {
    if (!ExceptionHandler) ExceptionHandler = new TJubExceptionHandler();
}

void JubGlobalFinalize() {
    delete ExceptionHandler;
    ExceptionHandler = nullptr;
}

std::string ApplicationTitle() {
    std::lock_guard<std::mutex> guard(gTitleLock);
    return gTitle;
}

void SetApplicationTitle(const std::string& title) {
    std::lock_guard<std::mutex> guard(gTitleLock);
    gTitle = title;
}
