#include "BtrTableCatalog.h"

namespace {

using D = TDbDataCatalog;
using F = TDbFieldType;

constexpr std::array<TDbField<D>, 2> kFields{{
    {0, 4, F::UInt32, &D::CatalogNumber},
    {4, 16, F::Guid, &D::CatalogGuid},
}};
static_assert(DbCheckLayout(kFields, 20));

constexpr TDbKeySegment kKeys[] = {
    {KeyCatalogNumber, 0, 0, 4, BtrSegAutoInc, 0x00},
    {KeyCatalogGuid, 1, 4, 16, BtrSegUnsigned, 0x00},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableCatalog::Layout{DbTableCatalog, 512, 0x420, 20, 20, kKeys};

TBtrTableCatalog::TBtrTableCatalog() : TBtrRecordTable(Layout, kFields) {}
