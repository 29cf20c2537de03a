#pragma once

#include <QColor>
#include <QWidget>

// A small coloured state label: the text in a small semibold font in the
// colour, 8 points of margin left and right and 2 above and below, on a
// capsule of the same colour at 13 % opacity.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(const QString &text = {}, const QColor &color = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    void setText(const QString &text);
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont pillFont() const;
    QString m_text;
    QColor m_color;
};
