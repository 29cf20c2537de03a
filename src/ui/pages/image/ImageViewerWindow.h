#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QUuid>

class CopyConfirmation;
class ImageViewerModel;
class JobActions;
class QAction;
class QLabel;
class QStackedWidget;
class QToolBar;
class QToolButton;
class SymbolLabel;
class ZoomableImage;

// The viewer of one image version in its own window ("image-<id>", 1000 ×
// 800 where the screen has room, over the window it was opened from): zoomable, stepping through the finished versions of its order, with
// copy, save, reveal and dragging out. A version already open raises its window.
class ImageViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens (or raises) the window of that job; a new one opens over `over`'s window.
    static ImageViewerWindow *open(JobActions *store, const QUuid &job, const QWidget *over = nullptr);
    // The open window of that job, if any.
    static ImageViewerWindow *find(const QUuid &job);

    ImageViewerWindow(JobActions *store, const QUuid &job, QWidget *parent = nullptr);
    ~ImageViewerWindow() override;

    ImageViewerModel *model() const { return m_model; }
    ZoomableImage *image() const { return m_image; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *placeholder() const { return m_placeholder; }
    QToolBar *toolbar() const { return m_toolbar; }
    QAction *previousAction() const { return m_previous; }
    QAction *zoomOutAction() const { return m_zoomOut; }
    QAction *actualSizeAction() const { return m_actual; }
    QAction *fitAction() const { return m_fit; }
    QAction *revealAction() const { return m_reveal; }
    bool copied() const;
    SymbolLabel *copyNotice() const { return m_notice; }

    // "Bild kopieren": true when the picture went onto the clipboard.
    bool copyImage();
    void refresh();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One builder per part of the window.
    void buildPlaceholder();
    void buildStepping();
    void buildZoom();
    void buildShare();
    void buildNotice();
    void placeNotice();
    // Over the owner's window, within its screen's free area.
    void placeOver(const QWidget *owner);
    // Brings the frame within the screen's free area once the window manager told its size.
    void keepOnScreen();

    QPointer<JobActions> m_store;
    QUuid m_job;
    ImageViewerModel *m_model;
    CopyConfirmation *m_confirmation;
    QStackedWidget *m_stack;
    QLabel *m_placeholder;
    QWidget *m_placeholderPage;
    ZoomableImage *m_image = nullptr;
    QString m_shownKey;
    QToolBar *m_toolbar;
    QLabel *m_subtitle;
    QAction *m_previous, *m_next, *m_zoomOut, *m_actual, *m_zoomIn, *m_fit, *m_reveal, *m_copy, *m_save;
    QToolButton *m_share;
    SymbolLabel *m_notice;
    QMargins m_frameSeen;
};
