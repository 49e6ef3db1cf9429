/*
 * Keeps icons by index and hands them out as pixmaps of the list's size, and builds two ready
 * lists of check-box pictures drawn by the application style. Add and Clear announce themselves
 * through Changed, which lets controls repaint.
 */
#include "JubImageList.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

TJubImageList::TJubImageList(QSize size, QObject* parent) : QObject(parent), FSize(size) {}

int TJubImageList::Add(const QIcon& icon) {
    FImages.push_back(icon);
    emit Changed();
    return Count() - 1;
}

void TJubImageList::Clear() {
    FImages.clear();
    emit Changed();
}

QPixmap TJubImageList::Pixmap(int index) const { return Valid(index) ? Icon(index).pixmap(FSize) : QPixmap(); }

namespace {

QIcon CheckBoxIcon(QStyle::State state) {
    // The style draws into a transparent 16 by 16 picture with a one pixel rim, so the background
    // shows around the box.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.rect = QRect(1, 1, 14, 14);
    option.state = QStyle::State_Enabled | state;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    return QIcon(pixmap);
}

}  // namespace

TJubImageList* CreateCheckBoxImages(QObject* parent) {
    auto* images = new TJubImageList(QSize(16, 16), parent);
    images->Add(CheckBoxIcon(QStyle::State_Off));
    images->Add(CheckBoxIcon(QStyle::State_On));
    return images;
}

TJubImageList* CreateCheckStateImages(QObject* parent) {
    auto* images = new TJubImageList(QSize(16, 16), parent);
    // The empty icon takes index 0, which moves unchecked, checked and mixed to 1, 2 and 3.
    images->Add(QIcon());
    images->Add(CheckBoxIcon(QStyle::State_Off));
    images->Add(CheckBoxIcon(QStyle::State_On));
    images->Add(CheckBoxIcon(QStyle::State_NoChange));
    return images;
}
