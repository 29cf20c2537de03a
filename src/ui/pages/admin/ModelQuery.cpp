/*
 * Looks up the models of a role's engine and guards each lookup with a generation counter. For an
 * engine not reached by URL, start() bumps m_generation and answers at once from
 * CatalogModel::downloaded. Otherwise it launches ask(), whose `current` check holds only while
 * this object lives and the generation is unchanged. ask() awaits availability, then the model
 * list, and stops after each wait once `current` fails. A newer start(), cancel() or destruction
 * therefore silences it.
 */
#include "ui/pages/admin/ModelQuery.h"

#include "core/engines/control/EngineDiscovery.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/control/EngineControl.h"
#include "core/engines/control/EngineFacts.h"
#include "core/engines/control/EngineStatus.h"
#include "core/platform/LocaleTexts.h"

#include <QPointer>
#include <algorithm>
#include <qcoro/qcorotask.h>

namespace {

// `current` tells whether the query is still the one wanted.
QCoro::Task<void> ask(std::function<bool()> current, Engine engine, Occasion occasion,
                      std::function<void(std::optional<QStringList>)> answer)
{
    const bool available = co_await EngineDiscovery::isAvailable(engine);
    if (!current())
        co_return;
    if (!available) {
        answer(std::nullopt);
        co_return;
    }
    QStringList models = co_await EngineDiscovery::availableModels(engine, occasion);
    if (!current())
        co_return;
    // Sorted only after the current check; stable_sort keeps names that the comparison calls equal
    // in the engine's order.
    std::stable_sort(models.begin(), models.end(),
                     [](const QString &a, const QString &b) { return LocaleTexts::compareNames(a, b) < 0; });
    answer(models);
}

} // namespace

ModelQuery::ModelQuery(EngineControl *control, std::function<Role()> subject, QObject *parent)
    : QObject(parent), m_control(control), m_subject(std::move(subject))
{
    if (control)
        connect(control, &EngineControl::changed, this, &ModelQuery::controlChanged);
}

bool ModelQuery::answers(const Engine &engine, const EngineControl *control)
{
    return control && EngineStatus::of(engine, EngineFacts::of(*control)).answers;
}

void ModelQuery::follow(const QString &key)
{
    if (m_keyed && key == m_key)
        return;
    m_keyed = true;
    m_key = key;
    m_answered = answers(m_subject().resolvedEngine(), m_control);
    start();
}

void ModelQuery::controlChanged()
{
    const Role subject = m_subject();
    const bool now = answers(subject.resolvedEngine(), m_control);
    // Only a change from not answering to answering counts; an engine that keeps answering is not
    // asked again.
    const bool cameTo = now && !m_answered;
    m_answered = now;
    // No list yet: the last query gave none or is still waiting, perhaps on an
    // answer from before the engine came to answer.
    if (cameTo && !m_listed && !m_key.isEmpty())
        start();
}

void ModelQuery::start()
{
    const Role subject = m_subject();
    const Engine engine = subject.resolvedEngine();
    const Occasion occasion = subject.occasion;
    // Bumped before the task starts, so from here on every earlier task fails its current check.
    const quint64 generation = ++m_generation;
    m_listed = false;
    if (!EngineKinds::isReachedByURL(engine.kind)) {
        m_listed = true;
        Q_EMIT answered(CatalogModel::downloaded(occasion));
        return;
    }
    Q_EMIT started();
    const QPointer<ModelQuery> self(this);
    auto current = [self, generation] { return self && self->m_generation == generation; };
    // done runs only after current() held, and that requires self to still exist.
    auto done = [self](std::optional<QStringList> models) {
        self->m_listed = models.has_value();
        Q_EMIT self->answered(models);
    };
    // The task runs on by itself; it checks `current` after every wait.
    [[maybe_unused]] QCoro::Task<void> task = ask(current, engine, occasion, std::move(done));
}

void ModelQuery::cancel()
{
    // Besides dropping a running answer, this clears m_keyed, so the next follow() starts a query
    // even for the same key.
    ++m_generation;
    m_keyed = false;
}
