#pragma once
// Mail-access errors: EMdoError for store conditions the user can read about, EMdoException for
// invalid calls and unexpected states. The client catches the two MAPI conditions by class.

#include "JubExceptions.h"
#include "MdoResourceString.h"

RTL_DECLARE_EXCEPTION(EMdoError, EJubError);
RTL_DECLARE_EXCEPTION(EMdoException, EJubException);

class EMdoMapiLogonCancelled : public EMdoError {
public:
    EMdoMapiLogonCancelled() : EMdoError(MdoResourceString::SLogonCancelled) {}
    const char* ClassName() const noexcept override { return "EMdoMapiLogonCancelled"; }
};

class EMdoMapiMissingMessage : public EMdoError {
public:
    EMdoMapiMissingMessage() : EMdoError(MdoResourceString::SMessageNotFound) {}
    const char* ClassName() const noexcept override { return "EMdoMapiMissingMessage"; }
};
