/*
 * Carries out the desktop requests through Qt and the session bus. URLs go to their default
 * application. Revealing a file asks the freedesktop file manager over D-Bus and opens the file's
 * folder when that fails. Every copy clears the clipboard and then sets its new content. A
 * process-wide slot holds an installed replacement; `shared()` returns it while it is set,
 * otherwise a static system instance.
 */
#include "ui/widgets/Desktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

namespace {

class SystemDesktop : public Desktop {
public:
    void open(const QUrl &url) override { QDesktopServices::openUrl(url); }

    void reveal(const QUrl &file) override
    {
        // The folder holding the file, opened whenever the file manager cannot be reached or
        // answers with an error.
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QDesktopServices::openUrl(folder);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id, which is left empty here.
        call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
        // Answered later: a missing file manager never blocks the window.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
            if (watcher->isError())
                QDesktopServices::openUrl(folder);
            // The watcher is deleted after its single reply, so each reveal cleans up its own
            // watcher.
            watcher->deleteLater();
        });
    }

    void copyText(const QString &text) override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }

    bool copyImage(const QImage &image) override
    {
        if (image.isNull())
            return false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setImage(image);
        return true;
    }

    bool copyFile(const QUrl &file) override
    {
        if (!file.isValid() || file.isEmpty())
            return false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto *data = new QMimeData;
        data->setUrls({file});
        clipboard->setMimeData(data);
        return true;
    }
};

std::shared_ptr<Desktop> &installed()
{
    static std::shared_ptr<Desktop> desktop;
    return desktop;
}

} // namespace

Desktop &Desktop::shared()
{
    // An installed desktop wins; installing null empties the slot and brings back the static
    // system one.
    if (installed())
        return *installed();
    static SystemDesktop system;
    return system;
}

void Desktop::install(std::shared_ptr<Desktop> desktop) { installed() = std::move(desktop); }
