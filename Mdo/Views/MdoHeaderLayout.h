#pragma once
// What the header panel draws, kept apart from its painting: the texts of the three lines taken
// from a message, and where each label and value goes (shortened with "..." to its room).

#include "JubControlUtils.h"

#include <string>
#include <vector>

class TMdoMessage;
struct TMdoMessageViewContext;

struct TMdoHeaderTexts {
    std::u16string From;
    // Empty unless the message was sent on behalf of the From list.
    std::u16string SentBy;
    std::u16string To;
    std::u16string Cc;
    std::u16string Subject;
    std::u16string Folder;
};

TMdoHeaderTexts MessageHeaderTexts(TMdoMessage& message, const TMdoMessageViewContext* context);

struct TMdoHeaderPiece {
    int Line = 0;  // 0, 1, 2
    int X = 0;
    // The room the piece was given and the text as drawn in it.
    int Room = 0;
    std::u16string Text;
    bool Bold = false;
};

// The pieces for a panel of the width, with the attachment button's width (0 when hidden) on the
// right; labels are measured in the bold font, values in the regular one.
std::vector<TMdoHeaderPiece> LayoutMessageHeader(const TMdoHeaderTexts& texts, int width, int buttonWidth,
                                                 const TJubTextMeasurer& bold, const TJubTextMeasurer& regular);
