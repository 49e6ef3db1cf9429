/*
 * Checks the colour box through its public face: setting a colour in code, stepping with the
 * keyboard and reading a painted pixel. Colours are numbers with red in the low byte, while Qt
 * takes red first, so the expected values also pin down the conversion both ways.
 */
#include "GuiTestSupport.h"
#include "JubColorComboBox.h"
#include "JubGraphics.h"

#include <QAbstractItemView>
#include <QImage>
#include <gtest/gtest.h>

using namespace GuiTestSupport;

TEST(ColorComboBoxTest, ListsAndChoosesColours) {
    TJubColorComboBox box;
    box.resize(160, 24);
    box.show();
    ASSERT_EQ(box.count(), 16);
    EXPECT_EQ(box.itemText(1).toStdString(), "Maroon");
    EXPECT_EQ(box.SelectedColor(), 0u);
    int changes = 0;
    box.OnChange = [&](TJubCustomColorComboBox*) { ++changes; };
    // 0x000080 has 0x80 in the red byte, so it picks Maroon, entry 1.
    box.SetSelectedColor(0x000080);
    EXPECT_EQ(box.currentText().toStdString(), "Maroon");
    EXPECT_EQ(changes, 1);
    // A colour that is not listed leaves the choice as it was and raises no change.
    box.SetSelectedColor(0x123456);
    EXPECT_EQ(box.SelectedColor(), 0x000080u);
    EXPECT_EQ(changes, 1);
    // Choosing with the keyboard.
    box.setFocus();
    // One step down from Maroon gives 0x008000, and a keyboard choice reports a change just like
    // one made in code.
    KeyPress(box, Qt::Key_Down);
    EXPECT_EQ(box.SelectedColor(), 0x008000u);
    EXPECT_EQ(changes, 2);
    // The swatch shows the colour at the right.
    box.SetSelectedColor(0x0000FF);
    QImage picture = box.grab().toImage();
    EXPECT_EQ(picture.pixelColor(box.width() - 40, box.height() / 2), QColor(255, 0, 0));
    Screenshot(box, "ColorComboBox");
}

TEST(ColorComboBoxTest, SwatchWidthAndSystemColours) {
    TJubColorComboBox box;
    box.resize(40, 24);
    box.show();
    EXPECT_EQ(box.SwatchWidth(), 25);
    box.SetShowColorNames(false);
    EXPECT_GT(box.SwatchWidth(), 0);
    EXPECT_LT(box.SwatchWidth(), 40);
    QPalette palette;
    palette.setColor(QPalette::Text, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(4, 5, 6));
    // System colours have no fixed value; they are looked up in the palette passed in.
    EXPECT_EQ(ColorToQColor(clWindowText, palette), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnFace, palette), QColor(4, 5, 6));
    EXPECT_EQ(ColorToQColor(0x800000), QColor(0, 0, 128));
    EXPECT_EQ(QColorToColor(QColor(0, 0, 128)), 0x800000u);
}
