#include "ui/pages/admin/ModelQuery.h"

#include "core/engines/control/EngineDiscovery.h"
#include "core/config/ModelCatalog.h"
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
    std::stable_sort(models.begin(), models.end(),
                     [](const QString &a, const QString &b) { return LocaleTexts::compareNames(a, b) < 0; });
    answer(models);
}

} // namespace

ModelQuery::ModelQuery(QObject *parent) : QObject(parent) {}

void ModelQuery::follow(const Engine &engine, Occasion occasion, const QString &key)
{
    if (m_keyed && key == m_key)
        return;
    m_keyed = true;
    m_key = key;
    start(engine, occasion);
}

void ModelQuery::start(const Engine &engine, Occasion occasion)
{
    const quint64 generation = ++m_generation;
    if (!EngineKinds::isReachedByURL(engine.kind)) {
        Q_EMIT answered(CatalogModel::downloaded(occasion));
        return;
    }
    Q_EMIT started();
    const QPointer<ModelQuery> self(this);
    auto current = [self, generation] { return self && self->m_generation == generation; };
    auto done = [self](std::optional<QStringList> models) {
        Q_EMIT self->answered(models);
    };
    // The task runs on by itself; it checks `current` after every wait.
    [[maybe_unused]] QCoro::Task<void> task = ask(current, engine, occasion, std::move(done));
}

void ModelQuery::cancel()
{
    ++m_generation;
    m_keyed = false;
}
