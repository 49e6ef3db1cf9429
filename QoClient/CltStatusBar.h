#pragma once
// What the main window's status bar shows, kept apart from its painting: the text protocol of the
// message panel, the panel widths and the stepping of the activity icons.

#include <cstdint>
#include <string>

// Panel 1 text: a first character below 32 is a code that is not drawn; code 1 draws in red.
struct TCltStatusText {
    std::string Text;
    bool Red = false;
};
TCltStatusText ParseStatusText(const std::string& text);

// The count panel is 100 pixels wide, or as wide as its text needs with a margin each side.
inline constexpr int kCountPanelWidth = 100;
inline constexpr int kCountPanelMargin = 12;
int CountPanelFor(int textWidth);

// The message panel takes what the count panel and the icon panel leave, less 20 pixels.
int StatusMessagePanelWidth(int barWidth, int countPanelWidth, int iconPanelWidth);

// One animated activity icon: step 0 draws nothing; a step advances at most every 300 ms and
// wraps after the last image.
class TCltActivityIcon {
public:
    static constexpr uint64_t StepInterval = 300;

    // Answers whether the step changed (the bar is to be repainted).
    bool Animate(bool active, int imageCount, uint64_t nowMs);
    int Step() const { return FStep; }
    // The image to draw, or -1 for none.
    int ImageIndex() const { return FStep > 0 ? FStep - 1 : -1; }

private:
    int FStep = 0;
    uint64_t FLastStep = 0;
    bool FStepped = false;
};
