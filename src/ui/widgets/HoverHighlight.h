#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Hover feedback for a table line or header cell: over the item the pointer
// is a pointing hand; while the pointer rests on it and `highlight` is on,
// a faint background (the primary colour at 5 %, rounded 8) lies behind it.
// Attach one to a widget; it lives as long as the widget.
class HoverHighlight : public QObject {
    Q_OBJECT
public:
    static HoverHighlight *attach(QWidget *widget, bool highlight);

    bool highlight() const { return m_highlight; }
    // A line that becomes selected or ticked switches it off: the background goes at once.
    void setHighlight(bool highlight);
    bool hovering() const { return m_hovering; }
    // Whether the background is drawn now.
    bool showsBackground() const { return m_hovering && m_highlight; }

    static HoverHighlight *of(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HoverHighlight(QWidget *widget, bool highlight);

    QPointer<QWidget> m_widget;
    bool m_highlight;
    bool m_hovering = false;
};
