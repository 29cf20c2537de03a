#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A small capsule label: the text in the caption font, semibold, in its
// colour, inset 8 points left and right and 1 point top and bottom, with a
// 1-point outline in the same colour; one line, never compressed.
class Tag : public QWidget {
    Q_OBJECT
public:
    Tag(const QString &text, const QColor &color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    const QColor &color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont tagFont() const;

    QString m_text;
    QColor m_color;
};
