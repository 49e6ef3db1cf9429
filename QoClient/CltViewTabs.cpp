/*
 * Ties each view kind to its tab number, its display name and the folder tree it loads, through
 * constant tables and a switch. Nothing here changes after its first use. A number or kind that
 * has no match raises the assertion exception, except in TabNumberOfKind, which answers 0.
 */
#include "CltViewTabs.h"

#include "RtlException.h"
#include "RtlText.h"

#include "AppFolderTypes.h"

namespace {

[[noreturn]] void SoftwareError(int line) { throw Rtl::EAssertionFailed("Software error.", "DlgMain", line); }

}  // namespace

const std::vector<TCltViewTabEntry>& ViewTabEntries() {
    static const std::vector<TCltViewTabEntry> entries = {
        {" &Hot ", vkHot, true},
        {" &My Folders ", vkMyFolders, false},
        {" &Correspondent ", vkCorrespondent, true},
        {" &Bulk Mail ", vkBulkMail, true},
        {" &Date ", vkDate, true},
        {" &Attachment ", vkAttachment, true},
        {" &Search ", vkNewSearch, true},
    };
    return entries;
}

TCltViewKind ViewKindOfTab(int tabNumber) {
    // Same order as the entries above that are marked as tabs. My Folders is not one, so tab 2 is
    // vkCorrespondent although it stands third there.
    static const TCltViewKind kinds[] = {vkHot, vkCorrespondent, vkBulkMail, vkDate, vkAttachment, vkNewSearch};
    if (tabNumber < 1 || tabNumber > 6) SoftwareError(616);
    return kinds[tabNumber - 1];
}

int TabNumberOfKind(TCltViewKind kind) {
    for (int tab = 1; tab <= 6; ++tab)
        if (ViewKindOfTab(tab) == kind) return tab;
    return 0;
}

std::string ViewNameOfKind(TCltViewKind kind) {
    // Saved searches have no entry of their own, so kind 8 borrows the one of kind 7.
    TCltViewKind named = kind == vkSavedSearch ? vkNewSearch : kind;
    for (const TCltViewTabEntry& entry : ViewTabEntries())
        if (entry.Kind == named) return entry.Name;
    SoftwareError(598);
}

std::string PlainViewName(const std::string& name) {
    std::string plain = Rtl::Trim(name);
    // After the trim, " &My Folders " is "&My Folders" and ends as "My Folders".
    size_t ampersand = plain.find('&');
    if (ampersand != std::string::npos) plain.erase(ampersand, 1);
    return plain;
}

TCltViewTreeSpec ViewTreeSpecOfKind(TCltViewKind kind) {
    // The values follow the field order of TCltViewTreeSpec: root kind, root shown, expanded, load
    // mode, filtered.
    switch (kind) {
        case vkHot: return {ftNone, false, false, TCltLoadMode::Hot, true};
        case vkCorrespondent: return {ftNameRoot, false, false, TCltLoadMode::Correspondents, true};
        case vkBulkMail: return {ftNameRoot, false, false, TCltLoadMode::BulkMail, true};
        case vkDate: return {ftDateRoot, false, false, TCltLoadMode::Tree, false};
        case vkAttachment: return {ftAttachRoot, false, false, TCltLoadMode::Tree, true};
        case vkNewSearch: return {ftCurrentSearch, true, true, TCltLoadMode::Tree, false};
        case vkSavedSearch: return {ftSearchRoot, false, false, TCltLoadMode::Tree, false};
        case vkMyFolders: return {ftMyFoldersRoot, false, true, TCltLoadMode::Tree, false};
        default: SoftwareError(784);
    }
}
