/*
 * Shows each job in its own top-level window, registered in a static map so a second open raises
 * the existing window. The constructor builds the centre stack, the toolbar, the share menu and
 * the copy notice, then calls refresh(). refresh() uses the model's current job to choose between
 * the zoomable picture and the "gone" placeholder, and sets the title, subtitle and enabled
 * actions to match. The model's changed signal runs refresh again. A window is placed once, over
 * its owner, when it first opens; after each show, keepOnScreen pulls the frame into the screen's
 * free area once the window manager reports the frame margins.
 */
#include "ui/pages/image/ImageViewerWindow.h"

#include "core/service/JobActions.h"
#include "core/service/store/OrderTexts.h"
#include "ui/widgets/Symbols.h"
#include "ui/pages/image/ImageViewerModel.h"
#include "ui/pages/image/ZoomableImage.h"
#include "ui/widgets/CopyConfirmation.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/FrameRules.h"
#include "ui/widgets/ImageCache.h"
#include "ui/widgets/ResultFiles.h"
#include "ui/widgets/StageRules.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/ViewStyle.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QScrollBar>
#include <QDrag>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keyed by the job the window was opened for, not by the version it now shows. Entries are
// QPointers that turn null once their window is deleted, so a stale entry reads as no window.
QHash<QUuid, QPointer<ImageViewerWindow>> &windows()
{
    static QHash<QUuid, QPointer<ImageViewerWindow>> open;
    return open;
}

QAction *action(QWidget *owner, const QString &text, const QString &symbol, const QString &help,
                const QList<QKeySequence> &keys)
{
    auto *item = new QAction(text, owner);
    if (!symbol.isEmpty())
        item->setIcon(Symbols::icon(symbol, ViewStyle::color(owner, ViewStyle::Tint::primary)));
    item->setToolTip(help);
    item->setShortcuts(keys);
    // WindowShortcut keeps the arrow and zoom keys active only while this viewer's window is
    // active, so several open viewers do not share them.
    item->setShortcutContext(Qt::WindowShortcut);
    return item;
}

// Hands the shown file to a drag that leaves the picture.
class DragOut : public QObject {
public:
    // Parented to the source widget, so the filter is deleted along with the viewport when refresh
    // replaces the picture.
    DragOut(ImageViewerWindow *window, QWidget *source) : QObject(source), m_window(window), m_source(source)
    {
        source->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *press = static_cast<QMouseEvent *>(event);
            m_start = press->position().toPoint();
            // Dragging hands the file on while there is nothing to scroll (else Alt+drag).
            auto *view = qobject_cast<QAbstractScrollArea *>(m_source->parentWidget());
            // A scroll bar maximum above zero means the zoomed picture overflows in that
            // direction, so a plain drag is left to the view.
            const bool scrolls = view && (view->horizontalScrollBar()->maximum() > 0 || view->verticalScrollBar()->maximum() > 0);
            // Only a press arms the drag, and the armed state is decided again on every press.
            m_armed = !scrolls || (press->modifiers() & Qt::AltModifier) != 0;
        } else if (event->type() == QEvent::MouseMove && m_armed) {
            auto *move = static_cast<QMouseEvent *>(event);
            // Moves under 6 pixels of Manhattan distance are passed on (3 right and 2 down make
            // 5), so a slightly shaky click stays a click.
            if ((move->position().toPoint() - m_start).manhattanLength() < 6)
                return false;
            // Disarmed first, so further moves of the same press start no second drag.
            m_armed = false;
            const std::optional<Job> job = m_window->model()->currentJob();
            auto *data = new QMimeData;
            // The URL is added only when it names a local file.
            if (job && job->fileURL && job->fileURL->isLocalFile())
                data->setUrls({*job->fileURL});
            auto *drag = new QDrag(m_source);
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction);
            // Returning true swallows the move that started the drag, so the view does not receive
            // it as well.
            return true;
        }
        // Presses are never consumed, so the view still gets them for its own handling.
        return false;
    }

private:
    ImageViewerWindow *m_window;
    QWidget *m_source;
    QPoint m_start;
    bool m_armed = false;
};

} // namespace

ImageViewerWindow *ImageViewerWindow::find(const QUuid &job)
{
    const QPointer<ImageViewerWindow> window = windows().value(job);
    // A deleted window's QPointer reads null, so find returns nullptr for it even while its entry
    // remains.
    return window.data();
}

