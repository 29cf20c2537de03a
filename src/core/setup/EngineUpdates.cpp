/*
 * Tracks the installed and newest version of each built-in engine by engine id, and runs updates.
 * checkAll walks Engine::builtIns one at a time through checkEngine, which reads installed
 * versions from disk or a program and newest ones from the network or fixed values; each result is
 * stored and changed is emitted after it, so views fill in step by step. pendingCount compares the
 * pairs with isNewer. update hands updateBody to EngineControl::runActivity, and for most kinds
 * updateBody stops or quits the running engine before installing. The coroutines hold QPointers,
 * so a destroyed object or SetupManager ends the work early.
 */
#include "core/engines/control/EngineDiscovery.h"
#include "core/setup/EngineUpdates.h"

#include "core/engines/control/EngineControl.h"
#include "core/engines/control/GitHubRelease.h"
#include "core/engines/EngineProcesses.h"
#include "core/installs/TextEngineInstall.h"
#include "core/net/Network.h"
#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/JsonForms.h"
#include "core/service/LocalEngines.h"
#include "core/setup/PropertyList.h"
#include "core/setup/SetupManager.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>

using SetupTools::SetupError;

EngineUpdates::EngineUpdates(SetupManager *setup, EngineControl *control, QObject *parent)
    : QObject(parent), m_setup(setup), m_control(control)
{
}

void EngineUpdates::setVersions(const QHash<QString, Version> &versions)
{
    m_versions = versions;
    emit changed();
}

// An id found in only one of the maps gets the other field left absent.
void EngineUpdates::setVersions(const QHash<QString, QString> &installed, const QHash<QString, QString> &latest)
{
    QHash<QString, Version> versions;
    for (auto it = installed.cbegin(); it != installed.cend(); ++it)
        versions[it.key()].installed = it.value();
    for (auto it = latest.cbegin(); it != latest.cend(); ++it)
        versions[it.key()].latest = it.value();
    setVersions(versions);
}

QString EngineUpdates::fixedNote() { return QStringLiteral("Die Version legt Tessro fest – ein neueres Tessro hebt sie an."); }

QString EngineUpdates::unreadableNote() { return QStringLiteral("Die installierte Version lässt sich unter Linux nicht lesen."); }

// Example: "v1.10.2-3" gives [1, 10, 2, 3]; a digit run too long for qint64 fails to parse and is
// dropped, and text without digits gives an empty list.
QList<qint64> EngineUpdates::parseVersion(const QString &text)
{
    QList<qint64> numbers;
    QString piece;
    auto take = [&] {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok);
        if (!piece.isEmpty() && ok)
            numbers.append(n);
        piece.clear();
    };
    for (const QChar c : text) {
        if (c.isNumber())
            piece += c;
        else
            take();
    }
    take();
    return numbers;
}

// Missing parts count as 0, so "1.2" and "1.2.0" are equal and neither is newer; "1.10" is newer
// than "1.9" because the parts compare as numbers.
bool EngineUpdates::isNewer(const QString &a, const QString &b)
{
    const QList<qint64> x = parseVersion(a);
    const QList<qint64> y = parseVersion(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = i < x.size() ? x[i] : 0;
        const qint64 q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p > q;
    }
    return false;
}

// An engine with either version unknown is never counted.
int EngineUpdates::pendingCount() const
{
    int count = 0;
    for (const Version &version : m_versions)
        if (version.installed && version.latest && isNewer(*version.latest, *version.installed))
            ++count;
    return count;
}

QCoro::Task<void> EngineUpdates::checkAll() { return runCheckAll(QPointer<EngineUpdates>(this)); }

QCoro::Task<void> EngineUpdates::runCheckAll(QPointer<EngineUpdates> self)
{
    // While a check is running, a second call returns at once.
    if (self->m_checking)
        co_return;
    self->m_checking = true;
    emit self->changed();
    for (const Engine &engine : Engine::builtIns()) {
        const Version version = co_await checkEngine(engine);
        // The object may be destroyed while a check is awaited; the QPointer is then null and the
        // loop stops without touching it.
        if (!self)
            co_return;
        self->m_versions.insert(engine.id, version);
        emit self->changed();
    }
    self->m_checking = false;
    self->m_lastCheck = QDateTime::currentDateTimeUtc();
    emit self->changed();
}

