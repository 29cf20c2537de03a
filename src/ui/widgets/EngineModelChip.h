#pragma once

#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "ui/widgets/RecipeMenu.h"

#include <optional>

class ModelChoices;

// Chooses an engine and a model other than the occasion's: a menu with "as the
// occasion says" (or the base version's choice) and, per engine that serves the
// kind of work, the models it reports (asked for when the menu first opens).
// None in a choice means: as the occasion (or the fallback) says.
class EngineModelChip : public RecipeMenu {
    Q_OBJECT
public:
    struct Fallback {
        QString label;                   // "wie Version 2"
        std::optional<QString> engine;   // an engine id
        std::optional<QString> model;
    };

    EngineModelChip(const Role &role, const std::optional<QString> &engine, const std::optional<QString> &model,
                    Occasion occasion, const std::optional<Fallback> &fallback = std::nullopt, QWidget *parent = nullptr);

    const std::optional<QString> &engine() const { return m_engine; }
    const std::optional<QString> &model() const { return m_model; }
    void choose(const std::optional<QString> &engine, const std::optional<QString> &model);

    // The text the chip shows for a choice.
    static QString label(const Role &role, const std::optional<QString> &engine, const std::optional<QString> &model,
                         const std::optional<Fallback> &fallback);
    // The menu's items as shown (ticked ones marked "✓ ", engines as "Engine ▸").
    QStringList shownItems() const;

signals:
    void chosen(const std::optional<QString> &engine, const std::optional<QString> &model);

private:
    void rebuild();

    Role m_role;
    std::optional<QString> m_engine;
    std::optional<QString> m_model;
    std::optional<Fallback> m_fallback;
    ModelChoices *m_choices;
};
