#pragma once

#include <QAbstractButton>

// The button that hides the side panel and brings the last one back: the
// sidebar symbol in the primary colour while a panel is shown, else secondary.
class SidebarToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarToggle(QWidget *parent = nullptr);
    void setShown(bool shown);
    bool isPanelShown() const { return m_shown; }
    QSize sizeHint() const override { return {28, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_shown = false;
};
