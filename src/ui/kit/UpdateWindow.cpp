/*
 * Keeps one dialog per update manager. show() makes it on the first call and only brings it
 * forward on later ones, and follow() keeps it between the manager's window requests. The dialog
 * is top-level, sized to its panel, and deleted when the manager is destroyed.
 */
#include "ui/kit/UpdateWindow.h"

#include "core/kit/KitLanguage.h"
#include "core/kit/UpdateManager.h"
#include "ui/kit/UpdateView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace UpdateWindow {

QString title(const UpdateManager &manager)
{
    return velmAppDisplayName(manager.configuration().app) + QStringLiteral(" – ")
           + kitText(QStringLiteral("Software-Update"), QStringLiteral("Software Update"));
}

QDialog *show(UpdateManager &manager, QDialog *window)
{
    if (!window) {
        // With no parent the dialog is its own top-level window, freed only through the manager's
        // destroyed signal.
        window = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                          | Qt::WindowCloseButtonHint);
        window->setObjectName(QStringLiteral("updateWindow"));
        window->setWindowTitle(title(manager));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The fixed-size constraint makes the dialog follow the panel as refresh() changes its
        // height.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new UpdateView(&manager, window));
        // Gone with the manager: the window shows one manager for its life.
        QObject::connect(&manager, &QObject::destroyed, window, &QObject::deleteLater);
        window->adjustSize();
        // Centred on the primary screen only when made; later shows keep its position.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void follow(UpdateManager &manager)
{
    // Shared, so the connected lambda keeps one slot across requests; if the dialog is deleted the
    // QPointer turns null and the next request makes a new one.
    auto window = std::make_shared<QPointer<QDialog>>();
    QObject::connect(&manager, &UpdateManager::windowRequested, &manager,
                     [&manager, window] { *window = show(manager, *window); });
}

} // namespace UpdateWindow
