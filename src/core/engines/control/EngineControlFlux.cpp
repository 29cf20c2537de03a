// The FLUX image program and its models.
#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"

#include "core/config/Settings.h"
#include "core/net/Downloader.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/FileChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

using SetupTools::SetupError;

namespace {


QString fluxDownloadURL()
{
    const QString injected = qEnvironmentVariable("TESSRO_FLUX_DOWNLOAD_URL");
    return injected.isEmpty() ? Settings::fluxReleaseURL() : injected;
}

// The program inside a bundle folder.
QString programIn(const QString &bundle) { return bundle + QStringLiteral("/Contents/MacOS/TessroFLUX"); }

} // namespace

QCoro::Task<void> EngineControl::installFlux(Progress progress, Token token)
{
    const QString engines = DataFolder::engines();
    if (!QDir().mkpath(engines))
        throw SetupError(QStringLiteral("Der Ordner ") + engines + QStringLiteral(" lässt sich nicht anlegen."));
    const QString archive = engines + QStringLiteral("/TessroFLUX.zip");
    Downloader::Progress loading = [progress](double fraction) {
        if (progress)
            progress(0.9 * fraction, QStringLiteral("wird geladen …"));
    };
    const QUrl source(fluxDownloadURL());
    co_await Downloader::download(source, archive, std::move(loading), token);
    // Nothing of a failed install stays behind: neither the archive nor what it unpacked.
    try {
        token->check();
        if (progress)
            progress(0.95, QStringLiteral("wird ausgepackt …"));
        co_await unpackFlux(archive, token);
    } catch (...) {
        QFile::remove(archive);
        throw;
    }
    QFile::remove(archive);
    token->check();
}

QCoro::Task<void> EngineControl::unpackFlux(QString archive, Token token)
{
    // Unpacked into a folder of its own; the installed program is replaced only
    // by an archive that holds a program.
    const QString engines = DataFolder::engines();
    const QString unpacked = engines + QStringLiteral("/.TessroFLUX-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    if (!QDir().mkpath(unpacked))
        throw SetupError(QStringLiteral("Der Ordner ") + unpacked + QStringLiteral(" lässt sich nicht anlegen."));
    const QString bundle = Settings::fluxAppPath();
    const QString fresh = unpacked + u'/' + QFileInfo(bundle).fileName();
    try {
        const QStringList toolArguments{QStringLiteral("-q"), QStringLiteral("-o"), archive, QStringLiteral("-d"), unpacked};
        co_await runTool(m_unzip, toolArguments, {}, true, {}, token);
        if (!FileChecks::isExecutable(programIn(fresh)))
            throw SetupError(QStringLiteral("Im Download fehlt TessroFLUX.app."));
        replaceWith(fresh, bundle, unpacked + QStringLiteral("/.old"));
    } catch (...) {
        QDir(unpacked).removeRecursively();
        throw;
    }
    QDir(unpacked).removeRecursively();
}

QCoro::Task<void> EngineControl::downloadFluxModel(CatalogModel model, Progress progress, Token token)
{
    const QString program = fluxExecutablePath();
    if (!FileChecks::isExecutable(program))
        throw SetupError(runsHere(EngineKind::flux) ? QStringLiteral("Zuerst die Engine FLUX.2 installieren.")
                                                    : EngineKinds::notHereFix(EngineKind::flux, Occasion::image));
    const QString folder = Settings::modelFolder();
    if (!QDir().mkpath(folder))
        throw SetupError(QStringLiteral("Der Ordner ") + folder + QStringLiteral(" lässt sich nicht anlegen."));
    const QStringList toolArguments{QStringLiteral("--download"), model.id, QStringLiteral("--models"), folder};
    const QMap<QString, QString> toolEnvironment{{QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1")}};
    std::function<void(QString)> lines = [progress](QString line) { parseProgressLine(line, progress); };
    co_await runTool(program, toolArguments, toolEnvironment, true, std::move(lines), token);
    token->check();
    migrateDefaultTextModel();
}
