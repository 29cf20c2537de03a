// The steps of the window's test script about places, focus and keys.
#include "ui/app/UiScriptPlaces.h"

#include "ui/app/UiScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>
#include <cstdlib>

namespace UiScriptPlaces {

namespace {

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The windows a person sees: the main window, sheets, dialogs and popovers
// (tooltips come and go with the pointer and are left out).
QString offScreen()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->windowType() == Qt::ToolTip || top->windowType() == Qt::Desktop)
            continue;
        const QScreen *screen = top->screen();
        if (!screen)
            continue;
        const QRect free = screen->availableGeometry();
        const QRect shown = top->frameGeometry();
        if (!free.contains(shown)) {
            QString name = top->accessibleName().isEmpty() ? top->windowTitle() : top->accessibleName();
            if (name.isEmpty())
                name = top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className()) : top->objectName();
            return QStringLiteral("%1 lies at %2, the screen's free area is %3").arg(name, rectText(shown), rectText(free));
        }
    }
    return {};
}

QWidget *focusable(const QString &name)
{
    for (QWidget *w : UiScript::reachable(name))
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

// How many pixels of two pictures of one widget differ clearly.
int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int distance = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            if (distance > 60)
                ++changed;
        }
    return changed;
}

QString focusRing(const QString &name)
{
    QWidget *w = focusable(name);
    if (!w)
        return QStringLiteral("no focusable widget is named ") + name;
    // A window that a script's step opened without a person's input may not
    // get the keyboard from the window manager: it takes it as after a click.
    if (QApplication::activeWindow() != w->window())
        QApplication::setActiveWindow(w->window());
    if (QApplication::activeWindow() != w->window())
        return QStringLiteral("the window of ") + name + QStringLiteral(" is not active");
    // The control without the focus, then with the focus Tab gives it.
    if (QWidget *other = w->nextInFocusChain(); other && other != w)
        other->setFocus(Qt::TabFocusReason);
    if (w->hasFocus())
        w->clearFocus();
    const QImage without = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // As after a Tab: the window shows where the keyboard is.
    w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    w->setFocus(Qt::TabFocusReason);
    if (!w->hasFocus())
        return name + QStringLiteral(" takes no focus");
    const QImage with = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A ring round the control changes at least as many pixels as one of its sides is long.
    const int changed = changedPixels(without, with);
    const int needed = w->width() + w->height();
    return changed >= needed ? QString()
                             : QStringLiteral("with the focus %1 shows %2 changed pixels, a ring needs %3")
                                   .arg(name)
                                   .arg(changed)
                                   .arg(needed);
}

// Where a key goes: while a sheet or dialog holds the window (modal), into it,
// as the window takes no keys then; else to the focus.
QWidget *focusNow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal->focusWidget() ? modal->focusWidget() : modal;
    return QApplication::focusWidget();
}

QWidget *keyTarget()
{
    if (QWidget *focus = focusNow())
        return focus;
    return QApplication::activeWindow();
}

void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QWidget *after = keyTarget() ? keyTarget() : target;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(after, &release);
}

QString press(const QString &keys)
{
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return QStringLiteral("no keys in ") + keys;
    QWidget *target = keyTarget();
    if (!target)
        return QStringLiteral("no window is active");
    const QKeyCombination combination = sequence[0];
    const Qt::Key key = combination.key();
    QString text;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    else if (combination.keyboardModifiers() == Qt::NoModifier && key < 0x10000)
        text = QString(QChar(key)).toLower();
    sendKey(target, key, combination.keyboardModifiers(), text);
    return {};
}

