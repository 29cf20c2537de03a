/*
 * Attaches one keeper object to a dialog, as the dialog's child, so that it lives and dies with
 * the dialog. The keeper filters the dialog's events: showing it, resizing it, a screen change or
 * a change of the frame's margins asks for a fit. Requests go through `oncePerTurn`, so a burst of
 * events fits once. A fit shrinks the dialog to the screen's free area minus its frame and moves
 * the frame inside that area. On the first fit after a show, it also activates the dialog and
 * gives it the keyboard.
 */
#include "ui/widgets/DialogFit.h"

#include "ui/widgets/FrameRules.h"
#include "ui/widgets/OncePerTurn.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The control the keyboard goes to when the dialog opens: its default
// button, else its first control.
QWidget *keyboardControl(QWidget *dialog)
{
    // Only a default button that is visible and enabled counts; otherwise the first control
    // reached by Tab.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isDefault() && button->isVisible() && button->isEnabled())
            return button;
    return DialogFit::firstControl(dialog);
}

class Keeper : public QObject {
public:
    explicit Keeper(QWidget *dialog) : QObject(dialog), m_dialog(dialog), m_fitLater(oncePerTurn(this, [this] { fit(); }))
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_focusDue = true;
            m_fitLater();
            break;
        case QEvent::Resize:
        case QEvent::ScreenChangeInternal:
            // Hidden dialogs are not fitted here; their Show event schedules the fit.
            if (m_dialog->isVisible())
                m_fitLater();
            break;
        case QEvent::Move:
            // The window manager tells the frame after the window shows; a
            // person who moves the dialog afterwards may move it where they like.
            if (m_dialog->isVisible() && margins() != m_margins)
                m_fitLater();
            break;
        default: break;
        }
        return false;
    }

private:
    void fit()
    {
        // The dialog may have been destroyed or hidden between the request and this deferred call.
        if (!m_dialog || !m_dialog->isVisible())
            return;
        if (const QScreen *screen = m_dialog->screen()) {
            const QRect free = screen->availableGeometry();
            m_margins = margins();
            const QSize most = DialogFit::mostInside(free, m_margins);
            const QSize size = m_dialog->size();
            if (size.width() > most.width() || size.height() > most.height()) {
                const QSize bounded = size.boundedTo(most);
                // A dialog that fixed its size (a message box does) keeps the bounded one.
                m_dialog->setMinimumSize(m_dialog->minimumSize().boundedTo(bounded));
                // Capping the maximum keeps later resizes from growing the dialog past the free
                // area again.
                m_dialog->setMaximumSize(m_dialog->maximumSize().boundedTo(most));
                m_dialog->resize(bounded);
            }
            const QRect frame = m_dialog->frameGeometry();
            // The frame, not the inside, is placed, so the title bar also stays inside the free
            // area.
            const QRect place = FrameRules::windowPlace(frame, free);
            if (place.topLeft() != frame.topLeft())
                m_dialog->move(place.topLeft());
        }
        // Focus is handled once per show: the flag is read and cleared in one step.
        if (std::exchange(m_focusDue, false)) {
            QWidget *focus = QApplication::focusWidget();
            if (!m_dialog->isActiveWindow())
                m_dialog->activateWindow();
            // Focus is moved only while the application's focus lies outside the dialog; the
            // dialog's own remembered focus widget is preferred to the computed control.
            if (!focus || (focus != m_dialog && !m_dialog->isAncestorOf(focus)))
                if (QWidget *control = m_dialog->focusWidget() ? m_dialog->focusWidget() : keyboardControl(m_dialog))
                    control->setFocus(Qt::ActiveWindowFocusReason);
        }
    }

    // Without a native window handle, the frame counts as having no margins.
    QMargins margins() const { return m_dialog->windowHandle() ? m_dialog->windowHandle()->frameMargins() : QMargins(); }

    QPointer<QWidget> m_dialog;
    QMargins m_margins;  // the frame's margins at the last fit
    bool m_focusDue = false;
    std::function<void()> m_fitLater;  // a burst of events fits once
};

} // namespace

namespace DialogFit {

QWidget *firstControl(QWidget *top, bool skipScrollAreas)
{
    // The focus chain is circular, so the walk stops when it comes back to `top` or runs out.
    for (QWidget *w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
        if (top->isAncestorOf(w) && w->isVisibleTo(top) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !(skipScrollAreas && qobject_cast<QAbstractScrollArea *>(w)))
            return w;
    return nullptr;
}

QSize mostInside(const QRect &free, const QMargins &margins)
{
    // Example: free area 1920×1040 with margins 1, 30, 1, 1 gives 1918×1009; neither side drops
    // below 1.
    return {std::max(1, free.width() - margins.left() - margins.right()),
            std::max(1, free.height() - margins.top() - margins.bottom())};
}

void keep(QWidget *dialog)
{
    static const char *const kept = "tessroDialogFit";
    // The dynamic property marks a dialog that already has a keeper, so repeated calls add no
    // second filter.
    if (!dialog || dialog->property(kept).toBool())
        return;
    dialog->setProperty(kept, true);
    new Keeper(dialog);
}

} // namespace DialogFit
