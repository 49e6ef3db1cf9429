#pragma once
// Fixtures of the MAPI driver's tests: the bundled sample profile made once per test program by
// scripts/sample-profile with the mailstore tool, and profiles of one's own whose stores are
// built message by message through our MAPI.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MapiBuilder.h"
#include "MdoDriver.h"

namespace MapiATest {

// The folder of the sample profile ("Sample", store "Sample Folders"); made on first use.
const std::string& SampleDir();

// Puts the bridge back to its start after each test, and logs drivers on.
class TDriverTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Through the factory: the MAPI driver of the profile, logged on.
    std::unique_ptr<TMdoDriver> Open(const std::string& profile, uint8_t defaultStoreOnly = 0);
};

// The sample profile.
class TSampleTest : public TDriverTest {
protected:
    void SetUp() override;
};

// A profile "Own" of this test with a default store "Personal Folders" and the stores AddStores adds.
class TStoreTest : public TDriverTest {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual void AddStores() {}
    // Registers a further store file of the profile (not the default).
    // resourceFlags -1: the profile's own choice (the first store is the default when none is).
    void AddStore(const std::string& name, bool isDefault = false, int64_t resourceFlags = -1);
    // The open store of that name (the default one when empty).
    Mapi::LPMDB Store(const std::string& name = {});
    Mapi::LPMAPIFOLDER Folder(const std::string& path, const std::string& store = {});
    std::string AddMessage(const std::string& folder, const Mapi::TMapiMessageDesc& desc,
                           const std::string& store = {});

    std::string FDir;
    std::vector<std::pair<std::string, Mapi::LPMDB>> FStores;
    std::vector<Mapi::IUnknown*> FHeld;
};

// A note from Ann <ann@example.com> with the subject.
Mapi::TMapiMessageDesc Note(const std::string& subject);

// Walks the children of a folder into (name, kind) pairs, depth first, with their depth.
struct TWalkedFolder {
    std::string Name;
    char Kind;
    int Depth;
};
std::vector<TWalkedFolder> WalkTree(TMdoFolderCollection& folders, TMdoFolder* folder, int depth = 0);
// The child of that name, walking the parent's children from the first.
std::unique_ptr<TMdoFolder> ChildNamed(TMdoFolderCollection& folders, TMdoFolder* parent, const std::string& name);
// The folders along a '/'-separated path of names below the root of stores, each parent kept
// alive for its child; Folder() is the last, null when a name is not found.
struct TFolderChain {
    std::vector<std::unique_ptr<TMdoFolder>> Chain;
    TMdoFolder* Folder() const { return Chain.empty() ? nullptr : Chain.back().get(); }
};
TFolderChain FolderAt(TMdoDriver& driver, const std::string& path);
// The whole memory copy of a body of the subtype, "<none>" without one.
std::string BodyText(TMdoMessage& message, const std::string& subtype);

}  // namespace MapiATest
