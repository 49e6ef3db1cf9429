#pragma once
// The owner-drawn combo box of the 16 standard colours: name at the left, swatch at the right.

#include "JubColorTable.h"

#include <QComboBox>

#include <functional>

class TJubCustomColorComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TJubCustomColorComboBox(QWidget* parent = nullptr);

    // The selected item's colour, 0 when none is selected.
    TColor SelectedColor() const;
    // Selects the first item of that colour and reports the change; other colours change nothing.
    void SetSelectedColor(TColor color);
    bool ShowColorNames() const { return FShowColorNames; }
    void SetShowColorNames(bool value);
    int SwatchWidth() const { return FSwatchWidth; }
    std::function<void(TJubCustomColorComboBox* sender)> OnChange;

    // Draws one item (index -1: the edit part with nothing selected).
    void DrawItem(QPainter& painter, int index, const QRect& rect, bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateSwatchWidth();
    bool FShowColorNames = true;
    int FSwatchWidth = 25;
};

class TJubColorComboBox : public TJubCustomColorComboBox {
    Q_OBJECT
public:
    using TJubCustomColorComboBox::TJubCustomColorComboBox;
};
