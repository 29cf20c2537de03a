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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace UiScriptPlaces {

// The window's frame, title bar included, must lie wholly inside the area of its screen that stays
// free for windows. Returns an empty text when it does, else a sentence with both rectangles.
QString offScreen(const QWidget *window, const QString &name)
{
    const QScreen *screen = window->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const QRect shown = window->frameGeometry();
    if (free.contains(shown))
        return {};
    return QStringLiteral("%1 lies at %2, the screen's free area is %3")
        .arg(name, UiScript::rectText(shown), UiScript::rectText(free));
}

namespace {

// The windows a person sees: the main window, sheets, dialogs and popovers
// (tooltips come and go with the pointer and are left out).
QString anyOffScreen()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Skips hidden windows, tooltips, the desktop and windows without a screen.
        if (!top->isVisible() || top->windowType() == Qt::ToolTip || top->windowType() == Qt::Desktop || !top->screen())
            continue;
        // The name used in the message: the accessible name, else the title, else the object name,
        // else the class name.
        QString name = top->accessibleName().isEmpty() ? top->windowTitle() : top->accessibleName();
        if (name.isEmpty())
            name = top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className()) : top->objectName();
        // Only the first window that lies off its screen is told.
        if (QString why = offScreen(top, name); !why.isEmpty())
            return why;
    }
    return {};
}

// Returns the first widget reachable by the name that is enabled and takes focus by Tab; a widget
// that takes focus only by click is passed over.
QWidget *focusable(const QString &name)
{
    for (QWidget *w : UiScript::reachable(name))
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

// A sum of channel differences above 60 counts as a clear change, and alpha is not compared:
// (100,100,100) against (120,120,120) sums to 60 and is no change, while (121,120,120) against
// (100,100,100) is one.
bool differs(QRgb p, QRgb q)
{
    return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60;
}

// How many pixels of two pictures of one widget differ clearly (within `within`, if given).
int changedPixels(const QImage &a, const QImage &b, const QRect &within = QRect())
{
    // Pictures of different sizes count as wholly changed, since their pixel positions no longer
    // match.
    if (a.size() != b.size())
        return a.width() * a.height();
    // A given area is clipped to the picture; without one, the whole picture is compared.
    const QRect area = within.isNull() ? a.rect() : within & a.rect();
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (differs(a.pixel(x, y), b.pixel(x, y)))
                ++changed;
    return changed;
}

// The smallest rectangle that holds every pixel the two pictures differ in.
QRect changedArea(const QImage &a, const QImage &b)
{
    // Pictures of different sizes, likewise, give the whole picture.
    if (a.size() != b.size())
        return a.rect();
    // A null rectangle united with a pixel's rectangle becomes that pixel, so the area grows from
    // the first difference; with no difference it stays null.
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (differs(a.pixel(x, y), b.pixel(x, y)))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Grabs the control once without the focus and once after focus given as by Tab, and requires
// enough changed pixels for a ring. For a button with text it also finds where the text is drawn,
// by grabbing the button once without its text, and the step fails if the focus changes any pixel
// there.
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
    // Where a button's text (and symbol) lies: what changes when it has none.
    std::optional<QRect> ink;
    if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()) {
        const QString text = button->text();
        // The blocker keeps the brief text change from emitting the button's signals.
        const QSignalBlocker quiet(button);
        button->setText(QString());
        const QImage blank = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The text is put back before the control is grabbed again.
        button->setText(text);
        // Where the grabs with and without the text differ is where the text and its symbol are
        // drawn.
        ink = changedArea(without, blank);
    }
    // As after a Tab: the window shows where the keyboard is.
    w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    w->setFocus(Qt::TabFocusReason);
    if (!w->hasFocus())
        return name + QStringLiteral(" takes no focus");
    const QImage with = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A ring round the control changes at least as many pixels as one of its sides is long.
    const int changed = changedPixels(without, with);
    // A button of 80 × 24 needs 104 changed pixels, one long side plus one short side.
    const int needed = w->width() + w->height();
    // Too few changed pixels fails here; after that, when a text area was found and is not empty,
    // any change inside it fails as well.
    if (changed < needed)
        return QStringLiteral("with the focus %1 shows %2 changed pixels, a ring needs %3").arg(name).arg(changed).arg(needed);
    // The ring goes round the text, not over it.
    if (ink && !ink->isEmpty())
        if (const int over = changedPixels(without, with, *ink); over > 0)
            return QStringLiteral("the focus ring of %1 covers %2 pixels of its text (drawn at %3 in %4 × %5 px)")
                .arg(name)
                .arg(over)
                .arg(UiScript::rectText(*ink))
                .arg(w->width())
                .arg(w->height());
    return {};
}

