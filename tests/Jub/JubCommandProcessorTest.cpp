/*
 * Pins the key table: sample keys must give fixed command numbers, and no key with its shift state
 * may be listed twice.
 */
#include "JubCommandProcessor.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace JubKeys;

TEST(CommandProcessorTest, TranslatesByKeyAndExactShiftState) {
    struct Case {
        uint8_t Key;
        uint8_t Shift;
        uint16_t Command;
    };
    // Command 0 means no match. Different keys may share a command: Ctrl+C and Ctrl+Insert both
    // give 6.
    const Case cases[] = {
        {VK_DOWN, 0, 15},
        {VK_DOWN, ssShift, 17},
        {VK_UP, 0, 53},
        {VK_NEXT, 0, 38},
        {VK_PRIOR, ssShift, 22},
        {VK_END, ssCtrl | ssShift, 27},
        {'C', ssCtrl, 6},
        {VK_INSERT, ssCtrl, 6},
        {VK_BACK, ssAlt, 44},
        {'Z', ssCtrl | ssShift, 43},
        {VK_TAB, ssCtrl, 48},
        {VK_RETURN, ssCtrl, 37},
        // The shift state must be equal: extra or missing modifiers match nothing.
        {VK_DOWN, ssAlt, 0},
        {VK_DOWN, ssShift | ssAlt, 0},
        {'C', 0, 0},
        {VK_RETURN, 0, 0},
        {'Q', ssCtrl, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TJubCommandProcessor::Translate(c.Key, c.Shift), c.Command)
            << "key " << int(c.Key) << " shift " << int(c.Shift);
}

TEST(CommandProcessorTest, TableHasNoShadowedEntries) {
    std::set<std::pair<int, int>> seen;
    // insert reports false for a pair already seen. Since a pair translates to one command, a
    // second entry for it would have no effect.
    for (const TJubKeyCommand& entry : KeyCommandTable)
        EXPECT_TRUE(seen.insert({entry.Key, entry.Shift}).second) << int(entry.Key) << "/" << int(entry.Shift);
    EXPECT_EQ(seen.size(), 44u);
}
