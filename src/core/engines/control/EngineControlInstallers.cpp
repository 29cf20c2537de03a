// Program installers: the choice by kind, LM Studio's AppImage, Ollama's
// archive, oMLX's release, and the audio service's Python environment.
#include "core/engines/control/EngineControl.h"

#include "core/config/EnginePlatform.h"
#include "core/engines/control/GitHubRelease.h"
#include "core/net/Downloader.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/FileChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <cstdio>
#include <unistd.h>

using SetupTools::SetupError;

namespace {


QString shortID() { return QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper(); }

void makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw SetupError(QStringLiteral("Der Ordner ") + folder + QStringLiteral(" lässt sich nicht anlegen."));
}

} // namespace

QCoro::Task<void> EngineControl::install(Engine engine)
{
    if (!runsHere(engine.kind)) {
        refuse(engine.id, EngineKinds::notHereMessage(engine.kind));
        co_return;
    }
    Body body = [this, engine](Token token) { return installProgram(engine, token); };
    co_await runActivity(engine.id, engine, std::move(body));
}

QCoro::Task<void> EngineControl::installProgram(Engine engine, Token token)
{
    const Progress progress = reporter(engine.id);
    switch (engine.kind) {
    case EngineKind::tessroText:
        if (!m_installers.textEngine)
            throw SetupError(QStringLiteral("Tessro Text lässt sich hier noch nicht installieren."));
        co_await m_installers.textEngine(progress, token);
        break;
    case EngineKind::lmStudio: co_await installLMStudio(progress, token); break;
    case EngineKind::ollama: co_await installOllama(progress, token); break;
    case EngineKind::omlx: co_await installOMLX(progress, token); break;
    case EngineKind::flux: co_await installFlux(progress, token); break;
    case EngineKind::mlxAudio: co_await installAudioService(progress, token); break;
    case EngineKind::aceStep:
    case EngineKind::stableAudio:
        // Seam: MusicEngines::installEngine is registered here once it exists.
        if (!m_installers.musicEngine)
            throw SetupError(EngineKinds::title(engine.kind) + QStringLiteral(" lässt sich hier noch nicht installieren."));
        co_await m_installers.musicEngine(engine.kind, progress, token);
        break;
    case EngineKind::tessro:
    case EngineKind::cloud: break;
    }
}

QCoro::Task<void> EngineControl::installAudioService(Progress progress, Token token)
{
    if (!m_installers.python || !m_installers.pythonStatus)
        throw SetupError(QStringLiteral("Die Python-Umgebung lässt sich noch nicht einrichten."));
    const auto status = m_installers.pythonStatus;
    // Shows the setup item's progress while it installs.
    const Token watching = CancelToken::make();
    const auto watch = [](EngineControl *self, Progress progress, std::function<std::optional<SetupTools::ItemStatus>()> status,
                          Token watching) -> QCoro::Task<void> {
        while (!watching->isCancelled()) {
            if (const auto now = status(); now && now->kind == SetupTools::ItemStatus::Case::working && progress)
                progress(now->progress, now->text);
            try {
                co_await self->pause(0.5, watching);
            } catch (const Cancelled &) {
            }
        }
    };
    QCoro::Task<void> watcher = watch(this, progress, status, watching);
    co_await m_installers.python();
    const std::optional<SetupTools::ItemStatus> outcome = status();
    watching->cancel();
    co_await watcher;
    token->check();
    if (outcome && outcome->kind == SetupTools::ItemStatus::Case::failed)
        throw SetupError(outcome->text);
    // An install that did not end installed is no success.
    if (!outcome || outcome->kind != SetupTools::ItemStatus::Case::installed)
        throw SetupError(QStringLiteral("Die Python-Umgebung ist nach der Einrichtung nicht vollständig."));
}

QCoro::Task<void> EngineControl::downloadIntoTools(QString address, QString file, Progress progress, Token token)
{
    makeFolder(SetupTools::toolsFolder());
    Downloader::Progress loading = [progress](double fraction) {
        if (progress)
            progress(0.8 * fraction, QStringLiteral("wird geladen …"));
    };
    const QUrl source(address);
    co_await Downloader::download(source, file, std::move(loading), token);
    token->check();
    if (progress)
        progress(0.85, QStringLiteral("wird installiert …"));
}

QCoro::Task<void> EngineControl::installLMStudio(Progress progress, Token token, std::optional<QString> replaceFrom)
{
    if (!lmStudioApplication() || replaceFrom) {
        // The AppImage arrives in Tools and becomes ~/Applications/LM-Studio.AppImage
        // (executable) through a temporary name beside it.
        const QString download = SetupTools::toolsFolder() + QStringLiteral("/LM-Studio.AppImage");
        co_await downloadIntoTools(replaceFrom.value_or(lmStudioDownloadURL()), download, progress, token);
        makeFolder(applicationsFolder());
        const QString target = applicationsFolder() + QStringLiteral("/LM-Studio.AppImage");
        const QString temporary = applicationsFolder() + QStringLiteral("/.LM-Studio.AppImage-") + shortID();
        if (!QFile::copy(download, temporary)) {
            QFile::remove(temporary);
            throw SetupError(target + QStringLiteral(" lässt sich nicht anlegen."));
        }
        QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                             | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(temporary);
            throw SetupError(target + QStringLiteral(" lässt sich nicht anlegen."));
        }
        QFile::remove(download);
    }
    co_await firstStartLMStudio(std::move(progress), token);
}

