#include "core/engines/control/ModelChoices.h"

#include "core/engines/control/EngineControl.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

ModelChoices &ModelChoices::shared(Occasion occasion)
{
    static QHash<Occasion, ModelChoices *> choices;
    ModelChoices *&entry = choices[occasion];
    if (!entry)
        entry = new ModelChoices(occasion, qApp);
    return *entry;
}

ModelChoices::ModelChoices(Occasion occasion, QObject *parent) : QObject(parent), m_occasion(occasion)
{
    connect(&EngineControl::shared(), &EngineControl::changed, this, &ModelChoices::changed);
}

QList<Engine> ModelChoices::engines() const { return Engine::servingOccasion(m_occasion); }

QStringList ModelChoices::models(const QString &engineID) const { return EngineControl::shared().models().value(engineID); }

void ModelChoices::load(const Engine &engine)
{
    if (m_asked.contains(engine.id))
        return;
    m_asked.insert(engine.id);
    m_loading.insert(engine.id);
    emit changed();
    [[maybe_unused]] auto task = [](QPointer<ModelChoices> self, Engine engine) -> QCoro::Task<void> {
        co_await EngineControl::shared().refresh(engine);
        if (!self)
            co_return;
        self->m_loading.remove(engine.id);
        emit self->changed();
    }(QPointer<ModelChoices>(this), engine);
}
