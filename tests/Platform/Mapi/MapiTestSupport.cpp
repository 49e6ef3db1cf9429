/*
 * Saves the MAPI tests from repeating the steps to create a store file, open objects by entry id
 * and read tables into plain lists. Entry ids travel as std::string because they are byte
 * sequences that may contain zeros, and they are turned into MAPI's length and pointer only at the
 * call. Failures are recorded with EXPECT, so a helper carries on and returns what it has.
 * Returned interfaces belong to the caller, who must release them.
 */
#include "MapiTestSupport.h"

#include <gtest/gtest.h>

#include "MapiBuilder.h"
#include "MapiMemory.h"
#include "MapiUtil.h"
#include "TestSupport.h"

using namespace Mapi;

namespace MapiTest {

// Each call makes its own temporary folder, so stores of different tests do not meet. The path is
// for tests that want to reopen or inspect the file.
LPMDB NewStore(const std::string& hint, std::string* path) {
    std::string file = TestSupport::MakeTempDir(hint) + "store.pst";
    EXPECT_EQ(CreateMsgStoreFile(file, "Personal Folders"), S_OK);
    LPMDB store = nullptr;
    EXPECT_EQ(OpenMsgStoreFile(file, &store), S_OK);
    if (path) *path = file;
    return store;
}

LPMAPIFOLDER OpenFolder(LPMDB store, const std::string& entryId) {
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    HRESULT hr = store->OpenEntry(static_cast<ULONG>(entryId.size()),
                                  reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())), nullptr,
                                  MAPI_BEST_ACCESS, &type, &unknown);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    // The one reference from OpenEntry passes to the caller, so nothing is released here.
    return static_cast<LPMAPIFOLDER>(unknown);
}

std::string EntryIdOf(LPMAPIPROP object) { return TMapiBuilder::EntryIdOf(object); }

std::string DisplayNameOf(LPMAPIPROP object) {
    LPSPropValue value = nullptr;
    // An object without a display name gives an empty string and no test failure, unlike the other
    // helpers.
    if (HrGetOneProp(object, PR_DISPLAY_NAME, &value) != S_OK) return {};
    std::string name = value->Value.lpszA;
    MAPIFreeBuffer(value);
    return name;
}

std::vector<std::string> SubfolderNames(LPMAPIFOLDER folder) {
    std::vector<std::string> names;
    LPMAPITABLE table = nullptr;
    EXPECT_EQ(folder->GetHierarchyTable(0, &table), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_DISPLAY_NAME}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    for (ULONG i = 0; rows && i < rows->cRows; ++i) names.emplace_back(rows->aRow[i].lpProps[0].Value.lpszA);
    FreeProws(rows);
    table->Release();
    return names;
}

IMessage* OpenMessage(LPMDB store, const std::string& entryId) {
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    EXPECT_EQ(store->OpenEntry(static_cast<ULONG>(entryId.size()),
                               reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())), nullptr,
                               MAPI_BEST_ACCESS, &type, &unknown),
              S_OK);
    EXPECT_EQ(type, MAPI_MESSAGE);
    return static_cast<IMessage*>(unknown);
}

std::vector<std::string> MessageIds(LPMAPIFOLDER folder) {
    LPMAPITABLE table = nullptr;
    EXPECT_EQ(folder->GetContentsTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    std::vector<std::string> ids;
    // The length is passed along with the pointer, as a zero byte inside an id would otherwise cut
    // the string short.
    for (ULONG i = 0; i < rows->cRows; ++i)
        ids.emplace_back(reinterpret_cast<char*>(rows->aRow[i].lpProps[0].Value.bin.lpb),
                         rows->aRow[i].lpProps[0].Value.bin.cb);
    FreeProws(rows);
    table->Release();
    return ids;
}

LPMAPIFOLDER OpenTopFolder(LPMDB store, const std::string& name) {
    LPSPropValue subtree = nullptr;
    EXPECT_EQ(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree), S_OK);
    // The id is copied into a string and used before the buffer that holds it is freed.
    LPMAPIFOLDER top =
        OpenFolder(store, std::string(reinterpret_cast<const char*>(subtree->Value.bin.lpb), subtree->Value.bin.cb));
    MAPIFreeBuffer(subtree);
    LPMAPITABLE table = nullptr;
    EXPECT_EQ(top->GetHierarchyTable(0, &table), S_OK);
    SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME, PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    LPMAPIFOLDER result = nullptr;
    for (ULONG i = 0; i < rows->cRows; ++i)
        if (name == rows->aRow[i].lpProps[0].Value.lpszA) {
            // This points into the row set, so the folder is opened before FreeProws runs.
            const SBinary& id = rows->aRow[i].lpProps[1].Value.bin;
            result = OpenFolder(store, std::string(reinterpret_cast<const char*>(id.lpb), id.cb));
        }
    FreeProws(rows);
    table->Release();
    top->Release();
    return result;
}

// Copies nothing: the result points at the bytes of the string, which has to outlive it and stay
// unchanged. With a temporary string it holds only until the end of the full expression, such as
// the call it is passed to.
SBinary Bin(const std::string& bytes) {
    return SBinary{static_cast<ULONG>(bytes.size()), reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()))};
}

}  // namespace MapiTest