QCoro::Task<void> EngineControl::firstStartLMStudio(Progress progress, Token token)
{
    if (FileChecks::isExecutable(lmsPath()))
        co_return;
    // An AppImage saved by a browser lacks the mark that lets it run.
    const std::optional<QString> found = lmStudioApplication();
    if (found && QFileInfo(*found).isFile() && !QFileInfo(*found).isExecutable()
        && QFileInfo(*found).ownerId() == ::getuid())
        QFile::setPermissions(*found, QFile::permissions(*found) | QFile::ExeOwner);
    const std::optional<QString> program = lmStudioProgram();
    if (!program)
        throw SetupError(QStringLiteral("LM Studio ist nicht zu finden."));
    if (progress)
        progress(0.9, QStringLiteral("erster Start – bitte die Begrüßung in LM Studio durchklicken …"));
    launch(*program, {}, QStringLiteral("lmstudio"));
    token->check();
    for (int test = 0; test < 300 && !FileChecks::isExecutable(lmsPath()); ++test)
        co_await pause(1, token);
    if (!FileChecks::isExecutable(lmsPath()))
        throw SetupError(QStringLiteral("LM Studio hat sein Werkzeug „lms“ nicht angelegt. LM Studio einmal öffnen und "
                                        "die Begrüßung abschließen, dann erneut versuchen."));
}

QCoro::Task<void> EngineControl::installOllama(Progress progress, Token token, bool replace)
{
    if (replace || !ollamaProgram()) {
        const QString archive = SetupTools::toolsFolder() + QStringLiteral("/Ollama.tgz");
        co_await downloadIntoTools(ollamaDownloadURL(), archive, progress, token);
        // An Ollama that Tessro put in ~/Applications before is renewed there;
        // every other goes to ~/.local, as Ollama's own installer lays it out
        // under /usr/local (bin/ollama and lib/ollama).
        const QString old = applicationsFolder() + QStringLiteral("/Ollama");
        const bool renewOld = replace && ollamaProgram() == std::optional<QString>(old + QStringLiteral("/bin/ollama"));
        const QString beside = renewOld ? applicationsFolder() : userLocalFolder();
        makeFolder(beside);
        // Unpacked beside its place, so that it moves in without crossing file systems.
        const QString unpacked = beside + QStringLiteral("/.Ollama-") + shortID();
        makeFolder(unpacked);
        try {
            const QStringList toolArguments{QStringLiteral("-xzf"), archive, QStringLiteral("-C"), unpacked};
            co_await runTool(m_tar, toolArguments, {}, true, {}, token);
            if (!FileChecks::isExecutable(unpacked + QStringLiteral("/bin/ollama")))
                throw SetupError(QStringLiteral("Im Download fehlt bin/ollama."));
            if (renewOld) {
                replaceWith(unpacked, old, applicationsFolder() + QStringLiteral("/.Ollama-old-") + shortID());
            } else {
                const QString local = userLocalFolder();
                makeFolder(local + QStringLiteral("/bin"));
                if (QFileInfo(unpacked + QStringLiteral("/lib/ollama")).isDir()) {
                    makeFolder(local + QStringLiteral("/lib"));
                    replaceWith(unpacked + QStringLiteral("/lib/ollama"), local + QStringLiteral("/lib/ollama"),
                                local + QStringLiteral("/lib/.ollama-old-") + shortID());
                }
                // The program last: once it is there, its libraries are.
                replaceWith(unpacked + QStringLiteral("/bin/ollama"), ollamaInstallPath(),
                            local + QStringLiteral("/bin/.ollama-old-") + shortID());
            }
        } catch (...) {
            QDir(unpacked).removeRecursively();
            throw;
        }
        QDir(unpacked).removeRecursively();  // what the archive held besides
        QFile::remove(archive);
    }
    if (progress)
        progress(0.95, QStringLiteral("wird gestartet …"));
    const std::optional<QString> program = ollamaProgram();
    if (!program)
        throw SetupError(QStringLiteral("Ollama ist nicht zu finden."));
    // The stored engine's address, else the usual one (find falls back to the built-in).
    const std::optional<Engine> where = Engine::find(QStringLiteral("ollama"));
    launch(*program, {QStringLiteral("serve")}, QStringLiteral("ollama"), where ? ollamaEnvironment(*where) : QMap<QString, QString>{});
    token->check();
}

QCoro::Task<void> EngineControl::installOMLX(Progress progress, Token token)
{
    Q_UNUSED(progress);
    if (omlxTool() || omlxApplication())
        co_return;
    const std::optional<GitHubRelease> release = co_await GitHubRelease::latest();
    token->check();
    if (!release)
        throw SetupError(QStringLiteral("Die aktuelle Version von oMLX ist auf GitHub nicht zu finden."));
    throw SetupError(omlxRefusal(release->version));
}

QString EngineControl::omlxRefusal(const QString &version)
{
    // Its releases are disk images for macOS only.
    return QStringLiteral("oMLX ") + version
        + QStringLiteral(" gibt es nur als Disk-Image für macOS – oMLX unter Linux selbst installieren (Programm „omlx“).");
}
