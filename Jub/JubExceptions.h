#pragma once
// The library's exception roots: EJubError for conditions the user meets and understands
// (expected), EJubException for internal and data errors (unexpected).

#include "RtlException.h"

RTL_DECLARE_EXCEPTION(EJubException, Rtl::Exception);
RTL_DECLARE_EXCEPTION(EJubError, Rtl::Exception);
