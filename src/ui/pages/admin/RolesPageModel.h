#pragma once

#include "core/config/Engine.h"
#include "core/config/Role.h"
#include "ui/widgets/ViewStyle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class EngineControl;

// The page "Anlässe" without its widgets: the working list of occasions
// grouped by kind and filtered by the search text, the selected occasion
// (open in the editor), adding, deleting and resetting. Every change goes
// through the one writer of the stored occasions (RoleList), at once; the page
// then shows the list as stored.
class RolesPageModel : public QObject {
    Q_OBJECT
public:
    struct Group {
        QString title;
        QList<Occasion> occasions;
    };
    struct ShownGroup {
        Group group;
        QList<Role> roles;
    };

    // Reads the list that Settings::roles gives; `control` is observed for the engine dots.
    explicit RolesPageModel(EngineControl *control, QObject *parent = nullptr);

    static const QList<Group> &groups();
    // The group's symbol, by its first kind.
    static QString kindIcon(Occasion first);
    // "erkennen" for vision and transcription, "generieren" otherwise.
    static QString kindLabel(Occasion occasion);
    // "Generieren" or "Erkennen", for the add menus.
    static QString kindMenuLabel(Occasion occasion);
    // "+ Anlass für <title>".
    static QString addLabel(const Group &group);

    const QList<Role> &roles() const { return m_roles; }
    const std::optional<QUuid> &selection() const { return m_selection; }
    // The occasion the editor shows: the first with the selected id.
    std::optional<Role> selectedRole() const;
    void open(const QUuid &id);
    void back();

    const QString &search() const { return m_search; }
    void setSearch(const QString &text);
    bool matchesSearch(const Role &role) const;
    QList<ShownGroup> shownGroups() const;
    // Whether the occasion is its kind's default in the whole list ("Standard").
    bool isDefault(const Role &role) const;
    static QString modelText(const Role &role);
    static QString fallbackText(const Role &role);
    ViewStyle::Tint engineStateColor(const Engine &engine) const;
    // Why the occasion cannot run on this computer, in the words the composer
    // and the API use: no engine here (its engine cannot exist here or is not
    // installed) and where to get one, or no model chosen; none while it can.
    // An Ollama or LM Studio that answers counts as there, as the engine dots count it.
    std::optional<QString> missingEngineText(const Role &role) const;
    // No engine here for the occasion's kind of work, in the API's words
    // (EngineKinds::noEngineYet): its section says it once above its rows,
    // which keep one line; none while the occasion has an engine here.
    std::optional<QString> sectionNote(const Role &role) const;
    // One occasion's texts, from one look at its engine (which reads the disk
    // and the settings): what its row and its section's note are drawn from.
    struct RowTexts {
        std::optional<QString> missing;  // missingEngineText
        std::optional<QString> note;     // sectionNote
        // The reason the model column gives in place of the model: the one
        // that is the row's own (another engine is there to choose, no model
        // is chosen); none when the section says it or the occasion can run.
        std::optional<QString> reason;
    };
    RowTexts rowTexts(const Role &role) const;
    // The distinct section notes of a group's rows, in their order.
    static QStringList sectionNotes(const QList<RowTexts> &rows);
    // The model column otherwise: the model, "–" beside an engine that cannot exist here.
    static QString modelCellText(const Role &role);
    // The engine column: the engine's name, "Noch keine Engine" for one that cannot exist here.
    static QString engineText(const Role &role);

    void addRole(Occasion occasion);
    bool canDeleteSelected() const;
    void deleteSelected();
    static QString deleteHelp();

    bool confirmPresets() const { return m_confirmPresets; }
    void askReset();
    // Ends the dialog; `confirmed` puts the shipped occasions in place of all.
    void answerReset(bool confirmed);
    void resetToShipped();

    // The editor's write: the occasion replaces the one with its id.
    void setRole(const Role &role);

Q_SIGNALS:
    void changed();
    // The selection changed: the page switches between list and editor.
    void selectionChanged();

private:
    void adopt(const QList<Role> &roles);
    // Runs one write of the stored list and shows its outcome.
    void commit(const std::function<QList<Role>()> &write);

    QPointer<EngineControl> m_control;
    QList<Role> m_roles;
    std::optional<QUuid> m_selection;
    QString m_search;
    bool m_confirmPresets = false;
};
