#pragma once

#include <QWidget>
#include <optional>

class WindowState;

// The 6-point handle right of the orders column. A drag starts from the
// stored width (also when the window shows the column narrower), follows the
// pointer within 180 … 420 and writes the width at most every 250 ms and at
// its end. The resize cursor is this widget's own, so it goes with the widget.
class ColumnResizer : public QWidget {
    Q_OBJECT
public:
    explicit ColumnResizer(WindowState &state, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WindowState &m_state;
    std::optional<double> m_start;
    double m_pressX = 0;
};
