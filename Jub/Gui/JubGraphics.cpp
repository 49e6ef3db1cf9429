#include "JubGraphics.h"

#include <QString>

QColor ColorToQColor(TColor color, const QPalette& palette) {
    if (!IsSystemColor(color)) return QColor(RedOf(color), GreenOf(color), BlueOf(color));
    // The Windows system colours by index, each to the palette role that plays its part here.
    switch (color & 0xFF) {
        case 0: return palette.color(QPalette::Window);           // scroll bar
        case 1: return palette.color(QPalette::Window);           // background
        case 2: return palette.color(QPalette::Highlight);        // active caption
        case 3: return palette.color(QPalette::Mid);              // inactive caption
        case 4: return palette.color(QPalette::Window);           // menu
        case 5: return palette.color(QPalette::Base);             // window
        case 6: return palette.color(QPalette::Shadow);           // window frame
        case 7: return palette.color(QPalette::WindowText);       // menu text
        case 8: return palette.color(QPalette::Text);             // window text
        case 9: return palette.color(QPalette::HighlightedText);  // caption text
        case 10: return palette.color(QPalette::Mid);             // active border
        case 11: return palette.color(QPalette::Mid);             // inactive border
        case 12: return palette.color(QPalette::Dark);            // application workspace
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);           // button face
        case 16: return palette.color(QPalette::Dark);             // button shadow
        case 17: return palette.color(QPalette::PlaceholderText);  // grey text
        case 18: return palette.color(QPalette::ButtonText);
        case 19: return palette.color(QPalette::WindowText);  // inactive caption text
        case 20: return palette.color(QPalette::Light);       // button highlight
        case 21: return palette.color(QPalette::Shadow);      // 3-D dark shadow
        case 22: return palette.color(QPalette::Midlight);    // 3-D light
        case 23: return palette.color(QPalette::ToolTipText);
        case 24: return palette.color(QPalette::ToolTipBase);
        default: return palette.color(QPalette::Text);
    }
}

TColor QColorToColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

QFont MessageFontToQFont(const TQoMessageFont& font) {
    QFont result(QString::fromStdString(font.Name));
    if (font.Size > 0) result.setPointSize(font.Size);
    result.setBold(font.Style & TQoMessageFont::fsBold);
    result.setItalic(font.Style & TQoMessageFont::fsItalic);
    result.setUnderline(font.Style & TQoMessageFont::fsUnderline);
    result.setStrikeOut(font.Style & TQoMessageFont::fsStrikeOut);
    return result;
}

TQoMessageFont QFontToMessageFont(const QFont& font, TColor color) {
    TQoMessageFont result;
    result.Name = font.family().toStdString();
    result.Size = font.pointSize();
    result.Color = static_cast<int32_t>(color);
    result.Style = (font.bold() ? TQoMessageFont::fsBold : 0) | (font.italic() ? TQoMessageFont::fsItalic : 0) |
                   (font.underline() ? TQoMessageFont::fsUnderline : 0) |
                   (font.strikeOut() ? TQoMessageFont::fsStrikeOut : 0);
    // Character sets are chosen by the font itself here.
    result.Charset = 0;
    return result;
}

int TJubQtTextMeasurer::TextWidth(std::u16string_view text) const {
    return FMetrics.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}
