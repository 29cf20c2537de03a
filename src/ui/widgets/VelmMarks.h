#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

// The maker's marks: the crown, the word mark (the product's short name in
// its brand colour, then "Velm" crowned in gold), the application icon view
// and the footer. Colours are resolved from the palette at paint time.
namespace VelmCrown {

enum class Part { all, body, jewels };
constexpr qreal aspectRatio = 1.2;  // designed on a 24 × 20 grid

// The chosen part inside `rect`; a rect that is not 6:5 stretches it.
QPainterPath path(const QRectF &rect, Part part = Part::all);

} // namespace VelmCrown

namespace VelmProduct {
// The short name of this product (the part before the brand word).
QString shortName();
} // namespace VelmProduct

class VelmWordmark : public QWidget {
    Q_OBJECT
public:
    explicit VelmWordmark(qreal size = 18, QWidget *parent = nullptr);

    // Geometry in the mark's own box (origin at its top-left corner, before
    // the room the widget keeps above it for the crown).
    QFont markFont() const;
    qreal topInset() const { return 0.22 * m_size; }
    QRectF brandWordRect() const;  // where "Velm" stands
    QRectF crownRect() const;      // the crown's frame over it
    // How far the widget reaches above the mark's box so the crown is not cut.
    qreal overhang() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};

class VelmAppIcon : public QWidget {
    Q_OBJECT
public:
    explicit VelmAppIcon(int size = 96, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

class VelmFooter : public QWidget {
    Q_OBJECT
public:
    explicit VelmFooter(QWidget *parent = nullptr);
    static QString firstLine();
    static QString secondLine();

protected:
    void paintEvent(QPaintEvent *event) override;
};
