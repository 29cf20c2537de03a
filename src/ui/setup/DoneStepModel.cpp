#include "ui/setup/DoneStepModel.h"

#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"
#include "core/engines/control/EngineControl.h"
#include "core/setup/SetupManager.h"
#include "ui/setup/StepFormat.h"

#include <QMap>
#include <algorithm>
#include <cmath>

DoneStepModel::DoneStepModel(const WindowPieces &pieces) : m_runner(pieces.runner), m_manager(pieces.setup) {}

DoneStepModel::Snapshot DoneStepModel::snapshot() const
{
    if (m_source)
        return m_source();
    const QList<Occasion> without = m_manager->occasionsWithoutEngine();
    QList<Occasion> with;
    if (SetupManager::hasSavedRoles()) {
        const QList<Role> roles = Settings::roles();
        for (const Occasion occasion : Occasions::all())
            if (!without.contains(occasion)
                && std::any_of(roles.begin(), roles.end(), [occasion](const Role &role) { return role.occasion == occasion; }))
                with.append(occasion);
    }
    return {m_runner->started(), m_runner->busy(), m_runner->hasWork(), m_runner->selectedGB(), m_runner->items(),
            without, with};
}

DoneStepModel::Layout DoneStepModel::layout() const
{
    const Snapshot now = snapshot();
    return layout(now.started, now.hasWork);
}

DoneStepModel::Layout DoneStepModel::layout(bool started, bool hasWork)
{
    return !started && hasWork ? Layout::preview : Layout::progress;
}

DoneStepModel::Header DoneStepModel::header() const
{
    const Snapshot now = snapshot();
    if (layout(now.started, now.hasWork) == Layout::preview)
        return previewHeader(now.selectedGB);
    return progressHeader(now.busy, now.items, now.withoutEngine, now.withEngine);
}

bool DoneStepModel::showsCancelAll() const
{
    const Snapshot now = snapshot();
    return now.started && now.busy;
}

bool DoneStepModel::showsRows() const
{
    const Snapshot now = snapshot();
    return layout(now.started, now.hasWork) == Layout::preview || now.started;
}

QList<DoneStepModel::Row> DoneStepModel::rows() const
{
    const Snapshot now = snapshot();
    if (layout(now.started, now.hasWork) != Layout::preview && !now.started)
        return {};
    return rows(now.items, now.started);
}

int DoneStepModel::failureCount(const QList<SetupRunner::Item> &items)
{
    int failures = 0;
    for (const SetupRunner::Item &item : items)
        if (item.state.kind == SetupRunner::ItemState::Case::failed)
            ++failures;
    return failures;
}

DoneStepModel::Header DoneStepModel::previewHeader(double selectedGB)
{
    return {QString(), ViewStyle::Tint::brand, QStringLiteral("Bereit zum Einrichten"),
            QStringLiteral("Mit „Einrichten und laden“ installiert Tessro, was unten steht – Modelle zusammen rund %1 "
                           "GB. Das läuft im Hintergrund weiter; du kannst Tessro währenddessen benutzen.")
                .arg(StepFormat::wholeNumber(selectedGB))};
}

DoneStepModel::Header DoneStepModel::progressHeader(bool busy, int failures)
{
    if (busy)
        return {QStringLiteral("download"), ViewStyle::Tint::brand, QStringLiteral("Tessro richtet sich ein"),
                QStringLiteral("Das läuft im Hintergrund weiter – du kannst das Fenster schließen und Tessro schon "
                               "benutzen.")};
    if (failures == 0)
        return {QStringLiteral("check-lg"), ViewStyle::Tint::green, QStringLiteral("Tessro ist bereit"),
                QStringLiteral("Alles ist installiert. Mit „Fertig“ geht es los.")};
    if (failures == 1)
        return {QStringLiteral("exclamation-lg"), ViewStyle::Tint::orange, QStringLiteral("Fast fertig"),
                QStringLiteral("Eines hat nicht geklappt – siehe unten, dort lässt es sich erneut versuchen.")};
    return {QStringLiteral("exclamation-lg"), ViewStyle::Tint::orange, QStringLiteral("Fast fertig"),
            QString::number(failures)
                + QStringLiteral(" Dinge haben nicht geklappt – siehe unten, dort lassen sie sich erneut versuchen.")};
}