// Where a key goes: while a sheet or dialog holds the window (modal), into it,
// as the window takes no keys then; else to the focus.
QWidget *focusNow()
{
    // A modal widget with no focused child takes the key itself.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal->focusWidget() ? modal->focusWidget() : modal;
    return QApplication::focusWidget();
}

// Falls back to the active window when no widget has the focus.
QWidget *keyTarget()
{
    if (QWidget *focus = focusNow())
        return focus;
    return QApplication::activeWindow();
}

// Press and release are sent straight to their targets, not queued. The release goes wherever keys
// go after the press, since handling the press may move the focus or open a modal dialog, which
// then receives the release.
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
    // PortableText reads the English key names, such as "Ctrl+S". Only the first key of the
    // sequence is sent, so "Ctrl+S, Ctrl+Q" sends Ctrl+S alone.
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return QStringLiteral("no keys in ") + keys;
    QWidget *target = keyTarget();
    if (!target)
        return QStringLiteral("no window is active");
    const QKeyCombination combination = sequence[0];
    const Qt::Key key = combination.key();
    QString text;
    // Return and Enter carry a carriage return as their text, as a real keyboard's do.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    else if (combination.keyboardModifiers() == Qt::NoModifier && key < 0x10000)
        text = QString(QChar(key)).toLower();
    sendKey(target, key, combination.keyboardModifiers(), text);
    return {};
}

