/*
 * Draws one gauge card: a title, a painted ring, a dot label and a wrapped detail line in a column
 * over a faint rounded background. set() writes every piece at once and stores the tint that both
 * the ring and the dot use. The ring keeps its own fraction, text and tint, and repaints only when
 * update() is called. setUnavailable() is meant to follow set(): it overwrites the ring's figure
 * and fill, while the title, label and detail stay as set() left them.
 */
#include "ui/pages/monitor/GaugeCard.h"

#include "core/monitor/MonitorTexts.h"
#include "ui/pages/monitor/MonitorStyle.h"
#include "ui/widgets/SymbolLabel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// The ring: a track and an arc from the top, clockwise, with the figure inside.
class GaugeRing : public QWidget {
public:
    // Fixed at 90 high and at least 90 wide, so the 80-pixel ring always fits with some room
    // around it.
    explicit GaugeRing(QWidget *parent) : QWidget(parent) { setFixedHeight(90); setMinimumWidth(90); }

    double fraction = 0;  // 0…1
    QString text = QStringLiteral("0 %");
    QColor tint = MonitorStyle::green();

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal stroke = 7;
        const qreal side = 80;
        // The ring is centred in the widget and inset by half the stroke, so the 7-pixel stroke
        // stays inside an 80-pixel square; the path's rectangle is 73 across.
        const QRectF ring((width() - side) / 2 + stroke / 2, (height() - side) / 2 + stroke / 2, side - stroke, side - stroke);
        p.setPen(QPen(MonitorStyle::withAlpha(tint, 0.2), stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(ring);
        if (fraction > 0) {
            p.setPen(QPen(tint, stroke, Qt::SolidLine, Qt::RoundCap));
            // Qt counts angles in sixteenths of a degree from three o'clock, counter-clockwise.
            // 90*16 starts the arc at the top, and a negative span runs clockwise: a fraction of
            // 0.25 gives -1440, a quarter turn.
            p.drawArc(ring, 90 * 16, -int(std::lround(fraction * 360 * 16)));
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(MonitorStyle::figure(17));
        p.drawText(rect(), Qt::AlignCenter, text);
    }
};

GaugeCard::GaugeCard(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    m_title = MonitorStyle::label(QString(), MonitorStyle::headline(), this);
    m_ring = new GaugeRing(this);
    m_label = new SymbolLabel(this);
    m_label->setTextFont(MonitorStyle::callout());
    m_detail = MonitorStyle::label(QString(), MonitorStyle::caption(), this);
    m_detail->setWordWrap(true);
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, MonitorStyle::secondary(this));
    m_detail->setPalette(secondary);
    for (QLabel *l : {m_title, m_detail})
        l->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_ring);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    layout->addWidget(m_detail);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void GaugeCard::set(const QString &title, double value, SystemMonitor::Level level, const std::optional<QString> &label,
                    const std::optional<QColor> &tint, const QString &detail)
{
    m_tint = tint.value_or(MonitorStyle::levelColor(level));
    m_title->setText(title);
    // A non-finite value draws an empty ring. Other values are clamped to 0…100 first, so 130
    // fills the whole ring and -5 fills none. The text on the next line uses the raw value.
    m_ring->fraction = std::isfinite(value) ? std::clamp(value, 0.0, 100.0) / 100 : 0;
    m_ring->text = MonitorTexts::roundedPercent(value) + QStringLiteral(" %");
    m_ring->tint = m_tint;
    m_ring->setAccessibleName(m_ring->text);
    // Without a label, the dot shows the level's word.
    m_label->set(QStringLiteral("circle-fill"), label.value_or(MonitorTexts::levelWord(level)), m_tint);
    m_detail->setText(detail);
    m_ring->update();
}

void GaugeCard::setUnavailable(bool unavailable)
{
    // With false it returns at once, so the ring keeps what the last set() drew. With true it
    // empties the ring and also gives the dash as the accessible name.
    if (!unavailable)
        return;
    m_ring->fraction = 0;
    m_ring->text = QStringLiteral("–");
    m_ring->setAccessibleName(m_ring->text);
    m_ring->update();
}

QString GaugeCard::title() const { return m_title->text(); }
QString GaugeCard::valueText() const { return m_ring->text; }
QString GaugeCard::labelText() const { return m_label->text(); }
QString GaugeCard::labelSymbol() const { return m_label->symbol(); }
QString GaugeCard::detail() const { return m_detail->text(); }
void GaugeCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // 0.05 × 0.4 × 2 gives an alpha of 0.04 of the text colour, so the card's shade follows the
    // palette.
    p.fillPath(shape, MonitorStyle::withAlpha(palette().color(QPalette::WindowText), 0.05 * 0.4 * 2));
}
