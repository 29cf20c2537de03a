/*
 * Reads a step file named by TESSRO_UI_SCRIPT and runs its steps one at a time against the running
 * application's visible widgets, which it finds by the names a screen reader reads. next() drives
 * the loop through single-shot timers. attempt() sends each step by its first word to the built-in
 * verbs, then to look(), then to the helper modules' checks in a fixed order; a false answer is
 * tried again 50 ms later. m_elapsedMs and m_reason carry over between these tries and are cleared
 * when a step succeeds. Each result is printed to stdout as a "ui-script:" line.
 */
#include "ui/app/UiScript.h"

#include "ui/app/UiScriptChecks.h"
#include "ui/app/UiScriptDialogs.h"
#include "ui/app/UiScriptKeys.h"
#include "ui/app/UiScriptLooks.h"
#include "ui/app/UiScriptReading.h"
#include "ui/app/UiScriptRows.h"
#include "ui/app/UiScriptTruths.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace {
// pollMs is the pause between tries of a step that has not held yet; stepTimeoutMs is the time a
// step may keep failing before the script ends.
constexpr int pollMs = 50;
constexpr int stepTimeoutMs = 30000;
// A rule of the layout that does not hold within this time fails with its reason.
constexpr int checkTimeoutMs = 3000;

// The name a screen reader reads: the accessible name when one is set, else
// what the accessibility tree derives (a button's or a label's text).
QString spokenName(QWidget *w)
{
    // A set accessible name wins over anything the accessibility tree would derive.
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    // As a screen reader says it: the places to wrap a long word (zero-width
    // spaces) are not heard.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    // A widget without an accessibility interface gets an empty name, so it never matches a
    // non-empty name in a step.
    return face ? face->text(QAccessible::Name).remove(QChar(0x200B)) : QString();
}

// A press and a release at the widget's centre, as a person's click.
void clickAt(QWidget *w)
{
    // The centre in the widget's own coordinates: a widget 80x30 is pressed at 40,15.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    // The events are sent directly, so the click has been handled by the time this returns. The
    // press lists the left button as held; the release lists none, because nothing is held after
    // it.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// The enabled item of a visible main window's menus titled `title`.
QAction *menuItem(const QString &title)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMainWindow *>(top);
        if (!window || !window->isVisible())
            continue;
        // Only items without a submenu count. Ampersands are dropped from the text, so "&Open"
        // matches "Open". The first match over all visible main windows is returned.
        for (QAction *action : window->menuBar()->findChildren<QAction *>())
            if (!action->menu() && action->isEnabled() && QString(action->text()).remove(u'&') == title)
                return action;
    }
    return nullptr;
}
} // namespace

namespace {
UiScript::TrayIcon &trayOfTheScript()
{
    // A function-local static, so the getter stays reachable from trayIcon() and the tray steps
    // for the rest of the run.
    static UiScript::TrayIcon tray;
    return tray;
}
} // namespace

// With no getter stored, the answer is null.
QSystemTrayIcon *UiScript::trayIcon() { return trayOfTheScript() ? trayOfTheScript()() : nullptr; }

void UiScript::runFromEnvironment(TrayIcon tray)
{
    // The getter is stored even when no script is set, so trayIcon() answers either way.
    trayOfTheScript() = std::move(tray);
    const QString path = qEnvironmentVariable("TESSRO_UI_SCRIPT");
    if (path.isEmpty())
        return;
    QFile file(path);
    QStringList steps;
    // A file that cannot be opened leaves no steps, and the script reports "end" at once. Blank
    // lines are skipped.
    if (file.open(QIODevice::ReadOnly))
        steps = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Owned by the application object. The script deletes itself after it reports its end or a
    // failure.
    auto *script = new UiScript(steps, qApp);
    script->start();
}

UiScript::UiScript(QStringList steps, QObject *parent) : QObject(parent), m_steps(std::move(steps)) {}

// Queued, so the first step runs only once the event loop is running.
void UiScript::start() { QTimer::singleShot(0, this, &UiScript::next); }

