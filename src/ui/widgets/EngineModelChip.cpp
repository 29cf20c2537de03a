/*
 * Builds the engine-and-model pull-down on top of `RecipeMenu`. `refresh()` writes the label,
 * tooltip and tint from the current engine, model and fallback. `rebuildMenu()` turns `entries()`
 * into menu sections, disabled notes and clickable choices. Entries come from the occasion's
 * `ModelChoices` in the lists handed in. The menu is rebuilt each time it is about to show, and
 * while it is open whenever those choices change. The static rules take all their inputs as
 * arguments and read no widget state.
 */
#include "ui/widgets/EngineModelChip.h"

#include "core/config/EnginePlatform.h"

#include "core/config/Engine.h"
#include "core/config/ModelCatalog.h"
#include "core/engines/control/ModelChoices.h"
#include "core/platform/Graphemes.h"

#include <QMenu>

namespace {

// Label of the first entry and of the chip when there is neither a choice nor a fallback.
const QString noChoice = QStringLiteral("wie Anlass");

QString upperFirst(QString text)
{
    // Only the first QChar is raised; an empty text stays empty.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

EngineModelChip::EngineModelChip(ModelChoiceLists &lists, const Role &role, Occasion occasion,
                                 const std::optional<Fallback> &fallback, bool showsTitle, QWidget *parent)
    : RecipeMenu(QString(), false, parent), m_lists(lists), m_role(role), m_occasion(occasion), m_fallback(fallback),
      m_showsTitle(showsTitle)
{
    setObjectName(QStringLiteral("engineModelChip"));
    connect(menu(), &QMenu::aboutToShow, this, &EngineModelChip::rebuildMenu);
    connect(&choices(), &ModelChoices::changed, this, [this] {
        // A closed menu is not rebuilt here; `aboutToShow` rebuilds it before it opens.
        if (menu()->isVisible())
            rebuildMenu();
    });
    refresh();
    // Built once up front so the menu holds its entries even before it first shows.
    rebuildMenu();
}

ModelChoices &EngineModelChip::choices() const { return m_lists.forOccasion(m_occasion); }

void EngineModelChip::setChoice(const std::optional<QString> &engine, const std::optional<QString> &model)
{
    // An unchanged pair skips the refresh.
    if (engine == m_engine && model == m_model)
        return;
    m_engine = engine;
    m_model = model;
    refresh();
}

void EngineModelChip::setRole(const Role &role)
{
    if (role == m_role)
        return;
    m_role = role;
    refresh();
}

void EngineModelChip::setFallback(const std::optional<Fallback> &fallback)
{
    if (fallback == m_fallback)
        return;
    m_fallback = fallback;
    refresh();
}

void EngineModelChip::choose(const std::optional<QString> &engine, const std::optional<QString> &model)
{
    setChoice(engine, model);
    // The signal is emitted even when the picked pair equals the current one, since `setChoice`
    // only skips its own refresh.
    emit choiceChanged(engine, model);
}

void EngineModelChip::refresh()
{
    setValue(label(m_engine, m_model, m_fallback, m_showsTitle));
    setToolTip(helpText(m_engine, m_model));
    setChanged(tinted(m_showsTitle, m_engine));
}

void EngineModelChip::showEvent(QShowEvent *event)
{
    RecipeMenu::showEvent(event);
    // Fetches only what no chip of this kind fetched before.
    [[maybe_unused]] auto load = choices().load();
}

void EngineModelChip::rebuildMenu()
{
    // Clearing deletes the previous actions and with them their `triggered` connections.
    menu()->clear();
    for (const Entry &entry : entries(m_role, m_occasion, m_fallback, choices())) {
        switch (entry.kind) {
        case Entry::Kind::header: menu()->addSection(entry.text); break;
        case Entry::Kind::note: menu()->addAction(entry.text)->setEnabled(false); break;
        case Entry::Kind::choice: {
            QAction *action = menu()->addAction(entry.text);
            // Engine and model are captured by value, so the action does not depend on the
            // temporary entry list.
            const auto engine = entry.engine;
            const auto model = entry.model;
            connect(action, &QAction::triggered, this, [this, engine, model] { choose(engine, model); });
            break;
        }
        }
    }
}

QStringList EngineModelChip::shownItems() const
{
    QStringList items;
    for (const Entry &entry : entries(m_role, m_occasion, m_fallback, choices())) {
        switch (entry.kind) {
        case Entry::Kind::header: items.append(QStringLiteral("# ") + entry.text); break;
        case Entry::Kind::note: items.append(u'(' + entry.text + u')'); break;
        case Entry::Kind::choice: items.append(entry.text); break;
        }
    }
    return items;
}

QString EngineModelChip::shortModelName(const QString &name)
{
    // Counted in graphemes, so a cut never splits a combined character. A 30-grapheme name becomes
    // its first 14, "…" and its last 6: 21 graphemes.
    const QStringList characters = Graphemes::split(name);
    if (characters.size() <= 22)
        return name;
    return characters.mid(0, 14).join(QString()) + QStringLiteral("…") + characters.mid(characters.size() - 6).join(QString());
}

QString EngineModelChip::engineName(const QString &id)
{
    const std::optional<Engine> engine = Engine::find(id);
    // An engine that is found but has an empty name also falls back to the id.
    return engine && !engine->name.isEmpty() ? engine->name : id;
}

QString EngineModelChip::modelName(const QString &id)
{
    const std::optional<CatalogModel> row = CatalogModel::find(id);
    return row ? row->label : id;
}

bool EngineModelChip::isNotHere(const std::optional<QString> &engine)
{
    const std::optional<Engine> found = Engine::find(engine);
    // An unknown or absent engine is not "not here": the result is false.
    return found && found->isOnThisMac() && !EngineKinds::runsHere(found->kind);
}

QString EngineModelChip::label(const std::optional<QString> &engine, const std::optional<QString> &model,
                               const std::optional<Fallback> &fallback, bool showsTitle)
{
    // The label shows the choice only when both engine and model are set; otherwise it shows the
    // fallback's label or the no-choice text.
    if (engine && model)
        return engineName(*engine) + QStringLiteral(" · ") + shortModelName(modelName(*model));
    const QString base = fallback ? fallback->label : noChoice;
    // With a title, a fallback labelled "Basis" reads "Engine · Modell: Basis".
    return showsTitle ? QStringLiteral("Engine · Modell: ") + base : base;
}

QString EngineModelChip::helpText(const std::optional<QString> &engine, const std::optional<QString> &model)
{
    if (engine && model)
        return engineName(*engine) + QStringLiteral(" · ") + *model;
    return QStringLiteral("Engine und Modell für diesen Auftrag – vorbelegt aus dem Anlass");
}

// A titled chip is never tinted; an untitled one only while it holds an engine.
bool EngineModelChip::tinted(bool showsTitle, const std::optional<QString> &engine) { return !showsTitle && engine; }

QList<EngineModelChip::Entry> EngineModelChip::entries(const Role &role, Occasion occasion,
                                                       const std::optional<Fallback> &fallback,
                                                       const ModelChoices &choices)
{
    QList<Entry> list;
    // An occasion whose engine cannot be on this system has none yet: the
    // engine is not named.
    const std::optional<QString> engineID = fallback ? std::optional<QString>(fallback->engine) : role.resolvedEngine().id;
    const QString what = isNotHere(engineID)
        ? EngineKinds::noEngineWord()
        : engineName(*engineID) + QStringLiteral(" · ") + (fallback ? modelName(fallback->model) : modelName(role.model));
    // The first line is a choice without engine or model, so choosing it clears the override; the
    // parenthesis names what would run instead.
    list.append({Entry::Kind::choice, upperFirst(fallback ? fallback->label : noChoice) + QStringLiteral(" (") + what + u')',
                 std::nullopt, std::nullopt});
    for (const Engine &server : Engine::servingOccasion(occasion)) {
        // Engines whose kind cannot exist on this system get no section at all.
        if (!EngineKinds::existsHere(server))
            continue;
        // A cloud engine counts as an external provider unless its provider flag is set to false;
        // a missing flag counts as external.
        const bool outside = server.kind == EngineKind::cloud && server.provider.value_or(true);
        list.append({Entry::Kind::header, server.name + (outside ? QStringLiteral(" – externer Anbieter") : QString()),
                     std::nullopt, std::nullopt});
        const auto stored = choices.byEngine().constFind(server.id);
        // No stored list for the engine means its models are still being fetched; a stored empty
        // list means it offers none.
        if (stored == choices.byEngine().constEnd()) {
            list.append({Entry::Kind::note, QStringLiteral("wird geladen …"), std::nullopt, std::nullopt});
        } else if (stored->isEmpty()) {
            list.append({Entry::Kind::note, QStringLiteral("keine Modelle"), std::nullopt, std::nullopt});
        } else {
            for (const ModelChoice &choice : *stored) {
                // The note about templates appears only on the image occasion, and only for models
                // that accept images.
                const bool references = occasion == Occasion::image && choice.acceptsImages;
                list.append({Entry::Kind::choice,
                             modelName(choice.id) + (references ? QStringLiteral("  ·  nimmt Vorlagen") : QString()),
                             server.id, choice.id});
            }
        }
    }
    return list;
}
