/*
 * Turns the setup runner's rows and flags, plus the saved roles, into the last wizard step's
 * header, notes and rows. snapshot() gathers everything into one Snapshot, or takes it from an
 * installed source; the static view(Snapshot) derives the layout, the header, the cancel-all flag
 * and the rows from it alone. failedEngineOf links a failed model to the failed engine row it
 * depends on, and failureCount, failureNotes and rows all use it so that one cause appears once.
 * The instance methods forward cancel, retry and role storing to the runner and the manager.
 */
#include "ui/setup/DoneStepModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/LocalTextModel.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/SetupManager.h"
#include "ui/setup/StepFormat.h"

#include <algorithm>
#include <cmath>

// Keeps only the pointers from the pieces; m_control may be null, and snapshot() checks it before
// use.
DoneStepModel::DoneStepModel(const WindowPieces &pieces)
    : m_runner(pieces.runner), m_manager(pieces.setup), m_control(pieces.control)
{
}

DoneStepModel::Snapshot DoneStepModel::snapshot() const
{
    // An installed source replaces every read below, including the settings and the manager.
    if (m_source)
        return m_source();
    // Occasions listed here are skipped in the loop below, so an occasion never lands in both
    // `without` and `with` or `withoutModel`.
    const QList<Occasion> without = m_manager->occasionsWithoutEngine();
    QList<Occasion> with;
    QList<std::pair<Occasion, QString>> withoutModel;
    // Without saved roles, `with` and `withoutModel` stay empty and only the runner's state is
    // reported.
    if (SetupManager::hasSavedRoles()) {
        const QList<Role> roles = Settings::roles();
        // A model that does the work: named, and for image reading not known
        // to read no images (as the engine says of it, else as the list does).
        const auto works = [this](const Role &role) {
            if (role.model.trimmed().isEmpty())
                return false;
            // readsImages gives an optional: an unknown answer (nullopt) counts as working, and
            // only an explicit false rules a vision role out.
            return role.occasion != Occasion::vision
                   || m_manager->readsImages(role.resolvedEngine(), role.model) != std::optional<bool>(false);
        };
        for (const Occasion occasion : Occasions::all()) {
            if (without.contains(occasion))
                continue;
            // `first` picks the engine named in the note when no role of this occasion works;
            // `ready` turns true as soon as any role of it works.
            std::optional<Role> first;
            bool ready = false;
            for (const Role &role : roles) {
                if (role.occasion != occasion)
                    continue;
                if (!first)
                    first = role;
                ready = ready || works(role);
            }
            // An occasion with no saved role at all is neither ready nor missing a model.
            if (!first)
                continue;
            if (ready) {
                with.append(occasion);
                continue;
            }
            // Ollama or LM Studio answering without a model that reads images:
            // one has to be loaded there; else one is to be chosen.
            const Engine engine = first->resolvedEngine();
            // The image-reader note applies only when m_control exists, the engine kind loads list
            // models, the engine answers (unknown ids count as unreachable) and none of its listed
            // models reads images; otherwise the generic no-model text is used.
            const bool noReader = occasion == Occasion::vision && m_control && LocalTextModel::loadsListModels(engine.kind)
                                  && m_control->reachable().value(engine.id, false)
                                  && !m_manager->imageReader(engine, m_control->models().value(engine.id));
            withoutModel.append({occasion, noReader ? noImageReaderText(engine.name) : EngineKinds::noModelYet(occasion)});
        }
    }
    // The runner's values are read at this moment, so two snapshot() calls can differ while a
    // setup runs.
    return {m_runner->started(), m_runner->busy(), m_runner->hasWork(), m_runner->selectedGB(), m_runner->items(),
            without, with, withoutModel};
}

DoneStepModel::Layout DoneStepModel::layout() const
{
    // Takes a fresh snapshot; layout(), header(), showsCancelAll(), showsRows() and rows() each do
    // the same, independently of one another.
    const Snapshot now = snapshot();
    return layout(now.started, now.hasWork);
}