QList<QWidget *> UiScript::visibleWidgets()
{
    QList<QWidget *> shown;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // A hidden window skips its whole tree. A child's isVisible() is false when any ancestor
        // is hidden, so only truly shown widgets are listed.
        if (!top->isVisible())
            continue;
        shown << top;
        for (QWidget *w : top->findChildren<QWidget *>())
            if (w->isVisible())
                shown << w;
    }
    return shown;
}

QList<QWidget *> UiScript::named(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *w : visibleWidgets())
        if (spokenName(w) == name)
            found << w;
    return found;
}

// The top-left corner is mapped to the screen; the size is kept.
QRect UiScript::onScreen(const QWidget *w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

QString UiScript::rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QList<QWidget *> UiScript::reachable(const QString &name)
{
    QList<QWidget *> found = named(name);
    if (QWidget *modal = QApplication::activeModalWidget())
        std::stable_partition(found.begin(), found.end(), [modal](QWidget *w) { return w->window() == modal; });
    return found;
}

QStringList UiScript::shownTexts()
{
    QStringList texts;
    // Guarded pointers: emitting a menu's aboutToShow may delete another menu, which is then
    // skipped.
    QList<QPointer<QMenu>> menus;
    for (QWidget *w : visibleWidgets()) {
        texts << w->accessibleName() << w->accessibleDescription() << w->toolTip() << w->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            texts << label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            texts << button->text();
            if (auto *tool = qobject_cast<QToolButton *>(w); tool && tool->menu())
                menus.append(tool->menu());
            else if (auto *push = qobject_cast<QPushButton *>(w); push && push->menu())
                menus.append(push->menu());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            texts << combo->placeholderText();
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            texts << edit->placeholderText();
        }
    }
    // The items the buttons' menus offer, as each menu fills itself when it opens
    // (after the walk: filling may replace widgets of the menu).
    for (const QPointer<QMenu> &menu : menus) {
        if (!menu)
            continue;
        // Emitting aboutToShow without opening the menu lets a menu that fills itself on opening
        // add its items, which are then read.
        emit menu->aboutToShow();
        for (const QAction *action : menu->actions())
            texts << QString(action->text()).remove(u'&') << action->toolTip();
    }
    // Many widgets have no tooltip, title or description; those empty strings are dropped.
    texts.removeAll(QString());
    return texts;
}

