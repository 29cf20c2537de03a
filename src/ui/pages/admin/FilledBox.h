#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

// A rounded rectangle filled in a colour behind its content, without an
// outline. The colour is taken from the box's palette at every paint, so it
// follows the light and dark appearance.
class FilledBox : public QWidget {
public:
    using Fill = std::function<QColor(const QPalette &)>;

    FilledBox(Fill fill, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fill m_fill;
    qreal m_radius;
};
