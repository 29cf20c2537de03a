/*
 * Builds the compact monitor panel, a narrower scrolling column showing the same readings as the
 * page in another arrangement. The constructor calls the build helpers in display order, then
 * follow() wires the signals and one render() fills everything. render() reads one Readings
 * snapshot, rewrites the badge, warnings, three load sections, core bars and queue rows, and
 * rebuilds the whole memory block on every call. Renders are triggered by the monitor, the store,
 * the text slots and an optional ServiceHost.
 */
#include "ui/pages/monitor/MonitorPanel.h"
#include "ui/widgets/OncePerTurn.h"

#include "core/config/EnginePlatform.h"
#include "core/monitor/MonitorTexts.h"
#include "core/monitor/SystemMonitor.h"
#include "core/service/JobActions.h"
#include "core/service/LocalEngines.h"
#include "core/service/TextSlots.h"
#include "core/service/ServiceHost.h"
#include "ui/pages/monitor/CoreBars.h"
#include "ui/pages/monitor/MonitorStyle.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/pages/monitor/Sparkline.h"
#include "ui/widgets/BrandColors.h"
#include "ui/widgets/CardBackground.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

class RoundedPanel : public QWidget {
public:
    // Paints its rectangle as one rounded shape in fill. fill and radius are public; a change to
    // either shows only at the next repaint.
    RoundedPanel(QColor fill, qreal radius, QWidget *parent) : QWidget(parent), fill(fill), radius(radius) {}
    QColor fill;
    qreal radius;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(shape, fill);
    }
};

