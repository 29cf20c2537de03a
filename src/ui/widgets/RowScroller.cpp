/*
 * Shows a row widget through a clipping window widget and moves the row left by m_offset inside
 * it. place is the one routine that sets every geometry: it first applies any pending
 * ensureVisible target, then clamps the offset to the row's width minus the window, then shows and
 * enables the arrows. Showing, resizing, the row's layout requests, arrow clicks and sideways
 * wheel turns all end in place.
 */
#include "ui/widgets/RowScroller.h"

#include "ui/widgets/Symbols.h"

#include <QEvent>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Example: at a width of 200 a sliding row shows in 200 − 2 × 24 = 152 pixels.
constexpr int kArrow = 24;  // each arrow button's width
constexpr int kLeast = 120; // the least room the row asks for between its arrows
constexpr int kSnap = 8;    // a child this near an end of the row shows that end too

} // namespace

RowScroller::RowScroller(QWidget *row, QWidget *parent) : QWidget(parent), m_row(row)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_window = new QWidget(this);
    // Reparenting into m_window means anything of the row outside the window's geometry is
    // clipped.
    m_row->setParent(m_window);
    m_row->installEventFilter(this);  // a row that changes its size places anew
    auto arrow = [this](const QString &symbol, const QString &name) {
        auto *button = new QToolButton(this);
        button->setProperty("symbol", symbol);
        button->setIconSize(QSize(12, 12));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->hide();
        return button;
    };
    m_back = arrow(QStringLiteral("chevron-left"), QStringLiteral("Nach links blättern"));
    m_forward = arrow(QStringLiteral("chevron-right"), QStringLiteral("Nach rechts blättern"));
    tint();
    // An arrow slides by half the visible width; place clamps any overshoot at the ends.
    connect(m_back, &QToolButton::clicked, this, [this] { slideBy(-windowWidth() / 2); });
    connect(m_forward, &QToolButton::clicked, this, [this] { slideBy(windowWidth() / 2); });
    place();
}

int RowScroller::rowWidth() const { return m_row->sizeHint().width(); }
int RowScroller::rowHeight() const { return m_row->sizeHint().height(); }

// The row slides only when it is strictly wider than the scroller; an equal width fits.
bool RowScroller::slides() const { return rowWidth() > width(); }

// std::max keeps the window at zero rather than negative when the scroller is narrower than both
// arrows.
int RowScroller::windowWidth() const { return slides() ? std::max(0, width() - 2 * kArrow) : width(); }

QSize RowScroller::sizeHint() const { return {rowWidth(), rowHeight()}; }

// Example: a 500-pixel row asks for at least 48 + 120 = 168; a 100-pixel row asks only for its own
// 100.
QSize RowScroller::minimumSizeHint() const { return {std::min(rowWidth(), 2 * kArrow + kLeast), rowHeight()}; }

void RowScroller::place()
{
    // The wanted child is applied before the clamp, so the offset it sets is still bounded.
    slideToWanted();
    const int h = rowHeight();
    const bool sliding = slides();
    const int left = sliding ? kArrow : 0;
    const int room = windowWidth();
    // Example: a row of 400 in a width of 200 gives a room of 152, so the offset is held within
    // 0..248.
    m_offset = std::clamp(m_offset, 0, std::max(0, rowWidth() - room));
    if (!sliding)
        m_offset = 0;
    m_window->setGeometry(left, 0, room, h);
    // Placing the row at −offset inside the window shifts its hidden part out to the left.
    m_row->setGeometry(-m_offset, 0, rowWidth(), h);
    m_back->setGeometry(0, 0, kArrow, h);
    m_forward->setGeometry(width() - kArrow, 0, kArrow, h);
    m_back->setVisible(sliding);
    m_forward->setVisible(sliding);
    m_back->setEnabled(m_offset > 0);
    // The forward arrow is disabled once the row's right end is shown.
    m_forward->setEnabled(m_offset < rowWidth() - room);
}

void RowScroller::slideBy(int pixels)
{
    // No bounds are checked here; place clamps the sum.
    m_offset += pixels;
    place();
}

void RowScroller::ensureVisible(const QWidget *child)
{
    // m_wanted is a QPointer, so a child deleted before it can be slid to becomes null and is
    // ignored.
    m_wanted = child;
    place();
}

void RowScroller::slideToWanted()
{
    // Only once the scroller has its place: before, its width says nothing.
    if (!m_wanted || !isVisible() || width() < minimumSizeHint().width())
        return;
    const QWidget *child = m_wanted;
    // The target is cleared before the slides() check, so a child in a row that already fits is
    // dropped, not kept for later.
    m_wanted = nullptr;
    if (!slides())
        return;
    // mapTo gives the child's position in row coordinates even when it sits deeper in the row.
    const QRect shown = QRect(child->mapTo(m_row, QPoint(0, 0)), child->size());
    const int room = windowWidth();
    // The row moves as little as needed: the child's left edge to the window's left, or its right
    // edge to the window's right.
    if (shown.left() < m_offset)
        m_offset = shown.left();
    else if (shown.right() + 1 > m_offset + room)
        m_offset = shown.right() + 1 - room;
    // The row's own rounded end beside the first or last child shows too.
    const int most = rowWidth() - room;
    // Example: with most = 248, an offset of 243 snaps to 248 and one of 6 snaps to 0, so the
    // row's end shows as well.
    if (m_offset <= kSnap)
        m_offset = 0;
    else if (most - m_offset <= kSnap)
        m_offset = most;
}

void RowScroller::tint()
{
    // Icons are rebuilt from the "symbol" property in the current text colour; changeEvent calls
    // this again on a palette change.
    for (QToolButton *button : {m_back, m_forward})
        button->setIcon(Symbols::icon(button->property("symbol").toString(), palette().color(QPalette::WindowText)));
}

void RowScroller::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        tint();
    QWidget::changeEvent(event);
}

void RowScroller::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

void RowScroller::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void RowScroller::wheelEvent(QWheelEvent *event)
{
    // A sideways turn slides the row; an up or down one scrolls the page as elsewhere.
    const int dx = event->angleDelta().x();
    // Ignoring the event passes vertical turns, and any turn in a row that fits, on to the parent.
    if (dx == 0 || !slides()) {
        event->ignore();
        return;
    }
    // The row slides by half the delta, with the opposite sign: a delta of 120 slides it by 60
    // pixels.
    slideBy(-dx / 2);
    event->accept();
}

bool RowScroller::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request from the row means its size hint may have changed, so the scroller's own
    // hint and the placement are updated.
    if (watched == m_row && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}
