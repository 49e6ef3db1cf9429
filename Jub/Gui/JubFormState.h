#pragma once
// The Qt side of the saved window state: form placements, the cool bar's bands and the tool bar's
// mode, through the interfaces the configuration works with.

#include "QoConfiguration.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class QToolBar;
class QVBoxLayout;

// A top-level form as the placement routines see it; named by its object name. A placement that
// would fall off every screen is brought back onto the nearest one.
class TJubPlacedForm : public TQoPlacedForm {
public:
    explicit TJubPlacedForm(QWidget& form) : FForm(form) {}
    std::string FormName() const override;
    TQoFormPlacement GetPlacement() const override;
    void SetPlacement(const TQoFormPlacement& placement) override;

private:
    QWidget& FForm;
};

// The rectangle moved (and cut down) so that it lies on one of the screens; unchanged when enough
// of it is already visible.
QRect KeepOnScreen(const QRect& rect);

// Bands of controls in rows; a band with a line break starts a new row.
class TJubCoolBar : public QWidget, public TQoCoolBar {
public:
    explicit TJubCoolBar(QWidget* parent = nullptr);
    // The controls that bands may hold, known by their object names.
    void RegisterControl(QWidget* control);

    int BandCount() const override { return static_cast<int>(FBands.size()); }
    std::string BandControl(int index) const override;
    bool BandBreak(int index) const override;
    void ClearBands() override;
    void AddBand(const std::string& control, bool lineBreak, int32_t width) override;
    int32_t ControlWidth(const std::string& control) const override;
    void SetControlWidth(const std::string& control, int32_t width) override;

private:
    struct TBand {
        std::string Control;
        bool Break;
    };
    void Rebuild();
    QWidget* Control(const std::string& name) const;

    std::map<std::string, QPointer<QWidget>> FControls;
    std::vector<TBand> FBands;
    QVBoxLayout* FRows;
};

class TJubToolBar : public TQoToolBar {
public:
    explicit TJubToolBar(QToolBar& bar) : FBar(bar) {}
    void SetImagesShown(bool shown) override;
    void SetShowCaptions(bool show) override;
    void SetHeight(int32_t height) override;
    void SetButtonSize(int32_t width, int32_t height) override;

private:
    void Apply();
    QToolBar& FBar;
    bool FImages = true;
    bool FCaptions = true;
};
