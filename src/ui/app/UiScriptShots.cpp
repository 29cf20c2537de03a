// The screenshot steps of the window's test script.
#include "ui/app/UiScriptLooks.h"

#include "ui/app/UiScript.h"
#include "ui/app/UiScriptPlaces.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QWidget>

namespace UiScriptLooks {

namespace {

} // namespace

// Each step answers false where it cannot be done or does not hold yet, and true where it does.
// Any other verb is passed on to UiScriptPlaces::attempt.
std::optional<bool> attemptShot(const QString &verb, const QString &rest, const Report &report)
{
    if (verb == u"size") {
        QMainWindow *window = UiScript::mainWindow();
        // rest reads "<width>x<height>", so "1280x800" gives 1280 and 800. The step holds only if
        // the window really has that size afterwards, since resize may keep to the window's least
        // or most size.
        const QStringList parts = rest.split(u'x');
        if (!window || parts.size() != 2)
            return false;
        window->resize(parts[0].toInt(), parts[1].toInt());
        return window->width() == parts[0].toInt() && window->height() == parts[1].toInt();
    }
    if (verb == u"sized") {
        QMainWindow *window = UiScript::mainWindow();
        if (!window)
            return false;
        const QString shown = QStringLiteral("%1x%2").arg(window->width()).arg(window->height());
        // Kept across calls and shared by every sized step of the run.
        static QString told;  // each size it passes through is told once
        if (shown != rest && shown != told) {
            told = shown;
            report(QStringLiteral("why the window is ") + shown);
        }
        return shown == rest;
    }
    if (verb == u"shot") {
        // An active, visible modal dialog is grabbed rather than the main window.
        QWidget *target = QApplication::activeModalWidget();
        if (!target || !target->isVisible())
            target = UiScript::mainWindow();
        if (!target || rest.isEmpty())
            return false;
        // Without that environment variable the current directory is used, and ".png" is added:
        // "start" saves start.png there.
        const QString folder = qEnvironmentVariable("TESSRO_UI_SHOTS", QDir::currentPath());
        const QString path = QDir(folder).absoluteFilePath(rest + QStringLiteral(".png"));
        if (!target->grab().save(path))
            return false;
        report(QStringLiteral("shot saved ") + path);
        return true;
    }
    return UiScriptPlaces::attempt(verb, rest, report);
}

} // namespace UiScriptLooks
