#pragma once

#include "core/config/Role.h"
#include "core/engines/control/ModelChoices.h"
#include "core/service/JobDraft.h"
#include "ui/widgets/WindowPieces.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>


class ImageTextService;

class JobActions;
class Workspace;

// The rules of the new-image form: it edits the store's one draft in place,
// has the text model write the English prompt on "Erstellen" and queues the
// images as one new order. `isWriting` and `problem` belong to the form on
// screen; the draft outlives it.
class NewImageModel : public QObject {
    Q_OBJECT
public:
    // The draft is the pieces' workspace's; their image model lists are offered;
    // their image text service writes the prompt.
    NewImageModel(const WindowPieces &pieces, QObject *parent = nullptr);

    JobActions *store() const { return m_store; }
    bool isWriting() const { return m_writing; }
    const std::optional<QString> &problem() const { return m_problem; }

    // The draft's role when it is a saved image role, else the default image role.
    static Role role(const JobDraft &draft);
    // The engine and model the draft runs with (its own choice, else the role's).
    static QString engineOf(const JobDraft &draft);
    static QString modelOf(const JobDraft &draft);
    // The chosen model's entry among the image model lists, or none.
    static std::optional<ModelChoice> modelChoice(const JobDraft &draft, const ModelChoices &choices);
    // Whether the draft's engine can be had here: not one of this computer that cannot exist on this system.
    static bool hasEngineHere(const JobDraft &draft);
    // The summary of the closed "Optionen" group; no model where the engine cannot be had here.
    static QStringList optionsSummary(const JobDraft &draft);
    // "Erstellen" is possible: not writing and a description that is more than blanks.
    static bool canSubmit(const JobDraft &draft, bool writing);

    // Files dropped on the stage become references when the model takes
    // images (those that are no image are skipped); false refuses the drop.
    bool addDroppedImages(const QList<QUrl> &files);
    // "Verwerfen": a fresh draft, and the page shows its orders again.
    void discard();
    // Another role was chosen: its steps preset (when it has one) becomes the draft's.
    void chooseRole(const QString &name);
    // "Erstellen". Finishes even when the form is gone meanwhile.
    QCoro::Task<void> submit();

signals:
    void changed();

private:
    void setWriting(bool writing);
    void setProblem(const std::optional<QString> &problem);

    QPointer<JobActions> m_store;
    Workspace &m_workspace;
    const ModelChoices &m_choices;
    std::shared_ptr<ImageTextService> m_text;
    bool m_writing = false;
    std::optional<QString> m_problem;
};
