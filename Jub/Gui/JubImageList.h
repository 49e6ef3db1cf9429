#pragma once
// A list of images of one size, shared by controls that draw images by index; controls hear of
// changes and let go of the list when it is freed.

#include <QIcon>
#include <QObject>
#include <QSize>

#include <vector>

class TJubImageList : public QObject {
    Q_OBJECT
public:
    explicit TJubImageList(QSize size = QSize(16, 16), QObject* parent = nullptr);

    QSize Size() const { return FSize; }
    int Count() const { return static_cast<int>(FImages.size()); }
    int Add(const QIcon& icon);
    void Clear();
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const { return Valid(index) ? FImages[static_cast<size_t>(index)] : QIcon(); }

signals:
    void Changed();

private:
    QSize FSize;
    std::vector<QIcon> FImages;
};

// Unchecked (0) and checked (1) check-box pictures in the style's look, for check-box trees.
TJubImageList* CreateCheckBoxImages(QObject* parent);
// Unchecked (1), checked (2) and mixed (3) pictures for the state images of tree roots; 0 is empty.
TJubImageList* CreateCheckStateImages(QObject* parent);
