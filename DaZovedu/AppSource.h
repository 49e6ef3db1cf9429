#pragma once
// The source rules of the catalog: one source record per message store the catalog reads.

#include "App.h"
#include "BtrModes.h"
#include "DbDataRecords.h"

class TDbTables;

class TAppSource : public TApp {
public:
    // StoreKey: the digest of the upper-cased, trimmed store identity.
    static void SetStoreKey(TDbDataSource& Source);
    // A duplicate store key raises unless AllowDuplicate (false is returned then).
    static bool InsertSource(TDbTables& Tables, TDbDataSource& Source, bool AllowDuplicate);
    // The status category; with MissingRaises a missing source raises the table's error.
    static uint8_t ReadSource(TDbTables& Tables, TDbDataSource& Source, TDbIfMissing IfMissing, TBtrLockMode Lock,
                              TBtrGetKind Operation, TDbKeyId KeyId);
    static uint8_t ReadSourceById(TDbTables& Tables, TDbDataSource& Source, TDbIfMissing IfMissing, TBtrLockMode Lock);
    static uint8_t ReadSourceByStoreKey(TDbTables& Tables, TDbDataSource& Source, TDbIfMissing IfMissing,
                                        TBtrLockMode Lock);
    // The whole record when it has its texts (the store key made again), else the fixed part.
    static void UpdateSource(TDbTables& Tables, TDbDataSource& Source, TDbKeyId KeyId);
};