ImageViewerWindow *ImageViewerWindow::open(JobActions *store, const QUuid &job, const QWidget *over)
{
    ImageViewerWindow *window = find(job);
    if (!window) {
        window = new ImageViewerWindow(store, job);
        // Deleted on close; its destructor then takes it out of the registry.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Only a newly made window is placed; a window that is already open keeps its position and
        // is just brought to the front.
        window->placeOver(over ? over->window() : QApplication::activeWindow());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

ImageViewerWindow::ImageViewerWindow(JobActions *store, const QUuid &job, QWidget *parent)
    : QMainWindow(parent), m_store(store), m_job(job), m_model(new ImageViewerModel(store, job, this)),
      m_confirmation(new CopyConfirmation(this))
{
    setObjectName(QStringLiteral("image-") + job.toString(QUuid::WithoutBraces).toUpper());
    // Registering in the constructor makes even a directly constructed window findable; a later
    // window for the same job overwrites this entry.
    windows().insert(job, this);
    setMinimumSize(480, 360);

    buildPlaceholder();
    buildStepping();
    buildZoom();
    buildShare();
    buildNotice();
    // Escape closes the viewer, as it closes any picture window.
    auto *close = new QAction(QStringLiteral("Schließen"), this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    connect(m_model, &ImageViewerModel::changed, this, &ImageViewerWindow::refresh);
    // The first refresh sets the picture or placeholder, the title and the enabled states before
    // the window is ever shown.
    refresh();
}

// The centre: the picture, or the note that it is gone.
void ImageViewerWindow::buildPlaceholder()
{
    // The placeholder page stays in the stack for good; refresh adds and removes one ZoomableImage
    // page beside it.
    m_stack = new QStackedWidget(this);
    m_placeholderPage = new QWidget;
    auto *column = new QVBoxLayout(m_placeholderPage);
    column->setAlignment(Qt::AlignCenter);
    auto *symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("image"), 40, ViewStyle::color(this, ViewStyle::Tint::tertiary),
                                      devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    m_placeholder = new QLabel(QStringLiteral("Bild nicht mehr vorhanden"));
    m_placeholder->setObjectName(QStringLiteral("placeholderTitle"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setFont(ViewStyle::system(17, QFont::DemiBold));
    column->addWidget(m_placeholder);
    auto *description = new QLabel(QStringLiteral("Die Version wurde gelöscht."));
    description->setAlignment(Qt::AlignCenter);
    ViewStyle::setTint(description, ViewStyle::Tint::secondary);
    column->addWidget(description);
    m_stack->addWidget(m_placeholderPage);
    setCentralWidget(m_stack);
}

// The toolbar's start: stepping through the versions and the subtitle.
void ImageViewerWindow::buildStepping()
{
    m_toolbar = new QToolBar(QStringLiteral("Bild"), this);
    m_toolbar->setObjectName(QStringLiteral("viewerToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(m_toolbar);
    m_previous = action(this, QStringLiteral("Vorige Version"), QStringLiteral("chevron-left"), QStringLiteral("Vorige Version"),
                        {QKeySequence(Qt::Key_Left)});
    m_next = action(this, QStringLiteral("Nächste Version"), QStringLiteral("chevron-right"),
                    QStringLiteral("Nächste Version"), {QKeySequence(Qt::Key_Right)});
    // The model ignores steps past either end, so the keys and the buttons rely on the same bounds
    // check.
    connect(m_previous, &QAction::triggered, this, [this] { m_model->step(-1); });
    connect(m_next, &QAction::triggered, this, [this] { m_model->step(1); });
    m_toolbar->addAction(m_previous);
    m_toolbar->addAction(m_next);
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    ViewStyle::setTint(m_subtitle, ViewStyle::Tint::secondary);
    m_subtitle->setContentsMargins(10, 0, 10, 0);
    m_toolbar->addWidget(m_subtitle);
    // An expanding spacer pushes the zoom and share controls to the toolbar's right end.
    auto *gap = new QWidget;
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(gap);
}

// The zoom actions, the middle one showing "100 %" as text.
void ImageViewerWindow::buildZoom()
{
    m_zoomOut = action(this, QStringLiteral("Verkleinern"), QStringLiteral("zoom-out"), QStringLiteral("Verkleinern (Strg+−)"),
                       {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    // No symbol: the action's text is the magnification, rewritten by each picture's
    // magnificationChanged signal.
    m_actual = action(this, QStringLiteral("100 %"), QString(), QStringLiteral("Originalgröße (Strg+Alt+0)"),
                      {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0)});
    m_zoomIn = action(this, QStringLiteral("Vergrößern"), QStringLiteral("zoom-in"), QStringLiteral("Vergrößern (Strg++)"),
                      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    m_fit = action(this, QStringLiteral("Einpassen"), QStringLiteral("arrows-fullscreen"),
                   QStringLiteral("Ins Fenster einpassen (Strg+0)"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    connect(m_zoomOut, &QAction::triggered, this, [this] {
        // m_image is null while the placeholder shows, so each zoom action checks it first.
        if (m_image)
            m_image->zoomOut();
    });
    connect(m_actual, &QAction::triggered, this, [this] {
        if (m_image)
            m_image->actualSize();
    });
    connect(m_zoomIn, &QAction::triggered, this, [this] {
        if (m_image)
            m_image->zoomIn();
    });
    connect(m_fit, &QAction::triggered, this, [this] {
        if (m_image)
            m_image->fit();
    });
    m_toolbar->addAction(m_zoomOut);
    m_toolbar->addAction(m_actual);
    m_toolbar->addAction(m_zoomIn);
    m_toolbar->addAction(m_fit);
    // widgetForAction returns the button only after addAction, so the text style is set here. The
    // monospace hint keeps the digits an even width as the percentage changes.
    if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(m_actual))) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(44);
        QFont digits = button->font();
        digits.setStyleHint(QFont::Monospace);
        button->setFont(digits);
    }
}

// "Teilen": reveal, copy and save the shown file.
void ImageViewerWindow::buildShare()
{
    m_reveal = new QAction(StageRules::revealHelp(), this);
    m_copy = new QAction(QStringLiteral("Bild kopieren"), this);
    m_save = new QAction(QStringLiteral("Bild speichern …"), this);
    connect(m_reveal, &QAction::triggered, this, [this] {
        if (const std::optional<Job> job = m_model->currentJob(); job && job->fileURL)
            Desktop::shared().reveal(*job->fileURL);
    });
    connect(m_copy, &QAction::triggered, this, [this] { copyImage(); });
    connect(m_save, &QAction::triggered, this, [this] {
        const std::optional<Job> job = m_model->currentJob();
        if (!job || !job->fileURL || !m_store)
            return;
        // The export name comes from the job together with its whole order family; without a store
        // the save does nothing.
        ResultFiles::saveFileCopy(*job->fileURL, OrderTexts::exportFileName(*job, m_store->familyJobs(job->orderID())),
                                  m_store, this);
    });
    auto *share = new QMenu(QStringLiteral("Teilen"), this);
    share->addAction(m_reveal);
    share->addAction(m_copy);
    share->addAction(m_save);
    m_share = new QToolButton;
    m_share->setObjectName(QStringLiteral("share"));
    m_share->setText(QStringLiteral("Teilen"));
    m_share->setToolTip(QStringLiteral("Teilen"));
    m_share->setAccessibleName(QStringLiteral("Teilen"));
    m_share->setIcon(Symbols::icon(QStringLiteral("box-arrow-up"), ViewStyle::color(this, ViewStyle::Tint::primary)));
    m_share->setMenu(share);
    m_share->setPopupMode(QToolButton::InstantPopup);
    m_toolbar->addWidget(m_share);
    // The icon-only buttons get their action's text as accessible name, since they show no text.
    for (QAction *item : {m_previous, m_next, m_zoomOut, m_actual, m_zoomIn, m_fit})
        if (QWidget *button = m_toolbar->widgetForAction(item))
            button->setAccessibleName(item->text());
}

// The capsule that confirms a copy.
void ImageViewerWindow::buildNotice()
{
    // A direct child of the window, outside the layout, so it floats over the picture and is
    // positioned by hand in placeNotice.
    m_notice = new SymbolLabel(this);
    m_notice->setObjectName(QStringLiteral("copyNotice"));
    m_notice->set(QStringLiteral("check-circle-fill"), QStringLiteral("Bild in die Zwischenablage kopiert"),
                  ViewStyle::color(this, ViewStyle::Tint::primary));
    QFont notice = ViewStyle::callout();
    notice.setWeight(QFont::Medium);
    m_notice->setTextFont(notice);
    m_notice->setCapsule(true);
    m_notice->hide();
    // The notice follows CopyConfirmation's copied state and is placed and raised above the
    // picture each time it appears.
    connect(m_confirmation, &CopyConfirmation::copiedChanged, this, [this](bool copied) {
        m_notice->setVisible(copied);
        if (copied) {
            placeNotice();
            m_notice->raise();
        }
    });
}

ImageViewerWindow::~ImageViewerWindow()
{
    // Only its own entry or a null one is removed, so a newer window already registered for the
    // same job keeps its entry.
    if (windows().value(m_job) == this || windows().value(m_job).isNull())
        windows().remove(m_job);
}

bool ImageViewerWindow::copied() const { return m_confirmation->copied(); }

bool ImageViewerWindow::copyImage()
{
    const std::optional<Job> job = m_model->currentJob();
    // No job, no file, or a clipboard copy that fails: false is returned and the confirmation does
    // not start.
    if (!job || !job->fileURL || !ResultFiles::copyImageToPasteboard(*job->fileURL))
        return false;
    m_confirmation->start();
    return true;
}

void ImageViewerWindow::refresh()
{
    const std::optional<Job> job = m_model->currentJob();
    QImage picture;
    if (job && job->fileURL)
        picture = ImageCache::image(*job->fileURL);
    const bool shows = !picture.isNull();
    // The key joins the job ID and the image's cache key. A new version or a changed file gives a
    // new key and a fresh view, while a refresh of the same picture keeps the view and its zoom.
    // An empty key stands for the placeholder.
    const QString key = shows ? job->id.toString() + u'|' + QString::number(picture.cacheKey()) : QString();
    if (key != m_shownKey) {
        m_shownKey = key;
        if (m_image) {
            m_stack->removeWidget(m_image);
            // Taken out of the stack now, but deleted later by the event loop; its DragOut filter
            // goes with its viewport.
            m_image->deleteLater();
            m_image = nullptr;
        }
        if (shows) {
            // A fresh view per version: it fits its own image anew.
            m_image = new ZoomableImage(picture);
            // The filter is owned by the viewport, so no pointer to it is kept.
            new DragOut(this, m_image->viewport());
            connect(m_image, &ZoomableImage::magnificationChanged, this,
                    [this](double magnification) { m_actual->setText(ImageZoom::percentText(magnification)); });
            m_stack->addWidget(m_image);
            m_stack->setCurrentWidget(m_image);
        } else {
            m_stack->setCurrentWidget(m_placeholderPage);
        }
    }
    // The toolbar hides along with the picture, so the placeholder shows on its own.
    m_toolbar->setVisible(shows);
    setWindowTitle(shows ? m_model->title() : QString());
    m_subtitle->setText(shows ? m_model->subtitle(picture.size()) : QString());
    // The step states are worked out on every refresh, since the version list changes with the
    // store.
    m_previous->setEnabled(shows && m_model->canStepBack());
    m_next->setEnabled(shows && m_model->canStepForward());
    for (QAction *item : {m_zoomOut, m_actual, m_zoomIn, m_fit, m_reveal, m_copy, m_save})
        item->setEnabled(shows);
}

void ImageViewerWindow::placeOver(const QWidget *owner)
{
    // Without an owner the primary screen is used; without any screen the free area is an empty
    // rectangle handed on to FrameRules.
    const QScreen *where = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect free = where ? where->availableGeometry() : QRect();
    // The window manager frames the viewer as it frames its owner.
    const QMargins frame = owner && owner->windowHandle() ? owner->windowHandle()->frameMargins() : QMargins();
    // 1000×800 is the client size. Growing it by the owner's frame margins makes it comparable
    // with the frame rectangles FrameRules works in; with a 28 px title bar it becomes 1000×828.
    const QSize wanted = QSize(1000, 800).grownBy(frame);
    const QRect place = FrameRules::placeOver(wanted, owner ? owner->frameGeometry() : QRect(), free);
    // resize takes the client size, so the frame is taken off again; expandedTo keeps at least the
    // 480×360 minimum even on a smaller free area.
    resize(place.size().shrunkBy(frame).expandedTo(minimumSize()));
    move(place.topLeft());
}

void ImageViewerWindow::keepOnScreen()
{
    // Maximized, full-screen and minimized windows are left alone, and without a screen there is
    // no area to fit into.
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) || !screen())
        return;
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // The margins are recorded so the Expose filter calls this again only when they change.
    m_frameSeen = frame;
    const QRect shown = frameGeometry();
    const QRect place = FrameRules::windowPlace(shown, screen()->availableGeometry());
    // No change when the frame already fits, which also ends the cycle of Expose events and
    // corrections.
    if (place == shown)
        return;
    // place is a frame rectangle: resize needs the client size, hence the margins come off, while
    // move takes the frame's top-left.
    resize(place.size().shrunkBy(frame));
    move(place.topLeft());
}

bool ImageViewerWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // Deferred to the event loop, so the check runs after the show has been processed.
        QTimer::singleShot(0, this, &ImageViewerWindow::keepOnScreen);
        if (QWindow *handle = windowHandle()) {
            // Removing before installing keeps a single filter, since Show arrives every time the
            // window is shown.
            handle->removeEventFilter(this);
            handle->installEventFilter(this);
        }
    }
    return QMainWindow::event(event);
}

bool ImageViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager tells the frame's size by the time it shows the window.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->frameMargins() != m_frameSeen)
        QTimer::singleShot(0, this, &ImageViewerWindow::keepOnScreen);
    return QMainWindow::eventFilter(watched, event);
}

void ImageViewerWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The notice is centred on the window's width, so every resize centres it again.
    placeNotice();
}

void ImageViewerWindow::placeNotice()
{
    m_notice->adjustSize();
    // Placed under the top of the central widget, which is below the toolbar when the toolbar
    // shows.
    const int top = centralWidget() ? centralWidget()->geometry().top() : 0;
    // Centred across the width: a 300 px notice in a 1000 px window sits at x = 350, 12 px below
    // the top.
    m_notice->move((width() - m_notice->width()) / 2, top + 12);
}
