#pragma once

#include "ui/widgets/ViewStyle.h"

#include <QWidget>
#include <functional>
#include <optional>

// A line of a list or table that reacts over its whole rectangle: a click
// (with its modifier keys), a double click, Return or Space (which act like
// a click), the arrow keys and Delete; focusable, with an optional rounded
// background (radius 8) and a focus ring.
class ClickableLine : public QWidget {
    Q_OBJECT
public:
    explicit ClickableLine(QWidget *parent = nullptr);

    std::function<void(Qt::KeyboardModifiers)> onClick;
    std::function<void()> onDoubleClick;
    std::function<void(int)> onMove;  // -1 up, +1 down
    std::function<void()> onDelete;
    std::function<void(const QPoint &)> onContextMenu;  // global position

    // The background: a role colour at an opacity, resolved at paint time.
    void setBackground(std::optional<ViewStyle::Tint> tint, double opacity = 0);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    std::optional<ViewStyle::Tint> m_background;
    double m_opacity = 0;
};
