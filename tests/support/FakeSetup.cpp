/*
 * Plays the setup runner's operations from plain fields: each operation lambda records a line in
 * calls and returns hold, a coroutine that polls every 2 ms until release or releaseAll grants its
 * key or its token is cancelled. Released operations can then add their key to the installed sets,
 * which the runner's query lambdas read back.
 */
#include "FakeSetup.h"

#include "core/platform/CancelToken.h"

#include <QCoroTimer>
#include <chrono>

FakeSetup::FakeSetup()
{
    plan.textModel = QStringLiteral("qwen-text");
    plan.textRepo = QStringLiteral("mlx-community/Qwen-Text-4bit");
    plan.textModelLabel = QStringLiteral("Qwen Text");
    plan.textModelGB = 4.5;
    // stored starts as the built-in engine list, so engines() answers that until a test changes
    // it.
    stored = Engine::builtIns();
}

QCoro::Task<void> FakeSetup::hold(QString key, SetupRunner::Token token)
{
    if (instant)
        co_return;
    // This copy of the shared flag outlives the fake, so after each sleep the coroutine sees that
    // the fake is gone and returns before touching any member.
    const std::shared_ptr<bool> alive = m_alive;
    open.append(key);
    while (m_released.value(key) == 0 && !(token && token->isCancelled() && !ignoreCancel)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (!*alive)
            co_return;
    }
    // A cancelled operation leaves without using up a release and installs nothing.
    const bool released = m_released.value(key) > 0;
    if (released && --m_released[key] == 0)
        m_released.remove(key);
    open.removeOne(key);
    if (released && installOnRelease) {
        // Keys are sorted by what they name: "text" stores plan.textRepo, a catalogue id goes to
        // downloaded, a built-in engine id to installedEngines, and any other key to textModels.
        if (key == QStringLiteral("text"))
            textModels.insert(plan.textRepo);
        else if (CatalogModel::find(key))
            downloaded.insert(key);
        else if (std::any_of(Engine::builtIns().begin(), Engine::builtIns().end(),
                             [&key](const Engine &e) { return e.id == key; }))
            installedEngines.insert(key);
        else
            textModels.insert(key);
    }
}

// Frees every operation open under the key at once, or banks one release when none is open so the
// next hold with that key returns straight away; two open "flux" holds add 2.
void FakeSetup::release(const QString &key) { m_released[key] += std::max<int>(1, int(open.count(key))); }

void FakeSetup::releaseAll()
{
    // Releases banked for keys that are not open are dropped.
    m_released.clear();
    for (const QString &key : std::as_const(open))
        ++m_released[key];
}

SetupRunner::Operations FakeSetup::operations()
{
    SetupRunner::Operations ops;
    ops.installEngine = [this](Engine engine, SetupRunner::Token token) {
        calls.append(QStringLiteral("install ") + engine.id);
        return hold(engine.id, token);
    };
    ops.startEngine = [this](Engine engine) {
        calls.append(QStringLiteral("start ") + engine.id);
        // No token is passed, so a start only ends on release.
        return hold(QStringLiteral("start:") + engine.id, {});
    };
    ops.installCatalogModel = [this](CatalogModel model, SetupRunner::Token token) {
        calls.append(QStringLiteral("catalogue ") + model.id);
        return hold(model.id, token);
    };
    ops.downloadModel = [this](QString repo, Engine engine, SetupRunner::Token token) {
        calls.append(QStringLiteral("download ") + repo + QStringLiteral(" on ") + engine.id);
        return hold(repo, token);
    };
    ops.pullModel = [this](QString name, Engine engine, SetupRunner::Token token) {
        calls.append(QStringLiteral("pull ") + name + QStringLiteral(" on ") + engine.id);
        return hold(name, token);
    };
    ops.textServed = [this] { return textServed; };
    ops.installTextModel = [this](SetupRunner::Token token) {
        calls.append(QStringLiteral("text"));
        return hold(QStringLiteral("text"), token);
    };
    ops.refreshAll = [this]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("refreshAll"));
        co_return;
    };
    // The query lambdas answer nullopt for ids missing from their field, so the runner sees an
    // unknown state rather than false.
    ops.isInstalled = [this](const Engine &engine) -> std::optional<bool> {
        if (unknownEngines.contains(engine.id))
            return std::nullopt;
        return installedEngines.contains(engine.id);
    };
    ops.isDownloaded = [this](const CatalogModel &model) { return downloaded.contains(model.id); };
    ops.hasTextModel = [this](const QString &repo) { return textModels.contains(repo); };
    ops.plan = [this] { return plan; };
    ops.engines = [this] { return stored; };
    ops.activity = [this](const QString &key) -> std::optional<std::pair<std::optional<double>, QString>> {
        if (!activity.contains(key))
            return std::nullopt;
        return activity.value(key);
    };
    ops.error = [this](const QString &key) -> std::optional<QString> {
        if (!errors.contains(key))
            return std::nullopt;
        return errors.value(key);
    };
    ops.reachable = [this](const QString &id) -> std::optional<bool> {
        if (!reachable.contains(id))
            return std::nullopt;
        return reachable.value(id);
    };
    ops.engineModels = [this](const QString &id) { return models.value(id); };
    ops.textModelStatus = [this] { return textStatus; };
    return ops;
}
