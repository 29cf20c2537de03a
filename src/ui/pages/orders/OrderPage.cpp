/*
 * Builds a generator page for one kind of order. With no order shown, it presents an empty stage
 * and a disabled "Neuer Auftrag" recipe. Otherwise it shows the result stage, a stage bar, the
 * version's state, the request block, the version table and a recipe for the next version. refresh
 * chooses between the two and runs at most once per turn, driven by the job store, workspace and
 * text tester signals. showOrder rebuilds a block only when a string key built from what that
 * block shows has changed, swapping the new widget into the old one's layout slot.
 */
#include "ui/pages/orders/OrderPage.h"

#include "core/config/Engine.h"
#include "core/platform/LocaleTexts.h"
#include "core/service/store/OrderTexts.h"
#include "core/service/JobStore.h"
#include "ui/app/FrameRules.h"
#include "core/api/text/TextTester.h"
#include "ui/app/Workspace.h"
#include "ui/widgets/OncePerTurn.h"
#include "ui/widgets/EmptyStage.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/OrderSources.h"
#include "ui/widgets/OrdersOverviewModel.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/VersionStateView.h"
#include "ui/widgets/Desktop.h"
#include "ui/widgets/SymbolView.h"
#include "ui/widgets/ViewClock.h"

#include <QDynamicPropertyChangeEvent>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A result image, scaled to fit its place without distortion.
class FitImage : public QWidget {
public:
    // Expands to use the space it is given, but never shrinks below 120×120.
    FitImage(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
    {
        setObjectName(QStringLiteral("stageImage"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(120, 120);
    }
    // Fits the image inside 860×520 while keeping its proportions, scaling up as well as down:
    // 1024×1024 gives 520×520, and 200×100 gives 860×430.
    QSize sizeHint() const override { return m_image.size().scaled(860, 520, Qt::KeepAspectRatio); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the image into the current size and centres it: in a 400×300 widget, a 1024×1024
        // image becomes 300×300 drawn at x 50, y 0.
        const QSize fit = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit.width(), fit.height()), m_image);
    }

private:
    QImage m_image;
};

// A state kind not listed in the switch yields an empty word.
QString stateWord(const Job &job)
{
    switch (job.state.kind) {
    case Job::State::Case::queued: return QStringLiteral("wartet");
    case Job::State::Case::running: return QStringLiteral("läuft");
    case Job::State::Case::finished: return QStringLiteral("fertig");
    case Job::State::Case::failed: return QStringLiteral("gescheitert");
    }
    return {};
}

QString defaultHeading(Page page) { return page == Page::speech ? QStringLiteral("Dein Text") : QStringLiteral("Deine Beschreibung"); }

} // namespace

OrderPage::OrderPage(Page page, QWidget *parent) : QWidget(parent), m_page(page), m_screen(new GeneratorScreen(page, this))
{
    setObjectName(QStringLiteral("orderPage-") + Pages::rawValue(page));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setSettings(new QWidget);

    // Many changes arrive together (a job's progress, a selection): one refresh per turn.
    const auto later = oncePerTurn(this, [this] { refresh(); });
    // Without a current store at construction time, only workspace and text tester changes trigger
    // refreshes.
    if (JobStore *store = JobStore::current())
        connect(store, &JobStore::jobsChanged, this, later);
    connect(&Workspace::shared(), &Workspace::changed, this, later);
    connect(&TextTester::shared(), &TextTester::changed, this, later);
    // Runs once immediately so the page has content before any signal arrives.
    refresh();
}

bool OrderPage::event(QEvent *event)
{
    // Only a property change on this page itself arrives here. of() then finds the page's own
    // value first and pushes it to every footer and text box inside the page.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == "occasionReady")
        OccasionReady::propagate(this, OccasionReady::of(this));
    return QWidget::event(event);
}

// Names the result for ResultActions; pages outside these four get an empty noun.
QString OrderPage::resultNoun(Page page)
{
    switch (page) {
    case Page::text: return QStringLiteral("Antwort");
    case Page::image: return QStringLiteral("Bild");
    case Page::speech: return QStringLiteral("Aufnahme");
    case Page::music: return QStringLiteral("Musik");
    default: return {};
    }
}

QString OrderPage::emptyStageSymbol(Page page) { return Pages::icon(page); }

