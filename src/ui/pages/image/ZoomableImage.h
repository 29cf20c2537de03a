#pragma once

#include <QGraphicsView>
#include <QImage>

class QGraphicsPixmapItem;

// One image, 5 % to 1600 %, centred while smaller than the view, fitted to
// the view when first shown and on every resize until the user zooms by
// hand (a command, Strg+wheel or the end of a pinch).
class ZoomableImage : public QGraphicsView {
    Q_OBJECT
public:
    explicit ZoomableImage(const QImage &image, QWidget *parent = nullptr);

    double magnification() const { return m_magnification; }
    bool fitted() const { return m_fitted; }

    void zoomIn();
    void zoomOut();
    void actualSize();
    // Fits when the view has a size; otherwise the next resize fits.
    void fit();

signals:
    void magnificationChanged(double magnification);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setMagnification(double magnification);
    void manual(double magnification);

    QSizeF m_size;
    double m_magnification = 1.0;
    bool m_fitted = true;
    double m_pinchStart = 1.0;
};