// Sends each character as its own press and release, to wherever keys go at that moment, so a
// character that moves the focus sends the following ones elsewhere.
QString write(const QString &text)
{
    for (const QChar c : text) {
        QWidget *target = keyTarget();
        if (!target)
            return QStringLiteral("no window is active");
        // Letters and digits use their uppercase code as the key, a space uses the space key, and
        // any other character uses key 0 with only its text; an uppercase letter adds Shift. So
        // "aB!" sends key A with the text "a", key B with Shift and the text "B", and key 0 with
        // the text "!".
        const int key = c == u' ' ? int(Qt::Key_Space) : c.isLetterOrNumber() ? int(c.toUpper().unicode()) : 0;
        sendKey(target, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
    return {};
}

// Checks the single-line, plain-text and rich-text fields of the name; the first whose plain text
// equals the text exactly passes, else every field's contents are listed.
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

// Uses the widget a key would reach, so inside a modal dialog the dialog's own focus counts.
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

// Unlike focusRing it moves no focus: the control that holds the focus now must belong to the
// name, and its window must be marked as focused by keyboard. A button must also look different
// when that mark is taken away.
QString ringed(const QString &name)
{
    QWidget *focus = focusNow();
    if (!focus || !UiScript::named(name).contains(focus))
        return focused(name);
    QWidget *window = focus->window();
    if (!window->testAttribute(Qt::WA_KeyboardFocusChange))
        return QStringLiteral("%1 has the focus without its ring: its window shows no keyboard focus").arg(name);
    // A button draws its ring: with the window's keyboard mark taken away it looks otherwise.
    if (qobject_cast<QAbstractButton *>(focus)) {
        const QImage with = focus->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The mark is switched off only for the second grab.
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        const QImage without = focus->grab().toImage().convertToFormat(QImage::Format_RGB32);
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        // The mark is restored, and the button repainted so that its ring shows on screen again.
        focus->update();
        const int changed = changedPixels(without, with);
        // The same measure as focusRing: at least width plus height changed pixels.
        if (changed < focus->width() + focus->height())
            return QStringLiteral("%1 has the focus and draws no ring (%2 pixels change)").arg(name).arg(changed);
    }
    return {};
}

// The place reads "x,y,wxh": "10,20,800x600" wants the frame's top-left corner at 10,20 and an
// inside of 800 × 600. The frame's position is compared with the inside's size.
QString placed(const QString &place)
{
    QMainWindow *window = UiScript::mainWindow();
    if (!window)
        return QStringLiteral("no main window");
    const QStringList parts = place.split(u',');
    // Any other number of commas is not a place, and numbers that do not parse read as 0.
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

// Looks for visible line edits that hold exactly the text, and passes when one of them shows it
// whole.
QString wholeField(const QString &text)
{
    QStringList seen;
    for (QWidget *w : UiScript::visibleWidgets()) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (!edit || edit->text() != text)
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        // The room is computed the way the style lays out a line edit's text, less the field's
        // text margins.
        const QRect room
            = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
        // The field keeps 2 px inside each side of its room free (the cursor's margin).
        const int need = edit->fontMetrics().horizontalAdvance(text) + 4;
        // A text 100 px wide needs 104 px of room.
        if (need <= room.width())
            return {};
        seen << QStringLiteral("needs %1 px, its field shows %2 px").arg(need).arg(room.width());
    }
    return seen.isEmpty() ? QStringLiteral("no visible field holds ") + text : text + QStringLiteral(": ") + seen.join(QStringLiteral(", "));
}

// Every visible label showing exactly the text must fit in one line: its inner height, or for a
// wrapping label the height it needs at its width, must stay below two line spacings. With a line
// spacing of 16, an inner height of 31 passes and 32 fails.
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
    // An empty text means every such label fits in one line; finding no such label fails the step.
    return seen ? QString() : QStringLiteral("no label shows ") + text;
}

// Every widget of the name must be at most `most` px wide, and the first wider one is told.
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

// Passes unless that label shows a text ending in "…" while the text itself does not end so.
QString whole(const QString &text)
{
    // The most prominent label that stands for the text (a title before a list's line).
    QLabel *title = nullptr;
    // A label stands for the text when its tool tip or its accessible name is the text; among
    // several, the one with the largest point size wins.
    for (QLabel *label : UiScript::visibleLabels())
        if ((label->toolTip() == text || label->accessibleName() == text)
            && (!title || label->font().pointSizeF() > title->font().pointSizeF()))
            title = label;
    if (!title)
        return QStringLiteral("no label stands for ") + text;
    // Line breaks read as spaces, for the comparison and for the message.
    const QString shown = QString(title->text()).replace(u'\n', u' ');
    if (shown.endsWith(u'…') && !text.endsWith(u'…'))
        return QStringLiteral("shown as \"%1\"").arg(shown);
    return {};
}

// Every widget of the name must be at least `fewest` px wide.
QString least(const QString &name, int fewest)
{
    const QList<QWidget *> found = UiScript::named(name);
    if (found.isEmpty())
        return QStringLiteral("nothing is named ") + name;
    for (QWidget *w : found) {
        // A widget's own text inside it (a header's label) is as wide as the text.
        if (std::any_of(found.cbegin(), found.cend(), [w](QWidget *outer) { return outer != w && outer->isAncestorOf(w); }))
            continue;
        if (w->width() < fewest)
            return QStringLiteral("%1 is %2 px wide").arg(name).arg(w->width());
    }
    return {};
}

// Returns the first visible top-level widget whose title matches exactly.
QWidget *windowTitled(const QString &title)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == title)
            return top;
    return nullptr;
}

// The window's frame centre must lie inside the main window's frame, and the window must also lie
// on its screen.
QString over(const QString &title)
{
    QWidget *window = windowTitled(title);
    QMainWindow *main = UiScript::mainWindow();
    if (!window || !main)
        return QStringLiteral("no window is titled ") + title;
    const QRect shown = window->frameGeometry();
    if (!main->frameGeometry().contains(shown.center()))
        return QStringLiteral("%1 lies at %2, the main window at %3")
            .arg(title, UiScript::rectText(shown), UiScript::rectText(main->frameGeometry()));
    return offScreen(window, title);
}

