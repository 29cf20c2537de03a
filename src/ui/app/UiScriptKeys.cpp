/*
 * Drives the keyboard and the tray menu for a UI script. tabOrder focuses the first named stop,
 * then sends Tab or Shift+Tab once for each further stop and compares the names focus reaches with
 * the list given; trayMenu opens the tray icon's context menu and looks for a visible, enabled
 * item by its text; closeMenu closes the active popup. Each returns an empty string on success,
 * else a text saying what happened instead.
 */
#include "ui/app/UiScriptKeys.h"

#include "ui/app/UiScript.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// The name a screen reader reads, else a stand-in that names the widget's class.
QString stopName(QWidget *w)
{
    if (!w)
        return QStringLiteral("<kein Fokus>");
    QString name = w->accessibleName();
    // The widget's accessibleName comes first, then the accessibility interface's Name; an unnamed
    // widget gives a text naming its class, so a mismatch shows which widget it was.
    if (name.isEmpty())
        if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w))
            name = face->text(QAccessible::Name);
    return name.isEmpty() ? QStringLiteral("<ohne Namen: %1>").arg(QString::fromLatin1(w->metaObject()->className()))
                          : name;
}

QWidget *firstStop(const QString &name)
{
    // The first widget UiScript::named returns that is enabled and takes Tab focus.
    for (QWidget *w : UiScript::named(name))
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

} // namespace

namespace UiScriptKeys {

QString tabOrder(const QStringList &stops, bool backwards)
{
    if (stops.isEmpty())
        return QStringLiteral("no stops given");
    QWidget *first = firstStop(stops.first());
    if (!first)
        return QStringLiteral("no focusable widget is named ") + stops.first();
    // The window is activated before focus is set; when focus does not land on the widget, the
    // check fails at once.
    first->window()->activateWindow();
    first->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != first)
        return QStringLiteral("the window of ") + stops.first() + QStringLiteral(" takes no focus");
    QStringList walked{stopName(first)};
    // One key press for each further stop, so three stops take two presses; the names reached, the
    // first included, must equal `stops` entry by entry.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget *from = QApplication::focusWidget();
        // Shift+Tab, as a keyboard sends it: Backtab with the Shift key held.
        const int key = backwards ? Qt::Key_Backtab : Qt::Key_Tab;
        const Qt::KeyboardModifiers shift = backwards ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, shift, QStringLiteral("\t"));
        QCoreApplication::sendEvent(from, &press);
        QKeyEvent release(QEvent::KeyRelease, key, shift, QStringLiteral("\t"));
        // The release goes to whatever holds focus after the press, falling back to the widget
        // that received it.
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : from, &release);
        walked << stopName(QApplication::focusWidget());
    }
    return walked == stops ? QString()
                           : (backwards ? QStringLiteral("Shift+Tab walks ") : QStringLiteral("Tab walks "))
                                 + walked.join(QStringLiteral(" | "));
}

QString trayMenu(const QString &item)
{
    QSystemTrayIcon *icon = UiScript::trayIcon();
    if (!icon || !icon->contextMenu())
        return QStringLiteral("no tray icon with a menu");
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return QStringLiteral("no tray holds the icon");
    QMenu *menu = icon->contextMenu();
    if (!menu->isVisible()) {
        const QRect place = icon->geometry();
        // Opens at the icon's corner when its geometry is valid, else at the cursor; the menu
        // stays open for later steps.
        menu->popup(place.isValid() ? place.topLeft() : QCursor::pos());
    }
    for (QAction *action : menu->actions())
        if (action->isVisible() && action->isEnabled() && QString(action->text()).remove(u'&') == item)
            return {};
    QStringList offered;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            offered << action->text();
    return QStringLiteral("the tray menu offers ") + offered.join(QStringLiteral(" | "));
}

QString closeMenu()
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup)
        return {};
    popup->close();
    // The popup is read back because close can be refused; a popup that stays active is reported.
    return QApplication::activePopupWidget() == popup ? QStringLiteral("the menu stays open") : QString();
}

} // namespace UiScriptKeys
