/*
 * Describes a record of fixed fields only, a number the engine assigns and a GUID, each with its
 * own key, and leaves all reading and writing to the base class.
 */
#include "BtrTableCatalog.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataCatalog>, 2> kCatalogFields{{
    {0, 4, F::UInt32, &TDbDataCatalog::CatalogNumber},
    {4, 16, F::Guid, &TDbDataCatalog::CatalogGuid},
}};
static_assert(DbCheckLayout(kCatalogFields, 20));

constexpr TDbKeySegment kCatalogKeys[] = {
    {KeyCatalogNumber, 0, 0, 4, BtrSegAutoInc, 0x00},
    {KeyCatalogGuid, 1, 4, 16, BtrSegUnsigned, 0x00},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableCatalog::Layout{DbTableCatalog, 512, 0x420, 20, 20, kCatalogKeys};

TBtrTableCatalog::TBtrTableCatalog() : TBtrRecordTable(Layout, kCatalogFields) {}
