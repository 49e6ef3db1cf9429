#pragma once
// The statuses the catalog meets, by name, and their message texts.

#include "BtrCall.h"

#include <cstdint>
#include <string>

// The engine's statuses that the catalog tells apart, valued by the engine's own header, and the
// binding's own statuses above the engine's range. Status fields stay int: they carry whatever
// number the engine returns.
enum TBtrStatus : int {
    BtrStatusSuccess = BTR_ST_SUCCESS,
    BtrStatusKeyNotFound = BTR_ST_KEY_NOT_FOUND,
    BtrStatusDuplicateKey = BTR_ST_DUPLICATE_KEY,
    BtrStatusInvalidPositioning = BTR_ST_INVALID_POSITIONING,
    BtrStatusEndOfFile = BTR_ST_END_OF_FILE,
    BtrStatusJournalDamaged = BTR_ST_PRE_IMAGE_IO_ERROR,
    BtrStatusDiskFull = BTR_ST_DISK_FULL,
    BtrStatusDataBufferTooShort = BTR_ST_DATA_BUFFER_TOO_SHORT,
    BtrStatusNotTableFile = BTR_ST_NOT_MKDE_FILE,
    BtrStatusAccessDenied = BTR_ST_ACCESS_DENIED,
    BtrStatusVariablePartCorrupt = BTR_ST_VARIABLE_PART_CORRUPT,
    BtrStatusFileExists = BTR_ST_FILE_EXISTS,
    BtrStatusDeadlock = BTR_ST_DEADLOCK,
    BtrStatusRecordLocked = BTR_ST_RECORD_LOCKED,
    BtrStatusFileLocked = BTR_ST_FILE_LOCKED,
    BtrStatusChunkOffset = BTR_ST_CHUNK_OFFSET,

    BtrStatusLockOutsideTransaction = 500,
    BtrStatusVariableLengthMismatch = 501
};

// A fixed English text per status; "Message text not available" for numbers outside the list.
std::string BtrStatusText(int status);