void colourLabel(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Keeps the application font's family but replaces its size with a fixed pixel size and sets the
// given weight.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

MonitorPanel::MonitorPanel(const WindowPieces &pieces, QWidget *parent)
    : QScrollArea(parent), m_monitor(pieces.monitor), m_store(pieces.store), m_textSlots(pieces.textSlots),
      m_engines(pieces.engines)
{
    setObjectName(QStringLiteral("monitorPanel"));
    setAccessibleName(QStringLiteral("Auslastung"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // no bar while everything shows
    // There is no horizontal bar, so content must fit the panel's width; long model names below
    // use an Ignored size policy for this reason.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Window);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(18);
    // The build order is the visual order. buildLoadCard must run before render(), because it
    // fills m_sections.
    buildHeadline(stack, content);
    stack->addWidget(buildLoadCard(content));
    buildCores(stack, content);
    m_memoryRows = new QVBoxLayout;
    m_memoryRows->setSpacing(8);
    stack->addLayout(m_memoryRows);
    buildQueues(stack);
    stack->addStretch(1);
    setWidget(content);
    // Signals are connected only after every widget exists, and render() fills the widgets once
    // before any signal arrives.
    follow(pieces.host);
    render();
}

void MonitorPanel::buildHeadline(QVBoxLayout *stack, QWidget *content)
{
    auto *headline = new QHBoxLayout;
    headline->addWidget(MonitorStyle::label(QStringLiteral("Auslastung"), MonitorStyle::headline()));
    headline->addStretch(1);
    m_badge = new SymbolLabel;
    m_badge->setObjectName(QStringLiteral("badge"));
    QFont badgeFont = MonitorStyle::caption();
    badgeFont.setWeight(QFont::Medium);
    m_badge->setTextFont(badgeFont);
    // The badge is a capsule whose symbol, text and colour render() sets from the overall level.
    m_badge->setCapsule(true);
    headline->addWidget(m_badge);
    stack->addLayout(headline);

    m_warnings = new RoundedPanel(MonitorStyle::withAlpha(MonitorStyle::orange(), 0.10), 10, content);
    m_warnings->setObjectName(QStringLiteral("warnings"));
    m_warningLines = new QVBoxLayout(m_warnings);
    m_warningLines->setContentsMargins(10, 10, 10, 10);
    m_warningLines->setSpacing(6);
    stack->addWidget(m_warnings);
}

QWidget *MonitorPanel::buildLoadCard(QWidget *content)
{
    auto *card = new CardBackground(content);
    card->setObjectName(QStringLiteral("loadCard"));
    auto *cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(0, 0, 0, 0);
    cardStack->setSpacing(0);
    const char *titles[3] = {"Grafikeinheit", "Arbeitsspeicher", "Prozessor"};
    for (int i = 0; i < 3; ++i) {
        // A divider goes above sections 1 and 2 but is stored on the section before it. Section 0
        // therefore owns the line under it, and hiding the GPU section hides that line too.
        // Section 2 gets no divider.
        if (i > 0) {
            auto *divider = new QFrame(card);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60)"));
            cardStack->addWidget(divider);
            m_sections[i - 1].divider = divider;
        }
        m_sections[i].box = buildSection(m_sections[i], QString::fromUtf8(titles[i]), card);
        cardStack->addWidget(m_sections[i].box);
    }
    return card;
}

QWidget *MonitorPanel::buildSection(Section &s, const QString &title, QWidget *card)
{
    const QColor secondary = MonitorStyle::secondary(this);
    auto *section = new QWidget(card);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Title, word and figure share one baseline, even though their font sizes differ.
    row->addWidget(MonitorStyle::label(title, systemFont(13, QFont::Medium)), 0, Qt::AlignBaseline);
    row->addStretch(1);
    s.word = MonitorStyle::label(QString(), MonitorStyle::caption());
    colourLabel(s.word, secondary);
    s.figure = MonitorStyle::label(QString(), systemFont(20, QFont::DemiBold));
    // A minimum width of 56 with right alignment keeps the three sections' figures in one
    // right-hand column as their digits change.
    s.figure->setMinimumWidth(56);
    s.figure->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    s.figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(s.word, 0, Qt::AlignBaseline);
    row->addWidget(s.figure, 0, Qt::AlignBaseline);
    layout->addLayout(row);
    // The sparkline takes the section's title. render() later feeds it one value per sample.
    s.sparkline = new Sparkline(title, section);
    layout->addWidget(s.sparkline);
    s.detail = MonitorStyle::label(QString(), MonitorStyle::caption());
    s.detail->setWordWrap(true);
    colourLabel(s.detail, secondary);
    layout->addWidget(s.detail);
    return section;
}

void MonitorPanel::buildCores(QVBoxLayout *stack, QWidget *content)
{
    auto *cores = new QVBoxLayout;
    cores->setSpacing(8);
    auto *coresRow = new QHBoxLayout;
    QLabel *coresTitle = MonitorStyle::label(QStringLiteral("Prozessorkerne"), MonitorStyle::caption(true));
    colourLabel(coresTitle, MonitorStyle::secondary(this));
    coresRow->addWidget(coresTitle);
    coresRow->addStretch(1);
    // render() fills this from MonitorTexts::coresHeading. The tertiary colour sets it below the
    // title.
    m_coresHeading = MonitorStyle::label(QString(), MonitorStyle::caption2());
    colourLabel(m_coresHeading, MonitorStyle::tertiary(this));
    coresRow->addWidget(m_coresHeading);
    cores->addLayout(coresRow);
    m_cores = new CoreBars(CoreBars::Style::panel, content);
    cores->addWidget(m_cores);
    // The bars take the page's load colours: the same legend says what they mean.
    m_coreLegend = MonitorStyle::coreLegend(MonitorStyle::caption2(), content);
    cores->addWidget(m_coreLegend);
    stack->addLayout(cores);
}

void MonitorPanel::buildQueues(QVBoxLayout *stack)
{
    const QColor secondary = MonitorStyle::secondary(this);
    auto *queues = new QVBoxLayout;
    queues->setSpacing(5);
    QLabel *queuesTitle = MonitorStyle::label(QStringLiteral("Warteschlangen"), MonitorStyle::caption(true));
    colourLabel(queuesTitle, secondary);
    queues->addWidget(queuesTitle);
    const char *labels[5] = {"Text", "Bild, Sprache, Musik", "Bildmodell", "Audiodienst", "Temperatur"};
    // The image model and the audio service have no row where their engines cannot run.
    const bool shown[5] = {true, true, EngineKinds::runsHere(EngineKind::flux), EngineKinds::runsHere(EngineKind::mlxAudio), true};
    // Every row is built, hidden ones included, so m_queueValues holds five labels and render()
    // can write all of them. Later, only the temperature row's visibility changes.
    for (int i = 0; i < 5; ++i) {
        auto *row = new QHBoxLayout;
        QLabel *name = MonitorStyle::label(QString::fromUtf8(labels[i]), MonitorStyle::caption());
        colourLabel(name, secondary);
        m_queueValues[i] = MonitorStyle::label(QString(), MonitorStyle::caption());
        name->setVisible(shown[i]);
        m_queueValues[i]->setVisible(shown[i]);
        // Only the temperature's name is kept, for render() to toggle.
        if (i == 4)
            m_thermalName = name;
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(m_queueValues[i]);
        queues->addLayout(row);
    }
    stack->addLayout(queues);
}

void MonitorPanel::follow(ServiceHost *host)
{
    // The monitor and host signals call render() directly. Only the store and text-slot signals go
    // through the shared atMostEvery callback.
    if (m_monitor)
        connect(m_monitor, &SystemMonitor::changed, this, &MonitorPanel::render);
    if (m_store) {
        // Text slots change several times per request: the panel follows at most every liveRefreshMs.
        const auto later = atMostEvery(this, liveRefreshMs, [this] { render(); });
        // Model-loaded and audio-running feed the image-model and audio-service rows, so they join
        // the job signal here. The explicit list type lets members of JobSource and JobActions
        // share one loop.
        for (auto signal : std::initializer_list<void (JobActions::*)()>{&JobSource::jobsChanged, &JobActions::isModelLoadedChanged, &JobActions::isAudioRunningChanged})
            connect(m_store, signal, this, later);
        for (auto signal : {&TextSlots::textActiveChanged, &TextSlots::textWaitingChanged})
            if (m_textSlots)
                connect(m_textSlots, signal, this, later);
    }
    // The host may be null; without it, server-state changes do not trigger a render.
    if (host)
        connect(host, &ServiceHost::serverStateChanged, this, &MonitorPanel::render);
}

void MonitorPanel::render()
{
    // Without a monitor there are no readings, so the panel stays as it was built.
    if (!m_monitor)
        return;
    const SystemMonitor::Readings &r = m_monitor->readings();
    const QDateTime now = m_monitor->now();
    const QColor brand = BrandColors::brand(palette());
    const QColor secondary = MonitorStyle::secondary(this);

    const SystemMonitor::Level overall = MonitorTexts::overallLevel(r);
    const QColor levelColor = MonitorStyle::levelColor(overall);
    // check-lg for Level::ok and a warning triangle for every other level; the text and colour
    // follow the same level.
    m_badge->set(overall == SystemMonitor::Level::ok ? QStringLiteral("check-lg") : QStringLiteral("exclamation-triangle-fill"),
                 MonitorTexts::overallText(overall), levelColor);

    const QStringList advice = MonitorTexts::advice(r);
    // The same advice the page shows, here in the smaller caption font.
    MonitorStyle::setWarnings(m_warningLines, advice, MonitorStyle::caption());
    m_warnings->setVisible(!advice.isEmpty());

    // GPU (only where a reading exists), memory, processor.
    m_sections[0].box->setVisible(r.gpuAvailable);
    // The divider stored on section 0 is the one below it, so the GPU section and its separator
    // vanish together.
    m_sections[0].divider->setVisible(r.gpuAvailable);
    m_sections[0].word->setText(MonitorTexts::gpuWord(r, now));
    // The GPU figure puts "Ø " before the recent average from recentGPUAverage and shows a dash
    // when there is no reading. The memory and processor figures show current values instead.
    m_sections[0].figure->setText(r.gpuAvailable ? QStringLiteral("Ø ") + MonitorTexts::roundedPercent(r.recentGPUAverage(now)) + QStringLiteral(" %")
                                                 : QStringLiteral("–"));
    m_sections[0].detail->setText(MonitorTexts::gpuPanelDetail(r));
    // Each sparkline gets an accessor that picks its value from a sample. The third argument is
    // false only for an unavailable GPU.
    m_sections[0].sparkline->setHistory(r.history, [](const SystemMonitor::Sample &s) { return s.gpu; }, r.gpuAvailable, now);
    m_sections[1].word->setText(MonitorTexts::levelWord(r.memoryLevel()));
    m_sections[1].figure->setText(MonitorTexts::roundedPercent(r.memoryPercent()) + QStringLiteral(" %"));
    m_sections[1].detail->setText(MonitorTexts::memoryDetail(r));
    m_sections[1].sparkline->setHistory(r.history, [](const SystemMonitor::Sample &s) { return s.memory; }, true, now);
    m_sections[2].word->setText(MonitorTexts::levelWord(r.cpuLevel()));
    m_sections[2].figure->setText(MonitorTexts::roundedPercent(r.cpu) + QStringLiteral(" %"));
    m_sections[2].detail->setText(MonitorTexts::cpuPanelDetail(r));
    m_sections[2].sparkline->setHistory(r.history, [](const SystemMonitor::Sample &s) { return s.cpu; }, true, now);

    m_coresHeading->setText(MonitorTexts::coresHeading(r));
    QList<CoreBars::Column> columns;
    // The panel's columns carry no letter. The tooltip comes from panelCoreToolTip, which receives
    // the whole readings as well as the core's index and load.
    for (int i = 0; i < r.cores.size(); ++i)
        columns.append({r.cores[i], MonitorStyle::loadColor(r.cores[i]), QString(), MonitorTexts::panelCoreToolTip(r, i, r.cores[i])});
    m_cores->setColumns(columns);
    // Before the second sample there are no bars to explain.
    m_coreLegend->setVisible(!columns.isEmpty());

    // Memory block.
    MonitorStyle::clear(m_memoryRows);
    // clear() above removes every row, the title included, so the title is created again on each
    // render.
    QLabel *memoryTitle = MonitorStyle::label(QStringLiteral("Speicher belegt von"), MonitorStyle::caption(true));
    colourLabel(memoryTitle, secondary);
    m_memoryRows->addWidget(memoryTitle);
    if (r.occupants.isEmpty()) {
        QLabel *none = MonitorStyle::label(QStringLiteral("Gerade ist kein Modell geladen."), MonitorStyle::caption());
        none->setObjectName(QStringLiteral("noModel"));
        colourLabel(none, secondary);
        m_memoryRows->addWidget(none);
    }
    for (const SystemMonitor::Occupant &o : r.occupants) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("occupantRow"));
        auto *entryStack = new QVBoxLayout(entry);
        entryStack->setContentsMargins(0, 0, 0, 0);
        entryStack->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel *engine = MonitorStyle::label(o.engine, MonitorStyle::caption(), entry);
        colourLabel(engine, secondary);
        QLabel *name = MonitorStyle::label(o.name, MonitorStyle::caption(), entry);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setToolTip(o.name);
        row->addWidget(engine);
        row->addWidget(name, 1);
        row->addWidget(MonitorStyle::label(MonitorTexts::gigabytes(o.bytes), MonitorStyle::caption(), entry));
        entryStack->addLayout(row);
        auto *bar = new QProgressBar(entry);
        bar->setObjectName(QStringLiteral("occupantBar"));
        bar->setTextVisible(false);
        bar->setMaximumHeight(5);
        bar->setRange(0, 1000);
        // total is at least 1, so the division below never divides by zero. value is the
        // occupant's bytes, capped by memoryTotal and raised to at least 0. With memoryTotal 16e9
        // and 20e9 bytes the bar reaches 1000; with memoryTotal 0 the cap makes it 0.
        const double total = std::max(1.0, r.memoryTotal);
        const double value = std::isfinite(o.bytes) ? std::clamp(std::min(r.memoryTotal, o.bytes), 0.0, total) : 0;
        bar->setValue(int(std::lround(value / total * 1000)));
        QPalette palette = bar->palette();
        // Panel bars take the brand colour as their Highlight role, where the page uses blue.
        palette.setColor(QPalette::Highlight, brand);
        bar->setPalette(palette);
        entryStack->addWidget(bar);
        m_memoryRows->addWidget(entry);
    }
    auto *swap = new QHBoxLayout;
    QLabel *swapTitle = MonitorStyle::label(QStringLiteral("Ausgelagert"), MonitorStyle::caption());
    colourLabel(swapTitle, secondary);
    // Below 5e8 bytes of swap the value reads "nichts Nennenswertes" instead of a figure. The
    // orange tint is decided separately by swapIsAlarming.
    QLabel *swapValue = MonitorStyle::label(r.swapUsed < 5e8 ? QStringLiteral("nichts Nennenswertes") : MonitorTexts::gigabytes(r.swapUsed),
                                            MonitorStyle::caption());
    swapValue->setObjectName(QStringLiteral("swapValue"));
    if (MonitorTexts::swapIsAlarming(r))
        colourLabel(swapValue, MonitorStyle::orange());
    swap->addWidget(swapTitle);
    swap->addStretch(1);
    swap->addWidget(swapValue);
    m_memoryRows->addLayout(swap);

    // Without a store, the four store-fed rows keep their earlier text. The text row also needs
    // text slots.
    if (m_store) {
        if (m_textSlots)
            m_queueValues[0]->setText(MonitorTexts::panelTextQueue(*m_textSlots));
        m_queueValues[1]->setText(MonitorTexts::mediaQueueText(*m_store));
        // Rows 2 and 3 are written even when buildQueues hid them; the text just stays out of
        // sight.
        m_queueValues[2]->setText(m_store->isModelLoaded() ? QStringLiteral("geladen") : QStringLiteral("frei"));
        m_queueValues[3]->setText(m_store->isAudioRunning() ? QStringLiteral("läuft") : QStringLiteral("aus"));
    }
    m_queueValues[4]->setText(MonitorTexts::thermalWord(r.thermal));
    // The temperature row shows only for a known reading. Unlike rows 2 and 3, its visibility is
    // decided again on every render.
    const bool thermal = r.thermal != SystemMonitor::Thermal::unknown;
    m_thermalName->setVisible(thermal);
    m_queueValues[4]->setVisible(thermal);
}
