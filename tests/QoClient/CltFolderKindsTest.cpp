/*
 * Checks the rules that turn a folder's kind, state and counts into tree text, images, set
 * membership and status text, and the text form in which expanded and selected nodes are stored.
 * Nearly all of it is table driven: a folder built in memory goes through one static function and
 * the result is compared. No catalog or widget is needed.
 */
#include "CltExpandState.h"
#include "CltFolderKinds.h"
#include "MdoDriver.h"

#include <gtest/gtest.h>

namespace {

// The name is the same for all, so node texts differ only by count. The default kind is an
// ordinary folder, which displays unread rather than total messages.
TTxnDataFolder Folder(TAppFolderType type, int32_t messages, int32_t unread, int32_t sortedUnread = 0,
                      char kind = 'A') {
    TTxnDataFolder folder;
    folder.FolderType = type;
    folder.FolderKind = static_cast<uint8_t>(kind);
    folder.MessageCount = messages;
    folder.UnreadCount = unread;
    folder.SortedUnreadCount = sortedUnread;
    folder.DisplayName = u"Inbox";
    return folder;
}

TEST(CltFolderKinds, DisplayedCountAndNodeText) {
    struct Case {
        TTxnDataFolder folder;
        bool correspondentsOnly;
        int32_t count;
        const char* text;
    } cases[] = {
        {Folder(ftSyncInbox, 10, 3, 1), false, 3, "Inbox  (3)"},
        {Folder(ftSyncInbox, 10, 3, 1), true, 1, "Inbox  (1)"},
        // Name folders keep their own unread count under correspondents-only.
        {Folder(ftCorrespondent, 10, 3, 1), true, 3, "Inbox  (3)"},
        {Folder(ftSyncInbox, 10, 3, 1, MdoKindDrafts), false, 10, "Inbox  (10)"},
        {Folder(ftSyncInbox, 7, 3, 1, MdoKindOutbox), true, 7, "Inbox  (7)"},
        {Folder(ftSyncInbox, 10, 0), false, 0, "Inbox"},
    };
    for (auto& c : cases) {
        // With 10 messages, 3 unread and 1 sorted unread, the result shows which field was chosen:
        // 3 normally, 1 under correspondents-only, 10 for drafts. The outbox case uses 7 and shows
        // its total even under correspondents-only.
        int32_t count = CltFolderKinds::DisplayedCount(c.folder, c.correspondentsOnly);
        EXPECT_EQ(count, c.count);
        // A count of zero drops the brackets and the two spaces before them.
        EXPECT_EQ(CltFolderKinds::NodeText(c.folder, count), c.text);
    }
}

TEST(CltFolderKinds, NodeImagesByKindStateAndHot) {
    struct Case {
        TAppFolderType type;
        TAppNameState nameState;
        uint8_t hot;
        bool hotList;
        int image, selected, overlay;
    } cases[] = {
        {ftSyncInbox, nsShown, 0, false, 4, 5, 0},      {ftSyncInbox, nsShown, 1, false, 4, 5, 1},
        {ftSyncInbox, nsShown, 1, true, 4, 5, 0},       {ftSyncInbox, nsShown, 2, false, 4, 5, 0},
        {ftDoLater, nsShown, 0, false, 10, 10, 0},      {ftCorrespondent, nsFavourite, 0, false, 9, 9, 0},
        {ftMyAddresses, nsEmpty, 0, false, 8, 8, 0},    {ftBulkMail, nsFavourite, 0, false, 13, 13, 0},
        {ftMiscBulkMail, nsShown, 0, false, 12, 12, 0}, {ftMonth, nsShown, 0, false, 15, 15, 0},
        {ftSavedSearch, nsShown, 0, false, 11, 11, 0},  {ftEmbeddedMessage, nsShown, 0, false, 16, 16, 0},
    };
    for (auto& c : cases) {
        TTxnDataFolder folder = Folder(c.type, 0, 0);
        folder.NameState = c.nameState;
        folder.Hot = c.hot;
        // The overlay needs Hot to be exactly 1 and the list not to be a hot list; 2 gives none.
        // In these cases only the inbox changes its image when selected.
        auto images = CltFolderKinds::NodeImages(folder, c.hotList);
        EXPECT_EQ(images.Image, c.image) << int(c.type);
        EXPECT_EQ(images.Selected, c.selected) << int(c.type);
        EXPECT_EQ(images.Overlay, c.overlay) << int(c.type);
    }
}

TEST(CltFolderKinds, SetsAnswerFalseAboveTheLastKind) {
    EXPECT_TRUE(CltFolderKinds::In(CltFolderKinds::Deletable, ftMonth));
    EXPECT_FALSE(CltFolderKinds::In(CltFolderKinds::Deletable, ftSyncInbox));
    EXPECT_TRUE(CltFolderKinds::In(CltFolderKinds::StoreFolders, ftSyncUser));
    EXPECT_FALSE(CltFolderKinds::In(CltFolderKinds::StoreFolders, ftLocalUser));
    EXPECT_TRUE(CltFolderKinds::In(CltFolderKinds::Copyable, ftLocalUser));
    // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop. Values past
    // the last kind must answer false rather than read beyond the set.
    for (int kind = 88; kind < 256; ++kind)
        EXPECT_FALSE(CltFolderKinds::In(CltFolderKinds::DropTargets, static_cast<uint8_t>(kind)));
}

TEST(CltFolderKinds, StatusCountText) {
    TTxnDataFolder one = Folder(ftSyncInbox, 1, 0);
    TTxnDataFolder many = Folder(ftSyncInbox, 12, 0);
    // Differs from the total of 12, so the sorted form reads "5 of 12".
    many.SortedCount = 5;
    EXPECT_EQ(CltFolderKinds::StatusCountText(nullptr, false), "");
    EXPECT_EQ(CltFolderKinds::StatusCountText(&one, false), "1 message");
    EXPECT_EQ(CltFolderKinds::StatusCountText(&many, false), "12 messages");
    EXPECT_EQ(CltFolderKinds::StatusCountText(&many, true), "5 of 12");
    // Once sorted and total are equal, the plain form returns, singular included.
    one.SortedCount = 1;
    EXPECT_EQ(CltFolderKinds::StatusCountText(&one, true), "1 message");
}

TEST(CltExpandState, TextRoundTripAndBadInput) {
    TCltExpandState state;
    state.Add(12, esExpanded | esSelected);
    state.Add(7, esExpanded);
    // A positive number marks a node as expanded and its negative as selected, so node 12 with
    // both flags takes two entries.
    EXPECT_EQ(state.Text(), "12,-12,7,");

    struct Case {
        const char* text;
        uint8_t flags12, flags7;
    } cases[] = {
        {"12,-12,7,", 3, 1}, {" 12 , -12  7", 3, 1},
        {"-12,12", 3, 0},    {"12,x,7", 1, 0},  // reading stops at a word that is not a number
        {"12,7.5,7", 1, 0},  {"", 0, 0},
        {"garbage", 0, 0},   {"99999999999,7", 0, 0},
    };
    for (auto& c : cases) {
        // One state serves all cases, so each SetText must replace what was there; the empty text
        // after a filled one shows this.
        state.SetText(c.text);
        EXPECT_EQ(state.Flags(12), c.flags12) << c.text;
        EXPECT_EQ(state.Flags(7), c.flags7) << c.text;
    }
}

}  // namespace
