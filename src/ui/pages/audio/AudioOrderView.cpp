#include "ui/pages/audio/AudioOrderView.h"

#include "core/service/JobStore.h"
#include "core/service/store/OrderTexts.h"
#include "ui/pages/audio/AudioOrderModel.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AutoplayToggle.h"
#include "ui/pages/audio/AudioStage.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/pages/audio/LoopToggle.h"
#include "ui/widgets/EngineModelChip.h"
#include "ui/widgets/GeneratorScreen.h"
#include "ui/widgets/InputBlock.h"
#include "ui/widgets/Layouts.h"
#include "ui/widgets/OccasionReady.h"
#include "ui/widgets/ProblemLine.h"
#include "ui/widgets/RecipeCheck.h"
#include "ui/widgets/RecipeFooter.h"
#include "ui/widgets/RecipePanel.h"
#include "ui/widgets/RecipeRow.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/ResultFiles.h"
#include "ui/widgets/StageBar.h"
#include "ui/widgets/VersionList.h"
#include "ui/widgets/VersionStateView.h"
#include "ui/widgets/ViewClock.h"
#include "ui/widgets/ViewStyle.h"

#include <QLabel>

#include <QHBoxLayout>
#include <QVBoxLayout>

AudioOrderView::AudioOrderView(JobStore *store, AudioOrderModel *model, Page page, QWidget *settings, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(model), m_screen(new GeneratorScreen(page, this))
{
    m_model->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_screen->setStore(store);
    m_screen->setSettings(settings);

    m_center = new QWidget;
    m_centerLayout = new QVBoxLayout(m_center);
    m_centerLayout->setContentsMargins(0, 0, 0, 0);
    m_centerLayout->setSpacing(12);
    m_problem = new ProblemLine(m_center);
    m_centerLayout->addWidget(m_problem);
    m_versions = new VersionList(m_center);
    m_versions->setContentsMargins(0, 6, 0, 0);
    m_centerLayout->addWidget(m_versions);
    m_screen->setCenter(m_center);
}

AudioOrderView::~AudioOrderView()
{
    // A rewrite under way finishes and queues its version; the model goes after it.
    m_model->releaseWhenIdle();
}

void AudioOrderView::start()
{
    connect(m_model, &AudioOrderModel::recipePreset, this, &AudioOrderView::buildRecipe);
    connect(m_model, &AudioOrderModel::changed, this, &AudioOrderView::refresh);
    buildRecipe();
    refresh();
}

QUuid AudioOrderView::orderID() const { return m_model->order().id; }

void AudioOrderView::setOrder(const Order &order) { m_model->setOrder(order); }

void AudioOrderView::setRecipe(RecipePanel *panel, RecipeFooter *footer)
{
    m_recipe = panel;
    m_footer = footer;
    panel->setFooter(footer);
    m_screen->setRecipe(panel);
    OccasionReady::propagate(this, OccasionReady::of(parentWidget() ? parentWidget() : this));
}

RecipeSection *AudioOrderView::whoSection(const Job &base, Occasion occasion, const std::optional<QString> &engine,
                                           const std::optional<QString> &model, ChipChoice chosen)
{
    auto *who = new RecipeSection(QStringLiteral("Wer rechnet"));
    const Role role = AudioOrders::versionRole(base, occasion);
    auto *roleName = ViewStyle::label(role.name, ViewStyle::caption(), ViewStyle::Tint::secondary);
    roleName->setAccessibleName(QStringLiteral("Anlass"));
    who->addContent(new RecipeRow(QStringLiteral("Anlass"), false, roleName));
    const QString baseModel = base.model.value_or(role.model);
    EngineModelChip::Fallback fallback{QStringLiteral("wie Version ") + QString::number(base.version.value_or(1)),
                                       AudioOrders::jobEngine(base.engine, baseModel, role), baseModel};
    m_chip = new EngineModelChip(role, occasion, fallback);
    m_chip->setAccessibleName(QStringLiteral("Engine · Modell"));
    m_chip->setChoice(engine, model);
    connect(m_chip, &EngineModelChip::choiceChanged, this, [this, chosen](const std::optional<QString> &e, const std::optional<QString> &m) {
        if (!m_refreshing)
            chosen(e, m);
    });
    m_chipRow = new RecipeRow(QStringLiteral("Engine · Modell"), false, m_chip);
    who->addContent(m_chipRow);
    return who;
}

RecipeSection *AudioOrderView::afterSection(const Job &base, bool replace, std::function<void(bool)> toggled)
{
    const QString number = QString::number(base.version.value_or(1));
    auto *after = new RecipeSection(QStringLiteral("Danach"));
    m_replace = new RecipeCheck(QStringLiteral("Version ") + number + QStringLiteral(" ersetzen"), replace,
                                QStringLiteral("Das Ergebnis ersetzt Version ") + number
                                    + QStringLiteral(" – erst wenn es fertig ist; scheitert es, bleibt die alte."));
    m_replace->setAccessibleName(m_replace->text());
    connect(m_replace, &QCheckBox::toggled, this, [this, toggled](bool on) {
        if (!m_refreshing)
            toggled(on);
    });
    after->addContent(m_replace);
    after->addContent(new AutoplayToggle);
    return after;
}

void AudioOrderView::refreshShared(const Job &base, const std::optional<QString> &engine,
                                   const std::optional<QString> &model, bool replace)
{
    m_chipRow->setChanged(engine.has_value());
    m_chip->setChoice(engine, model);
    m_replace->setChecked(replace);
    m_replace->setEnabled(AudioOrderModel::canFollowUp(base));
}

void AudioOrderView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    refreshCenter();
    refreshRecipe();
    m_refreshing = false;
}

