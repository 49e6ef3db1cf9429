#pragma once
// The catalog-number file (Tca.dat): the numbers of the catalogs whose messages this catalog files.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeyCatalogNumber{6}, KeyCatalogGuid{7};

class TBtrTableCatalog : public TBtrRecordTable<TDbDataCatalog> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableCatalog();
};
