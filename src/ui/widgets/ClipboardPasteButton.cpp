/*
 * A tool button that takes images (or PDFs) from the clipboard, either on a click or on a Ctrl+V
 * caught across the whole application. Both paths call ClipboardFiles::files and emit pasted with
 * the result. A click that finds nothing shows the popup notice through PopoverPlace and beeps;
 * the key path stays silent and lets the key go on. Ctrl+V is watched by an application event
 * filter that showEvent installs and hideEvent removes, so it is active only while the button is
 * shown; m_monitoring keeps install and remove from running twice.
 */
#include "ui/widgets/ClipboardPasteButton.h"

#include "ui/widgets/PopoverPlace.h"

#include "ui/widgets/Symbols.h"
#include "ui/widgets/ClipboardFiles.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// Takes the time from ViewClock rather than the system clock, converted to local time, for the
// name of a written image file.
QTime localTimeNow() { return ViewClock::shared().now().toLocalTime().time(); }

} // namespace

ClipboardPasteButton::ClipboardPasteButton(bool allowPDF, QWidget *parent)
    : QToolButton(parent), m_allowPDF(allowPDF), m_notice(new QFrame(this, Qt::Popup))
{
    setObjectName(QStringLiteral("clipboardPaste"));
    setText(QStringLiteral("Einfügen"));
    setAccessibleName(QStringLiteral("Einfügen"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(Symbols::icon(QStringLiteral("clipboard"), ViewStyle::color(this, ViewStyle::Tint::primary)));
    setIconSize(QSize(12, 12));
    setFont(ViewStyle::system(11));
    setToolTip(helpText(allowPDF));
    connect(this, &QToolButton::clicked, this, &ClipboardPasteButton::paste);

    m_notice->setObjectName(QStringLiteral("pasteNotice"));
    m_notice->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_notice);
    layout->setContentsMargins(10, 10, 10, 10);
    m_noticeLabel = ViewStyle::label(noticeText(allowPDF), ViewStyle::callout(), ViewStyle::Tint::primary, m_notice);
    layout->addWidget(m_noticeLabel);
    // The notice stays hidden until a paste finds nothing; nothing() reports exactly this
    // visibility.
    m_notice->hide();
}

void ClipboardPasteButton::setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

QString ClipboardPasteButton::helpText(bool allowPDF)
{
    return allowPDF ? QStringLiteral("Bild oder PDF aus der Zwischenablage anhängen – auch mit Strg+V")
                    : QStringLiteral("Bild aus der Zwischenablage übernehmen – auch mit Strg+V");
}

QString ClipboardPasteButton::noticeText(bool allowPDF)
{
    return QStringLiteral("In der Zwischenablage liegt kein Bild") + (allowPDF ? QStringLiteral(" und kein PDF") : QString())
           + u'.';
}

bool ClipboardPasteButton::nothing() const { return m_notice->isVisible(); }

void ClipboardPasteButton::paste()
{
    // paste() is public and can be called directly, so a disabled button is checked here as well
    // as by the click.
    if (!isEnabled())
        return;
    const QList<QUrl> files = ClipboardFiles::files(QGuiApplication::clipboard()->mimeData(), m_allowPDF, localTimeNow());
    if (!files.isEmpty()) {
        emit pasted(files);
        return;
    }
    // adjustSize fits the popup to its label before it is placed.
    m_notice->adjustSize();
    PopoverPlace::show(m_notice, this, false);
    // A beep set through setBeep replaces the system beep.
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

void ClipboardPasteButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    install();
}

void ClipboardPasteButton::hideEvent(QHideEvent *event)
{
    QToolButton::hideEvent(event);
    remove();
}

void ClipboardPasteButton::install()
{
    // Skipped when the filter is already installed or when no application object exists.
    if (m_monitoring || !qApp)
        return;
    qApp->installEventFilter(this);
    m_monitoring = true;
}

void ClipboardPasteButton::remove()
{
    if (!m_monitoring)
        return;
    qApp->removeEventFilter(this);
    m_monitoring = false;
}

bool ClipboardPasteButton::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are examined; returning true consumes the Ctrl+V, so the focused widget
    // never receives it.
    if (event->type() == QEvent::KeyPress && m_monitoring && handleKey(watched, static_cast<QKeyEvent *>(event)))
        return true;
    return QToolButton::eventFilter(watched, event);
}

bool ClipboardPasteButton::handleKey(QObject *receiver, QKeyEvent *event)
{
    // The filter sees keys meant for every widget in the application, so the button's own state
    // decides whether it may act.
    if (!isEnabled() || !isVisible())
        return false;
    // Exactly Strg+V: no Shift, Alt, Meta (Caps Lock is not visible to Qt).
    if (event->modifiers() != Qt::ControlModifier || event->key() != Qt::Key_V)
        return false;
    // In a plain window of the application, with no dialog or popup open.
    auto *widget = qobject_cast<QWidget *>(receiver);
    // Only keys sent to a plain top-level window count; dialogs and tool windows are excluded, and
    // so is any moment when a modal dialog or a popup is active.
    if (!widget || widget->window()->windowType() != Qt::Window || QApplication::activeModalWidget()
        || QApplication::activePopupWidget())
        return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    // Text on the clipboard goes to the text field unless files come with it.
    bool files = false;
    // A single local file URL is enough to set files.
    for (const QUrl &url : data->urls())
        files = files || url.isLocalFile();
    // Text without any local file leaves the key alone, so it pastes into the text field as usual.
    if (data->hasText() && !files)
        return false;
    // A quick check that reads the clipboard's formats before files(), which may encode and write
    // an image; if nothing is usable, the key goes on to the focused widget.
    if (ClipboardFiles::fileURLs(data, m_allowPDF).isEmpty() && !ClipboardFiles::imageType(data))
        return false;
    const QList<QUrl> pasted = ClipboardFiles::files(data, m_allowPDF, localTimeNow());
    // Decoding or writing can still fail, and then the key is not consumed.
    if (pasted.isEmpty())
        return false;
    emit this->pasted(pasted);
    return true;
}