// Any visible scroll bar in a widget of the name fails the step, whether or not it has anything to
// scroll.
QString noBars(const QString &name)
{
    const QList<QWidget *> roots = UiScript::named(name);
    if (roots.isEmpty())
        return QStringLiteral("nothing is named ") + name;
    for (QWidget *root : roots)
        for (QScrollBar *bar : root->findChildren<QScrollBar *>())
            if (bar->isVisible())
                return QStringLiteral("a scroll bar shows in %1 (%2 to scroll)").arg(name).arg(bar->maximum() - bar->minimum());
    return {};
}

// Looks in the widgets of the name and in a window with that title; only a visible bar with
// nothing to scroll, its maximum not above its minimum, fails the step.
QString idleBars(const QString &name)
{
    QList<QWidget *> roots = UiScript::named(name);
    if (QWidget *window = windowTitled(name))
        roots << window;
    if (roots.isEmpty())
        return QStringLiteral("nothing is named ") + name;
    for (QWidget *root : roots)
        for (QScrollBar *bar : root->findChildren<QScrollBar *>())
            if (bar->isVisible() && bar->maximum() <= bar->minimum())
                return QStringLiteral("a scroll bar %1 px long shows in %2 with nothing to scroll")
                    .arg(bar->orientation() == Qt::Vertical ? bar->height() : bar->width())
                    .arg(name);
    return {};
}

// The first visible button of each name, all on one line: each one's middle
// lies within the height of the first.
QString oneRow(const QString &names)
{
    std::optional<QRect> first;
    // The names are split at "|" and trimmed, as in "Back | Next".
    for (const QString &raw : names.split(u'|')) {
        const QString name = raw.trimmed();
        QAbstractButton *button = nullptr;
        for (QWidget *w : UiScript::named(name))
            if ((button = qobject_cast<QAbstractButton *>(w)))
                break;
        if (!button)
            return QStringLiteral("no button is named ") + name;
        const QRect shown = UiScript::onScreen(button);
        // The first button sets the height band, and each later button's middle must fall within
        // it.
        if (!first)
            first = shown;
        else if (shown.center().y() < first->top() || shown.center().y() > first->bottom())
            return QStringLiteral("%1 lies at %2, below or above the first at %3")
                .arg(name, UiScript::rectText(shown), UiScript::rectText(*first));
    }
    return {};
}

// Every widget of the name must start at the same x on screen; repeated values are merged, so 12,
// 12, 14 is told as "starts at x 12, 14".
QString aligned(const QString &name)
{
    const QList<QWidget *> found = UiScript::named(name);
    if (found.isEmpty())
        return QStringLiteral("nothing is named ") + name;
    QStringList lefts;
    for (QWidget *w : found)
        lefts << QString::number(w->mapToGlobal(QPoint(0, 0)).x());
    lefts.removeDuplicates();
    return lefts.size() == 1 ? QString() : name + QStringLiteral(" starts at x ") + lefts.join(QStringLiteral(", "));
}

// Estimates the free space on each side of a button's content as half of the width its text
// (mnemonic marks removed) and its icon plus an 8 px gap leave over. A button 100 px wide with a
// 60 px text and no icon has 20 px on each side. The first button of the name that meets `least`
// passes.
QString padded(const QString &name, int least)
{
    QStringList seen;
    for (QWidget *w : UiScript::named(name)) {
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (!button || button->text().isEmpty())
            continue;
        int content = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(u'&'));
        if (!button->icon().isNull())
            content += button->iconSize().width() + 8;
        const int side = (button->width() - content) / 2;
        if (side >= least)
            return {};
        seen << QStringLiteral("%1 px beside its text in a button %2 px wide").arg(side).arg(button->width());
    }
    return seen.isEmpty() ? QStringLiteral("no button is named ") + name : name + QStringLiteral(": ") + seen.join(QStringLiteral(", "));
}

