/*
 * Turns a key press into a command code by scanning one table for an equal key and shift state.
 * Several keys may share a code: Shift+Delete and Ctrl+X both give 8.
 */
#include "JubCommandProcessor.h"

using namespace JubKeys;

// Each pair of key and shift state occurs once, so the order of entries does not affect the
// result.
const TJubKeyCommand KeyCommandTable[KeyCommandCount] = {
    {VK_LEFT, 0, 36},
    {VK_RIGHT, 0, 45},
    {VK_LEFT, ssCtrl, 54},
    {VK_RIGHT, ssCtrl, 55},
    {VK_HOME, 0, 32},
    {VK_END, 0, 16},
    {VK_DELETE, 0, 10},
    {VK_BACK, 0, 1},
    {VK_BACK, ssShift, 1},
    {VK_PRIOR, ssCtrl, 51},
    {VK_NEXT, ssCtrl, 2},
    {VK_INSERT, 0, 34},
    {'Z', ssCtrl, 52},
    {VK_BACK, ssAlt, 44},
    {VK_UP, 0, 53},
    {VK_DOWN, 0, 15},
    {VK_RETURN, ssCtrl, 37},
    {VK_LEFT, ssShift, 20},
    {VK_RIGHT, ssShift, 23},
    {VK_HOME, ssShift, 19},
    {VK_END, ssShift, 18},
    {VK_LEFT, ssCtrl | ssShift, 29},
    {VK_RIGHT, ssCtrl | ssShift, 30},
    {VK_PRIOR, ssShift, 22},
    {VK_NEXT, ssShift, 21},
    {VK_UP, ssShift, 24},
    {VK_DOWN, ssShift, 17},
    {VK_HOME, ssCtrl | ssShift, 26},
    {VK_END, ssCtrl | ssShift, 27},
    {VK_PRIOR, ssCtrl | ssShift, 28},
    {VK_NEXT, ssCtrl | ssShift, 25},
    {VK_DELETE, ssShift, 8},
    {'X', ssCtrl, 8},
    {VK_INSERT, ssCtrl, 6},
    {'C', ssCtrl, 6},
    {VK_INSERT, ssShift, 41},
    {'V', ssCtrl, 41},
    {VK_PRIOR, 0, 42},
    {VK_NEXT, 0, 38},
    {VK_HOME, ssCtrl, 31},
    {VK_END, ssCtrl, 35},
    {VK_TAB, 0, 48},
    {VK_TAB, ssCtrl, 48},
    {'Z', ssCtrl | ssShift, 43},
};

uint16_t TJubCommandProcessor::Translate(uint8_t key, uint8_t shift) {
    // The shift bits must match as a whole: Ctrl+Shift+Left is 4 | 2 = 6 and gives 29, while
    // Shift+Tab has no entry.
    for (const TJubKeyCommand& entry : KeyCommandTable)
        if (entry.Key == key && entry.Shift == shift) return entry.Command;
    // No entry uses code 0, so it can stand for no command.
    return 0;
}