// The lmStudio and omlx kinds get no installed version, so pendingCount never counts them; the
// bundled kinds pair a fixed newest version with the note that the app sets it.
QCoro::Task<EngineUpdates::Version> EngineUpdates::checkEngine(Engine engine)
{
    Version version;
    switch (engine.kind) {
    case EngineKind::tessroText:
        version.installed = TextEngineInstall::installedVersion();
        version.latest = QStringLiteral("0.7.0");
        version.note = fixedNote();
        break;
    case EngineKind::lmStudio: {
        const auto latest = co_await latestLMStudio();
        if (latest)
            version.latest = latest->first;
        version.note = unreadableNote();
        break;
    }
    case EngineKind::ollama:
        version.installed = co_await installedOllama();
        version.latest = co_await latestOllama();
        break;
    case EngineKind::omlx: {
        const auto release = co_await GitHubRelease::latest();
        if (release)
            version.latest = release->version;
        version.note = unreadableNote();
        break;
    }
    case EngineKind::flux:
        version.installed = appVersion(DataFolder::engines() + QStringLiteral("/TessroFLUX.app"));
        version.latest = QStringLiteral("1.1");
        version.note = fixedNote();
        break;
    case EngineKind::mlxAudio:
        version.installed = audioPackageVersion();
        version.latest = QStringLiteral("0.5.5");
        version.note = fixedNote();
        break;
    case EngineKind::aceStep:
    case EngineKind::stableAudio:
        version.note = QStringLiteral(
            "Kommt als Quellcode von GitHub; für eine neue Fassung deinstallieren und neu installieren.");
        break;
    case EngineKind::tessro:
    // These kinds keep an empty Version.
    case EngineKind::cloud: break;
    }
    co_return version;
}

