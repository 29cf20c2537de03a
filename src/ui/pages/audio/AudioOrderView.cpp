/*
 * The order frame shared by the speech and music views, with all order state kept in an
 * AudioOrderModel. The view owns the model until it is destroyed, then hands it to
 * releaseWhenIdle. Subclasses build the recipe and must call start once constructed. start ties
 * the model's preset and change signals to buildRecipe and refresh. The stage, bar actions and
 * version rows draw on the model's order and the shown version.
 */
#include "ui/pages/audio/AudioOrderView.h"

#include "core/service/JobActions.h"
#include "ui/pages/audio/AudioOrderModel.h"
#include "ui/pages/audio/AudioOrders.h"
#include "ui/pages/audio/AudioStage.h"
#include "ui/pages/audio/AudioVersionTexts.h"
#include "ui/pages/audio/AutoplayToggle.h"
#include "ui/pages/audio/LoopToggle.h"
#include "ui/widgets/RecipeSection.h"
#include "ui/widgets/ResultActions.h"
#include "ui/widgets/ResultFiles.h"

#include <QHBoxLayout>

AudioOrderView::AudioOrderView(const WindowPieces &pieces, AudioOrderModel *model, Page page, QWidget *settings,
                               QWidget *parent)
    : MediaOrderView(page, pieces, settings, parent), m_model(model)
{
    // Parenting the model to the view makes the view delete it, unless releaseWhenIdle has
    // detached it first.
    m_model->setParent(this);
}

AudioOrderView::~AudioOrderView()
{
    // A rewrite under way finishes and queues its version; the model goes after it.
    m_model->releaseWhenIdle();
}

void AudioOrderView::start()
{
    // buildRecipe is pure virtual, so it cannot be reached from the base constructor. The subclass
    // calls start after its own construction.
    connect(m_model, &AudioOrderModel::recipePreset, this, &AudioOrderView::buildRecipe);
    connect(m_model, &AudioOrderModel::changed, this, &AudioOrderView::refresh);
    // The first recipe and refresh run right away, because the model emits no signal until
    // something changes.
    buildRecipe();
    refresh();
}

QUuid AudioOrderView::orderID() const { return m_model->order().id; }

void AudioOrderView::setOrder(const Order &order) { m_model->setOrder(order); }

const Order &AudioOrderView::order() const { return m_model->order(); }

Job AudioOrderView::shownVersion() const { return m_model->selectedVersion(); }

void AudioOrderView::selectVersion(const QUuid &version) { m_model->select(version); }

std::optional<QString> AudioOrderView::problem() const { return m_model->problem(); }

RecipeSection *AudioOrderView::whoSection(const Job &base, Occasion occasion, const std::optional<QString> &engine,
                                          const std::optional<QString> &model, ChipChoice chosen)
{
    const Role role = AudioOrders::versionRole(base, occasion);
    // The base's engine is its own when set. Otherwise it is the built-in engine of its model (the
    // role's model if it has none), else the role's engine.
    const QString baseEngine = AudioOrders::jobEngine(base.engine, base.model.value_or(role.model), role);
    return MediaOrderView::whoSection(base, role, occasion, baseEngine, engine, model, std::move(chosen));
}

RecipeSection *AudioOrderView::afterSection(const Job &base, bool replace, std::function<void(bool)> toggled)
{
    RecipeSection *after = MediaOrderView::afterSection(base, replace, std::move(toggled));
    after->addContent(new AutoplayToggle);
    return after;
}

void AudioOrderView::showStage(const Job &shown)
{
    // The stage keeps its identity while the same version is shown.
    const QString label = AudioVersionTexts::audioModelLabel(shown);
    // A changed state of the same version updates the existing stage, so playback keeps going
    // through refreshes.
    if (m_stage && m_stage->job().id == shown.id) {
        m_stage->setJob(shown, label);
        return;
    }
    // A different version gets a fresh stage playing its file.
    m_stage = new AudioStage(shown, label, offersLoop(), m_workspace, center());
    placeStage(m_stage);
}

QString AudioOrderView::metaText(const Job &version, const QDateTime &now) const
{
    return AudioVersionTexts::metaText(version, now);
}

QWidget *AudioOrderView::barActions(const Job &shown)
{
    auto *actions = new QWidget;
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (offersLoop()) {
        m_loop = new LoopToggle(actions);
        connect(m_loop, &LoopToggle::loopChanged, this, [this] {
            // The toggle can outlive the stage or exist before one, so the stage is checked on
            // every change.
            if (m_stage)
                m_stage->applyLoop();
        });
        row->addWidget(m_loop);
    }
    // Copy and save are offered only for a finished version that has a file. Any other state gets
    // the actions without handlers.
    if (shown.state.kind == Job::State::Case::finished && shown.fileURL) {
        const QUrl url = *shown.fileURL;
        const QString name = exportName(shown);
        // The save handler may run after the view is gone. The guarded pointer then becomes null
        // and is not left dangling.
        QPointer<QWidget> self(this);
        row->addWidget(new ResultActions(
            noun(), [url] { return copyFileToPasteboard(url); },
            [url, name, self, store = m_store] { ResultFiles::saveFileCopy(url, name, store, self); }, url));
    } else {
        row->addWidget(new ResultActions(noun()));
    }
    return actions;
}

VersionRow AudioOrderView::versionRow(const Job &version, const QDateTime &now) const
{
    const Order &shownOrder = m_model->order();
    // A version that is being regenerated is flagged in its row from the model's current order.
    return AudioVersionTexts::audioVersionRow(shownOrder, version, shownOrder.regenerating.contains(version.id), now);
}
