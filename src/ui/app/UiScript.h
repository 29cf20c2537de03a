#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QMainWindow;
class QSystemTrayIcon;
class QWidget;

// A test switch for black-box tests of the window: TESSRO_UI_SCRIPT names a
// file of steps that the running application performs on its own widgets,
// found by the names a screen reader reads (the accessible name, else the
// text the accessibility tree gives, such as a label's or a button's), one
// after the other:
//   find <name>          waits until a visible widget has the name
//   missing <name>       no visible widget has the name now
//   gone <name>          waits until no visible widget has the name
//   click <name>         waits for a visible, enabled widget of the name and clicks
//                        it (a button through its click, a push button before other
//                        buttons of the name, anything else with the mouse)
//   choose <title>       waits for an enabled item of the main window's menus, chooses it
//   type <name>=<text>   clears the field of the name, then types the text one character at a time
//                        (a text box of several lines gets the text at once)
//   key <name>=<key>     presses Return, Escape or Space in the enabled widget of the name
//   wait <ms>            pauses
//   names                prints every visible name (for writing a script)
//   nowhere <pattern>    no text a visible widget shows (label, button, field hint,
//                        accessible name and description, tooltip, title, the items of
//                        a button's menu or of a choice box) matches now
//   somewhere <pattern>  waits until a text a visible widget shows (as for nowhere) matches
//   size <w>x<h>         resizes the main window
//   shoot <path>         saves a picture of the topmost window (a sheet, else the main window)
//   noscroll <name>      no horizontal scroll bar (nor content wider than its view) in the widget
//   dblclick <name>=<r>  double-clicks row r (from 0) of the list or table of the name
//   fits <name>          the table's columns of set width show their texts whole, and a
//                        stretching column cuts its texts only while the columns fill the width
//   cuts <name>=<n>      at most n shown columns of the table cut a text
//   contrast <name>=<x>  the widget's text stands out from its background by at least x:1
//   taborder <a> | <b> … from the focused widget named a, Tab reaches b, then the next, in turn
//   backorder <a> | <b> … the same with Shift+Tab
//   tray <item>          the tray icon's menu, opened, offers the enabled item
//   closemenu            closes an open pop-up menu
// A rule that does not hold within 3 s fails, after "ui-script: why <reason>".
// The further look steps of UiScriptLooks: shot, pick, menu, rows, uncut, once, times;
// those of UiScriptTruths: reads, shows, hugs, shortnames, title; those of
// UiScriptPlaces: onscreen, move, placed, focusring, focused, ringed, press, write, holds, screen;
// that of UiScriptDialogs: framed; those of UiScriptRows: rowheights, beside;
// those of UiScriptReading: readable, inview, fills.
// Each step that succeeds prints "ui-script: <step>"; a step that cannot be
// done within 30 s prints "ui-script: failed <step>" and ends the script;
// the end prints "ui-script: end". Without the variable nothing happens.
class UiScript : public QObject {
    Q_OBJECT
public:
    using TrayIcon = std::function<QSystemTrayIcon *()>;
    // `tray` gives the tray icon of the moment (the tray steps open its menu).
    static void runFromEnvironment(TrayIcon tray = {});
    static QSystemTrayIcon *trayIcon();

    explicit UiScript(QStringList steps, QObject *parent = nullptr);
    void start();

    // Every visible top-level window and its visible widgets.
    static QList<QWidget *> visibleWidgets();
    // The visible widgets named `name` (as a screen reader reads it), in every top-level window.
    static QList<QWidget *> named(const QString &name);
    // Where a widget lies, in screen coordinates.
    static QRect onScreen(const QWidget *w);
    // A rectangle as a step's reason names it: "x,y wxh".
    static QString rectText(const QRect &rect);
    // The same, those in an open modal sheet or dialog first: while it is
    // open, it is what the keyboard reaches.
    static QList<QWidget *> reachable(const QString &name);
    // Every non-empty text the visible widgets show or tell screen readers, with
    // the items of their buttons' menus and of their choice boxes.
    static QStringList shownTexts();
    // The visible labels of every visible window.
    static QList<QLabel *> visibleLabels();
    // The visible main window, or null.
    static QMainWindow *mainWindow();

private:
    void next();
    // True when the step is done; false to try again shortly.
    bool attempt(const QString &step);
    void report(const QString &text);
    // The steps that look at the window (size, shoot, noscroll, dblclick,
    // fits, contrast): whether it held; none for any other verb.
    std::optional<bool> look(const QString &verb, const QString &rest);

    QStringList m_steps;
    int m_elapsedMs = 0;
    QString m_reason;  // why the current step's rule does not hold
};
