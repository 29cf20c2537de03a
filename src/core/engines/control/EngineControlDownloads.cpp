// Model downloads: by name, from the recommendation list, catalogue rows, and
// the audio service's models with their folder watcher.
#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"

#include "core/config/Settings.h"
#include "core/engines/control/ModelHub.h"
#include "core/engines/control/OMLX.h"
#include "core/installs/AudioInstall.h"
#include "core/installs/OMLXInstall.h"
#include "core/installs/TextEngineInstall.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/FolderSize.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <cmath>

using SetupTools::SetupError;

namespace {

QString trimmedOfBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

bool EngineControl::hasModel(const QString &id, const Engine &engine) const
{
    switch (engine.kind) {
    case EngineKind::tessroText: return TextEngineInstall::hasModel(id);
    case EngineKind::lmStudio: return QFileInfo::exists(lmStudioModelsFolder() + u'/' + id);
    case EngineKind::ollama: {
        const QString wanted = (ModelHub::shortHost() + u'/' + id).toLower();
        const QStringList listed = m_models.value(engine.id);
        return std::any_of(listed.begin(), listed.end(),
                           [&](const QString &model) { return model.toLower().startsWith(wanted); });
    }
    case EngineKind::omlx: return OMLXInstall::hasModel(id);
    default: return false;
    }
}

void EngineControl::parseProgress(const QString &line, const QString &key, const QString &prefix)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s?%"));
    const QRegularExpressionMatch match = percent.match(line);
    if (!match.hasMatch())
        return;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return;
    // A whole part beyond 64 bits is shown as it was written.
    const double whole = std::trunc(value);
    const QString shown = whole < 9.2e18 ? QString::number(qint64(whole)) : match.captured(1).section(u'.', 0, 0);
    report(key, value / 100, prefix + shown + QStringLiteral(" %"));
}

void EngineControl::parseProgressLine(const QString &line, const Progress &report)
{
    QStringList parts;
    QString rest = line;
    for (int split = 0; split < 2; ++split) {
        const qsizetype space = rest.indexOf(u' ');
        if (space < 0)
            break;
        parts << rest.left(space);
        rest = rest.mid(space + 1);
    }
    parts << rest;
    parts.removeAll(QString());
    if (parts.size() < 2 || parts[0] != u"PROGRESS")
        return;
    bool ok = false;
    const double value = parts[1].toDouble(&ok);
    if (!ok || !report)
        return;
    report(value, parts.size() > 2 ? parts[2] : QString());
}

QCoro::Task<void> EngineControl::downloadModel(QString name, Engine engine)
{
    name = trimmedOfBlanks(name);
    if (name.isEmpty())
        co_return;
    if (!isValidModelName(name)) {
        refuse(engine.id, QStringLiteral("„") + name + QStringLiteral("“ ist kein gültiger Modellname."));
        co_return;
    }
    Body body = [this, name, engine](Token token) { return downloadBody(engine.id, name, engine, false, token); };
    co_await runActivity(engine.id, engine, std::move(body));
}

