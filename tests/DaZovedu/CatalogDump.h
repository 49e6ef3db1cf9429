#pragma once
// A catalog written out as text, table by table and record by record in key order, every field
// decoded, so that two catalogs that hold the same compare equal line by line.

#include <string>

class TDbTables;

namespace CatalogTest {

// One line per record, each opened by its table's name; fields that differ between two runs over
// the same mail are left out.
std::string CatalogDump(TDbTables& Tables);

}  // namespace CatalogTest
