/*
 * Test fixtures point the PEL_MAPI_PROFILES variable at a Profiles.ini in a temporary folder, so
 * the driver a test opens sees only the profiles made there. The sample folder is built once and
 * shared, while each store test makes a folder, a profile and stores of its own. Store and folder
 * pointers handed out to tests stay owned by the fixture, which releases them at teardown before
 * the library state is reset. The free functions walk folders and read bodies through the driver's
 * own collections.
 */
#include "MapiATestSupport.h"

#include "MapiFaults.h"
#include "MapiHooks.h"
#include "MapiMsgStore.h"
#include "MapiNotify.h"
#include "MapiProfiles.h"
#include "MdoDriverFactory.h"
#include "OrrabelError.h"
#include "OrrabelState.h"
#include "RtlText.h"
#include "TestSupport.h"

#include <cstdlib>

using namespace Mapi;

namespace MapiATest {

namespace {

// The folder must end with a separator, as the file name is appended directly; the final 1
// overwrites a value set by an earlier test.
void UseProfiles(const std::string& dir) { ::setenv("PEL_MAPI_PROFILES", (dir + "Profiles.ini").c_str(), 1); }

}  // namespace

const std::string& SampleDir() {
    static const std::string dir = [] {
        std::string folder = TestSupport::MakeTempDir("sample");
        UseProfiles(folder);
        TestSupport::MakeSampleProfile(folder);
        return folder;
    }();
    return dir;
}

void TDriverTest::TearDown() {
    TMapiNotifications::WaitForDelivery();
    Orrabel::ResetLibraryState();
    Orrabel::ClearBridgeError();
    TMapiFaults::Reset();
    TMapiHooks::Reset();
}

std::unique_ptr<TMdoDriver> TDriverTest::Open(const std::string& profile, uint8_t defaultStoreOnly) {
    return MdoDriverFactory().OpenDriver(1, profile, defaultStoreOnly);
}

// Set again for each test, because SampleDir sets the variable only on its first call and a store
// test may have redirected it since.
void TSampleTest::SetUp() { UseProfiles(SampleDir()); }

void TStoreTest::SetUp() {
    FDir = TestSupport::MakeTempDir("driver");
    UseProfiles(FDir);
    ASSERT_EQ(TMapiProfiles::Create("Own"), S_OK);
    // Added before AddStores runs, so it is the front entry that Store returns for an empty name.
    AddStore("Personal Folders", true);
    AddStores();
    ASSERT_EQ(TMapiProfiles::SetDefault("Own"), S_OK);
}

void TStoreTest::TearDown() {
    // Folders go before the stores they came from, and the base teardown runs last, once no object
    // is held.
    for (IUnknown* object : FHeld) object->Release();
    FHeld.clear();
    for (auto& [name, store] : FStores) store->Release();
    FStores.clear();
    TDriverTest::TearDown();
}

void TStoreTest::AddStore(const std::string& name, bool isDefault, int64_t resourceFlags) {
    TMapiProfileStore entry;
    entry.DisplayName = name;
    entry.Path = FDir + name + ".pst";
    entry.Default = isDefault;
    entry.ResourceFlags = resourceFlags;
    LPMDB store = TMapiBuilder::NewStore(entry.Path, name);
    ASSERT_NE(store, nullptr);
    // Recorded before the profile entry is asserted, so TearDown releases the store even if that
    // step fails.
    FStores.emplace_back(name, store);
    ASSERT_EQ(TMapiProfiles::AddStore("Own", entry), S_OK);
}

LPMDB TStoreTest::Store(const std::string& name) {
    if (name.empty()) return FStores.front().second;
    for (auto& [storeName, store] : FStores)
        if (storeName == name) return store;
    return nullptr;
}

LPMAPIFOLDER TStoreTest::Folder(const std::string& path, const std::string& store) {
    LPMAPIFOLDER folder = TMapiBuilder::Folder(Store(store), path);
    EXPECT_NE(folder, nullptr) << path;
    // The caller must not release the folder; asking twice for one path adds two entries, each
    // released once.
    if (folder) FHeld.push_back(folder);
    return folder;
}

std::string TStoreTest::AddMessage(const std::string& folder, const TMapiMessageDesc& desc, const std::string& store) {
    std::string id;
    EXPECT_EQ(TMapiBuilder::AddMessage(Folder(folder, store), desc, &id), S_OK);
    return id;
}

TMapiMessageDesc Note(const std::string& subject) {
    TMapiMessageDesc desc;
    desc.Subject = subject;
    desc.SenderName = "Ann";
    desc.SenderAddress = "ann@example.com";
    return desc;
}

std::vector<TWalkedFolder> WalkTree(TMdoFolderCollection& folders, TMdoFolder* folder, int depth) {
    std::vector<TWalkedFolder> walked;
    // A folder precedes its descendants: A holding B, followed by C, gives A 0, B 1, C 0.
    for (auto child = folders.FirstChild(folder); child; child = folders.NextSibling(child.get())) {
        walked.push_back({child->Name, child->Kind, depth});
        for (TWalkedFolder& below : WalkTree(folders, child.get(), depth + 1)) walked.push_back(below);
    }
    return walked;
}

std::unique_ptr<TMdoFolder> ChildNamed(TMdoFolderCollection& folders, TMdoFolder* parent, const std::string& name) {
    for (auto child = folders.FirstChild(parent); child; child = folders.NextSibling(child.get()))
        if (child->Name == name) return child;
    return nullptr;
}

TFolderChain FolderAt(TMdoDriver& driver, const std::string& path) {
    TFolderChain chain;
    TMdoFolder* parent = driver.Folders->Root.get();
    // For "A/B", start goes 0, 2, 4 and the loop ends past length 3. An empty path still looks up
    // one empty name.
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        std::unique_ptr<TMdoFolder> found = ChildNamed(*driver.Folders, parent, path.substr(start, end - start));
        if (!found) {
            // Without this, Folder() would return the deepest folder found instead of null.
            chain.Chain.clear();
            return chain;
        }
        parent = found.get();
        chain.Chain.push_back(std::move(found));
        start = end + 1;
    }
    return chain;
}

std::string BodyText(TMdoMessage& message, const std::string& subtype) {
    if (!message.Bodies) return "<none>";
    // The first body of the subtype decides, even when its stream is null.
    for (TMdoBody* body = message.Bodies->First(); body; body = message.Bodies->Next())
        if (Rtl::SameText(body->MediaSubtype, subtype)) {
            TMemoryStream* copy = body->GetMemoryStream();
            return copy ? copy->ToString() : "<none>";
        }
    return "<none>";
}

}  // namespace MapiATest
