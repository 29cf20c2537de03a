#include "ui/widgets/EngineModelChip.h"

#include "core/config/Engine.h"
#include "core/engines/control/ModelChoices.h"

#include <QMenu>

EngineModelChip::EngineModelChip(const Role &role, const std::optional<QString> &engine,
                                 const std::optional<QString> &model, Occasion occasion,
                                 const std::optional<Fallback> &fallback, QWidget *parent)
    : RecipeMenu(label(role, engine, model, fallback), false, parent), m_role(role), m_engine(engine), m_model(model),
      m_fallback(fallback), m_choices(&ModelChoices::shared(occasion))
{
    setObjectName(QStringLiteral("engineModelChip"));
    connect(menu(), &QMenu::aboutToShow, this, [this] {
        for (const Engine &each : m_choices->engines())
            m_choices->load(each);
        rebuild();
    });
    connect(m_choices, &ModelChoices::changed, this, [this] {
        if (menu()->isVisible())
            rebuild();
    });
    rebuild();
}

QString EngineModelChip::label(const Role &role, const std::optional<QString> &engine,
                               const std::optional<QString> &model, const std::optional<Fallback> &fallback)
{
    if (!engine && !model)
        return fallback ? fallback->label : (role.model.isEmpty() ? QStringLiteral("wie Anlass") : role.model);
    QString name;
    if (engine) {
        const auto found = Engine::find(*engine);
        name = found ? found->name : *engine;
    }
    const QString shownModel = model.value_or(fallback && fallback->model ? *fallback->model : role.model);
    if (name.isEmpty())
        return shownModel;
    return shownModel.isEmpty() ? name : name + QStringLiteral(" · ") + shownModel;
}

void EngineModelChip::choose(const std::optional<QString> &engine, const std::optional<QString> &model)
{
    if (engine == m_engine && model == m_model)
        return;
    m_engine = engine;
    m_model = model;
    rebuild();
    emit chosen(engine, model);
}

void EngineModelChip::rebuild()
{
    const QString shown = label(m_role, m_engine, m_model, m_fallback);
    setValue(shown);
    setToolTip(QStringLiteral("Engine und Modell: ") + shown);
    setAccessibleName(QStringLiteral("Engine · Modell: ") + shown);
    QMenu *root = menu();
    root->clear();
    QAction *same = root->addAction(m_fallback ? m_fallback->label : QStringLiteral("wie Anlass"));
    same->setCheckable(true);
    same->setChecked(!m_engine && !m_model);
    connect(same, &QAction::triggered, this, [this] { choose(std::nullopt, std::nullopt); });
    root->addSeparator();
    for (const Engine &engine : m_choices->engines()) {
        QMenu *sub = root->addMenu(engine.name);
        const QStringList models = m_choices->models(engine.id);
        if (models.isEmpty()) {
            QAction *note = sub->addAction(m_choices->isLoading(engine.id) ? QStringLiteral("lädt …")
                                                                           : QStringLiteral("keine Modelle gemeldet"));
            note->setEnabled(false);
        }
        for (const QString &model : models) {
            QAction *item = sub->addAction(model);
            item->setCheckable(true);
            item->setChecked(m_engine == engine.id && m_model == model);
            const QString id = engine.id;
            connect(item, &QAction::triggered, this, [this, id, model] { choose(id, model); });
        }
    }
}

QStringList EngineModelChip::shownItems() const
{
    QStringList items;
    for (QAction *action : menu()->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu())
            items.append(action->text() + QStringLiteral(" ▸"));
        else
            items.append((action->isChecked() ? QStringLiteral("✓ ") : QString()) + action->text());
    }
    return items;
}
