#pragma once

#include <QString>

// Which event dispatcher the application's loops run on. Qt's own (UNIX)
// dispatcher does less per pass than glib's, which matters for the HTTP
// server on the main loop. Only a GTK platform theme needs glib's loop (its
// native dialogs and menus are GTK windows that glib's loop drives); where
// such a theme would be loaded, glib's dispatcher stays.
namespace EventLoopChoice {

struct Facts {
    QString noGlib;           // QT_NO_GLIB as set by the user
    QString keepGlib;         // TESSRO_GLIB_LOOP: "1" keeps glib's loop
    QString platformTheme;    // QT_QPA_PLATFORMTHEME
    QString currentDesktop;   // XDG_CURRENT_DESKTOP
    bool gtkThemeInstalled = false;  // Qt's GTK 3 platform theme plugin is there
};

// The facts of this process (environment, Qt's plugin folders).
Facts currentFacts();
// True when Qt's own dispatcher is to be used.
bool wantsQtDispatcher(const Facts &facts);
// Sets QT_NO_GLIB when Qt's own dispatcher is wanted; call before the
// application object is created. Returns the choice.
bool apply();

} // namespace EventLoopChoice
