/*
 * Fills a combo box from the standard colour table and paints both the closed box and the rows of
 * its list through DrawItem. The list gets there through an item delegate, the closed box through
 * paintEvent. The swatch width used for painting is cached and measured again after a change of
 * size, font or name display. Selection changes reach OnChange through the combo box's own index
 * signal.
 */
#include "JubColorComboBox.h"

#include "JubGraphics.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

class TColorItemDelegate : public QStyledItemDelegate {
public:
    explicit TColorItemDelegate(TJubCustomColorComboBox* box) : QStyledItemDelegate(box), FBox(box) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        FBox->DrawItem(*painter, index.row(), option.rect,
                       option.state & (QStyle::State_Selected | QStyle::State_HasFocus));
    }

private:
    TJubCustomColorComboBox* FBox;
};

}  // namespace

TJubCustomColorComboBox::TJubCustomColorComboBox(QWidget* parent) : QComboBox(parent) {
    // The colour is stored as uint, the type that SelectedColor reads back and SetSelectedColor
    // searches with.
    for (const TJubStandardColor& color : StandardColors) addItem(color.Name, QVariant::fromValue<uint>(color.Color));
    setCurrentIndex(0);
    setItemDelegate(new TColorItemDelegate(this));
    // OnChange is looked up at each signal, so it may be assigned or replaced after construction.
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (OnChange) OnChange(this);
    });
    UpdateSwatchWidth();
}

TColor TJubCustomColorComboBox::SelectedColor() const {
    return currentIndex() < 0 ? 0 : static_cast<TColor>(currentData().toUInt());
}

void TJubCustomColorComboBox::SetSelectedColor(TColor color) {
    int index = findData(QVariant::fromValue<uint>(color));
    if (index < 0) return;
    // Setting the index it already has emits no signal, so this case reports by hand; otherwise
    // the signal does it.
    if (index == currentIndex()) {
        if (OnChange) OnChange(this);
        return;
    }
    setCurrentIndex(index);
}

void TJubCustomColorComboBox::SetShowColorNames(bool value) {
    FShowColorNames = value;
    UpdateSwatchWidth();
    update();
}

void TJubCustomColorComboBox::UpdateSwatchWidth() {
    int widest = 0;
    for (const TJubStandardColor& color : StandardColors)
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString(color.Name) + "X"));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    int client = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    FSwatchWidth = ColorSwatchWidth(client, FShowColorNames, widest);
}

void TJubCustomColorComboBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    UpdateSwatchWidth();
}

void TJubCustomColorComboBox::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateSwatchWidth();
}

void TJubCustomColorComboBox::DrawItem(QPainter& painter, int index, const QRect& rect, bool selected) {
    // An index outside the table falls back to entry 0, which keeps the array access in range. A
    // negative index then paints colour 0 and the text Black instead of that entry's values.
    const TJubStandardColor& entry = StandardColors[index < 0 || index >= StandardColorCount ? 0 : index];
    TColor colour = index < 0 ? 0 : entry.Color;
    painter.save();
    painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
    QColor text = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter.setPen(text);
    if (FShowColorNames)
        painter.drawText(rect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         index < 0 ? QString("Black") : QString(entry.Name));
    // With rect from 0 to 99 and a swatch width of 25, this spans 75 to 98; the outline of
    // drawRect adds one pixel and ends at 99, the last column.
    QRect swatch(QPoint(rect.left() + rect.width() - FSwatchWidth, rect.top() + 1),
                 QPoint(rect.right() - 1, rect.bottom() - 1));
    painter.setPen(palette().color(QPalette::Text));
    painter.setBrush(ColorToQColor(colour, palette()));
    painter.drawRect(swatch);
    painter.restore();
}

void TJubCustomColorComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawItem(painter, currentIndex(), field, hasFocus());
}
