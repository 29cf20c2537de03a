#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

class QMenu;

// The toolbar's plain text buttons: an optional status dot or progress ring,
// the text and an optional chevron, padded 10 left and right, 30 high. With a
// menu, a click opens the menu below the button.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TextButton(QWidget *parent = nullptr);

    void setDot(const std::optional<QColor> &color);    // invalid colour: the secondary colour
    void setRing(const std::optional<double> &fraction); // a small circular progress
    void setChevron(bool chevron);
    void setEmphasis(bool semibold);
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }

    const std::optional<double> &ring() const { return m_ring; }
    bool emphasis() const { return m_semibold; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_dot;
    std::optional<double> m_ring;
    bool m_chevron = false;
    bool m_semibold = false;
    QMenu *m_menu = nullptr;
};
