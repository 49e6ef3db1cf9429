#include "CltViewTabs.h"

#include "RtlException.h"
#include "RtlText.h"

#include "AppFolderTypes.h"

namespace {

[[noreturn]] void SoftwareError(int line)
{
    throw Rtl::EAssertionFailed("Software error.", "DlgMain", line);
}

}  // namespace

const std::vector<TCltViewTabEntry>& ViewTabEntries()
{
    static const std::vector<TCltViewTabEntry> entries = {
        {" &Hot ", vkHotView, true},
        {" &My Folders ", vkMyFoldersView, false},
        {" &Correspondent ", vkCorrespondentView, true},
        {" &Bulk Mail ", vkBulkMailView, true},
        {" &Date ", vkDateView, true},
        {" &Attachment ", vkAttachmentView, true},
        {" &Search ", vkNewSearchView, true},
    };
    return entries;
}

uint8_t ViewKindOfTab(int tabNumber)
{
    static const uint8_t kinds[] = {vkHotView,  vkCorrespondentView, vkBulkMailView,
                                    vkDateView, vkAttachmentView,    vkNewSearchView};
    if (tabNumber < 1 || tabNumber > 6)
        SoftwareError(616);
    return kinds[tabNumber - 1];
}

int TabNumberOfKind(uint8_t kind)
{
    for (int tab = 1; tab <= 6; ++tab)
        if (ViewKindOfTab(tab) == kind)
            return tab;
    return 0;
}

std::string ViewNameOfKind(uint8_t kind)
{
    uint8_t named = kind == vkSavedSearchView ? uint8_t(vkNewSearchView) : kind;
    for (const TCltViewTabEntry& entry : ViewTabEntries())
        if (entry.Kind == named)
            return entry.Name;
    SoftwareError(598);
}

std::string PlainViewName(const std::string& name)
{
    std::string plain = Rtl::Trim(name);
    size_t ampersand = plain.find('&');
    if (ampersand != std::string::npos)
        plain.erase(ampersand, 1);
    return plain;
}

TCltViewTreeSpec ViewTreeSpecOfKind(uint8_t kind)
{
    switch (kind) {
        case vkHotView: return {0, false, false, 1, true};
        case vkCorrespondentView: return {ftNameRoot, false, false, 2, true};
        case vkBulkMailView: return {ftNameRoot, false, false, 3, true};
        case vkDateView: return {ftDateRoot, false, false, 0, false};
        case vkAttachmentView: return {ftAttachRoot, false, false, 0, true};
        case vkNewSearchView: return {ftCurrentSearch, true, true, 0, false};
        case vkSavedSearchView: return {ftSearchRoot, false, false, 0, false};
        case vkMyFoldersView: return {ftMyFoldersRoot, false, true, 0, false};
        default: SoftwareError(784);
    }
}