std::optional<QString> EngineUpdates::appVersion(const QString &bundle)
{
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    // A file over 4 MiB is refused before it is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return std::nullopt;
    try {
        const QVariant root = PropertyList::decode(file.readAll());
        const QVariant value = root.toMap().value(QStringLiteral("CFBundleShortVersionString"));
        // The root must be a dictionary and the value a string, and a decode error is caught too;
        // '+' becomes '-', e.g. "1.1+2" gives "1.1-2".
        if (root.metaType().id() != QMetaType::QVariantMap || value.metaType().id() != QMetaType::QString)
            return std::nullopt;
        return value.toString().replace(u'+', u'-');
    } catch (const PropertyList::Error &) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<std::pair<QString, QUrl>>> EngineUpdates::latestLMStudio()
{
    const QUrl address(EngineControl::lmStudioDownloadURL());
    if (!Network::isWebAddress(address))
        co_return std::nullopt;
    QNetworkRequest request(address);
    // Redirects are followed unless one goes from HTTPS to HTTP, and the transfer gives up after
    // 15 s without data.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply *reply = Network::shared().head(request);
    co_await reply;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    // The version comes from the file name of the address reached after redirects, e.g.
    // "App-0.3.5-2-arm64.dmg" gives "0.3.5-2"; that address is returned as well, and updateBody
    // installs from it.
    const QUrl final = reply->url();
    static const QRegularExpression number(QStringLiteral("(\\d+\\.\\d+\\.\\d+(?:-\\d+)?)"));
    const QRegularExpressionMatch match = number.match(final.fileName());
    if (!match.hasMatch())
        co_return std::nullopt;
    co_return std::make_pair(match.captured(1), final);
}

QCoro::Task<std::optional<QString>> EngineUpdates::latestOllama()
{
    const QUrl address(GitHubRelease::apiBase() + QStringLiteral("/repos/ollama/ollama/releases/latest"));
    if (!Network::isWebAddress(address))
        co_return std::nullopt;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply *reply = Network::shared().get(request);
    co_await reply;
    reply->deleteLater();
    // At most 1 MiB of the body is read. A body that does not parse or lacks a string tag_name
    // gives none, and a leading "v" is dropped, e.g. "v0.5.7" gives "0.5.7".
    const QByteArray body = reply->read(1024 * 1024);
    const nlohmann::json answer = JsonForms::parseOrDiscarded(body);
    if (!answer.is_object() || !answer.contains("tag_name") || !answer["tag_name"].is_string())
        co_return std::nullopt;
    QString tag = QString::fromStdString(answer["tag_name"].get<std::string>());
    if (tag.startsWith(u'v'))
        tag.remove(0, 1);
    co_return tag;
}

QCoro::Task<std::optional<QString>> EngineUpdates::installedOllama()
{
    const std::optional<QString> program = EngineControl::ollamaProgram();
    if (!program)
        co_return std::nullopt;
    SetupTools::RunResult result;
    try {
        const QStringList arguments{QStringLiteral("--version")};
        // A run that throws gives none; otherwise the first three-part number in its output is
        // taken.
        result = co_await SetupTools::run(CancelToken::make(), *program, arguments, {}, false);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    static const QRegularExpression number(QStringLiteral("(\\d+\\.\\d+\\.\\d+)"));
    const QRegularExpressionMatch match = number.match(result.output);
    if (!match.hasMatch())
        co_return std::nullopt;
    co_return match.captured(1);
}

std::optional<QString> EngineUpdates::audioPackageVersion()
{
    const QDir lib(DataFolder::python() + QStringLiteral("/lib"));
    for (const QString &entry : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir packages(lib.filePath(entry) + QStringLiteral("/site-packages"));
        for (const QString &name : packages.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
            // Both affixes are ten characters long, so "mlx_audio-0.5.5.dist-info" gives "0.5.5";
            // the first lib subfolder in name order holding such an entry wins.
            if (name.startsWith(QLatin1String("mlx_audio-")) && name.endsWith(QLatin1String(".dist-info")))
                return name.mid(10, name.size() - 10 - 10);
        }
    }
    return std::nullopt;
}

namespace {

QCoro::Task<void> updateBody(EngineControl &control, Engine engine, QPointer<SetupManager> setup, EngineControl::Token token)
{
    const EngineControl::Progress progress = control.reporter(engine.id);
    switch (engine.kind) {
    case EngineKind::tessroText:
        control.stopLocalEngine(EngineKind::tessroText);
        // The new program goes in only once the old one has ended.
        co_await EngineProcesses::end(EngineProcesses::Program::text);
        co_await control.installProgram(engine, token);
        break;
    case EngineKind::lmStudio: {
        const auto latest = co_await EngineUpdates::latestLMStudio();
        // The token is checked after the lookup and before the running app is quit.
        token->check();
        if (!latest)
            throw SetupError(QStringLiteral("Die neue Version von LM Studio ist nicht zu finden."));
        // Whether the engine answered is read before it is quit, so the server is started again on
        // its port only if it was answering before.
        const bool answered = control.reachable().value(engine.id, false);
        co_await control.quitLMStudio(token);
        co_await control.installLMStudio(progress, token, latest->second.toString());
        if (answered) {
            const QStringList arguments{QStringLiteral("server"), QStringLiteral("start"), QStringLiteral("--port"),
                                        QString::number(EngineControl::lmStudioPort(engine))};
            co_await EngineControl::runTool(EngineControl::lmsPath(), arguments, {}, true, {}, token);
        }
        break;
    }
    case EngineKind::ollama: {
        co_await control.quitOllama(token);
        co_await control.installOllama(progress, token, true);
        // Waits for the new engine to answer, asking up to 30 times with a pause of 1 between; if
        // it never answers, the update still ends normally.
        for (int check = 0; check < 30; ++check) {
            const bool answers = co_await EngineDiscovery::isAvailable(engine);
            if (answers)
                break;
            co_await control.pause(1, token);
        }
        break;
    }
    case EngineKind::omlx: {
        // oMLX cannot be installed here: the refusal comes before anything is quit.
        const auto release = co_await GitHubRelease::latest();
        token->check();
        if (!release)
            throw SetupError(QStringLiteral("Die aktuelle Version von oMLX ist auf GitHub nicht zu finden."));
        throw SetupError(EngineControl::omlxRefusal(release->version));
    }
    case EngineKind::flux:
        control.stopLocalEngine(EngineKind::flux);
        co_await control.installFlux(progress, token);
        break;
    case EngineKind::mlxAudio: {
        // setup is a QPointer: with the SetupManager gone the update does nothing, and it is
        // checked again after the install has been awaited.
        if (!setup)
            break;
        control.stopLocalEngine(EngineKind::mlxAudio);
        co_await setup->install(SetupManager::Item::python);
        if (!setup)
            break;
        const SetupManager::Status status = setup->status().value(SetupManager::Item::python);
        // A failed install of the python item is raised as the error, with its status text.
        if (status.kind == SetupManager::Status::Case::failed)
            throw SetupError(status.text);
        break;
    }
    default: break;
    }
}

} // namespace

QCoro::Task<void> EngineUpdates::update(Engine engine)
{
    // Engines not on this machine are skipped silently. The body captures the control pointer, the
    // engine by value and setup as a QPointer, so it never reaches this object.
    if (!engine.isOnThisMac())
        co_return;
    EngineControl *control = m_control;
    EngineControl::Body body = [control, engine, setup = m_setup](EngineControl::Token token) {
        return updateBody(*control, engine, setup, token);
    };
    co_await control->runActivity(engine.id, engine, std::move(body));
}
