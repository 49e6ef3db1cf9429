#pragma once
// Program-wide errors: EQoError (expected) with one class per condition that callers catch, and
// EQoException for internal and data errors.

#include "JubExceptions.h"
#include "QoResourceString.h"

#include <string>

RTL_DECLARE_EXCEPTION(EQoException, EJubException);
RTL_DECLARE_EXCEPTION(EQoError, EJubError);

// An EQoError subclass whose message is fixed.
#define QO_DECLARE_FIXED_ERROR(Name, Text)                                \
    class Name : public EQoError {                                        \
    public:                                                               \
        Name() : EQoError(Text) {}                                        \
        const char* ClassName() const noexcept override { return #Name; } \
    }

QO_DECLARE_FIXED_ERROR(EQoErrorAttachNotFound, QoResourceString::SAttachNotFound);
QO_DECLARE_FIXED_ERROR(EQoErrorContentNotFound, QoResourceString::SContentNotFound);
QO_DECLARE_FIXED_ERROR(EQoErrorDetailNotFound, QoResourceString::SDetailNotFound);
QO_DECLARE_FIXED_ERROR(EQoErrorDuplicateFolderName, QoResourceString::SDuplicateFolderName);
QO_DECLARE_FIXED_ERROR(EQoErrorFolderHasContents, QoResourceString::SFolderHasContents);
QO_DECLARE_FIXED_ERROR(EQoErrorFolderHasSubfolders, QoResourceString::SFolderHasSubfolders);
QO_DECLARE_FIXED_ERROR(EQoErrorFolderNotFound, QoResourceString::SFolderNotFound);
QO_DECLARE_FIXED_ERROR(EQoErrorFolderRecursiveMove, QoResourceString::SFolderRecursiveMove);
QO_DECLARE_FIXED_ERROR(EQoErrorInvalidSession, QoResourceString::SInvalidSession);
QO_DECLARE_FIXED_ERROR(EQoErrorShortcutNotFound, QoResourceString::SShortcutNotFound);
QO_DECLARE_FIXED_ERROR(EQoErrorSummaryNotFound, QoResourceString::SSummaryNotFound);

// The record manager's "disk is full": nothing more can be written until space is freed.
class EQoErrorDiskFull : public EQoError {
public:
    using EQoError::EQoError;
    const char* ClassName() const noexcept override { return "EQoErrorDiskFull"; }
};

// "Could not update <record>. The record has been changed by another user. ..."
class EQoErrorRecordHasBeenChanged : public EQoError {
public:
    explicit EQoErrorRecordHasBeenChanged(const std::string& recordName);
    const char* ClassName() const noexcept override { return "EQoErrorRecordHasBeenChanged"; }
};
