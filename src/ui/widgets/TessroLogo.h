#pragma once

#include <QWidget>

// The product logo: the robot face at 0.56 of the side in the brand colour,
// 0.014 of the side below the centre, on a rounded square (radius 0.25 of the
// side) tinted with the brand colour at 9 %.
class TessroLogo : public QWidget {
    Q_OBJECT
public:
    explicit TessroLogo(qreal size = 112, QWidget *parent = nullptr);
    static QRectF faceRect(qreal size);
    static qreal cornerRadius(qreal size) { return 0.25 * size; }
    // The logo drawn with the palette (for tests and other surfaces).
    static void paint(QPainter &painter, qreal size, const QPalette &palette);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};
