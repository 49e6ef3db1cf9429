#pragma once
// What every finished change of a catalog leaves true, checked by reading each table: the counters
// of every folder equal the shortcuts it holds, every shortcut points at a summary, every
// summary has its detail and every detail its summary, and both read whole, with nothing stored
// behind their variable parts.

#include <string>
#include <vector>

class TDbTables;

namespace CatalogTest {

// One line per violation; empty when the catalog is sound.
std::vector<std::string> CatalogInvariantViolations(TDbTables& Tables);

}  // namespace CatalogTest
