#pragma once
// Shared by the word index tests: a catalog with the root folder, which word updates lock, and the
// postings of a word as a set.

#include "AppWordIndex.h"
#include "BtrTableFolder.h"
#include "CatalogTableSupport.h"
#include "DbTables.h"
#include "SeBitmap.h"

#include <set>
#include <string_view>

namespace WordIndexTest {

using TSet = std::set<uint32_t>;

// Empty for a word that is not in the index.
inline TSet Postings(TDbTables& tables, std::u16string_view word) {
    TSeBitmap bitmap(100000);
    TSet members;
    if (!TAppWordIndex::ReadBitmap(tables, word, bitmap)) return members;
    for (int64_t i = bitmap.NextMember(0); i >= 0; i = bitmap.NextMember(static_cast<uint32_t>(i) + 1))
        members.insert(static_cast<uint32_t>(i));
    return members;
}
inline bool Indexed(TDbTables& tables, std::u16string_view word) {
    TSeBitmap bitmap(100000);
    return TAppWordIndex::ReadBitmap(tables, word, bitmap);
}

class TWordIndexFixture : public CatalogTest::TCatalogFixture {
protected:
    void SetUp() override {
        CatalogTest::TCatalogFixture::SetUp();
        if (HasFatalFailure()) return;
        TDbDataFolder root;
        root.FolderId = 1;
        root.FolderType = ftRoot;
        root.Name = u"Root";
        Session->GetTable(DbTableFolder)->Insert(root, KeyFolderId);
        Session->GetTable(DbTableFolder)->CheckStatus();
    }
};

}  // namespace WordIndexTest