void AudioOrderView::refreshCenter()
{
    const Order &order = m_model->order();
    const Job shown = m_model->selectedVersion();
    const QUuid orderID = order.id;
    const QDateTime now = ViewClock::shared().now();
    const Job::Kind kind = offersLoop() ? Job::Kind::music : Job::Kind::speech;
    QPointer<JobStore> store = m_store;
    m_screen->setOrder(order.title(), order.numberText(), [store, orderID, kind] {
        if (store)
            store->deleteOrder(orderID, kind);
    });

    // The stage keeps its identity while the same version is shown.
    const QString label = AudioVersionTexts::audioModelLabel(shown);
    if (m_stage && m_stage->job().id == shown.id) {
        m_stage->setJob(shown, label);
    } else {
        auto *stage = new AudioStage(shown, label, offersLoop(), m_center);
        if (m_stage) {
            m_centerLayout->replaceWidget(m_stage, stage);
            m_stage->hide();
            m_stage->deleteLater();
        } else {
            m_centerLayout->insertWidget(0, stage);
        }
        m_stage = stage;
    }

    // The stage bar: versions, meta, loop and the result actions.
    QList<StageRules::StageVersion> versions;
    const QString file = shown.fileURL ? shown.fileURL->toString() : QString();
    QString barKey = shown.id.toString() + u'|' + file + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + AudioVersionTexts::metaText(shown, now);
    for (const Job &job : order.versions) {
        versions.append({job.id, job.version.value_or(1)});
        barKey += u'|' + job.id.toString() + u':' + QString::number(job.version.value_or(1));
    }
    if (barKey != m_barKey || !m_bar) {
        m_barKey = barKey;
        auto *actions = new QWidget;
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        if (offersLoop()) {
            m_loop = new LoopToggle(actions);
            connect(m_loop, &LoopToggle::loopChanged, this, [this] {
                if (m_stage)
                    m_stage->applyLoop();
            });
            row->addWidget(m_loop);
        }
        if (shown.state.kind == Job::State::Case::finished && shown.fileURL) {
            const QUrl url = *shown.fileURL;
            const QString name = m_store ? OrderTexts::exportFileName(shown, m_store->familyJobs(shown.orderID())) : QString();
            QPointer<QWidget> self(this);
            row->addWidget(new ResultActions(
                noun(), [url] { return copyFileToPasteboard(url); },
                [url, name, self, store = m_store] { ResultFiles::saveFileCopy(url, name, store, self); }, url));
        } else {
            row->addWidget(new ResultActions(noun()));
        }
        AudioOrderModel *model = m_model;
        auto *bar = new StageBar(versions, shown.id, [model](QUuid id) { model->select(id); },
                                 AudioVersionTexts::metaText(shown, now), QStringLiteral("cpu"), actions, m_center);
        Layouts::replace(m_centerLayout, m_bar, bar, m_problem);
    }

    const QString stateKey = shown.id.toString() + u'|' + QString::number(int(shown.state.kind)) + u'|'
        + QString::number(shown.state.step) + u'/' + QString::number(shown.state.of) + u'|' + shown.state.message;
    if ((stateKey != m_stateKey || !m_state) && m_store) {
        m_stateKey = stateKey;
        Layouts::replace(m_centerLayout, m_state, new VersionStateView(shown, *m_store, m_center), m_problem);
    }
    const QString heading = order.requestLabel(shown, defaultHeading());
    const QString request = order.requestText(shown);
    const QString details = detailsText(shown);
    const QString inputKey = shown.id.toString() + u'|' + heading + u'|' + request + u'|' + details;
    if (inputKey != m_inputKey || !m_input) {
        m_inputKey = inputKey;
        Layouts::replace(m_centerLayout, m_input,
                new InputBlock(heading, request, std::nullopt, QStringLiteral("Einzelheiten"), details, m_center),
                m_problem);
    }
    m_problem->setProblem(m_model->problem());

    QList<VersionRow> rows;
    for (const Job &job : order.versions)
        rows.append(AudioVersionTexts::audioVersionRow(order, job, order.regenerating.contains(job.id), now));
    VersionListModel *table = m_versions->model();
    table->onSelect = [model = m_model](QUuid id) { model->select(id); };
    table->onDelete = [store](QUuid id) {
        if (store)
            store->deleteVersion(id);
    };
    table->setRows(rows);
    table->setSelection(shown.id);
}
