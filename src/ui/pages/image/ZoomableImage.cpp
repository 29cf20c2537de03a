/*
 * Shows one image in a graphics scene and scales the view's transform to zoom. Fit mode (m_fitted)
 * refits the image on layout, show and every resize. Zoom-in, zoom-out, actual size, Ctrl+wheel
 * and the end of a pinch go through manual, which sets the scale and leaves fit mode; only fit
 * turns it back on. setMagnification clamps every scale through ImageZoom and reports it with
 * magnificationChanged.
 */
#include "ui/pages/image/ZoomableImage.h"

#include "ui/pages/image/ImageViewerModel.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QWheelEvent>

ZoomableImage::ZoomableImage(const QImage &image, QWidget *parent) : QGraphicsView(parent), m_size(image.size())
{
    setObjectName(QStringLiteral("zoomableImage"));
    auto *scene = new QGraphicsScene(this);
    auto *item = scene->addPixmap(QPixmap::fromImage(image));
    item->setTransformationMode(Qt::SmoothTransformation);
    // The scene rect is the image's own size, so a scale of 1.0 shows it pixel for pixel.
    scene->setSceneRect(QRectF(QPointF(0, 0), m_size));
    setScene(scene);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setAlignment(Qt::AlignCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setDragMode(QGraphicsView::ScrollHandDrag);
    viewport()->grabGesture(Qt::PinchGesture);
    // The first fit runs once the view is laid out.
    QTimer::singleShot(0, this, [this] {
        if (m_fitted)
            fit();
    });
}

void ZoomableImage::setMagnification(double magnification)
{
    // Every scale is clamped first, so the transform and m_magnification never leave ImageZoom's
    // range.
    magnification = ImageZoom::clamp(magnification);
    setTransform(QTransform::fromScale(magnification, magnification));
    if (magnification != m_magnification) {
        m_magnification = magnification;
    }
    emit magnificationChanged(m_magnification);
}

void ZoomableImage::manual(double magnification)
{
    setMagnification(magnification);
    // Leaves fit mode after the scale is set, so later resizes keep the user's zoom.
    m_fitted = false;
}

void ZoomableImage::zoomIn() { manual(ImageZoom::zoomedIn(m_magnification)); }

void ZoomableImage::zoomOut() { manual(ImageZoom::zoomedOut(m_magnification)); }

void ZoomableImage::actualSize() { manual(1.0); }

void ZoomableImage::fit()
{
    // The area without scroll bars: a fitted image needs none.
    const std::optional<double> scale = ImageZoom::fitting(QSizeF(size()), m_size);
    // Without a usable view size nothing changes, and fit mode stays as it was.
    if (!scale)
        return;
    // Marked fitted before scaling, so resizes keep refitting.
    m_fitted = true;
    setMagnification(*scale);
}

void ZoomableImage::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (m_fitted)
        fit();
}

void ZoomableImage::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    if (m_fitted)
        fit();
}

void ZoomableImage::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        // One zoom step per wheel event, whatever the size of the delta; a zero delta does nothing
        // but is still consumed.
        if (delta > 0)
            zoomIn();
        else if (delta < 0)
            zoomOut();
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

bool ZoomableImage::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinchStart = m_magnification;
            return true;
        // Example: scale 2.0 and a gesture value of 0.1 give 2.2, after clamping; the scale builds
        // up from the live transform on each event.
        case Qt::ZoomNativeGesture: {
            // Follows the fingers; the magnification is told once the gesture ends.
            const double next = ImageZoom::clamp(transform().m11() * (1.0 + gesture->value()));
            setTransform(QTransform::fromScale(next, next));
            return true;
        }
        case Qt::EndNativeGesture:
            // The scale reached by the fingers becomes a manual zoom, which reports it once and
            // leaves fit mode.
            manual(transform().m11());
            return true;
        default:
            break;
        }
    }
    return QGraphicsView::viewportEvent(event);
}