DoneStepModel::Layout DoneStepModel::layout(bool started, bool hasWork)
{
    // Preview only before the start with work to do; for example started=false and hasWork=false
    // gives progress.
    return !started && hasWork ? Layout::preview : Layout::progress;
}

DoneStepModel::View DoneStepModel::view() const { return view(snapshot()); }

DoneStepModel::View DoneStepModel::view(const Snapshot &now)
{
    const bool preview = layout(now.started, now.hasWork) == Layout::preview;
    View shown;
    shown.header = preview ? previewHeader(now.selectedGB)
                           : progressHeader(now.busy, now.items, now.withoutEngine, now.withEngine, now.withoutModel);
    // Cancel-all needs both flags: not started, or started but no longer busy, hides it.
    shown.showsCancelAll = now.started && now.busy;
    // In the progress layout before any start, for example with no work, no rows are built.
    shown.showsRows = preview || now.started;
    if (shown.showsRows)
        shown.rows = rows(now.items, now.started);
    return shown;
}

DoneStepModel::Header DoneStepModel::header() const { return view().header; }

bool DoneStepModel::showsCancelAll() const { return view().showsCancelAll; }

bool DoneStepModel::showsRows() const { return view().showsRows; }

QList<DoneStepModel::Row> DoneStepModel::rows() const { return view().rows; }

int DoneStepModel::failureCount(const QList<SetupRunner::Item> &items)
{
    // A model that failed for want of its engine is that engine's failure: one cause, counted once.
    int failures = 0;
    // Engine rows are always counted, because failedEngineOf returns nothing for them. A failed
    // engine-x with two text models that failed because of it gives 1, not 3.
    for (const SetupRunner::Item &item : items)
        if (item.state.kind == SetupRunner::ItemState::Case::failed && !failedEngineOf(items, item))
            ++failures;
    return failures;
}

DoneStepModel::Header DoneStepModel::previewHeader(double selectedGB)
{
    return {QString(), ViewStyle::Tint::brand, QStringLiteral("Bereit zum Einrichten"),
            QStringLiteral("Mit „Einrichten und laden“ installiert Tessro, was unten steht – Modelle zusammen rund %1 "
                           "GB. Das läuft im Hintergrund weiter; du kannst Tessro währenddessen benutzen.")
                .arg(StepFormat::wholeNumber(selectedGB)),
            {}};
}

DoneStepModel::Header DoneStepModel::progressHeader(bool busy, int failures)
{
    // While busy the failure count is ignored, so failures during the run show only the busy
    // header.
    if (busy)
        return {QStringLiteral("download"), ViewStyle::Tint::brand, QStringLiteral("Tessro richtet sich ein"),
                QStringLiteral("Das läuft im Hintergrund weiter – du kannst das Fenster schließen und Tessro schon "
                               "benutzen."),
                {}};
    if (failures == 0)
        return {QStringLiteral("check-lg"), ViewStyle::Tint::green, QStringLiteral("Tessro ist bereit"),
                QStringLiteral("Alles ist installiert. Mit „Fertig“ geht es los."),
                {}};
    if (failures == 1)
        return {QStringLiteral("exclamation-lg"), ViewStyle::Tint::orange, QStringLiteral("Fast fertig"),
                QStringLiteral("Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen."),
                {}};
    return {QStringLiteral("exclamation-lg"), ViewStyle::Tint::orange, QStringLiteral("Fast fertig"),
            QString::number(failures)
                + QStringLiteral(" Dinge haben nicht geklappt – siehe unten, dort lassen sie sich erneut versuchen."),
            {}};
}

