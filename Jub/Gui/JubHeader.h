/*
 * Joins the header model to a Qt widget. Section and width calls go straight to the model, while
 * border, draw style and images pass through the widget, which repaints itself after the change.
 */
#pragma once
// The owner-drawn column header: resizable, sortable sections over the toolkit-free header model.

#include "JubCustomControl.h"
#include "JubHeaderModel.h"
#include "JubImageList.h"

#include <QPointer>

// Private inheritance keeps the view calls out of the public interface; the widget hands itself to
// the model as its view in the constructor.
class TJubHeader : public TJubCustomControl, private TJubHeaderView {
    Q_OBJECT
public:
    explicit TJubHeader(QWidget* parent = nullptr);

    TJubHeaderModel& Model() { return FModel; }
    TJubHeaderSections& Sections() { return FModel.Sections(); }
    TJubHeaderSection* GetSection(int index) const { return FModel.GetSection(index); }
    int GetSectionCount() const { return FModel.GetSectionCount(); }
    void SetSelectedSection(int index) { FModel.SetSelectedSection(index); }
    std::string GetSectionWidths() const { return FModel.GetSectionWidths(); }
    void SetSectionWidths(const std::string& text) { FModel.SetSectionWidths(text); }

    void SetBorderStyle(int style);
    void SetDrawStyle(int style);
    void SetClickStyle(int style) { FModel.ClickStyle = style; }
    void SetImages(TJubImageList* images);
    TJubImageList* Images() const { return FImages; }

    QSize sizeHint() const override { return QSize(250, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // update() queues a paint and merges repeated calls, while repaint() below paints before it
    // returns.
    void Invalidate() override { update(); }
    void RepaintNow() override { repaint(); }
    int ContentWidth() const;
    void PaintSection(QPainter& painter, int index, QRect rect);

    TJubHeaderModel FModel;
    // Not owned; the pointer turns null when the list is destroyed, and the sections are then
    // drawn without images.
    QPointer<TJubImageList> FImages;
};
