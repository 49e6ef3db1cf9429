#pragma once
// The content file (Tcn.dat): message content kept in the catalog. The variable part is the raw
// content, appended and read in chunks; whole-record reads give the fixed part only.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeyContentMessage{8}, KeyContentId{9};

class TBtrTableContent : public TBtrRecordTable<TDbDataContent> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableContent();

    // The content is never read into the record object: a read gives the fixed part.
    void Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) override;
    int32_t RecordSize(const TDbData& data) const override;
};