bool EngineControl::isValidModelName(const QString &name)
{
    if (name.startsWith(u'-'))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::optional<Engine> EngineControl::catalogueEngine(const CatalogModel &model)
{
    const QList<Engine> engines = Settings::engines();
    const auto engine = std::find_if(engines.begin(), engines.end(), [&](const Engine &e) { return e.kind == model.engine; });
    if (engine != engines.end())
        return *engine;
    refuse(model.id, QStringLiteral("Keine Engine der Art „") + EngineKinds::title(model.engine)
                         + QStringLiteral("“ eingetragen – zuerst auf der Seite „Engines“ hinzufügen."));
    return std::nullopt;
}

QCoro::Task<void> EngineControl::downloadCatalogModel(QString id, Engine engine, Token token)
{
    Body body = [this, id, engine](Token token) { return downloadBody(id, id, engine, true, token); };
    co_await runActivity(id, engine, std::move(body), std::move(token));
}

QCoro::Task<void> EngineControl::downloadBody(QString key, QString name, Engine engine, bool catalogue, Token token)
{
    const QString prefix = catalogue ? QString() : name + QStringLiteral(": ");
    report(key, 0.0, catalogue ? QStringLiteral("wird geladen …") : name + QStringLiteral(" wird geladen …"));
    const Progress progress = reporter(key);
    const Progress prefixed = [progress, prefix](std::optional<double> value, QString text) { progress(value, prefix + text); };
    QPointer<EngineControl> self(this);
    const auto line = [self, key, prefix](QString text) {
        if (self && self->m_activity.contains(key))
            self->parseProgress(text, key, prefix);
    };
    switch (engine.kind) {
    case EngineKind::tessroText: {
        const QString folder = DataFolder::models() + QStringLiteral("/Text");
        co_await OMLX::downloadModel(name, folder, prefixed, token);
        // A running engine is told to list the new model; its answer does not matter.
        if (isTextEngineRunning())
            co_await OMLX::reload(OMLX::textEngineBase(), TextEngineInstall::apiKey());
        break;
    }
    case EngineKind::lmStudio: {
        // MLX files only where MLX runs; elsewhere LM Studio picks its own (GGUF).
        QStringList arguments = catalogue ? QStringList{QStringLiteral("get"), ModelHub::site() + u'/' + name}
                                          : QStringList{QStringLiteral("get"), name};
        if (!catalogue && runsHere(EngineKind::omlx))
            arguments << QStringLiteral("--mlx");
        arguments << QStringLiteral("-y");
        co_await runTool(lmsPath(), arguments, {}, true, line, token);
        break;
    }
    case EngineKind::ollama: {
        const QString model = catalogue ? ModelHub::shortHost() + u'/' + name : name;
        // `ollama pull` asks the server: it has to answer first.
        co_await ensureOllamaAnswers(engine, key, token);
        const QStringList toolArguments{QStringLiteral("pull"), model};
        co_await runTool(ollamaToolPath(), toolArguments, ollamaEnvironment(engine), true, line, token);
        break;
    }
    case EngineKind::omlx:
        co_await OMLX::downloadModel(name, OMLXInstall::modelFolder(), prefixed, token);
        if (self)
            report(key, std::nullopt, prefix + QStringLiteral("oMLX liest die Modelle neu ein …"));
        co_await OMLX::restart(engine, token);
        break;
    default: break;
    }
}

QCoro::Task<void> EngineControl::installCatalogModel(CatalogModel model, Token token)
{
    const std::optional<Engine> engine = catalogueEngine(model);
    if (!engine)
        co_return;
    Body body = [this, model](Token token) { return catalogInstallBody(model, token); };
    co_await runActivity(model.id, *engine, std::move(body), std::move(token));
}

QCoro::Task<void> EngineControl::catalogInstallBody(CatalogModel model, Token token)
{
    if (!model.available)
        throw SetupError(model.label + QStringLiteral(" ist nicht verfügbar."));
    const Progress progress = reporter(model.id);
    switch (model.engine) {
    case EngineKind::flux: co_await downloadFluxModel(model, progress, token); break;
    case EngineKind::mlxAudio: co_await downloadAudioModel(model.id, progress, token); break;
    case EngineKind::aceStep:
    case EngineKind::stableAudio:
        if (!m_installers.musicCheckpoints)
            throw SetupError(model.label + QStringLiteral(" lässt sich hier noch nicht laden."));
        report(model.id, std::nullopt, QStringLiteral("wird geladen …"));
        co_await m_installers.musicCheckpoints(model, progress, token);
        break;
    default: break;
    }
    if (!CatalogModel::isDownloaded(model))
        throw SetupError(model.label + QStringLiteral(" ist nach dem Laden unvollständig."));
}

QCoro::Task<void> EngineControl::downloadAudioModel(QString id, Progress report, Token token)
{
    if (!AudioInstall::isPackageInstalled()) {
        const auto row = CatalogModel::find(id);
        throw SetupError(runsHere(EngineKind::mlxAudio)
                             ? QStringLiteral("Zuerst mlx-audio installieren.")
                             : EngineKinds::notHereFix(EngineKind::mlxAudio, row ? row->occasion : Occasion::speech));
    }
    const double size = co_await ModelHub::modelSize(id);
    token->check();
    // The watcher ends with its own token, whatever ends the download.
    const Token watching = CancelToken::make();
    const CancelToken::Subscription endsWatcher = token->onCancel(nullptr, [watching] { watching->cancel(); });
    QCoro::Task<void> watcher = watchAudioDownload(AudioInstall::modelCacheFolder(id), report, size, watching);
    // The id goes to Python as an argument, never into the program text.
    const QString program = QStringLiteral(
        "import sys; from huggingface_hub import snapshot_download; snapshot_download(sys.argv[1], max_workers=8)");
    std::exception_ptr failure;
    try {
        const QString python = DataFolder::python() + QStringLiteral("/bin/python");
        const QStringList toolArguments{QStringLiteral("-c"), program, id};
        QMap<QString, QString> toolEnvironment{{QStringLiteral("HF_HOME"), DataFolder::models() + QStringLiteral("/hf")},
                                               {QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1")}};
        // The hub the rest of Tessro asks (TESSRO_MODEL_HUB) is the one the download uses.
        const QString hub = qEnvironmentVariable("TESSRO_MODEL_HUB");
        if (!hub.isEmpty())
            toolEnvironment.insert(QStringLiteral("HF_ENDPOINT"), hub);
        co_await runTool(python, toolArguments, toolEnvironment,
                         true, {}, token);
    } catch (...) {
        failure = std::current_exception();
    }
    watching->cancel();
    co_await watcher;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> EngineControl::watchAudioDownload(QString folder, Progress report, double size, Token token)
{
    QPointer<EngineControl> self(this);
    while (!token->isCancelled() && self) {
        const double bytes = double(FolderSize::allocated(folder));
        std::optional<double> progress;
        QString text = SetupTools::byteSizeText(bytes);
        if (size > 0) {
            progress = std::min(0.99, bytes / size);
            text += QStringLiteral(" von ") + SetupTools::byteSizeText(size);
        }
        if (report)
            report(progress, text);
        try {
            co_await pause(1, token);
        } catch (const Cancelled &) {
            // The cancelled wait ends the loop at its next check.
        }
    }
}
