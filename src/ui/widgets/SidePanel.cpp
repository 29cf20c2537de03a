/*
 * Maps the SidePanel cases to and from their stored text; fromRawValue compares the text with each
 * case's rawValue in the order all lists them.
 */
#include "ui/widgets/SidePanel.h"

namespace SidePanels {

const QList<SidePanel> &all()
{
    static const QList<SidePanel> panels{SidePanel::orders, SidePanel::api, SidePanel::monitor, SidePanel::none};
    return panels;
}

QString rawValue(SidePanel panel)
{
    switch (panel) {
    case SidePanel::orders: return QStringLiteral("orders");
    case SidePanel::api: return QStringLiteral("api");
    case SidePanel::monitor: return QStringLiteral("monitor");
    case SidePanel::none: return QStringLiteral("none");
    }
    // Reached only for a value outside the enum's cases, which is stored as "none".
    return QStringLiteral("none");
}

std::optional<SidePanel> fromRawValue(const QString &raw)
{
    // The comparison is case-sensitive: "api" matches, "API" gives nullopt.
    for (SidePanel panel : all())
        if (raw == rawValue(panel))
            return panel;
    return std::nullopt;
}

} // namespace SidePanels
