/*
 * Builds the widget a Stage shows for one job. Open jobs get a PendingStage, finished jobs whose
 * file yields a loadable image get a PreviewImage, and every other case gets a symbol.
 * PreviewImage fits the picture inside an 18-pixel margin at most 460 high, paints a shadow under
 * a rounded clip, and tells a click from a drag by a 6-pixel move; a click opens the viewer window
 * for the job. PendingStage keeps a copy of the job and redraws its running time every second from
 * the shared clock.
 */
#include "ui/pages/image/ImageStageContent.h"

#include "core/service/JobActions.h"
#include "core/service/store/OrderTexts.h"
#include "ui/pages/image/ImageOrderModel.h"
#include "ui/pages/image/ImageViewerWindow.h"
#include "ui/widgets/ImageCache.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The shown version's picture: fitted, at most 460 high, rounded, with a
// shadow; a click opens the viewer, dragging hands the file on, hovering
// shows "Groß anzeigen".
class PreviewImage : public QWidget {
public:
    PreviewImage(JobActions *store, const QImage &image, const QUrl &file, QUuid job, QWidget *parent)
        : QWidget(parent), m_store(store), m_image(image), m_file(file), m_job(job)
    {
        setObjectName(QStringLiteral("previewImage"));
        setToolTip(QStringLiteral("Klicken: im eigenen Fenster groß anzeigen, mit Zoom"));
        setAccessibleName(toolTip());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumHeight(120);
        m_hint = new SymbolLabel(this);
        m_hint->setObjectName(QStringLiteral("previewHint"));
        m_hint->set(QStringLiteral("arrows-angle-expand"), QStringLiteral("Groß anzeigen"),
                    ViewStyle::color(this, ViewStyle::Tint::primary));
        m_hint->setTextFont(ViewStyle::caption(true));
        m_hint->setCapsule(true);
        m_hint->hide();
    }
    bool hovering() const { return m_hint->isVisible(); }
    // The image is fitted into 2000×460 keeping its aspect, then the two 18-pixel margins are
    // added: a 1024×1024 image gives 460×460, so the hint is 496×496.
    QSize sizeHint() const override
    {
        const QSize fit = m_image.size().scaled(2000, 460, Qt::KeepAspectRatio);
        return {fit.width() + 36, fit.height() + 36};
    }
    bool hasHeightForWidth() const override { return true; }
    // Without an image the height is 160. For width 536, a 1024×768 image fits 500 wide at 375
    // high, giving 411; qMax keeps the fit width at least 1 for very narrow widgets.
    int heightForWidth(int width) const override
    {
        if (m_image.isNull())
            return 160;
        const QSize fit = m_image.size().scaled(qMax(1, width - 36), 460, Qt::KeepAspectRatio);
        return fit.height() + 36;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect picture = pictureRect();
        // Six rounded rects, each a pixel larger all round and shifted 2 down, with alpha 30/(i+2)
        // in integer division (15, 10, 7, 6, 5, 4), stack into a fading edge.
        for (int i = 0; i < 6; ++i) {  // the soft shadow, 2 down
            QPainterPath shade;
            shade.addRoundedRect(QRectF(picture).adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
            p.fillPath(shade, QColor(0, 0, 0, 30 / (i + 2)));
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(picture), 8, 8);
        // The shadow is painted first and unclipped; only the picture is clipped to the rounded
        // rect.
        p.setClipPath(path);
        p.drawImage(picture, m_image);
    }
    void resizeEvent(QResizeEvent *) override { placeHint(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter) {
            // The hint is placed on showing, since its position depends on the current picture
            // rect.
            m_hint->show();
            placeHint();
        } else if (event->type() == QEvent::HoverLeave) {
            m_hint->hide();
        }
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->position().toPoint();
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag starts only with the left button held, once per press, after a move of at least 6
        // in Manhattan length; a move of 3 right and 2 down (5) does not start one.
        if (!(event->buttons() & Qt::LeftButton) || m_dragging
            || (event->position().toPoint() - m_pressed).manhattanLength() < 6)
            return;
        m_dragging = true;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        // Only a local file URL is put in the drag data; for any other URL the drag carries only
        // the pixmap.
        if (m_file.isLocalFile())
            data->setUrls({m_file});
        drag->setMimeData(data);
        drag->setPixmap(QPixmap::fromImage(m_image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        // m_dragging stays true after the drag, so the following release does not open the viewer.
        drag->exec(Qt::CopyAction);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The viewer opens only on a left release inside the widget without a drag; m_dragging is
        // reset for the next press either way.
        if (event->button() == Qt::LeftButton && !m_dragging && rect().contains(event->position().toPoint()))
            ImageViewerWindow::open(m_store, m_job, this);
        m_dragging = false;
    }

private:
    QRect pictureRect() const
    {
        // The picture is fitted into the inner rect, at most 460 high, and centred in it: a
        // 536×411 widget with a 1024×768 image gives a 500×375 picture at (18, 18).
        const QRect inner = rect().adjusted(18, 18, -18, -18);
        const QSize fit = m_image.size().scaled(inner.width(), qMin(460, inner.height()), Qt::KeepAspectRatio);
        return {inner.x() + (inner.width() - fit.width()) / 2, inner.y() + (inner.height() - fit.height()) / 2,
                fit.width(), fit.height()};
    }
    void placeHint()
    {
        m_hint->adjustSize();
        const QRect picture = pictureRect();
        // adjustSize comes first so the hint's own size is known; it then sits 26 pixels inside
        // the picture's bottom-right corner.
        m_hint->move(picture.right() - 26 - m_hint->width(), picture.bottom() - 26 - m_hint->height());
    }

    QPointer<JobActions> m_store;
    QImage m_image;
    QUrl m_file;
    QUuid m_job;
    SymbolLabel *m_hint;
    QPoint m_pressed;
    bool m_dragging = false;
};

// A waiting or running version: spinner, "wartet auf"/"rechnet mit", the
// model and the running time, redrawn every second.
class PendingStage : public QWidget {
public:
    PendingStage(const Job &job, QWidget *parent) : QWidget(parent), m_job(job)
    {
        setObjectName(QStringLiteral("pendingStage"));
        auto *column = new QVBoxLayout(this);
        column->setSpacing(10);
        column->setAlignment(Qt::AlignCenter);
        column->addWidget(new Spinner(20, this), 0, Qt::AlignHCenter);
        auto *word = new QLabel(job.state.kind == Job::State::Case::running ? QStringLiteral("rechnet mit")
                                                                          : QStringLiteral("wartet auf"),
                                this);
        word->setObjectName(QStringLiteral("pendingWord"));
        word->setFont(ViewStyle::caption());
        ViewStyle::setTint(word, ViewStyle::Tint::secondary);
        column->addWidget(word, 0, Qt::AlignHCenter);
        auto *model = new QLabel(ImageOrderModel::modelLabel(job), this);
        model->setObjectName(QStringLiteral("pendingModel"));
        QFont font = ViewStyle::callout();
        font.setWeight(QFont::Medium);
        model->setFont(font);
        column->addWidget(model, 0, Qt::AlignHCenter);
        m_time = new QLabel(this);
        m_time->setObjectName(QStringLiteral("pendingTime"));
        QFont digits = ViewStyle::caption();
        digits.setStyleHint(QFont::Monospace);
        m_time->setFont(digits);
        ViewStyle::setTint(m_time, ViewStyle::Tint::secondary);
        column->addWidget(m_time, 0, Qt::AlignHCenter);
        auto *timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start();
        tick();
    }

private:
    // The time stays hidden until the job has a start time. m_job is the copy taken at
    // construction, so a job that starts later needs new content, which showStage provides because
    // its stage key includes the start time.
    void tick()
    {
        m_time->setVisible(m_job.startedAt.has_value());
        if (m_job.startedAt)
            m_time->setText(OrderTexts::elapsedText(m_job, ViewClock::shared().now()));
    }
    Job m_job;
    QLabel *m_time;
};

} // namespace

namespace ImageStageContent {

// The widgets are created without a parent for the caller to take. A finished job whose image does
// not load, or that has no file, falls through to the plain image symbol; a failed job gets the
// warning symbol.
QWidget *of(const Job &job, JobActions *store)
{
    if (job.state.isOpen())
        return new PendingStage(job, nullptr);
    if (job.state.kind == Job::State::Case::finished && job.fileURL) {
        const QImage image = ImageCache::image(*job.fileURL);
        if (!image.isNull())
            return new PreviewImage(store, image, *job.fileURL, job.id, nullptr);
    }
    const QString symbol = job.state.kind == Job::State::Case::failed ? QStringLiteral("exclamation-triangle")
                                                                      : QStringLiteral("image");
    auto *view = new SymbolView(symbol, 40, ViewStyle::Tint::tertiary);
    view->setObjectName(QStringLiteral("stageSymbol"));
    view->setAccessibleName(symbol);
    return view;
}

} // namespace ImageStageContent
