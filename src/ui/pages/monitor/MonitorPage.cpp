/*
 * Builds the monitor page as a scrolling column of cards and refreshes it from the SystemMonitor's
 * readings. The constructor creates every widget once and keeps pointers to the ones render()
 * rewrites. render() reads one Readings snapshot and pushes it into each card. renderMemory()
 * tears down and rebuilds the memory rows, because their count follows the loaded models. The
 * monitor's change signal calls render() directly, while store and text-slot signals go through
 * one atMostEvery callback.
 */
#include "ui/pages/monitor/MonitorPage.h"
#include "ui/widgets/OncePerTurn.h"

#include "core/monitor/MonitorTexts.h"
#include "core/monitor/SystemMonitor.h"
#include "core/service/JobActions.h"
#include "core/service/TextSlots.h"
#include "ui/pages/monitor/CoreBars.h"
#include "ui/pages/monitor/GaugeCard.h"
#include "ui/pages/monitor/HistoryChart.h"
#include "ui/pages/monitor/MonitorStyle.h"
#include "ui/widgets/BrandColors.h"
#include "ui/widgets/Page.h"
#include "ui/widgets/ViewStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// A rounded background of one colour behind a widget's content.
class Rounded : public QWidget {
public:
    // Fill and radius are fixed at construction. The widget only paints the rounded shape, and its
    // layout's children sit on top.
    Rounded(QColor fill, qreal radius, QWidget *parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// Recolours only the text role of the label's own palette copy; its other roles stay as they were.
void colour(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

MonitorPage::MonitorPage(const WindowPieces &pieces, QWidget *parent)
    : QScrollArea(parent), m_monitor(pieces.monitor), m_store(pieces.store), m_textSlots(pieces.textSlots)
{
    setObjectName(QStringLiteral("monitorPage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // no bar while everything shows
    // The content widget has no parent here. setWidget() at the end hands it to the scroll area,
    // which, with setWidgetResizable(true), stretches it to the viewport.
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);

    stack->addWidget(ViewStyle::label(Pages::title(Page::monitor), ViewStyle::system(26, QFont::Bold),
                                      ViewStyle::Tint::primary, content));

    // render() fills this box with one line per piece of advice and hides it when there is none.
    m_warnings = new Rounded(MonitorStyle::withAlpha(MonitorStyle::orange(), 0.10), 10, content);
    m_warnings->setObjectName(QStringLiteral("warnings"));
    m_warningLines = new QVBoxLayout(m_warnings);
    m_warningLines->setContentsMargins(12, 12, 12, 12);
    m_warningLines->setSpacing(6);
    stack->addWidget(m_warnings);

    auto *gauges = new QHBoxLayout;
    gauges->setSpacing(16);
    for (int i = 0; i < 3; ++i) {
        m_gauges[i] = new GaugeCard(content);
        // An equal stretch of 1 shares the row evenly. When the GPU card is hidden, the other two
        // take its space.
        gauges->addWidget(m_gauges[i], 1);
    }
    stack->addLayout(gauges);

    // titledCard() writes the card's inner layout through this pointer, so it is valid only after
    // the call on the next line.
    QVBoxLayout *history = nullptr;
    stack->addWidget(titledCard(QStringLiteral("Verlauf – letzte 5 Minuten"), &history));
    // Created without a parent; adding it to the card's layout reparents it into the card.
    m_chart = new HistoryChart;
    history->addWidget(m_chart);

    QVBoxLayout *cores = nullptr;
    stack->addWidget(titledCard(QStringLiteral("Prozessorkerne"), &cores));
    m_cores = new CoreBars(CoreBars::Style::page);
    cores->addWidget(m_cores);
    // What the bars' colours stand for: the dials' coloured dots and words.
    m_coreLegend = MonitorStyle::coreLegend(MonitorStyle::caption());
    cores->addWidget(m_coreLegend);
    m_coresNote = MonitorStyle::label(QString(), MonitorStyle::caption());
    m_coresNote->setWordWrap(true);
    colour(m_coresNote, MonitorStyle::secondary(this));
    cores->addWidget(m_coresNote);

    // The layout is kept because renderMemory() empties and refills it on every render.
    m_memoryCard = titledCard(QStringLiteral("Wer den Speicher belegt"), &m_memoryRows);
    stack->addWidget(m_memoryCard);

    QVBoxLayout *queues = nullptr;
    stack->addWidget(titledCard(QStringLiteral("Warteschlangen"), &queues));
    const char *labels[3] = {"Text an die Engines", "Bild, Sprache, Musik", "Temperatur"};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        QLabel *name = MonitorStyle::label(QString::fromUtf8(labels[i]), QApplication::font());
        colour(name, MonitorStyle::secondary(this));
        name->setMinimumWidth(160);
        m_queueValues[i] = MonitorStyle::label(QString(), QApplication::font());
        // Only the temperature's name label is kept, since only that row is hidden and shown
        // again.
        if (i == 2)
            m_thermalName = name;
        row->addWidget(name);
        row->addWidget(m_queueValues[i]);
        row->addStretch(1);
        queues->addLayout(row);
    }
    stack->addStretch(1);
    setWidget(content);

    // Without a monitor, nothing renders after construction. Its changed signal reaches render()
    // directly, without the throttling the store's signals get.
    if (m_monitor)
        connect(m_monitor, &SystemMonitor::changed, this, &MonitorPage::render);
    if (m_store) {
        // The text limit ("höchstens") follows the working flag.
        // Text slots change several times per request: the page follows at most every liveRefreshMs.
        const auto later = atMostEvery(this, liveRefreshMs, [this] { render(); });
        // The explicit list type lets a JobSource signal and a JobActions signal share one loop as
        // pointers to members of JobActions.
        for (auto signal : std::initializer_list<void (JobActions::*)()>{&JobSource::jobsChanged, &JobActions::isWorkingChanged})
            connect(m_store, signal, this, later);
        // Text slots are connected only when a store exists as well, and are skipped when the
        // pieces carry none.
        for (auto signal : {&TextSlots::textActiveChanged, &TextSlots::textWaitingChanged})
            if (m_textSlots)
                connect(m_textSlots, signal, this, later);
    }
    // One render now, so the page shows the current readings before the first signal arrives.
    render();
}

QWidget *MonitorPage::titledCard(const QString &title, QVBoxLayout **content)
{
    // The card starts without a parent and is adopted by the layout the caller adds it to. Its
    // fill is 4 % of the page's text colour, so it follows the palette.
    auto *card = new Rounded(MonitorStyle::withAlpha(palette().color(QPalette::WindowText), 0.04), 12, nullptr);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // The title is the layout's first item; renderMemory() keeps index 0 when clearing because of
    // this.
    layout->addWidget(MonitorStyle::label(title, MonitorStyle::headline()));
    *content = layout;
    return card;
}

void MonitorPage::render()
{
    // Without a monitor, render() leaves the widgets as they were built.
    if (!m_monitor)
        return;
    const SystemMonitor::Readings &r = m_monitor->readings();
    const QDateTime now = m_monitor->now();

    // Warnings: absent when there is nothing to warn about.
    const QStringList advice = MonitorTexts::advice(r);
    MonitorStyle::setWarnings(m_warningLines, advice, QApplication::font());
    m_warnings->setVisible(!advice.isEmpty());

    const QColor brand = BrandColors::brand(palette());
    // The GPU dial passes Level::ok with an explicit brand tint, so its colour never follows a
    // load level. Its word comes from gpuWord.
    m_gauges[0]->set(QStringLiteral("Grafikeinheit (Ø 1 min)"), r.recentGPUAverage(now), SystemMonitor::Level::ok,
                     MonitorTexts::gpuWord(r, now), brand, MonitorTexts::gpuPageDetail(r));
    // This must come after set(): set() writes the average, and for a missing GPU this call
    // overwrites it with the dash.
    m_gauges[0]->setUnavailable(!r.gpuAvailable);
    // No dial for a graphics unit that gives no reading (or for none at all).
    m_gauges[0]->setVisible(r.gpuAvailable);
    m_gauges[1]->set(QStringLiteral("Arbeitsspeicher"), r.memoryPercent(), r.memoryLevel(), std::nullopt, std::nullopt,
                     MonitorTexts::memoryDetail(r));
    m_gauges[2]->set(QStringLiteral("Prozessor"), r.cpu, r.cpuLevel(), std::nullopt, std::nullopt, MonitorTexts::cpuPageDetail(r));

    m_chart->setHistory(r.history, r.gpuAvailable, now);

    QList<CoreBars::Column> columns;
    // One column per core, in the order of Readings::cores. Each colour comes from that core's own
    // load, not from the processor level.
    for (int i = 0; i < r.cores.size(); ++i)
        columns.append({r.cores[i], MonitorStyle::loadColor(r.cores[i]), MonitorTexts::coreLetter(r, i),
                        MonitorTexts::pageCoreToolTip(i, r.cores[i])});
    m_cores->setColumns(columns);
    m_coresNote->setText(MonitorTexts::coresNote(r));
    // Before the second sample there are no bars to explain.
    m_coreLegend->setVisible(!columns.isEmpty());
    m_coresNote->setVisible(!columns.isEmpty());

    // renderMemory() reads the readings without checking the monitor. It runs only from here,
    // after that check.
    renderMemory();

    // Without a store, the text and media rows keep their earlier text, empty if never set. The
    // text row also needs text slots.
    if (m_store) {
        if (m_textSlots)
            m_queueValues[0]->setText(MonitorTexts::pageTextQueue(*m_textSlots));
        m_queueValues[1]->setText(MonitorTexts::mediaQueueText(*m_store));
    }
    m_queueValues[2]->setText(MonitorTexts::thermalWord(r.thermal));
    // An unknown temperature hides both the name and the value. The text is still set above, so it
    // is ready when a reading appears.
    const bool thermal = r.thermal != SystemMonitor::Thermal::unknown;
    m_thermalName->setVisible(thermal);
    m_queueValues[2]->setVisible(thermal);
}

void MonitorPage::renderMemory()
{
    const SystemMonitor::Readings &r = m_monitor->readings();
    // Keep the title (first item); rebuild the rest.
    while (m_memoryRows->count() > 1) {
        QLayoutItem *item = m_memoryRows->takeAt(1);
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            MonitorStyle::clear(inner), delete inner;
        delete item;
    }
    const QColor secondary = MonitorStyle::secondary(this);
    // With no occupants, one placeholder line stands in, and the swap row still follows.
    if (r.occupants.isEmpty()) {
        QLabel *none = MonitorStyle::label(QStringLiteral("Gerade ist kein Modell geladen."), QApplication::font());
        none->setObjectName(QStringLiteral("noModel"));
        colour(none, secondary);
        m_memoryRows->addWidget(none);
    }
    for (const SystemMonitor::Occupant &o : r.occupants) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("occupantRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel *engine = MonitorStyle::label(o.engine, QApplication::font(), row);
        engine->setFixedWidth(110);
        colour(engine, secondary);
        QLabel *name = MonitorStyle::label(o.name, QApplication::font(), row);
        // An Ignored width lets a long model name shrink instead of widening the card; the tooltip
        // keeps the full name.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setToolTip(o.name);
        QLabel *bytes = MonitorStyle::label(MonitorTexts::gigabytes(o.bytes), QApplication::font(), row);
        line->addWidget(engine);
        line->addWidget(name, 1);
        line->addWidget(bytes);
        m_memoryRows->addWidget(row);
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("occupantBar"));
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        // The range is per mille of total memory: 8e9 bytes of 32e9 give 250. A total of zero or a
        // non-finite size gives 0, and a size above the total is clamped to 1000.
        bar->setRange(0, 1000);
        const double total = r.memoryTotal;
        bar->setValue(total > 0 && std::isfinite(o.bytes) ? int(std::lround(std::clamp(o.bytes, 0.0, total) / total * 1000)) : 0);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, MonitorStyle::blue());
        bar->setPalette(palette);
        m_memoryRows->addWidget(bar);
    }
    // The swap row closes the card on every render, whether or not any models are listed.
    auto *swap = new QWidget;
    swap->setObjectName(QStringLiteral("swapRow"));
    auto *line = new QHBoxLayout(swap);
    line->setContentsMargins(0, 0, 0, 0);
    QLabel *title = MonitorStyle::label(QStringLiteral("Ausgelagert"), QApplication::font(), swap);
    title->setFixedWidth(110);
    colour(title, secondary);
    QLabel *text = MonitorStyle::label(MonitorTexts::swapText(r), QApplication::font(), swap);
    text->setObjectName(QStringLiteral("swapText"));
    colour(text, secondary);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel *figure = MonitorStyle::label(MonitorTexts::gigabytes(r.swapUsed), QApplication::font(), swap);
    figure->setObjectName(QStringLiteral("swapFigure"));
    // Only the figure turns orange when swapIsAlarming says so; the text next to it stays
    // secondary.
    if (MonitorTexts::swapIsAlarming(r))
        colour(figure, MonitorStyle::orange());
    line->addWidget(title);
    line->addWidget(text, 1);
    line->addWidget(figure);
    m_memoryRows->addWidget(swap);
}
