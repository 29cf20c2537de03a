/*
 * Draws a segmented control. SegmentBar holds one Button per Segment in a horizontal layout and
 * stores the selected key, which each Button reads back through m_bar to paint itself raised or
 * plain. A button lays out a level dot, a symbol, the text and a badge from left to right, and
 * sizeHint adds the same widths in the same order that paintEvent draws them. A click only emits
 * selected(key); the owner then calls setSelection.
 */
#include "ui/widgets/SegmentBar.h"

#include "ui/widgets/BrandColors.h"
#include "ui/widgets/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
// kInset pads each side, kGap separates icon or badge from the text, and kIcon is the symbol's
// side.
constexpr int kInset = 12;
constexpr int kHeight = 26;
constexpr int kGap = 5;
constexpr int kIcon = 14;

QColor secondary(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    // Unselected segments draw in 55 % of the text colour.
    c.setAlphaF(0.55);
    return c;
}
} // namespace

SegmentBar::Button::Button(SegmentBar *bar, Segment segment) : QAbstractButton(bar), m_bar(bar), m_segment(std::move(segment))
{
    setObjectName(QStringLiteral("segment.") + m_segment.key);
    setToolTip(m_segment.help);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setText(m_segment.text);
}

void SegmentBar::Button::setSegment(const Segment &segment)
{
    // Only changes to what sizeHint measures trigger a relayout; a new dot level or help text only
    // repaints.
    const bool resized = segment.text != m_segment.text || segment.badge != m_segment.badge
        || segment.symbol != m_segment.symbol || segment.dotLevel.has_value() != m_segment.dotLevel.has_value();
    m_segment = segment;
    setToolTip(segment.help);
    setText(segment.text);
    if (resized)
        updateGeometry();
    update();
}

// A selection of nullopt never equals a key, so then no segment is selected.
bool SegmentBar::Button::isSelected() const { return m_bar->selection() == m_segment.key; }

QFont SegmentBar::Button::segmentFont() const
{
    QFont f = font();
    f.setPixelSize(m_segment.fontPixels);
    f.setWeight(isSelected() ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize SegmentBar::Button::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(m_segment.fontPixels);
    f.setWeight(QFont::DemiBold);  // the widest state, so selecting never moves the segments
    const QFontMetrics fm(f);
    // Example: text 60 wide with a symbol gives 24 + 60 + 19 = 103; a dot adds 13, and a badge 6
    // wide adds 5 + 6 + 10 = 21, for 137.
    int w = 2 * kInset + fm.horizontalAdvance(m_segment.text);
    if (!m_segment.symbol.isEmpty())
        w += kIcon + kGap;
    if (m_segment.dotLevel)
        w += 7 + 6;
    if (!m_segment.badge.isEmpty()) {
        QFont small = f;
        small.setPixelSize(10);
        w += kGap + QFontMetrics(small).horizontalAdvance(m_segment.badge) + 10;
    }
    return {w, kHeight};
}

void SegmentBar::Button::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const bool selected = isSelected();
    const QRectF r = QRectF(rect());
    if (selected) {
        QPainterPath shape;
        // The half-pixel inset keeps the edges crisp, and the extra pixel at the bottom leaves
        // room for the 12 % black copy drawn first, one pixel lower, as a shadow.
        shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -1.5), 7, 7);
        p.fillPath(shape.translated(0, 1), QColor(0, 0, 0, int(0.12 * 255)));
        p.fillPath(shape, pal.color(QPalette::Base));
    }
    const QColor fg = selected ? pal.color(QPalette::WindowText) : secondary(pal);
    const QFont f = segmentFont();
    p.setFont(f);
    qreal x = kInset;
    // The dot, icon, text and badge are all centred on this line.
    const qreal mid = r.height() / 2;
    if (m_segment.dotLevel) {
        p.setPen(Qt::NoPen);
        p.setBrush(BrandColors::levelColor(*m_segment.dotLevel));
        p.drawEllipse(QRectF(x, mid - 3.5, 7, 7));
        x += 7 + 6;
    }
    if (!m_segment.symbol.isEmpty()) {
        const QPixmap pm = Symbols::pixmap(m_segment.symbol, kIcon, fg, devicePixelRatioF());
        p.drawPixmap(QPointF(x, mid - kIcon / 2.0), pm);
        x += kIcon + kGap;
    }
    p.setPen(fg);
    const QFontMetricsF fm(f);
    // Offsetting the baseline by half of ascent minus descent centres the glyphs vertically on
    // mid.
    p.drawText(QPointF(x, mid + (fm.ascent() - fm.descent()) / 2), m_segment.text);
    x += fm.horizontalAdvance(m_segment.text);
    if (!m_segment.badge.isEmpty()) {
        QFont small = f;
        small.setPixelSize(10);
        small.setWeight(QFont::DemiBold);
        const QFontMetricsF sm(small);
        x += kGap;
        // The capsule is 16 high around mid and 5 wider than the badge on each side; a radius of 8
        // rounds its ends fully.
        const QRectF capsule(x, mid - 8, sm.horizontalAdvance(m_segment.badge) + 10, 16);
        QColor fill = pal.color(QPalette::WindowText);
        fill.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(capsule, 8, 8);
        p.setFont(small);
        p.setPen(fg);
        p.drawText(capsule, Qt::AlignCenter, m_segment.badge);
    }
}

SegmentBar::SegmentBar(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
}

void SegmentBar::setSegments(const QList<Segment> &segments)
{
    // Same keys in the same order: update in place, so hover and focus stay.
    bool same = segments.size() == m_buttons.size();
    for (qsizetype i = 0; same && i < segments.size(); ++i)
        same = m_buttons[i]->segment().key == segments[i].key;
    if (same) {
        for (qsizetype i = 0; i < segments.size(); ++i)
            m_buttons[i]->setSegment(segments[i]);
        return;
    }
    // Deleting the buttons also removes them from the layout.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const Segment &segment : segments) {
        auto *button = new Button(this, segment);
        const QString key = segment.key;
        // The key is copied into the lambda so each button reports its own segment.
        connect(button, &QAbstractButton::clicked, this, [this, key] { emit selected(key); });
        layout()->addWidget(button);
        m_buttons.append(button);
    }
    updateGeometry();
}

QList<SegmentBar::Segment> SegmentBar::segments() const
{
    QList<Segment> list;
    for (Button *b : m_buttons)
        list.append(b->segment());
    return list;
}

void SegmentBar::setSelection(const std::optional<QString> &key)
{
    // Setting the same selection again skips the repaint.
    if (key == m_selection)
        return;
    m_selection = key;
    // The sizes stay as they are because sizeHint always measures in DemiBold; only the painting
    // changes.
    for (Button *b : m_buttons)
        b->update();
}

SegmentBar::Button *SegmentBar::button(const QString &key) const
{
    for (Button *b : m_buttons)
        if (b->segment().key == key)
            return b;
    return nullptr;
}

void SegmentBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.07);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The background is a 9-radius rounded rectangle in 7 % of the text colour, behind all the
    // buttons.
    p.drawRoundedRect(QRectF(rect()), 9, 9);
}
