/*
 * Decides at start-up whether Qt runs on its own event dispatcher or on glib's, and sets
 * QT_NO_GLIB when Qt's own is chosen. currentFacts gathers environment values and checks whether a
 * GTK theme plugin is on disk. wantsQtDispatcher is a pure decision over those facts, and apply
 * joins the two and writes the result.
 */
#include "ui/app/EventLoopChoice.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

namespace EventLoopChoice {

namespace {

// The desktops for which Qt loads its GTK 3 theme when nothing else is asked for.
bool isGtkDesktop(const QString &desktops)
{
    static const QStringList gtkDesktops = {QStringLiteral("GNOME"), QStringLiteral("X-CINNAMON"),
                                            QStringLiteral("UNITY"), QStringLiteral("MATE"),
                                            QStringLiteral("XFCE"),  QStringLiteral("LXDE")};
    // XDG_CURRENT_DESKTOP may list several names. "ubuntu:GNOME" becomes "UBUNTU" and "GNOME", and
    // the second matches.
    for (const QString &name : desktops.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (gtkDesktops.contains(name.trimmed()))
            return true;
    return false;
}

bool gtkThemePluginExists()
{
    // Qt's built-in plugin folder is searched together with every folder in QT_PLUGIN_PATH.
    QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    folders += qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Any file whose name contains "gtk" in a platformthemes subfolder counts as the GTK theme
    // plugin.
    for (const QString &folder : folders)
        if (!QDir(folder + QStringLiteral("/platformthemes"))
                 .entryList({QStringLiteral("*gtk*")}, QDir::Files)
                 .isEmpty())
            return true;
    return false;
}

} // namespace

Facts currentFacts()
{
    Facts facts;
    facts.noGlib = qEnvironmentVariable("QT_NO_GLIB");
    facts.keepGlib = qEnvironmentVariable("TESSRO_GLIB_LOOP");
    facts.platformTheme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.gtkThemeInstalled = gtkThemePluginExists();
    return facts;
}

// The checks run in priority order. The user's QT_NO_GLIB comes first, then the "1" override, then
// whether the plugin exists, then an explicit theme, then the desktop. For example, with no
// overrides, the plugin installed, no theme and the desktop "KDE", Qt's dispatcher is used.
bool wantsQtDispatcher(const Facts &facts)
{
    if (!facts.noGlib.isEmpty())
        return true;  // Qt reads any value as "no glib"
    if (facts.keepGlib == QLatin1String("1"))
        return false;
    if (!facts.gtkThemeInstalled)
        return true;
    if (!facts.platformTheme.isEmpty())
        return !facts.platformTheme.contains(QLatin1String("gtk"), Qt::CaseInsensitive);
    return !isGtkDesktop(facts.currentDesktop);
}

bool apply()
{
    const bool qtDispatcher = wantsQtDispatcher(currentFacts());
    // A QT_NO_GLIB that the user already set is left as it is and is never overwritten.
    if (qtDispatcher && qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    return qtDispatcher;
}

} // namespace EventLoopChoice