QString OrderPage::emptyStageText(Page page)
{
    switch (page) {
    case Page::text:
        return QStringLiteral("Schreib rechts bei den Parametern, was das Sprachmodell tun soll. Bilder und PDFs kannst du "
                              "anhängen, aus der Zwischenablage einfügen (Strg+V) oder aufs Fenster ziehen – PDFs werden "
                              "zu Text, gescannte zu Seitenbildern.");
    case Page::image:
        return QStringLiteral("Beschreibe rechts bei den Parametern, was auf dem Bild zu sehen sein soll – gern auf "
                              "Deutsch. Tessro schreibt daraus den englischen Prompt für das Bildmodell.");
    case Page::speech:
        return QStringLiteral("Schreib rechts bei den Parametern, was gesprochen werden soll, und wähle Stimme und Tempo. "
                              "Der erste Auftrag startet den Audiodienst (etwa 20 s).");
    case Page::music:
        return QStringLiteral("Beschreibe rechts bei den Parametern, was für Musik entstehen soll – in jeder Sprache. Ohne "
                              "Liedtext wird sie instrumental. Der erste Auftrag startet den Audiodienst.");
    default: return {};
    }
}

// Builds one row per version in order.versions order. A missing version number counts as 1, and a
// row counts as running while its job runs or while the order is regenerating it.
QList<VersionRow> OrderPage::versionRows(const Order &order, Page page, const QDateTime &now)
{
    QList<VersionRow> rows;
    for (const Job &job : order.versions) {
        VersionRow row;
        row.id = job.id;
        row.number = job.version.value_or(1);
        row.text = order.requestSummary(job);
        row.meta = LocaleTexts::orderDateText(job.receivedAt, now);
        row.metaIsError = job.state.kind == Job::State::Case::failed;
        row.isRunning = job.state.kind == Job::State::Case::running || order.regenerating.contains(job.id);
        row.isImage = job.effectiveKind() == Job::Kind::image;
        // Only image versions that have a file get a thumbnail.
        if (row.isImage && job.fileURL)
            row.thumbnail = *job.fileURL;
        row.symbol = Pages::icon(page);
        const QString model = OrdersOverviewModel::modelText(job);
        // The placeholder "–" from modelText is treated as "no model" and leaves row.model unset.
        if (model != QStringLiteral("–"))
            row.model = model;
        if (job.startedAt)
            row.started = *job.startedAt;
        row.duration = job.duration(now);
        row.state = stateWord(job);
        rows.append(row);
    }
    return rows;
}

void OrderPage::refresh()
{
    // A refresh requested while one is already running is dropped, not queued for later.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // Pages that are not order pages always get the composer.
    m_order = Pages::isOrderPage(m_page) ? OrderSources::shownOrder(m_page) : std::nullopt;
    if (m_order)
        showOrder(*m_order);
    else
        showComposer();
    m_refreshing = false;
}

void OrderPage::showComposer()
{
    // Does nothing while the composer is already shown, so repeated refreshes without an order
    // keep the same widgets.
    if (m_composer)
        return;
    m_composer = true;
    // The block pointers and keys are cleared so that a later showOrder builds fresh blocks in a
    // new center instead of reusing the old ones.
    m_stage = nullptr;
    m_stageBar = nullptr;
    m_state = nullptr;
    m_input = nullptr;
    m_versions = nullptr;
    m_stageKey = m_barKey = m_stateKey = m_inputKey = m_recipeKey = QString();
    m_screen->setOrder(std::nullopt, std::nullopt, {});
    auto *center = new QWidget;
    auto *column = new QVBoxLayout(center);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new EmptyStage(emptyStageSymbol(m_page), emptyStageText(m_page), center));
    m_screen->setCenter(center);
    m_center = center;

    auto *recipe = new RecipePanel(QStringLiteral("Neuer Auftrag"), QString());
    RecipeFooter::Inputs footer;
    footer.primaryTitle = QStringLiteral("Erstellen");
    footer.primaryEnabled = false;  // the page's own form comes with its issue
    recipe->setFooter(new RecipeFooter(footer, recipe));
    m_screen->setRecipe(recipe);
    // Gives the newly created footer the page's current readiness straight away.
    OccasionReady::propagate(this, OccasionReady::of(this));
}

