#pragma once

#include "core/config/Role.h"
#include "ui/widgets/RecipeMenu.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ModelChoices;
struct ModelChoiceLists;

// The pull-down with which an order form or order view overrides, for one
// order or one next version, which engine and model do the work: first the
// entry "as the role (or the base version) says", then every engine serving
// the kind of work with the models it offers (fetched on first show into the
// occasion's list of the lists it was handed). The label shows the choice; a chip without title
// is tinted while it holds an engine, like a changed recipe menu.
class EngineModelChip : public RecipeMenu {
    Q_OBJECT
public:
    // What the work runs with when nothing is chosen, when the caller knows
    // better than the role (an order view: its base version).
    struct Fallback {
        QString label;
        QString engine;
        QString model;
        bool operator==(const Fallback &) const = default;
    };

    // One line of the menu.
    struct Entry {
        enum class Kind { choice, header, note };
        Kind kind = Kind::choice;
        QString text;
        std::optional<QString> engine;  // choice: none for "as the role says"
        std::optional<QString> model;
        bool operator==(const Entry &) const = default;
    };

    EngineModelChip(ModelChoiceLists &lists, const Role &role, Occasion occasion,
                    const std::optional<Fallback> &fallback = std::nullopt, bool showsTitle = false,
                    QWidget *parent = nullptr);

    const std::optional<QString> &engine() const { return m_engine; }
    const std::optional<QString> &model() const { return m_model; }
    // Sets the shown choice without telling anyone (the owner's state changed).
    void setChoice(const std::optional<QString> &engine, const std::optional<QString> &model);
    void setRole(const Role &role);
    const Role &role() const { return m_role; }
    void setFallback(const std::optional<Fallback> &fallback);
    ModelChoices &choices() const;
    // The menu's lines as shown: "# header", "choice", "(note)".
    QStringList shownItems() const;
    // Picks an entry as a click would.
    void choose(const std::optional<QString> &engine, const std::optional<QString> &model);

    // ---- Rules ----
    // Names longer than 22 characters: the first 14, "…" and the last 6.
    static QString shortModelName(const QString &name);
    // An engine's configured name, else its id; a model's catalogue label, else its id.
    static QString engineName(const QString &id);
    static QString modelName(const QString &id);
    // Whether the engine of the id is one of this computer whose program cannot
    // exist on this system: neither it nor its models are named then.
    static bool isNotHere(const std::optional<QString> &engine);
    static QString label(const std::optional<QString> &engine, const std::optional<QString> &model,
                         const std::optional<Fallback> &fallback, bool showsTitle);
    static QString helpText(const std::optional<QString> &engine, const std::optional<QString> &model);
    static bool tinted(bool showsTitle, const std::optional<QString> &engine);
    static QList<Entry> entries(const Role &role, Occasion occasion, const std::optional<Fallback> &fallback,
                                const ModelChoices &choices);

signals:
    // The user chose an entry.
    void choiceChanged(const std::optional<QString> &engine, const std::optional<QString> &model);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildMenu();

    ModelChoiceLists &m_lists;
    Role m_role;
    Occasion m_occasion;
    std::optional<Fallback> m_fallback;
    bool m_showsTitle;
    std::optional<QString> m_engine;
    std::optional<QString> m_model;
};
