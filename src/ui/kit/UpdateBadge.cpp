/*
 * A tool button that is visible only while the update manager reports an available release. It
 * redraws on each change signal of the manager and, when pressed, asks the manager to show its
 * updates. The manager is held through a QPointer, so each later use first checks that it still
 * exists.
 */
#include "ui/kit/UpdateBadge.h"

#include "core/kit/KitLanguage.h"
#include "core/kit/UpdateManager.h"
#include "ui/kit/KitAppIcon.h"

#include <QStyle>

UpdateBadge::UpdateBadge(UpdateManager *manager, QWidget *parent) : QToolButton(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("updateBadge"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    QFont f = font();
    // pointSizeF() is -1 for a font sized in pixels, which then keeps its size.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    // The brand colour is taken once, from the palette at construction; the manager must be
    // non-null here because it is dereferenced directly.
    setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }")
                      .arg(KitAppIcon::brandColor(manager->configuration().app, palette()).name()));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_manager)
            m_manager->showUpdates();
    });
    connect(manager, &UpdateManager::changed, this, &UpdateBadge::refresh);
    // Sets the first visibility before any change signal arrives.
    refresh();
}

void UpdateBadge::refresh()
{
    const auto release = m_manager ? m_manager->available() : std::nullopt;
    setVisible(release.has_value());
    if (!release)
        return;
    setText(kitText(QStringLiteral("Update verfügbar"), QStringLiteral("Update available")));
    setToolTip(velmAppDisplayName(m_manager->configuration().app) + QLatin1Char(' ') + release->versionText()
               + kitText(QStringLiteral(" ist da"), QStringLiteral(" is available")));
}