namespace {

// The built-in engine of the kind, as its setup job names it ("engine-<id>").
QString engineJobOf(EngineKind kind)
{
    // Returns the first built-in engine of the kind; with none, an empty id, which no job id
    // starting with "engine-" equals.
    for (const Engine &engine : Engine::builtIns())
        if (engine.kind == kind)
            return QStringLiteral("engine-") + engine.id;
    return {};
}

QString withoutFullStop(QString text)
{
    text = text.trimmed();
    // Chops every trailing full stop, so "Timeout.." becomes "Timeout" before it is wrapped in
    // parentheses.
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

QString DoneStepModel::noImageReaderText(const QString &engineName)
{
    return QStringLiteral("Für „Bild erkennen“ hat %1 noch kein Modell, das Bilder liest – auf der Seite „Engines“ bei %1 "
                          "mit „Modell laden“ eines laden; Tessro nimmt es dann dafür.")
        .arg(engineName);
}

std::optional<SetupRunner::Item> DoneStepModel::failedEngineOf(const QList<SetupRunner::Item> &items,
                                                              const SetupRunner::Item &model)
{
    using Case = SetupRunner::ItemState::Case;
    // Engine rows and model rows that did not fail never wait for an engine.
    if (model.id.startsWith(QLatin1String("engine-")) || model.state.kind != Case::failed)
        return std::nullopt;
    // The engine a model row waits for: Ollama or LM Studio for text, the
    // catalogue model's own engine for the rest.
    const std::optional<CatalogModel> catalogue = CatalogModel::find(model.id);
    for (const SetupRunner::Item &row : items) {
        if (!row.id.startsWith(QLatin1String("engine-")) || row.state.kind != Case::failed)
            continue;
        // A model with the text occasion is linked to whichever failed row of the ollama or
        // lmStudio kind comes first in `items`, whichever of the two it would have used.
        const bool text = model.occasions.contains(Occasion::text)
                          && (row.id == engineJobOf(EngineKind::ollama) || row.id == engineJobOf(EngineKind::lmStudio));
        // Other models are linked only through their catalogue entry; a model not found in the
        // catalogue and without text is never linked.
        if (text || (catalogue && row.id == engineJobOf(catalogue->engine)))
            return row;
    }
    return std::nullopt;
}

QStringList DoneStepModel::failureNotes(const QList<SetupRunner::Item> &items)
{
    using Case = SetupRunner::ItemState::Case;
    const auto failed = [](const SetupRunner::Item &item) { return item.state.kind == Case::failed; };
    // An empty or whitespace-only reason adds nothing; otherwise " (reason)" goes before the final
    // full stop.
    const auto because = [](const SetupRunner::Item &item) {
        const QString reason = withoutFullStop(item.state.text);
        return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')';
    };
    const auto engineOf = [&items](const SetupRunner::Item &model) -> std::optional<QString> {
        if (const std::optional<SetupRunner::Item> engine = failedEngineOf(items, model))
            return engine->id;
        return std::nullopt;
    };
    QStringList notes;
    // Engine notes come first, in row order, each naming the failed models that depend on it;
    // models with no failed engine follow as notes of their own.
    for (const SetupRunner::Item &engine : items) {
        if (!engine.id.startsWith(QLatin1String("engine-")) || !failed(engine))
            continue;
        QStringList waiting;
        for (const SetupRunner::Item &model : items)
            if (!model.id.startsWith(QLatin1String("engine-")) && failed(model) && engineOf(model) == engine.id)
                waiting << model.title;
        QString note = engine.title + QStringLiteral(" ließ sich nicht installieren") + because(engine)
                       + (waiting.isEmpty() ? QString() : QStringLiteral(", daher fehlt auch ") + waiting.join(QStringLiteral(", ")))
                       + u'.';
        // Ollama and LM Studio installed by hand are found by their program or their answer.
        for (const Engine &builtIn : Engine::builtIns())
            if (engine.id == QStringLiteral("engine-") + builtIn.id && EngineControl::isFoundByAddress(builtIn.kind))
                note += u' ' + builtIn.name
                        + QStringLiteral(" lässt sich auch selbst installieren; Tessro findet es, sobald es läuft.");
        notes << note;
    }
    // This is the complement of the `waiting` lists above, so each failed model appears in exactly
    // one note.
    for (const SetupRunner::Item &model : items)
        if (!model.id.startsWith(QLatin1String("engine-")) && failed(model) && !engineOf(model))
            notes << model.title + QStringLiteral(" ließ sich nicht laden") + because(model) + u'.';
    return notes;
}

DoneStepModel::Header DoneStepModel::progressHeader(bool busy, const QList<SetupRunner::Item> &items,
                                                   const QList<Occasion> &withoutEngine, const QList<Occasion> &withEngine,
                                                   const QList<std::pair<Occasion, QString>> &withoutModel)
{
    const int failures = failureCount(items);
    // The plain three-way header serves while busy and when nothing failed and nothing is missing;
    // only finished runs with something wrong get notes.
    if (busy || (failures == 0 && withoutEngine.isEmpty() && withoutModel.isEmpty()))
        return progressHeader(busy, failures);
    // An engine the user chose is not advised again while its row stands for
    // it (failed: its note says what to do; done, pending, working), only
    // once it was cancelled. Text and image reading come from Ollama or LM
    // Studio, the other kinds from the catalogue engine that runs here
    // (music: ACE-Step), else from a service or another computer.
    using Case = SetupRunner::ItemState::Case;
    // An engine counts as chosen while any row with its job id is in any state other than
    // cancelled.
    const auto chosen = [&items](EngineKind kind) {
        const QString id = engineJobOf(kind);
        return std::any_of(items.begin(), items.end(),
                           [&id](const SetupRunner::Item &item) { return item.id == id && item.state.kind != Case::cancelled; });
    };
    const auto engineChosenFor = [&chosen](Occasion occasion) {
        if (occasion == Occasion::text || occasion == Occasion::vision)
            return chosen(EngineKind::ollama) || chosen(EngineKind::lmStudio);
        // For other occasions, the first catalogue model of that occasion whose engine runs here
        // decides; when there is none, no engine counts as chosen and the advice is given.
        for (const CatalogModel &model : CatalogModel::all())
            if (model.occasion == occasion && EngineKinds::runsHere(model.engine))
                return chosen(model.engine);
        return false;
    };
    // An occasion counts as ready only if it is not also missing an engine.
    QList<Occasion> ready;
    for (const Occasion occasion : withEngine)
        if (!withoutEngine.contains(occasion))
            ready.append(occasion);
    QStringList paragraphs;
    if (failures > 0) {
        // The header's own sentence for the failures, then each failure.
        paragraphs << progressHeader(false, failures).text;
        paragraphs << failureNotes(items);
    }
    // Example: with failures=2, one ready occasion and nothing else, the paragraphs are the
    // failure sentence, the notes, then the Bereit line.
    if (!ready.isEmpty())
        paragraphs << QStringLiteral("Bereit: %1.").arg(StepFormat::occasionWords(ready));
    // Each kind of work not ready, in the words the banner, the Anlässe page and the API use for it.
    for (const Occasion occasion : Occasions::all()) {
        // A missing engine is advised only when no uncancelled row stands for it; the occasion's
        // withoutModel entry is skipped either way.
        if (withoutEngine.contains(occasion)) {
            if (!engineChosenFor(occasion))
                paragraphs << EngineKinds::noEngineYet(occasion);
            continue;
        }
        // Only the first withoutModel entry for an occasion is shown.
        for (const auto &[kind, text] : withoutModel)
            if (kind == occasion) {
                paragraphs << text;
                break;
            }
    }
    const bool anyDone = std::any_of(items.begin(), items.end(),
                                     [](const SetupRunner::Item &item) { return item.state.kind == Case::done; });
    // No failures gives the "not all ready" title; failures with at least one done row give
    // "almost"; failures with nothing done give "not set up".
    const QString title = failures == 0 ? QStringLiteral("Noch nicht alles bereit")
                          : anyDone     ? QStringLiteral("Fast fertig")
                                        : QStringLiteral("Nicht eingerichtet");
    // The first paragraph becomes the header's text and the rest its notes; with no paragraphs,
    // value(0) yields an empty text.
    Header header{QStringLiteral("exclamation-lg"), ViewStyle::Tint::orange, title, paragraphs.value(0), {}};
    header.notes = paragraphs.mid(1);
    return header;
}

QList<DoneStepModel::Row> DoneStepModel::rows(const QList<SetupRunner::Item> &items, bool started)
{
    using Case = SetupRunner::ItemState::Case;
    QList<Row> rows;
    for (int i = 0; i < items.size(); ++i) {
        const SetupRunner::Item &item = items[i];
        Row row;
        row.item = item;
        switch (item.state.kind) {
        case Case::working:
            row.mark = Mark::spinner;
            row.stateText = item.state.text;
            row.stateIsStatus = true;
            // A non-finite share gives no bar at all; a finite one is clamped, for example 1.4
            // becomes 1.0 and -0.2 becomes 0.0.
            if (item.state.progress && std::isfinite(*item.state.progress))
                row.progress = std::clamp(*item.state.progress, 0.0, 1.0);
            break;
        case Case::pending:
            row.mark = Mark::space;
            // Before the start a pending row shows its download size; afterwards it shows that it
            // comes next.
            row.stateText = started ? QStringLiteral("kommt gleich") : item.size;
            break;
        case Case::done:
            row.mark = Mark::done;
            row.stateText = QStringLiteral("installiert");
            break;
        case Case::cancelled:
            row.mark = Mark::space;
            row.stateText = QStringLiteral("abgebrochen");
            break;
        case Case::failed:
            // A model that failed for want of its engine waits for it: the
            // engine's row shows the failure and retries the model with it.
            if (const std::optional<SetupRunner::Item> engine = failedEngineOf(items, item)) {
                row.mark = Mark::space;
                row.stateText = waitsForText(engine->title);
                break;
            }
            row.mark = Mark::failed;
            row.failure = item.state.text;
            break;
        }
        // Before the start no row shows a mark, whatever its state.
        if (!started)
            row.mark = Mark::none;
        // Only open rows get a cancel button, and only after the start; an engine's cancel help
        // says that the models depending on it go too.
        if (started && item.state.isOpen())
            row.cancelHelp = item.id.startsWith(QLatin1String("engine-"))
                               ? QStringLiteral("Abbrechen – mit den Modellen, die diese Engine braucht")
                               : QStringLiteral("Abbrechen");
        // Every row but the last gets a divider: three items give true, true, false.
        row.divider = i != items.size() - 1;
        rows.append(row);
    }
    return rows;
}

bool DoneStepModel::storeRolesIfNone() const
{
    // Saved roles are never overwritten; false means nothing was stored, either because roles
    // exist or because saving failed.
    if (SetupManager::hasSavedRoles())
        return false;
    // The plan comes from the runner's text engine and chosen models, as the manager turns them
    // into roles.
    return Settings::saveRoles(m_manager->applyPlan(m_runner->textEngine(), m_runner->chosenModels()));
}

// Cancel and retry go straight to the runner; the model keeps no state, so the next snapshot shows
// their effect.
void DoneStepModel::cancel(const QString &id) const { m_runner->cancel(id); }

void DoneStepModel::cancelAll() const { m_runner->cancelAll(); }

void DoneStepModel::retry(const QString &id) const { m_runner->retry(id); }

QString DoneStepModel::cancelAllLabel() { return QStringLiteral("Alle abbrechen"); }

QString DoneStepModel::retryLabel() { return QStringLiteral("Erneut versuchen"); }

QString DoneStepModel::waitsForText(const QString &engineName) { return QStringLiteral("wartet auf ") + engineName; }
