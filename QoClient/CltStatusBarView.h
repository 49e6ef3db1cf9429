#pragma once
// The main window's status bar: panel 0 the selected folder's count (centred, 100 wide or as its
// text needs), panel 1
// the status and message texts of the contents and threads, panel 2 (40 wide) the sync and
// word-index activity icons. Every method runs on the GUI thread.

#include "CltBaseClasses.h"
#include "CltStatusBar.h"

#include "MdoStatusPanel.h"

#include <QPointer>
#include <QWidget>

#include <string>

class TJubImageList;

class TCltStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int CountPanelWidth = kCountPanelWidth;
    static constexpr int IconPanelWidth = 40;

    explicit TCltStatusBar(QWidget* parent = nullptr);

    void SetPanelText(int panel, const std::string& text);
    std::string PanelText(int panel) const;
    int PanelWidth(int panel) const;
    QRect PanelRect(int panel) const;

    void SetIconImages(TJubImageList* syncImages, TJubImageList* indexImages);
    // Flag false clears the icon; otherwise a step at most every 300 ms.
    void AnimateSyncIcon(bool flag);
    void AnimateIndexIcon(bool flag);
    const TCltActivityIcon& SyncIcon() const { return FSyncIcon; }
    const TCltActivityIcon& IndexIcon() const { return FIndexIcon; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Animate(TCltActivityIcon& icon, TJubImageList* images, bool flag);

    std::string FTexts[3];
    QPointer<TJubImageList> FSyncImages;
    QPointer<TJubImageList> FIndexImages;
    TCltActivityIcon FSyncIcon;
    TCltActivityIcon FIndexIcon;
};

// One panel of the bar as the pane contents and the message views write to it.
class TCltStatusBarPanel : public TCltStatusPanel, public TMdoStatusPanel {
public:
    TCltStatusBarPanel(TCltStatusBar& bar, int panel) : FBar(&bar), FPanel(panel) {}
    void SetText(const std::string& text) override {
        if (FBar) FBar->SetPanelText(FPanel, text);
    }

private:
    QPointer<TCltStatusBar> FBar;
    int FPanel;
};
