#pragma once
// A panel whose child controls each fill it whole, as the pane contents expect of their parent:
// the contents that share a panel lie on top of each other and the shown one is raised. Controls
// that the panel's layout holds are left to the layout.

#include <QWidget>

class TCltPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCltPanel(const QString& name, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fill();
};
