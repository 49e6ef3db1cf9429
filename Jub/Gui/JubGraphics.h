#pragma once
// Colours and fonts of the settings on the Qt side: Windows colour references and system colours
// (mapped to the palette), the message font, and text measured in a font for the text utilities.

#include "JubColorTable.h"
#include "JubControlUtils.h"
#include "QoConfiguration.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>

// A colour reference or a system colour (0x80000000 + index) as Qt shows it.
QColor ColorToQColor(TColor color, const QPalette& palette = QPalette());
TColor QColorToColor(const QColor& color);

QFont MessageFontToQFont(const TQoMessageFont& font);
// The colour is kept as the settings hold it (a system colour stays one).
TQoMessageFont QFontToMessageFont(const QFont& font, TColor color);

// Widths of texts in a font, for ShortenText and its family.
class TJubQtTextMeasurer : public TJubTextMeasurer {
public:
    explicit TJubQtTextMeasurer(const QFont& font) : FMetrics(font) {}
    int TextWidth(std::u16string_view text) const override;

private:
    QFontMetrics FMetrics;
};
