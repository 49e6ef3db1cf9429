/*
 * Works out status bar texts, panel widths and icon steps as plain values, with no drawing of its
 * own.
 */
#include "CltStatusBar.h"

#include <algorithm>

TCltStatusText ParseStatusText(const std::string& text) {
    TCltStatusText result;
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 32) {
        result.Red = text[0] == 1;
        result.Text = text.substr(1);
    } else {
        result.Text = text;
    }
    return result;
}

int CountPanelFor(int textWidth) { return std::max(kCountPanelWidth, textWidth + kCountPanelMargin); }

int StatusMessagePanelWidth(int barWidth, int countPanelWidth, int iconPanelWidth) {
    return std::max(0, barWidth - countPanelWidth - iconPanelWidth - 20);
}

bool TCltActivityIcon::Animate(bool active, int imageCount, uint64_t nowMs) {
    if (!active) {
        bool changed = FStep != 0;
        FStep = 0;
        return changed;
    }
    // The very first step is not delayed; after it, 300 ms is still too soon and 301 advances.
    // With three images the steps run 1, 2, 3, 1.
    if (FStepped && nowMs - FLastStep <= StepInterval) return false;
    FStepped = true;
    FLastStep = nowMs;
    ++FStep;
    if (FStep > imageCount) FStep = imageCount > 0 ? 1 : 0;
    return true;
}
