#include "ui/widgets/PopoverPlace.h"

#include "ui/widgets/DialogFit.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace PopoverPlace {

QRect place(QSize size, const QRect &anchor, const QRect &free, bool centred)
{
    if (free.isEmpty())
        return QRect(QPoint(centred ? anchor.left() + anchor.width() / 2 - size.width() / 2 : anchor.left(), anchor.bottom() + 1), size);
    size = size.boundedTo(free.size());
    // Below the control; else above it where it fits there; else on the side
    // with more room, lower by what it lacks (its content scrolls), so the
    // control that opened it stays in sight.
    const int below = free.bottom() - anchor.bottom();
    const int above = anchor.top() - free.top();
    bool upwards = false;
    if (size.height() > below) {
        upwards = size.height() <= above || above > below;
        const int room = upwards ? above : below;
        if (size.height() > room && room >= minimumRoom)
            size.setHeight(room);
    }
    QRect rect(QPoint(centred ? anchor.left() + anchor.width() / 2 - size.width() / 2 : anchor.left(), anchor.bottom() + 1), size);
    if (upwards)
        rect.moveBottom(anchor.top() - 1);
    rect.moveLeft(std::clamp(rect.left(), free.left(), free.right() + 1 - size.width()));
    rect.moveTop(std::clamp(rect.top(), free.top(), free.bottom() + 1 - size.height()));
    return rect;
}

QRect room(const QRect &screenFree, const QRect &window)
{
    if (window.isEmpty())
        return screenFree;
    if (screenFree.isEmpty())
        return window;
    const QRect both = screenFree & window;
    return both.isEmpty() ? screenFree : both;
}

void show(QWidget *popover, QWidget *anchor, bool centred)
{
    const QRect at(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    const QWidget *window = anchor->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect free = room(screen ? screen->availableGeometry() : QRect(), inside);
    const bool fixed = popover->minimumSize() == popover->maximumSize();
    const QSize wanted = fixed ? popover->maximumSize() : popover->size();
    const QRect rect = place(wanted, at, free, centred);
    if (rect.size() != popover->size()) {
        // A popover of fixed size keeps it where the screen has room; its content scrolls.
        if (fixed)
            popover->setFixedSize(rect.size());
        else
            popover->resize(rect.size());
    }
    popover->move(rect.topLeft());
    // The keyboard goes into the popover (Escape closes it): to the control it
    // had, else to its first control.
    if (!popover->focusWidget())
        if (QWidget *control = DialogFit::firstControl(popover, true))
            control->setFocus(Qt::PopupFocusReason);
    popover->show();
}

} // namespace PopoverPlace