void OrderPage::showOrder(const Order &order)
{
    JobStore *store = JobStore::current();
    // Without a store, the previous content stays as it was.
    if (!store)
        return;
    const QDateTime now = ViewClock::shared().now();
    const Job shown = OrderSources::shownVersion(order);
    const QUuid orderID = order.id;
    const Page page = m_page;

    // On the first order, or after the composer, a new center with the version table is built.
    // Clearing the keys forces every block below to be created in it.
    if (m_composer || !m_center) {
        m_composer = false;
        auto *center = new QWidget;
        m_centerLayout = new QVBoxLayout(center);
        m_centerLayout->setContentsMargins(0, 0, 0, 0);
        m_centerLayout->setSpacing(12);
        m_versions = new VersionList(center);
        m_centerLayout->addWidget(m_versions);
        m_screen->setCenter(center);
        m_center = center;
        m_stageKey = m_barKey = m_stateKey = m_inputKey = m_recipeKey = QString();
    }
    // The delete action captures the order's id and page by value. Text orders are deleted through
    // TextTester, and all others through the store with the page's job kind.
    m_screen->setOrder(order.title(), order.numberText(), [orderID, page] {
        if (page == Page::text)
            TextTester::shared().deleteOrder(orderID);
        else if (JobStore *s = JobStore::current())
            s->deleteOrder(orderID, FrameRules::jobKind(page));
    });

    // Stage: the finished image scaled to fit, else the page's symbol.
    const bool finished = shown.state.kind == Job::State::Case::finished;
    const QString file = shown.fileURL ? shown.fileURL->toLocalFile() : QString();
    // The key combines version id, file path and finished flag, so a progress update of the same
    // version does not reread the image.
    const QString stageKey = shown.id.toString() + u'|' + file + u'|' + QString::number(finished);
    if (stageKey != m_stageKey || !m_stage) {
        m_stageKey = stageKey;
        QImage image;
        // Only a finished image job with a local file is read. If reading fails, the image stays
        // null and the page symbol is shown instead.
        if (finished && shown.effectiveKind() == Job::Kind::image && !file.isEmpty()) {
            QImageReader reader(file);
            // Applies the file's orientation metadata, so a rotated photo is drawn upright.
            reader.setAutoTransform(true);
            image = reader.read();
        }
        QWidget *content = image.isNull() ? static_cast<QWidget *>(new SymbolView(Pages::icon(m_page), 56, ViewStyle::Tint::tertiary))
                                          : new FitImage(image, nullptr);
        if (!m_stage) {
            // The stage is created once at the top of the column; after that only its content is
            // swapped.
            m_stage = new Stage(380, content, m_center);
            m_centerLayout->insertWidget(0, m_stage);
        } else {
            m_stage->setContent(content);
        }
    }

    // Stage bar: steps through the versions, the result's facts, copy and reveal.
    QList<StageRules::StageVersion> versions;
    for (const Job &job : order.versions)
        versions.append({job.id, job.version.value_or(1)});
    const QString model = OrdersOverviewModel::modelText(shown);
    QStringList facts;
    if (model != QStringLiteral("–"))
        facts.append(model);
    // A duration appears among the facts only for a finished version.
    if (finished && shown.duration(now))
        facts.append(OrderTexts::durationText(*shown.duration(now)));
    const std::optional<Engine> engine = Engine::find(shown.engine);
    // A cloud engine shows the "cloud" symbol; a local or unknown engine shows "cpu".
    const QString metaSymbol = engine && engine->kind == EngineKind::cloud ? QStringLiteral("cloud") : QStringLiteral("cpu");
    const bool hasFile = finished && !file.isEmpty();
    // The key includes every version's id and number, so adding or removing a version rebuilds the
    // bar.
    QString barKey = shown.id.toString() + u'|' + file + u'|' + facts.join(u'|') + u'|' + metaSymbol;
    for (const auto &v : versions)
        barKey += u'|' + v.id.toString() + u':' + QString::number(v.number);
    if (barKey != m_barKey || !m_stageBar) {
        m_barKey = barKey;
        ResultActions *actions = nullptr;
        // Copy and reveal actions exist only when a finished result file exists. Images are copied
        // as pictures, and other files through the pasteboard.
        if (hasFile) {
            const QUrl url = *shown.fileURL;
            std::function<bool()> copy;
            if (shown.effectiveKind() == Job::Kind::image)
                copy = [url] { return Desktop::shared().copyImage(QImage(url.toLocalFile())); };
            else
                copy = [url] { return copyFileToPasteboard(url); };
            actions = new ResultActions(resultNoun(m_page), copy, {}, url);
        }
        auto *bar = new StageBar(versions, shown.id,
                                 [orderID, page](QUuid id) { Workspace::shared().select(page, orderID, id); },
                                 facts.isEmpty() ? std::nullopt : std::optional<QString>(facts.join(QStringLiteral(" · "))),
                                 metaSymbol, actions, m_center);
        // The new bar takes the old one's slot in the layout. The old bar is hidden at once and
        // deleted when control returns to the event loop.
        if (m_stageBar) {
            m_centerLayout->replaceWidget(m_stageBar, bar);
            m_stageBar->hide();
            m_stageBar->deleteLater();
        } else {
            // The first bar goes directly below the stage.
            m_centerLayout->insertWidget(m_centerLayout->indexOf(m_stage) + 1, bar);
        }
        m_stageBar = bar;
    }

    // State of the shown version.
    QString stateKey = shown.id.toString() + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + QString::number(shown.state.step) + u'/' + QString::number(shown.state.of) + u'|' + shown.state.message;
    if (shown.state.kind == Job::State::Case::queued)
        stateKey += u'|' + StageRules::queueText(shown, store->jobs(), store->runningJob().has_value());
    if (stateKey != m_stateKey || !m_state) {
        m_stateKey = stateKey;
        auto *view = new VersionStateView(shown, *store, m_center);
        if (m_state) {
            m_centerLayout->replaceWidget(m_state, view);
            m_state->hide();
            m_state->deleteLater();
        } else {
            m_centerLayout->insertWidget(m_centerLayout->indexOf(m_stageBar) + 1, view);
        }
        m_state = view;
    }

    // Request block.
    const QString heading = order.requestLabel(shown, defaultHeading(m_page));
    const QString request = order.requestText(shown);
    const QString inputKey = shown.id.toString() + u'|' + heading + u'|' + request;
    if (inputKey != m_inputKey || !m_input) {
        m_inputKey = inputKey;
        auto *block = new InputBlock(heading, request, std::nullopt, QStringLiteral("Einzelheiten"), std::nullopt, m_center);
        if (m_input) {
            m_centerLayout->replaceWidget(m_input, block);
            m_input->hide();
            m_input->deleteLater();
        } else {
            // The request block sits just above the version table, which keeps the column order:
            // stage, bar, state, request, versions.
            m_centerLayout->insertWidget(m_centerLayout->indexOf(m_versions), block);
        }
        m_input = block;
    }

    // Version table.
    VersionListModel *table = m_versions->model();
    // The table model is kept and refilled on every call; its callbacks are reassigned so they
    // capture the order shown now.
    table->onSelect = [orderID, page](QUuid id) { Workspace::shared().select(page, orderID, id); };
    table->onDelete = [](QUuid id) {
        if (JobStore *s = JobStore::current())
            s->deleteVersion(id);
    };
    table->setRows(versionRows(order, m_page, now));
    table->setSelection(shown.id);

    // Recipe: the next version from the shown one; its controls come with the page.
    const QString recipeKey = QString::number(shown.version.value_or(1)) + u'|'
        + QString::number(order.versions.last().version.value_or(1));
    if (recipeKey != m_recipeKey) {
        m_recipeKey = recipeKey;
        const qint64 base = shown.version.value_or(1);
        // The next number is one above the highest version, not above the last one: versions 1, 3,
        // 2 give 4.
        qint64 next = 1;
        for (const Job &job : order.versions)
            next = std::max(next, job.version.value_or(1) + 1);
        auto *recipe = new RecipePanel(QStringLiteral("Nächste Version"), QStringLiteral("aus Version ") + QString::number(base));
        RecipeFooter::Inputs footer;
        footer.base = base;
        footer.primaryTitle = QStringLiteral("Version ") + QString::number(next) + QStringLiteral(" erzeugen");
        // Stays disabled, as in the composer, until readiness or the page's own controls change
        // it.
        footer.primaryEnabled = false;
        recipe->setFooter(new RecipeFooter(footer, recipe));
        m_screen->setRecipe(recipe);
        // Pushes the current readiness into the newly created footer.
        OccasionReady::propagate(this, OccasionReady::of(this));
    }
}
