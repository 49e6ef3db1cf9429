/*
 * Inserts, reads and updates source records, remaking the key from StoreIdentity wherever a whole
 * record is written or looked up by that key. Both look-ups go through ReadSource, which settles
 * what a missing record does.
 */
#include "AppSource.h"

#include "BtrTableSource.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubMD5.h"

#include "RtlText.h"

void TAppSource::SetStoreKey(TDbDataSource& Source) {
    // Case and outer blanks do not count: " Abc" and "ABC" give one key.
    TMD5Digest digest = StringDigest(Rtl::UpperCase(Rtl::Trim(Source.StoreIdentity)));
    std::copy(digest.begin(), digest.end(), Source.StoreKey.begin());
}

bool TAppSource::InsertSource(TDbTables& Tables, TDbDataSource& Source, bool AllowDuplicate) {
    SetStoreKey(Source);
    TDbTable* sources = Tables.Table(DbTableSource);
    sources->Insert(Source, KeySourceNumber);
    // Must come before CheckStatus, which raises for a duplicate.
    if (sources->Duplicate && AllowDuplicate) return false;
    sources->CheckStatus();
    return true;
}

uint8_t TAppSource::ReadSource(TDbTables& Tables, TDbDataSource& Source, TDbIfMissing IfMissing, TBtrLockMode Lock,
                               TBtrGetKind Operation, TDbKeyId KeyId) {
    TDbTable* sources = Tables.Table(DbTableSource);
    sources->Read(Source, KeyId, Lock, Operation);
    // MissingAllowed excuses only the not-found status; other failures still reach CheckStatus.
    if (IfMissing == MissingRaises || !sources->AtEnd()) sources->CheckStatus();
    return sources->StatusCategory();
}

uint8_t TAppSource::ReadSourceById(TDbTables& Tables, TDbDataSource& Source, TDbIfMissing IfMissing,
                                   TBtrLockMode Lock) {
    return ReadSource(Tables, Source, IfMissing, Lock, BtrGetEqual, KeySourceNumber);
}

uint8_t TAppSource::ReadSourceByStoreKey(TDbTables& Tables, TDbDataSource& Source, TDbIfMissing IfMissing,
                                         TBtrLockMode Lock) {
    // The caller fills in StoreIdentity only; a StoreKey already set is overwritten.
    SetStoreKey(Source);
    return ReadSource(Tables, Source, IfMissing, Lock, BtrGetEqual, KeySourceStoreKey);
}

void TAppSource::UpdateSource(TDbTables& Tables, TDbDataSource& Source, TDbKeyId KeyId) {
    TDbTable* sources = Tables.Table(DbTableSource);
    // Without the texts there is no StoreIdentity to digest, so StoreKey is left alone.
    if (Source.HasVariable) {
        SetStoreKey(Source);
        sources->Update(Source, KeyId);
    } else {
        sources->UpdateFixed(Source, KeyId);
    }
    sources->CheckStatus();
}
