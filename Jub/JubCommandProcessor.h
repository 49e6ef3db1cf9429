#pragma once
// Key commands shared by the library's controls: a key and its exact shift state translate to a
// command code through one table.

#include <cstdint>

// Virtual key codes of the keys the table knows.
namespace JubKeys {
inline constexpr uint8_t VK_BACK = 0x08;
inline constexpr uint8_t VK_TAB = 0x09;
inline constexpr uint8_t VK_RETURN = 0x0D;
inline constexpr uint8_t VK_PRIOR = 0x21;  // Page Up
inline constexpr uint8_t VK_NEXT = 0x22;   // Page Down
inline constexpr uint8_t VK_END = 0x23;
inline constexpr uint8_t VK_HOME = 0x24;
inline constexpr uint8_t VK_LEFT = 0x25;
inline constexpr uint8_t VK_UP = 0x26;
inline constexpr uint8_t VK_RIGHT = 0x27;
inline constexpr uint8_t VK_DOWN = 0x28;
inline constexpr uint8_t VK_INSERT = 0x2D;
inline constexpr uint8_t VK_DELETE = 0x2E;
}  // namespace JubKeys

// Shift state bits of a table entry.
inline constexpr uint8_t ssShift = 2;
inline constexpr uint8_t ssCtrl = 4;
inline constexpr uint8_t ssAlt = 8;

struct TJubKeyCommand {
    uint8_t Key;
    uint8_t Shift;
    uint16_t Command;
};

inline constexpr int KeyCommandCount = 44;
extern const TJubKeyCommand KeyCommandTable[KeyCommandCount];

// Command codes the list controls act on.
namespace JubCommands {
inline constexpr uint16_t ecDown = 15;
inline constexpr uint16_t ecEnd = 16;
inline constexpr uint16_t ecSelDown = 17;
inline constexpr uint16_t ecSelEnd = 18;
inline constexpr uint16_t ecSelHome = 19;
inline constexpr uint16_t ecSelPageDown = 21;
inline constexpr uint16_t ecSelPageUp = 22;
inline constexpr uint16_t ecSelUp = 24;
inline constexpr uint16_t ecHome = 32;
inline constexpr uint16_t ecLeft = 36;
inline constexpr uint16_t ecPageDown = 38;
inline constexpr uint16_t ecPageUp = 42;
inline constexpr uint16_t ecRight = 45;
inline constexpr uint16_t ecUp = 53;
}  // namespace JubCommands

class TJubCommandProcessor {
public:
    // The command of the first entry with this key and exactly this shift state; 0 when none.
    static uint16_t Translate(uint8_t key, uint8_t shift);
};
