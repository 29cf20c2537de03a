#pragma once

#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "ui/pages/admin/RoleDefaultsModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class EngineControl;
class ModelQuery;

// The occasion editor without its widgets: the name with its clean form and
// remark, the engine and model choice with the model query, the fallback and
// balance, the description and the example request. It edits one occasion
// in place through the holder's binding.
class RoleEditorModel : public QObject {
    Q_OBJECT
public:
    using Binding = RoleDefaultsModel::Binding;
    using AllRoles = RoleDefaultsModel::AllRoles;

    // `control` tells the chosen engine's state (nothing without it: an engine
    // that gives no list then only "antwortet nicht").
    RoleEditorModel(Binding binding, AllRoles all, EngineControl *control, QObject *parent = nullptr);

    Role role() const { return m_binding.get(); }
    QList<Role> all() const { return m_all(); }

    // The name field. show() puts the stored name there without storing
    // anything; only the user's edits (setNameText) commit a name.
    const QString &nameText() const { return m_nameText; }
    void show();
    void setNameText(const QString &text);
    void commitName();
    std::optional<QString> nameMessage() const;
    static QString nameFooter();

    // "Text generieren · /text/generate".
    static QString taskTitle(Occasion occasion);
    QString taskText() const;

    QString noteText() const;
    void setNoteText(const QString &text);

    // The engines serving the occasion's kind, save those of this computer that
    // cannot exist on this system; the chosen one is the resolved engine.
    QList<Engine> engineEntries() const;
    QString engineSelection() const;
    void chooseEngine(const QString &id);

    const std::optional<QStringList> &engineModels() const { return m_engineModels; }
    QStringList modelOptions() const;
    QString modelLabel(const QString &model) const;
    void chooseModel(const QString &model);
    // For an engine of a kind that cannot run here, that the occasion has no engine yet
    // (and, when one is there, to choose it); none of its models is offered;
    // else, while no list came from an engine reached by address, why (silentText).
    std::optional<QString> warningLine() const;
    // Why an engine gives no model list, in the words of its state on the Engines page
    // (EngineStatus): "<engine>: nicht installiert (Seite „Engines“)", "…: Installation
    // fehlgeschlagen …", "…: wird installiert … …"; for an engine that is there or
    // reached elsewhere, "<engine> antwortet nicht – läuft sie? (Seite „Engines“)".
    // The generator page says the same.
    static QString silentText(const Engine &engine, const EngineControl *control);

    // "keinen", then the other occasions of the kind as "<name> (<engine>)".
    struct FallbackChoice {
        QString label;
        std::optional<QString> name;
    };
    QList<FallbackChoice> fallbackChoices() const;
    int fallbackIndex() const;
    void chooseFallback(int index);
    bool balanceShown() const { return role().fallback.has_value(); }
    bool balanceOn() const { return role().balance.value_or(false); }
    void setBalance(bool on);
    static QString balanceHelp();

    QString engineNote() const;
    QString footer() const;
    QString usageExample() const;
    static QString usageFooter();

    // The query's key: the engine's id and the occasion's id.
    QString queryKey() const;
    // Starts the model query when its key changed (or it never ran).
    void followQuery();

Q_SIGNALS:
    void changed();

private:
    void write(const std::function<void(Role &)> &edit);

    Binding m_binding;
    AllRoles m_all;
    QPointer<EngineControl> m_control;
    QString m_nameText;
    std::optional<QStringList> m_engineModels;
    ModelQuery *m_query = nullptr;
};
