#pragma once
// A splitter of two panes, upper and lower (or left and right), whose position is kept either in
// pixels of the first pane or as the first pane's percent of the whole. In percent mode the
// lower pane is hidden at HidePercent or more.

#include <QSplitter>

class TCltSplitter : public QSplitter {
    Q_OBJECT
public:
    static constexpr int HidePercent = 98;

    TCltSplitter(Qt::Orientation orientation, bool percentMode, QWidget* parent = nullptr);

    void SetPanes(QWidget* first, QWidget* second);
    QWidget* FirstPane() const { return widget(0); }
    QWidget* SecondPane() const { return widget(1); }

    bool PercentMode() const { return FPercentMode; }
    // The first pane's share, 0 to 100.
    int Percent() const { return FPercent; }
    void SetPercent(int percent);
    // The first pane's size in pixels.
    int Position() const;
    void SetPosition(int pixels);
    int MinPosition() const { return FMinPosition; }
    void SetMinPosition(int pixels) { FMinPosition = pixels; }
    // Whether the second pane takes any room.
    bool SecondPaneShown() const { return FPercent < HidePercent; }

signals:
    // The user moved the bar (or SetPercent changed the share).
    void PercentChanged(int percent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Apply();
    int Extent() const;

    bool FPercentMode;
    int FPercent = 50;
    int FPixels = 153;
    int FMinPosition = 0;
    bool FApplying = false;
};