namespace {

// The built-in engine of the kind, as its setup job names it ("engine-<id>").
QString engineJobOf(EngineKind kind)
{
    for (const Engine &engine : Engine::builtIns())
        if (engine.kind == kind)
            return QStringLiteral("engine-") + engine.id;
    return {};
}

bool hasRow(const QList<SetupRunner::Item> &items, const QString &id)
{
    return std::any_of(items.begin(), items.end(), [&id](const SetupRunner::Item &item) { return item.id == id; });
}

QString withoutFullStop(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

QString DoneStepModel::failuresText(const QList<SetupRunner::Item> &items)
{
    using Case = SetupRunner::ItemState::Case;
    const auto failed = [](const SetupRunner::Item &item) { return item.state.kind == Case::failed; };
    const auto because = [](const SetupRunner::Item &item) {
        const QString reason = withoutFullStop(item.state.text);
        return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')';
    };
    // The engine a model row waits for: Ollama or LM Studio for text, the
    // catalogue model's own engine for the rest.
    const auto engineOf = [&items, &failed](const SetupRunner::Item &model) -> std::optional<QString> {
        for (const SetupRunner::Item &row : items) {
            if (!row.id.startsWith(QLatin1String("engine-")) || !failed(row))
                continue;
            const bool text = model.occasions.contains(Occasion::text)
                              && (row.id == engineJobOf(EngineKind::ollama) || row.id == engineJobOf(EngineKind::lmStudio));
            const std::optional<CatalogModel> catalogue = CatalogModel::find(model.id);
            if (text || (catalogue && row.id == engineJobOf(catalogue->engine)))
                return row.id;
        }
        return std::nullopt;
    };
    QStringList sentences;
    QStringList byHand;
    for (const SetupRunner::Item &engine : items) {
        if (!engine.id.startsWith(QLatin1String("engine-")) || !failed(engine))
            continue;
        QStringList waiting;
        for (const SetupRunner::Item &model : items)
            if (!model.id.startsWith(QLatin1String("engine-")) && failed(model) && engineOf(model) == engine.id)
                waiting << model.title;
        sentences << engine.title + QStringLiteral(" ließ sich nicht installieren") + because(engine)
                         + (waiting.isEmpty() ? QString() : QStringLiteral(", daher fehlt auch ") + waiting.join(QStringLiteral(", ")))
                         + u'.';
        // Ollama and LM Studio installed by hand are found by their program or their answer.
        for (const Engine &builtIn : Engine::builtIns())
            if (engine.id == QStringLiteral("engine-") + builtIn.id && EngineControl::isFoundByAddress(builtIn.kind))
                byHand << builtIn.name;
    }
    for (const SetupRunner::Item &model : items)
        if (!model.id.startsWith(QLatin1String("engine-")) && failed(model) && !engineOf(model))
            sentences << model.title + QStringLiteral(" ließ sich nicht laden") + because(model) + u'.';
    if (sentences.isEmpty())
        return {};
    QString next = QStringLiteral("Unten mit „Erneut versuchen“ noch einmal versuchen");
    if (!byHand.isEmpty())
        next += QStringLiteral(" – oder ") + byHand.join(QStringLiteral(" oder "))
              + (byHand.size() == 1 ? QStringLiteral(" selbst installieren; Tessro findet es, sobald es läuft")
                                    : QStringLiteral(" selbst installieren; Tessro findet sie, sobald sie laufen"));
    sentences << next + u'.';
    return sentences.join(u' ');
}

DoneStepModel::Header DoneStepModel::progressHeader(bool busy, const QList<SetupRunner::Item> &items,
                                                   const QList<Occasion> &withoutEngine, const QList<Occasion> &withEngine)
{
    const int failures = failureCount(items);
    if (busy || (failures == 0 && withoutEngine.isEmpty()))
        return progressHeader(busy, failures);
    // What failed and why comes first; then what is ready; then the kinds of
    // work still without an engine and where to get one: Ollama or LM Studio
    // for text, a local engine of the catalogue (music: ACE-Step), a service
    // or another computer for the rest. An engine the user chose already is
    // never advised again: its failure says what to do.
    QList<Occasion> text, media, ready;
    QMap<QString, QList<Occasion>> local;
    for (const Occasion occasion : withEngine)
        if (!withoutEngine.contains(occasion))
            ready.append(occasion);
    const bool textEngineChosen = hasRow(items, engineJobOf(EngineKind::ollama)) || hasRow(items, engineJobOf(EngineKind::lmStudio));
    for (const Occasion occasion : withoutEngine) {
        if (occasion == Occasion::text || occasion == Occasion::vision) {
            if (!textEngineChosen)
                text.append(occasion);
            continue;
        }
        std::optional<EngineKind> engine;
        for (const CatalogModel &model : CatalogModel::all())
            if (model.occasion == occasion && EngineKinds::runsHere(model.engine)) {
                engine = model.engine;
                break;
            }
        if (!engine)
            media.append(occasion);
        else if (!hasRow(items, engineJobOf(*engine)))
            local[EngineKinds::title(*engine)].append(occasion);
    }
    QStringList sentences;
    if (failures > 0)
        sentences << failuresText(items);
    if (!ready.isEmpty())
        sentences << QStringLiteral("Bereit: %1.").arg(StepFormat::occasionWords(ready));
    if (!text.isEmpty())
        sentences << QStringLiteral("Für %1 fehlt eine Engine – Ollama oder LM Studio im Schritt „Engines“ anhaken, "
                                    "oder auf der Seite „Engines“ einen Dienst oder einen anderen Rechner hinzufügen.")
                         .arg(StepFormat::occasionWords(text));
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        sentences << QStringLiteral("Für %1 fehlt eine Engine – %2 im Schritt „Engines“ anhaken, oder auf der Seite "
                                    "„Engines“ einen Dienst oder einen anderen Rechner hinzufügen.")
                         .arg(StepFormat::occasionWords(it.value()), it.key());
    if (!media.isEmpty())
        sentences << QStringLiteral("Für %1 gibt es auf diesem System keine Engine zum Installieren – dafür auf der "
                                    "Seite „Engines“ mit „Engine hinzufügen“ einen Dienst oder einen anderen Rechner "
                                    "eintragen.")
                         .arg(StepFormat::occasionWords(media));
    const bool anyDone = std::any_of(items.begin(), items.end(), [](const SetupRunner::Item &item) {
        return item.state.kind == SetupRunner::ItemState::Case::done;
    });
    const QString title = failures == 0 ? QStringLiteral("Noch nicht alles bereit")
                          : anyDone     ? QStringLiteral("Fast fertig")
                                        : QStringLiteral("Nicht eingerichtet");
    return {QStringLiteral("exclamation-lg"), ViewStyle::Tint::orange, title, sentences.join(u' ')};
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
            if (item.state.progress && std::isfinite(*item.state.progress))
                row.progress = std::clamp(*item.state.progress, 0.0, 1.0);
            break;
        case Case::pending:
            row.mark = Mark::space;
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
            row.mark = Mark::failed;
            row.failure = item.state.text;
            break;
        }
        if (!started)
            row.mark = Mark::none;
        if (started && item.state.isOpen())
            row.cancelHelp = item.id.startsWith(QLatin1String("engine-"))
                               ? QStringLiteral("Abbrechen – mit den Modellen, die diese Engine braucht")
                               : QStringLiteral("Abbrechen");
        row.divider = i != items.size() - 1;
        rows.append(row);
    }
    return rows;
}

bool DoneStepModel::storeRolesIfNone() const
{
    if (SetupManager::hasSavedRoles())
        return false;
    return Settings::saveRoles(m_manager->applyPlan(m_runner->textEngine(), m_runner->chosenModels()));
}

void DoneStepModel::cancel(const QString &id) const { m_runner->cancel(id); }

void DoneStepModel::cancelAll() const { m_runner->cancelAll(); }

void DoneStepModel::retry(const QString &id) const { m_runner->retry(id); }

QString DoneStepModel::cancelAllLabel() { return QStringLiteral("Alle abbrechen"); }

QString DoneStepModel::retryLabel() { return QStringLiteral("Erneut versuchen"); }
