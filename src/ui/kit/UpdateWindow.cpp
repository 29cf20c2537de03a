#include "ui/kit/UpdateWindow.h"

#include "core/kit/KitLanguage.h"
#include "core/kit/UpdateManager.h"
#include "ui/kit/UpdateView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace UpdateWindow {

namespace {
QPointer<QDialog> &shared()
{
    static QPointer<QDialog> window;
    return window;
}
} // namespace

QString title(const UpdateManager &manager)
{
    return velmAppDisplayName(manager.configuration().app) + QStringLiteral(" – ")
           + kitText(QStringLiteral("Software-Update"), QStringLiteral("Software Update"));
}

void show(UpdateManager &manager)
{
    QDialog *window = shared();
    if (!window) {
        window = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                          | Qt::WindowCloseButtonHint);
        window->setObjectName(QStringLiteral("updateWindow"));
        window->setWindowTitle(title(manager));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new UpdateView(&manager, window));
        // Gone with the manager: the window shows one manager for its life.
        QObject::connect(&manager, &QObject::destroyed, window, &QObject::deleteLater);
        window->adjustSize();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        shared() = window;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QDialog *current()
{
    return shared();
}

void close()
{
    if (QDialog *window = shared())
        window->hide();
}

void follow(UpdateManager &manager)
{
    QObject::connect(&manager, &UpdateManager::windowRequested, &manager, [&manager] { show(manager); });
}

} // namespace UpdateWindow
