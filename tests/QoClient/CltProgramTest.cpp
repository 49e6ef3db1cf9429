// What the program's start gives the lower layers.

#include "CltProgram.h"

#include "AppFolder.h"
#include "AppFolderTypes.h"
#include "RtlText.h"

#include <gtest/gtest.h>

namespace {

// The catalog's folder rules describe an attachment folder's type by the platform's name for it.
TEST(CltProgramTest, AttachmentFoldersReadTheirTypesDescription) {
    InstallProgramHooks();
    TDbDataFolder folder;
    folder.FolderType = ftAttach;
    const std::pair<std::u16string, std::string> cases[] = {
        {u"PDF", "PDF - PDF document"},
        // A type the platform does not know keeps its bare name.
        {u"QQZX", "QQZX"},
    };
    for (const auto& [name, shown] : cases) {
        folder.Name = name;
        EXPECT_EQ(Rtl::Utf16ToUtf8(TAppFolder::FolderDisplayName(folder, "")), shown);
    }
    SetAppFileTypeName(nullptr);
}

}  // namespace