void UiScript::report(const QString &text)
{
    std::fprintf(stdout, "ui-script: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

bool UiScript::attempt(const QString &step)
{
    // The verb is the first word and rest is everything after the first space; for "names", rest
    // is empty.
    const QString verb = step.section(u' ', 0, 0);
    const QString rest = step.section(u' ', 1);
    if (verb == u"find")
        return !named(rest).isEmpty();
    if (verb == u"missing" || verb == u"gone")
        return named(rest).isEmpty();
    if (verb == u"nowhere")
        return shownTexts().filter(QRegularExpression(rest)).isEmpty();
    if (verb == u"somewhere")
        return !shownTexts().filter(QRegularExpression(rest)).isEmpty();
    // m_elapsedMs grows by 50 per failed try, so "wait 200" holds on the fifth try, about 200 ms
    // after the first.
    if (verb == u"wait")
        return m_elapsedMs >= rest.toInt();
    if (verb == u"click") {
        // A push button goes before other buttons of the same name (the
        // wizard's "Fertig" before its step row "Fertig"); a widget that is no
        // button is clicked with the mouse.
        QAbstractButton *target = nullptr;
        QWidget *other = nullptr;
        for (QWidget *w : named(rest)) {
            if (!w->isEnabled())
                continue;
            if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                // The first enabled button is chosen, unless a later push button turns up while
                // the chosen one is not a push button.
                if (!target || (qobject_cast<QPushButton *>(button) && !qobject_cast<QPushButton *>(target)))
                    target = button;
            } else if (!other) {
                other = w;
            }
        }
        if (target)
            target->click();
        else if (other)
            clickAt(other);
        // When nothing named is enabled, the step answers false and is tried again.
        return target || other;
    }
    if (verb == u"names") {
        QStringList names;
        for (QWidget *w : visibleWidgets())
            if (!spokenName(w).isEmpty())
                names << spokenName(w);
        // Duplicate names are dropped, and each first occurrence keeps its place.
        names.removeDuplicates();
        report(QStringLiteral("names ") + names.join(QStringLiteral(" | ")));
        return true;
    }
    if (verb == u"choose") {
        QAction *action = menuItem(rest);
        if (action)
            action->trigger();
        return action;
    }
    if (verb == u"key") {
        // The key goes to the widget as a person's key press would: what the
        // widget leaves alone travels on to its parents.
        const QString name = rest.section(u'=', 0, 0);
        const QString keyName = rest.section(u'=', 1);
        const int key = keyName == u"Return"   ? int(Qt::Key_Return)
                        : keyName == u"Escape" ? int(Qt::Key_Escape)
                        : keyName == u"Space"  ? int(Qt::Key_Space)
                                               : 0;
        // Any key name other than Return, Escape or Space gives 0, and the step answers false
        // until it times out.
        if (key == 0)
            return false;
        // Widgets in an open modal window are tried first, as the keyboard would reach them.
        for (QWidget *w : reachable(name))
            if (w->isEnabled()) {
                w->setFocus();
                // Each event carries the text a real key gives: "\r" for Return, a space for
                // Space, nothing for Escape.
                const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : key == Qt::Key_Space ? QStringLiteral(" ") : QString();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(w, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(w, &release);
                return true;
            }
        return false;
    }
    // look() answers only for its own verbs, so the later checks run only when it gives nothing.
    if (const std::optional<bool> looked = look(verb, rest))
        return *looked;
    if (verb == u"type") {
        const QString name = rest.section(u'=', 0, 0);
        const QString text = rest.section(u'=', 1);
        for (QWidget *w : named(name)) {
            if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isEnabled()) {
                edit->setFocus();
                edit->clear();
                // Each character is inserted on its own, as typing would add it.
                for (QChar c : text)
                    edit->insert(QString(c));
                return true;
            }
            // A text box of several lines takes the text as one paste.
            if (auto *box = qobject_cast<QPlainTextEdit *>(w); box && box->isEnabled() && !box->isReadOnly()) {
                box->setFocus();
                box->setPlainText(text);
                return true;
            }
        }
        return false;
    }
    // Each module gives nothing for verbs that are not its own. An empty reason means the rule
    // held; any other reason is kept for the "why" line.
    if (const std::optional<QString> reason = UiScriptDialogs::check(verb, rest)) {
        m_reason = *reason;
        return reason->isEmpty();
    }
    if (const std::optional<QString> reason = UiScriptRows::check(verb, rest)) {
        m_reason = *reason;
        return reason->isEmpty();
    }
    if (const std::optional<QString> reason = UiScriptReading::check(verb, rest)) {
        m_reason = *reason;
        return reason->isEmpty();
    }
    if (const std::optional<QString> reason = UiScriptTruths::check(verb, rest)) {
        m_reason = *reason;
        return reason->isEmpty();
    }
    // The last fallback: a verb that nobody knows answers false and fails at the step timeout.
    return UiScriptLooks::attempt(verb, rest, [this](const QString &text) { report(text); }).value_or(false);
}

void UiScript::next()
{
    if (m_steps.isEmpty()) {
        report(QStringLiteral("end"));
        deleteLater();
        return;
    }
    const QString step = m_steps.first().trimmed();
    if (attempt(step)) {
        report(step);
        m_steps.removeFirst();
        // Both counters are cleared for the next step; otherwise it would start with the time and
        // the reason of this one.
        m_elapsedMs = 0;
        m_reason.clear();
        QTimer::singleShot(0, this, &UiScript::next);
        return;
    }
    // A step that needs no widget ("missing", "nowhere") answers at once.
    const QString verb = step.section(u' ', 0, 0);
    // Checks that cannot come true by waiting answer at once.
    const bool lookTimedOut = !m_reason.isEmpty() && m_elapsedMs >= checkTimeoutMs;
    // These verbs say what holds right now, so a first false answer already fails them.
    const bool once = verb == u"missing" || verb == u"nowhere" || verb == u"uncut" || verb == u"once";
    if (m_elapsedMs >= stepTimeoutMs || lookTimedOut || once) {
        if (!m_reason.isEmpty())
            report(QStringLiteral("why ") + m_reason);
        // For a failed "nowhere", each text that matched is printed, so the output shows what was
        // still on screen.
        if (verb == u"nowhere")
            for (const QString &text : shownTexts().filter(QRegularExpression(step.section(u' ', 1))))
                report(QStringLiteral("shown ") + text);
        report(QStringLiteral("failed ") + step);
        deleteLater();
        return;
    }
    // Time is counted in tries, not by the clock: 60 failed tries reach the 3000 ms check limit.
    m_elapsedMs += pollMs;
    QTimer::singleShot(pollMs, this, &UiScript::next);
}

std::optional<bool> UiScript::look(const QString &verb, const QString &rest)
{
    // The steps that look at the window: each holds when its check gives no reason.
    auto held = [this](const QString &reason) {
        // The reason is kept in m_reason, so next() can print it if the step fails.
        m_reason = reason;
        return reason.isEmpty();
    };
    // The widget of the name that the check is about: a list or table, a
    // widget that scrolls (or holds something that does), or any.
    auto target = [&verb](const QString &name) -> QWidget * {
        for (QWidget *w : named(name)) {
            const bool list = qobject_cast<QAbstractItemView *>(w);
            const bool scrolls = qobject_cast<QAbstractScrollArea *>(w) || w->findChild<QAbstractScrollArea *>();
            // fits, dblclick and cuts take only an item view; noscroll takes a scroll area, or a
            // widget holding one; contrast and apart take the first widget of the name.
            if ((verb == u"fits" || verb == u"dblclick" || verb == u"cuts") ? list : verb == u"noscroll" ? scrolls : true)
                return w;
        }
        return nullptr;
    };
    // rest is split at its first '=': "list=3" gives the name "list" and the value "3".
    const QString name = rest.section(u'=', 0, 0);
    const QString value = rest.section(u'=', 1);
    if (verb == u"size")
        return held(UiScriptChecks::resize(rest));
    if (verb == u"shoot")
        return held(UiScriptChecks::shoot(rest));
    if (verb == u"taborder" || verb == u"backorder")
        return held(UiScriptKeys::tabOrder(rest.split(QStringLiteral(" | ")), verb == u"backorder"));
    if (verb == u"tray")
        return held(UiScriptKeys::trayMenu(rest));
    if (verb == u"closemenu")
        return held(UiScriptKeys::closeMenu());
    if (verb != u"noscroll" && verb != u"dblclick" && verb != u"fits" && verb != u"contrast" && verb != u"apart"
        && verb != u"cuts")
        return std::nullopt;
    // noscroll, fits and apart take the whole rest as the name, so a name that contains '=' still
    // works for them.
    const QString subject = verb == u"noscroll" || verb == u"fits" || verb == u"apart" ? rest : name;
    QWidget *widget = target(subject);
    if (!widget)
        return held(QStringLiteral("nothing fitting is named ") + subject);
    if (verb == u"noscroll")
        return held(UiScriptChecks::noHorizontalScroll(widget));
    if (verb == u"fits")
        return held(UiScriptChecks::tableFits(widget));
    if (verb == u"apart")
        return held(UiScriptChecks::apart(widget));
    if (verb == u"dblclick")
        return held(UiScriptChecks::doubleClickRow(widget, value.toInt()));
    if (verb == u"cuts")
        return held(UiScriptChecks::fewCuts(widget, value.toInt()));
    // Only contrast is left here; its value is the lowest ratio that is accepted, for example 4.5.
    return held(UiScriptChecks::contrast(widget, value.toDouble()));
}

QList<QLabel *> UiScript::visibleLabels()
{
    QList<QLabel *> labels;
    // A hidden window is skipped as a whole, and only labels that are themselves visible are kept.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QLabel *label : top->findChildren<QLabel *>())
                if (label->isVisible())
                    labels << label;
    return labels;
}

QMainWindow *UiScript::mainWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(top); window && window->isVisible() && !window->parentWidget())
            return window;
    return nullptr;
}
