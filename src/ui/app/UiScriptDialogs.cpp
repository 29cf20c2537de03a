// The step of the window's test script about the open dialog, sheet, alert or popover.
#include "ui/app/UiScriptDialogs.h"

#include "ui/app/UiScript.h"
#include "ui/app/UiScriptPlaces.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace UiScriptDialogs {

namespace {

// A label's text beyond this holds more than a quote (the call detail keeps 4,000 characters and " …").
constexpr qsizetype mostCharacters = 4100;
// The lines a text of a dialog may take outside its scrolled parts, and the
// characters of a text that quotes (a few lines of the quote in its sentence).
constexpr int mostLines = 14;
constexpr qsizetype quoteCharacters = 700;
// The empty room a popover may keep below its content.
constexpr int mostBlankFoot = 24;

QString nameOf(const QWidget *w)
{
    if (!w->accessibleName().isEmpty())
        return w->accessibleName().left(60);
    if (auto *button = qobject_cast<const QAbstractButton *>(w); button && !button->text().isEmpty())
        return button->text().left(60);
    if (!w->windowTitle().isEmpty() && w->isWindow())
        return w->windowTitle().left(60);
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// What a person looks at now: an open popover (not a menu), else the modal
// sheet or dialog, else the active dialog, else the newest visible one.
QWidget *subject()
{
    if (QWidget *popup = QApplication::activePopupWidget(); popup && !popup->inherits("QMenu"))
        return popup;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); qobject_cast<QDialog *>(active) && active->isVisible())
        return active;
    QWidget *newest = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(top) && top->isVisible())
            newest = top;
    return newest;
}

// Whether `w` lies in a part of `top` that scrolls (the viewport of a scroll area in it).
bool scrolled(const QWidget *w, const QWidget *top)
{
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// How many lines a label takes: what it is given, or what its text needs at its width.
int linesOf(QLabel *label)
{
    const int spacing = std::max(1, label->fontMetrics().lineSpacing());
    const QMargins m = label->contentsMargins();
    const int around = m.top() + m.bottom() + 2 * label->margin();
    int height = label->height() - around;
    if (label->wordWrap())
        height = std::max(height, label->heightForWidth(label->width()) - around);
    return std::max(1, (height + spacing / 3) / spacing);
}

QString blankFoot(QWidget *popover)
{
    for (QScrollArea *area : popover->findChildren<QScrollArea *>(Qt::FindDirectChildrenOnly)) {
        QWidget *content = area->widget();
        if (!area->isVisible() || !content)
            continue;
        const int width = area->viewport()->width();
        const int needed = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int blank = area->viewport()->height() - needed;
        if (blank > mostBlankFoot)
            return QStringLiteral("%1 keeps %2 px blank below its content").arg(nameOf(popover)).arg(blank);
    }
    return {};
}

QString framed(const QString &quote)
{
    QWidget *top = subject();
    if (!top)
        return QStringLiteral("no dialog, sheet, alert or popover is open");
    const QString name = nameOf(top);
    if (QString why = UiScriptPlaces::offScreen(top, name); !why.isEmpty())
        return why;
    const QScreen *screen = top->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const QRect frame = top->frameGeometry();
    const bool popover = top->windowType() == Qt::Popup;
    if (popover && top->parentWidget()) {
        const QWidget *window = top->parentWidget()->window();
        const QRect inside = UiScript::onScreen(window);
        if (!inside.contains(frame))
            return QStringLiteral("%1 lies at %2, beyond its window at %3")
                .arg(name, UiScript::rectText(frame), UiScript::rectText(inside));
        if (const QString blank = blankFoot(top); !blank.isEmpty())
            return blank;
    }

    // Its buttons, each whole inside it (those of a part that scrolls are reached by scrolling).
    const QRect shown = UiScript::onScreen(top);
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || scrolled(button, top))
            continue;
        const QRect at = UiScript::onScreen(button);
        if (at.isEmpty() || !shown.contains(at) || !free.contains(at))
            return QStringLiteral("the button %1 of %2 lies at %3, %2 at %4")
                .arg(nameOf(button), name, UiScript::rectText(at), UiScript::rectText(shown));
    }

    // The keyboard is in it.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != top && !top->isAncestorOf(focus)))
        return QStringLiteral("the keyboard is on %1, not in %2").arg(focus ? nameOf(focus) : QStringLiteral("nothing"), name);

    // Its texts quote, they do not hold whole texts.
    bool quoted = quote.isEmpty();
    for (QLabel *label : top->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (!label->isVisible() || text.isEmpty())
            continue;
        if (text.size() > mostCharacters)
            return QStringLiteral("a label of %1 holds %2 characters").arg(name).arg(text.size());
        const bool quoting = !quote.isEmpty() && text.contains(quote);
        quoted = quoted || quoting;
        if (scrolled(label, top))
            continue;
        if (quoting && text.size() > quoteCharacters)
            return QStringLiteral("a label of %1 quoting %2 holds %3 characters").arg(name, quote).arg(text.size());
        const int lines = linesOf(label);
        if (lines > mostLines)
            return QStringLiteral("a label of %1 takes %2 lines: %3").arg(name).arg(lines).arg(text.left(60));
    }
    if (!quoted)
        return QStringLiteral("no label of %1 shows %2").arg(name, quote);
    return {};
}

} // namespace

std::optional<QString> check(const QString &verb, const QString &rest)
{
    if (verb == u"framed")
        return framed(rest.trimmed());
    return std::nullopt;
}

} // namespace UiScriptDialogs
