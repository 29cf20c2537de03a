#include "ui/widgets/ClipboardPasteButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QShortcut>
#include <QTemporaryDir>
#include <QToolTip>

namespace {

// A folder only this user reads, removed when the application ends.
QString pasteFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/Tessro-Zwischenablage-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

bool isWanted(const QString &path, bool allowPDF)
{
    static const QMimeDatabase database;
    const QString type = database.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension).name();
    return type.startsWith(QStringLiteral("image/")) || (allowPDF && type == QStringLiteral("application/pdf"));
}

} // namespace

ClipboardPasteButton::ClipboardPasteButton(bool enabled, bool allowPDF, std::function<void(QList<QUrl>)> onPaste,
                                           QWidget *parent)
    : SymbolButton(QStringLiteral("clipboard"), help(allowPDF), 13, ViewStyle::Tint::secondary, parent),
      m_allowPDF(allowPDF), m_onPaste(std::move(onPaste)), m_shortcut(new QShortcut(QKeySequence::Paste, this))
{
    setObjectName(QStringLiteral("pasteButton"));
    setEnabled(enabled);
    // The window's Strg+V while the button is shown; a focused text field keeps its own paste.
    m_shortcut->setContext(Qt::WindowShortcut);
    m_shortcut->setEnabled(enabled);
    connect(m_shortcut, &QShortcut::activated, this, &ClipboardPasteButton::paste);
    connect(this, &QToolButton::clicked, this, &ClipboardPasteButton::paste);
}

QString ClipboardPasteButton::help(bool allowPDF)
{
    return allowPDF ? QStringLiteral("Bild oder PDF aus der Zwischenablage anhängen – auch mit Strg+V")
                    : QStringLiteral("Bild aus der Zwischenablage übernehmen – auch mit Strg+V");
}

QString ClipboardPasteButton::emptyNotice(bool allowPDF)
{
    return QStringLiteral("In der Zwischenablage liegt kein Bild") + (allowPDF ? QStringLiteral(" und kein PDF") : QString())
        + u'.';
}

QList<QUrl> ClipboardPasteButton::filesFrom(const QMimeData *data, bool allowPDF)
{
    QList<QUrl> files;
    if (!data)
        return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && isWanted(url.toLocalFile(), allowPDF))
            files.append(url);
    if (!files.isEmpty() || !data->hasImage())
        return files;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    const QString folder = pasteFolder();
    if (image.isNull() || folder.isEmpty())
        return files;
    QString path = folder + QStringLiteral("/Zwischenablage ")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString candidate = path + QStringLiteral(".png");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = path + QStringLiteral(" ") + QString::number(n) + QStringLiteral(".png");
    if (image.save(candidate, "PNG"))
        files.append(QUrl::fromLocalFile(candidate));
    return files;
}

void ClipboardPasteButton::paste()
{
    if (!isEnabled() || !isVisible())
        return;
    const QList<QUrl> files = filesFrom(QGuiApplication::clipboard()->mimeData(), m_allowPDF);
    if (files.isEmpty()) {
        m_notice = emptyNotice(m_allowPDF);
        QApplication::beep();
        QToolTip::showText(mapToGlobal(QPoint(0, height())), m_notice, this);
        return;
    }
    m_notice.clear();
    if (m_onPaste)
        m_onPaste(files);
}
