/*
 * Builds the exception for container errors: the number selects the message, with a general text
 * for numbers not listed, and stays available through ErrorCode.
 */
#include "StBase.h"

#include <string>

namespace {

std::string ContainerErrorText(int code) {
    switch (code) {
        case stscNoCompare: return "Container error 51: no compare or hash function assigned.";
        case stscBadSize: return "Container error 53: invalid size.";
        case stscDupNode: return "Container error 54: duplicate node.";
        default: return "Container error " + std::to_string(code) + ".";
    }
}

}  // namespace

EStContainerError::EStContainerError(int errorCode)
    : Rtl::Exception(ContainerErrorText(errorCode)), FErrorCode(errorCode) {}
