/*
 * Backs the new-image form: static helpers read a JobDraft and report which role, engine and model
 * it runs with, whether it can be sent, and what the closed options group summarises. The instance
 * methods read the workspace's one image draft, change a copy and write the whole copy back.
 * submit has the text service turn the description into a prompt and then queues the draft with
 * the store. isWriting and problem change only through setWriting and setProblem, which emit
 * changed so the view can refresh.
 */
#include "ui/pages/image/NewImageModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/service/ImageFormat.h"
#include "core/service/JobActions.h"
#include "ui/widgets/Workspace.h"
#include "ui/pages/image/ImageTextService.h"
#include "ui/widgets/ReferencesRow.h"

NewImageModel::NewImageModel(const WindowPieces &pieces, QObject *parent)
    : QObject(parent), m_store(pieces.store), m_workspace(*pieces.workspace), m_choices(pieces.modelChoices->image),
      m_text(pieces.imageText)
{
}

Role NewImageModel::role(const JobDraft &draft)
{
    // A saved role counts only if its occasion is image; an unknown name or a role for another
    // occasion falls back to the default image role.
    if (const std::optional<Role> named = Roles::named(draft.role); named && named->occasion == Occasion::image)
        return *named;
    return Roles::defaultRole(Occasion::image);
}

QString NewImageModel::engineOf(const JobDraft &draft)
{
    // The draft's own engine wins; without one, the role's resolved engine id is used.
    return draft.engine ? *draft.engine : role(draft).resolvedEngine().id;
}

QString NewImageModel::modelOf(const JobDraft &draft) { return draft.model ? *draft.model : role(draft).model; }

std::optional<ModelChoice> NewImageModel::modelChoice(const JobDraft &draft, const ModelChoices &choices)
{
    return choices.choice(engineOf(draft), modelOf(draft));
}

bool NewImageModel::hasEngineHere(const JobDraft &draft)
{
    const std::optional<Engine> engine = Engine::find(engineOf(draft));
    // False only when the engine is known, is marked as on this computer, and its kind cannot run
    // here; an engine id that Engine::find does not know counts as available.
    return !(engine && engine->isOnThisMac() && !EngineKinds::runsHere(engine->kind));
}

QStringList NewImageModel::optionsSummary(const JobDraft &draft)
{
    QStringList items;
    // The model of an engine that cannot be had here is nothing to run.
    const QString model = hasEngineHere(draft) ? modelOf(draft) : QString();
    // A catalog entry shows its label; a model the catalog lacks shows its raw name; an empty
    // model adds nothing.
    if (const std::optional<CatalogModel> entry = CatalogModel::find(model))
        items.append(entry->label);
    else if (!model.isEmpty())
        items.append(model);
    // Example: style "Frei", 1024×1024, count 3, steps 4 gives [model, format title, "3 Bilder",
    // "4 Schritte"], with no style entry and no count entry for a single image.
    if (draft.style != QStringLiteral("Frei"))
        items.append(draft.style);
    items.append(ImageFormats::title(draft.width, draft.height));
    if (draft.count >= 2)
        items.append(QString::number(draft.count) + QStringLiteral(" Bilder"));
    items.append(QString::number(draft.steps) + QStringLiteral(" Schritte"));
    return items;
}

bool NewImageModel::canSubmit(const JobDraft &draft, bool writing) { return !writing && !draft.idea.trimmed().isEmpty(); }

bool NewImageModel::addDroppedImages(const QList<QUrl> &files)
{
    // Without a store there is no draft to change, so the drop is refused.
    if (!m_store)
        return false;
    JobDraft draft = m_workspace.imageDraft();
    const std::optional<ModelChoice> entry = modelChoice(draft, m_choices);
    // The drop is refused when the chosen model is not in the image lists or takes no images.
    if (!entry || !entry->acceptsImages)
        return false;
    // Appends to the existing references rather than replacing them.
    draft.references += ReferencesRow::imagesOnly(files);
    m_workspace.setImageDraft(draft);
    return true;
}

void NewImageModel::discard()
{
    // Composing ends even without a store; only the draft reset needs one.
    if (m_store)
        m_workspace.setImageDraft(JobDraft());
    m_workspace.setComposing(Page::image, false);
}

void NewImageModel::chooseRole(const QString &name)
{
    if (!m_store)
        return;
    JobDraft draft = m_workspace.imageDraft();
    // Choosing the current role again keeps any steps the user set by hand.
    if (draft.role == name)
        return;
    draft.role = name;
    // An unknown name is still stored as the role; steps change only when a known role has a steps
    // preset.
    if (const std::optional<Role> chosen = Roles::named(name); chosen && chosen->steps)
        draft.steps = *chosen->steps;
    m_workspace.setImageDraft(draft);
}

QCoro::Task<void> NewImageModel::submit()
{
    // Everything used after the co_await is captured here, because the model, store or workspace
    // may be destroyed while the prompt is being written; the guarded pointers become null instead
    // of dangling.
    QPointer<NewImageModel> self(this);
    QPointer<JobActions> store = m_store;
    const QPointer<Workspace> workspace(&m_workspace);
    const std::shared_ptr<ImageTextService> writer = m_text;
    // m_writing blocks a second press while one submission is still waiting.
    if (!store || m_writing)
        co_return;
    setWriting(true);
    setProblem(std::nullopt);
    JobDraft copy = m_workspace.imageDraft();
    // What the box held at the press: it stands in for the prompt when the
    // text model fails, and for an emptied box.
    const QString pressed = copy.idea.trimmed();
    std::optional<QString> problem;
    bool failed = false;
    try {
        copy.prompt = co_await writer->writeImagePrompt(pressed, copy.style);
    } catch (...) {
        failed = true;
        problem = QStringLiteral("Das Textmodell war nicht erreichbar (") + ImageTextService::errorText()
            + QStringLiteral("). Die Beschreibung ging unverändert an das Bildmodell.");
    }
    // Read after the await: the user may have kept typing while the prompt was written.
    const QString now = store && workspace ? workspace->imageDraft().idea.trimmed() : QString();
    if (failed) {
        copy.prompt = pressed;
        copy.idea = pressed;
    } else {
        // Example: pressed "Leuchtturm", box now "Leuchtturm im Nebel" keeps the new text as the
        // idea, while the prompt was written from the old one; an emptied box falls back to
        // "Leuchtturm".
        copy.idea = now.isEmpty() ? pressed : now;
    }
    if (!store) {
        if (self)
            self->setWriting(false);
        co_return;
    }
    const std::optional<QList<QUuid>> ids = store->submitImage(copy);
    // A missing or empty id list is reported as a full queue.
    if (!ids || ids->isEmpty()) {
        problem = QStringLiteral("Die Warteschlange ist voll (") + QString::number(JobSource::maxQueued) + QStringLiteral(").");
    } else if (workspace) {
        workspace->setImageDraft(JobDraft());
        // The first new order is selected.
        workspace->select(Page::image, ids->first(), ids->first());
    }
    if (self) {
        self->setProblem(problem);
        self->setWriting(false);
    }
}

void NewImageModel::setWriting(bool writing)
{
    // changed fires only on a real change, so repeated calls cause no extra refreshes.
    if (writing == m_writing)
        return;
    m_writing = writing;
    emit changed();
}

void NewImageModel::setProblem(const std::optional<QString> &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit changed();
}
