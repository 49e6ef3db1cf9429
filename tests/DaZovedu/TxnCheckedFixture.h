#pragma once
// The transaction fixture of the catalog server's own tests: after each test the catalog must
// pass the invariant check.

#include "CatalogInvariants.h"
#include "TxnTestSupport.h"

namespace TxnTest {

class TCheckedTxnFixture : public TTxnFixture {
protected:
    void TearDown() override {
        if (Router && Session && CheckInvariants) {
            std::vector<std::string> violations;
            Server([&](TDbTables& tables) { violations = CatalogTest::CatalogInvariantViolations(tables); });
            EXPECT_EQ(violations, std::vector<std::string>{});
        }
        TTxnFixture::TearDown();
    }
    // Tests that break the catalog on purpose clear it.
    bool CheckInvariants = true;
};

}  // namespace TxnTest
