/*
 * Fills the record's name into the changed-record text before EQoError receives it.
 */
#include "QoExceptions.h"

#include "RtlFormat.h"

EQoErrorRecordHasBeenChanged::EQoErrorRecordHasBeenChanged(const std::string& recordName)
    : EQoError(Rtl::Format(QoResourceString::SRecordHasBeenChanged, {recordName})) {}