// For each visible wrapping label that contains the text, lays the label's text out again at its
// contents width with word wrap; the text's first and last characters must fall on the same line.
QString unbroken(const QString &text)
{
    bool seen = false;
    for (QLabel *label : UiScript::visibleLabels()) {
        // What the label shows, with the invisible marks that keep words together left out.
        QString shown;
        // Maps indices in `shown` back to the raw text, because `shown` drops word joiners and
        // turns no-break spaces into spaces, so the searched text may use plain spaces.
        QList<int> at;  // for each character of `shown`, its place in the label's text
        const QString raw = label->text();
        for (int i = 0; i < raw.size(); ++i)
            if (raw.at(i) != QChar(0x2060)) {
                shown += raw.at(i) == QChar::Nbsp ? QChar(u' ') : raw.at(i);
                at << i;
            }
        const qsizetype start = shown.indexOf(text);
        if (start < 0 || !label->wordWrap())
            continue;
        seen = true;
        // The layout uses the raw text, joiners and no-break spaces included, so the breaks fall
        // only where those marks allow.
        QTextLayout layout(raw, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line gets the label's full contents width until the text runs out.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(label->contentsRect().width());
        layout.endLayout();
        const QTextLine first = layout.lineForTextPosition(at.at(start));
        const QTextLine last = layout.lineForTextPosition(at.at(start + text.size() - 1));
        // The message quotes the line on which the text begins, trimmed.
        if (first.lineNumber() != last.lineNumber())
            return QStringLiteral("\"%1\" breaks after \"%2\"")
                .arg(text, raw.mid(first.textStart(), first.textLength()).trimmed());
    }
    return seen ? QString() : QStringLiteral("no wrapping label shows ") + text;
}

} // namespace

// Each verb's helper returns an empty text when the step holds, else the reason. "move" and
// "close" act at once and are done, or fail when their window is missing. An unknown verb answers
// nothing.
std::optional<bool> attempt(const QString &verb, const QString &rest, const UiScriptLooks::Report &report)
{
    QString why;
    if (verb == u"onscreen") {
        why = anyOffScreen();
    } else if (verb == u"move") {
        QMainWindow *window = UiScript::mainWindow();
        if (!window)
            return false;
        // Coordinates that do not parse read as 0.
        window->move(rest.section(u',', 0, 0).toInt(), rest.section(u',', 1, 1).toInt());
        return true;
    } else if (verb == u"placed") {
        why = placed(rest);
    } else if (verb == u"focusring") {
        why = focusRing(rest);
    } else if (verb == u"focused") {
        why = focused(rest);
    } else if (verb == u"ringed") {
        why = ringed(rest);
    } else if (verb == u"press") {
        why = press(rest);
    } else if (verb == u"write") {
        why = write(rest);
    } else if (verb == u"holds") {
        why = holds(rest.section(u'=', 0, 0), rest.section(u'=', 1));
    } else if (verb == u"wholefield") {
        why = wholeField(rest);
    } else if (verb == u"oneline") {
        why = oneLine(rest);
    } else if (verb == u"widest") {
        why = widest(rest.section(u'=', 0, 0), rest.section(u'=', 1).toInt());
    } else if (verb == u"whole") {
        why = whole(rest);
    } else if (verb == u"least") {
        why = least(rest.section(u'=', 0, 0), rest.section(u'=', 1).toInt());
    } else if (verb == u"over") {
        why = over(rest);
    } else if (verb == u"aligned") {
        why = aligned(rest);
    } else if (verb == u"onerow") {
        why = oneRow(rest);
    } else if (verb == u"padded") {
        why = padded(rest.section(u'=', 0, 0), rest.section(u'=', 1).toInt());
    } else if (verb == u"unbroken") {
        why = unbroken(rest);
    } else if (verb == u"close") {
        QWidget *window = windowTitled(rest);
        if (!window)
            return false;
        window->close();
        return true;
    } else if (verb == u"nobars") {
        why = noBars(rest);
    } else if (verb == u"idlebars") {
        why = idleBars(rest);
    } else if (verb == u"screen") {
        QScreen *screen = QGuiApplication::primaryScreen();
        // The folder of the path is made first so that save can write there; grabWindow(0) grabs
        // the whole screen.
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
    // `told` keeps the last reason, an empty one included, so after a pass the same reason is told
    // again if it comes back.
    told = why;
    return why.isEmpty();
}

} // namespace UiScriptPlaces
