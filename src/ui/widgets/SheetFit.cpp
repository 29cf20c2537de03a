/*
 * Keeps a dialog's height matched to what its scrolled content needs at the current width. follow
 * creates a Follower whose QObject parent is the sheet, so it is deleted with the sheet. The
 * Follower filters events from the content and the sheet, and on layout requests, shows and sheet
 * resizes it calls m_fitLater, which runs fit. fit sets the scroll area's minimum height to the
 * content's height plus its frame, capped by `most`, by the screen's available height and by the
 * room the sheet's other parts take. It then resizes the sheet to match and moves a visible sheet
 * to the spot FrameRules::windowPlace gives.
 */
#include "ui/widgets/SheetFit.h"

#include "ui/widgets/FrameRules.h"
#include "ui/widgets/OncePerTurn.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <algorithm>

namespace {

class Follower : public QObject {
public:
    Follower(QDialog *sheet, QScrollArea *scroll, int most)
        : QObject(sheet), m_sheet(sheet), m_scroll(scroll), m_most(most), m_fitLater(oncePerTurn(this, [this] { fit(); }))
    {
        // Only a content widget already set when follow is called gets the filter; fit itself
        // always reads the scroll area's current widget.
        if (QWidget *content = scroll->widget())
            content->installEventFilter(this);
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::LayoutRequest || type == QEvent::Show || (watched == m_sheet && type == QEvent::Resize))
            m_fitLater();
        // Returning false passes every event on to its target; the filter only watches.
        return false;
    }

private:
    void fit()
    {
        QWidget *content = m_scroll ? m_scroll->widget() : nullptr;
        if (!m_sheet || !content)
            return;
        const int width = m_scroll->viewport()->width();
        // Wrapping content is measured at the viewport's actual width; other content reports its
        // preferred height.
        const int needed = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int frame = m_scroll->frameWidth() * 2;
        // What the sheet holds besides the scrolled content: title, buttons, margins.
        const int around = m_sheet->height() - m_scroll->height();
        int most = m_most;
        const QScreen *screen = m_sheet->screen();
        const QMargins margins = m_sheet->windowHandle() ? m_sheet->windowHandle()->frameMargins() : QMargins();
        if (screen)
            most = std::min(most, screen->availableGeometry().height() - margins.top() - margins.bottom());
        // Example: needed 500, frame 2, most 600, around 120 gives a cap of 480, so the scroll
        // area gets 480 and the sheet 600, and the rest scrolls. If around is at least most, the
        // cap and the height are 0.
        const int height = std::clamp(needed + frame, 0, std::max(0, most - around));
        // The sheet's resize sends it a Resize event, which schedules another fit; because nothing
        // has changed by then, this check makes that second pass do nothing.
        if (m_scroll->minimumHeight() != height) {
            m_scroll->setMinimumHeight(height);
            m_sheet->resize(m_sheet->width(), std::min(most, around + height));
        }
        // Grown, it stays on the screen.
        if (screen && m_sheet->isVisible()) {
            const QRect shown = m_sheet->frameGeometry();
            const QRect place = FrameRules::windowPlace(shown, screen->availableGeometry());
            if (place.topLeft() != shown.topLeft())
                m_sheet->move(place.topLeft());
        }
    }

    QPointer<QDialog> m_sheet;
    QPointer<QScrollArea> m_scroll;
    int m_most;
    std::function<void()> m_fitLater;  // a burst of events fits once
};

} // namespace

namespace SheetFit {

// The Follower is not kept here because the sheet owns it; the QPointers let fit return early if
// the scroll area is destroyed before the sheet.
void follow(QDialog *sheet, QScrollArea *scroll, int most) { new Follower(sheet, scroll, most); }

} // namespace SheetFit