QString write(const QString &text)
{
    for (const QChar c : text) {
        QWidget *target = keyTarget();
        if (!target)
            return QStringLiteral("no window is active");
        const int key = c == u' ' ? int(Qt::Key_Space) : c.isLetterOrNumber() ? int(c.toUpper().unicode()) : 0;
        sendKey(target, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
    return {};
}

QString holds(const QString &name, const QString &text)
{
    QStringList seen;
    for (QWidget *w : UiScript::named(name)) {
        QString held;
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            held = edit->text();
        else if (auto *box = qobject_cast<QPlainTextEdit *>(w))
            held = box->toPlainText();
        else if (auto *rich = qobject_cast<QTextEdit *>(w))
            held = rich->toPlainText();
        else
            continue;
        if (held == text)
            return {};
        seen << held;
    }
    return seen.isEmpty() ? QStringLiteral("no field is named ") + name
                          : name + QStringLiteral(" holds \"") + seen.join(QStringLiteral("\", \"")) + u'"';
}

QString focused(const QString &name)
{
    QWidget *focus = focusNow();
    if (focus && UiScript::named(name).contains(focus))
        return {};
    return QStringLiteral("the focus is on ")
         + (focus ? (focus->accessibleName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                                       : focus->accessibleName())
                  : QStringLiteral("nothing"));
}

QString placed(const QString &place)
{
    QMainWindow *window = UiScript::mainWindow();
    if (!window)
        return QStringLiteral("no main window");
    const QStringList parts = place.split(u',');
    if (parts.size() != 3)
        return QStringLiteral("not a place: ") + place;
    const QPoint at(parts[0].toInt(), parts[1].toInt());
    const QSize size(parts[2].section(u'x', 0, 0).toInt(), parts[2].section(u'x', 1, 1).toInt());
    if (window->frameGeometry().topLeft() == at && window->size() == size)
        return {};
    return QStringLiteral("the window's frame stands at %1,%2, its inside is %3x%4")
        .arg(window->frameGeometry().x())
        .arg(window->frameGeometry().y())
        .arg(window->width())
        .arg(window->height());
}

QString oneLine(const QString &text)
{
    bool seen = false;
    for (QLabel *label : UiScript::visibleLabels()) {
        if (label->text() != text)
            continue;
        seen = true;
        const int line = label->fontMetrics().lineSpacing();
        const QMargins m = label->contentsMargins();
        if (label->height() - m.top() - m.bottom() >= 2 * line
            || (label->wordWrap() && label->heightForWidth(label->width()) - m.top() - m.bottom() >= 2 * line))
            return QStringLiteral("\"%1\" takes %2 px of height in a label %3 px wide")
                .arg(text)
                .arg(label->height())
                .arg(label->width());
    }
    return seen ? QString() : QStringLiteral("no label shows ") + text;
}

QString widest(const QString &name, int most)
{
    const QList<QWidget *> found = UiScript::named(name);
    if (found.isEmpty())
        return QStringLiteral("nothing is named ") + name;
    for (QWidget *w : found)
        if (w->width() > most)
            return QStringLiteral("%1 is %2 px wide").arg(name).arg(w->width());
    return {};
}

QString whole(const QString &text)
{
    // The most prominent label that stands for the text (a title before a list's line).
    QLabel *title = nullptr;
    for (QLabel *label : UiScript::visibleLabels())
        if ((label->toolTip() == text || label->accessibleName() == text)
            && (!title || label->font().pointSizeF() > title->font().pointSizeF()))
            title = label;
    if (!title)
        return QStringLiteral("no label stands for ") + text;
    const QString shown = QString(title->text()).replace(u'\n', u' ');
    if (shown.endsWith(u'…') && !text.endsWith(u'…'))
        return QStringLiteral("shown as \"%1\"").arg(shown);
    return {};
}

} // namespace

std::optional<bool> attempt(const QString &verb, const QString &rest, const UiScriptLooks::Report &report)
{
    QString why;
    if (verb == u"onscreen") {
        why = offScreen();
    } else if (verb == u"move") {
        QMainWindow *window = UiScript::mainWindow();
        if (!window)
            return false;
        window->move(rest.section(u',', 0, 0).toInt(), rest.section(u',', 1, 1).toInt());
        return true;
    } else if (verb == u"placed") {
        why = placed(rest);
    } else if (verb == u"focusring") {
        why = focusRing(rest);
    } else if (verb == u"focused") {
        why = focused(rest);
    } else if (verb == u"press") {
        why = press(rest);
    } else if (verb == u"write") {
        why = write(rest);
    } else if (verb == u"holds") {
        why = holds(rest.section(u'=', 0, 0), rest.section(u'=', 1));
    } else if (verb == u"oneline") {
        why = oneLine(rest);
    } else if (verb == u"widest") {
        why = widest(rest.section(u'=', 0, 0), rest.section(u'=', 1).toInt());
    } else if (verb == u"whole") {
        why = whole(rest);
    } else if (verb == u"screen") {
        QScreen *screen = QGuiApplication::primaryScreen();
        QDir().mkpath(QFileInfo(rest).absolutePath());
        if (!screen || !screen->grabWindow(0).save(rest))
            why = QStringLiteral("cannot save the screen to ") + rest;
    } else {
        return std::nullopt;
    }
    // Each reason is told once, however often the step is tried.
    static QString told;
    if (!why.isEmpty() && why != told)
        report(QStringLiteral("why ") + why);
    told = why;
    return why.isEmpty();
}

} // namespace UiScriptPlaces
