/*
 * Builds the one-line status that an engine check shows. run refreshes the engine through
 * EngineControl and waits on the store clock until at least minimumSeconds have passed. It then
 * reads the engine again and builds the text by group: answering engines by reachability and an
 * optional probe, media engines by their Python environment and complete model files, the built-in
 * text engine by its install state. Each line starts with the local time the check finished.
 * Except for filesPresent, completeness and run, the helpers only turn given facts into text.
 */
#include "core/engines/control/EngineCheck.h"

#include "core/engines/control/EngineControl.h"
#include "core/engines/control/EngineFacts.h"
#include "core/engines/control/EngineStatus.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/MusicInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/service/JobStoreClock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <coroutine>

namespace EngineCheck {

namespace {

// Resumes the awaiting check once `seconds` have passed on the clock.
struct ClockWait {
    std::shared_ptr<StoreClock> clock;
    EngineControl *control;
    double seconds;
    StoreClock::TimerHandle timer;
    // Zero or negative seconds resume at once without a timer.
    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The controller the check asks is the timer's context: it lives as
        // long as the application, so the context never goes away before it fires.
        timer = clock->after(seconds, control, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// One engine kind counts occasions; every other kind counts models.
QString unitOf(EngineKind kind) { return kind == EngineKind::tessro ? QStringLiteral("Anlässe") : QStringLiteral("Modelle"); }

} // namespace

Group groupOf(EngineKind kind)
{
    // Any kind not listed here counts as an answering engine.
    switch (kind) {
    case EngineKind::tessroText: return Group::builtIn;
    case EngineKind::flux:
    case EngineKind::mlxAudio:
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return Group::media;
    default: return Group::answering;
    }
}

bool filesPresent(const CatalogModel &model)
{
    switch (model.engine) {
    case EngineKind::flux: {
        // Every folder must be complete; all_of over an empty list gives true.
        const QStringList folders = CatalogModel::fluxFolders(model.id, true);
        return std::all_of(folders.begin(), folders.end(), isModelFolderComplete);
    }
    case EngineKind::mlxAudio: return AudioInstall::modelIsDownloaded(model.id).has_value();
    case EngineKind::aceStep:
    case EngineKind::stableAudio: return MusicInstall::isModelInstalled(model.id);
    default: return false;
    }
}

Completeness completeness(EngineKind kind)
{
    Completeness result;
    for (const CatalogModel &model : CatalogModel::all()) {
        // Only available catalogue rows of this kind count, e.g. two complete out of three rows
        // gives rows 3 and complete 2.
        if (model.engine != kind || !model.available)
            continue;
        ++result.rows;
        if (filesPresent(model))
            ++result.complete;
    }
    return result;
}

Line answering(EngineKind kind, std::optional<bool> reachable, int models, bool hasKey, bool onThisMac)
{
    // An unknown reachability (nullopt) counts as not answering.
    if (reachable.value_or(false))
        return {QStringLiteral("antwortet, ") + QString::number(models) + u' ' + unitOf(kind), true};
    QString hint;
    // Hints are chosen in order: a key points to address and key, an engine on this Mac asks
    // whether it runs, anything else points to the address.
    if (hasKey)
        hint = QStringLiteral(" – Adresse und Schlüssel prüfen");
    else if (onThisMac)
        hint = QStringLiteral(" – läuft sie?");
    else
        hint = QStringLiteral(" – Adresse prüfen");
    return {QStringLiteral("antwortet nicht") + hint, false};
}

Line afterProbe(const Line &line, EngineKind kind, int models, const std::optional<std::pair<bool, QString>> &probe)
{
    // No probe keeps the line; a failed probe replaces it with the probe's text; a successful one
    // appends that text.
    if (!probe)
        return line;
    if (!probe->first)
        return {probe->second, false};
    return {QStringLiteral("antwortet, ") + QString::number(models) + u' ' + unitOf(kind) + QStringLiteral(", ") + probe->second,
            true};
}

Line media(EngineKind kind, std::optional<bool> installed, Completeness models)
{
    QString prefix;
    // Flux gets no environment prefix. An unknown install state (nullopt) reads as missing, yet
    // does not make the line fail.
    if (kind != EngineKind::flux)
        prefix = installed == true ? QStringLiteral("Python-Umgebung in Ordnung, ") : QStringLiteral("Python-Umgebung fehlt, ");
    // e.g. 2 of 3 complete fails; 0 of 0 with an installed environment succeeds.
    const bool ok = models.complete == models.rows && installed != false;
    return {prefix + QString::number(models.complete) + QStringLiteral(" von ") + QString::number(models.rows)
                + QStringLiteral(" Modellen vollständig"),
            ok};
}

Line builtIn(bool installed, const std::optional<QString> &version, int models)
{
    // A missing version shows as "?"; the singular unit is used only for exactly 1 model.
    const QString head = installed ? QStringLiteral("oMLX ") + version.value_or(QStringLiteral("?")) + QStringLiteral(" in Ordnung, ")
                                   : QStringLiteral("nicht installiert, ");
    return {head + QString::number(models) + (models == 1 ? QStringLiteral(" Modell") : QStringLiteral(" Modelle")), installed};
}

QString timeText(const QDateTime &now) { return now.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")); }

QCoro::Task<Line> run(std::function<Engine()> engine, EngineControl *control, std::shared_ptr<StoreClock> clock)
{
    // Every argument of an awaited call is named first: see "Named awaits" in docs/decisions/runtime.md.
    const QDateTime start = clock->now();
    const Engine first = engine();
    co_await control->refresh(first);
    // Time going backwards counts as 0; the wait covers whatever is left of minimumSeconds.
    const double elapsed = std::max<qint64>(0, start.msecsTo(clock->now())) / 1000.0;
    if (elapsed < minimumSeconds) {
        ClockWait wait{clock, control, minimumSeconds - elapsed, {}};
        co_await wait;
    }
    const QString time = timeText(clock->now());

    // The engine is read again after the awaits, since it may have changed while the refresh ran.
    const Engine current = engine();
    const int models = int(control->models().value(current.id).size());
    Line line;
    switch (groupOf(current.kind)) {
    case Group::answering: {
        const auto found = control->reachable().find(current.id);
        // An engine missing from the map gives an unknown reachability rather than false.
        const std::optional<bool> reachable = found == control->reachable().end() ? std::nullopt : std::optional<bool>(*found);
        line = answering(current.kind, reachable, models, current.key.has_value(), current.isOnThisMac());
        // Not there (never installed, or its install failed): what its row says, not a
        // question whether it runs.
        if (!line.ok)
            if (const EngineStatus status = EngineStatus::of(current, EngineFacts::of(*control)); status.missing)
                line = {status.text, false};
        // The probe runs only for an engine that answers and is not marked missing, and it gets
        // the engine as read at that moment.
        if (line.ok) {
            const Engine probed = engine();
            const auto probe = co_await control->probe(probed);
            line = afterProbe(line, current.kind, models, probe);
        }
        break;
    }
    case Group::media: line = media(current.kind, EngineControl::isInstalled(current), completeness(current.kind)); break;
    case Group::builtIn:
        line = builtIn(TextEngineInstall::isInstalled(), TextEngineInstall::installedVersion(), models);
        break;
    }
    // Every group's text gets the same "HH:mm:ss: " prefix.
    line.text = time + QStringLiteral(": ") + line.text;
    co_return line;
}

} // namespace EngineCheck
