#include "core/platform/SetupTools.h"

#include "core/platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <cmath>
#include <QCoroNetworkReply>
#include <QCoroProcess>

namespace SetupTools {

void ProcessHolder::cancel()
{
    QMutexLocker locker(&m_lock);
    m_cancelled = true;
    if (m_process && m_process->state() != QProcess::NotRunning)
        QMetaObject::invokeMethod(m_process, &QProcess::terminate, Qt::QueuedConnection);
}

bool ProcessHolder::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

void RunCancellation::cancel()
{
    std::shared_ptr<ProcessHolder> current;
    {
        QMutexLocker locker(&m_lock);
        m_cancelled = true;
        current = m_current;
    }
    if (current)
        current->cancel();
}

bool RunCancellation::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

std::shared_ptr<ProcessHolder> RunCancellation::holder()
{
    auto holder = std::make_shared<ProcessHolder>();
    QMutexLocker locker(&m_lock);
    if (m_cancelled)
        holder->cancel();
    m_current = holder;
    return holder;
}

namespace {

// Lines end at a line feed or a carriage return (CR LF is one break); empty pieces go.
QStringList splitLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r]"));
    return text.split(lineBreak, Qt::SkipEmptyParts);
}

}  // namespace

QString lastOutputLines(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            lines << line;
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char(' '));
}

QCoro::Task<RunResult> run(std::shared_ptr<ProcessHolder> holder, QString program, QStringList arguments,
                           QMap<QString, QString> environment, bool check, std::function<void(QString)> line)
{
    if (!holder)
        holder = std::make_shared<ProcessHolder>();
    if (holder->isCancelled())
        throw Cancelled();
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:") + env.value(QStringLiteral("PATH")));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setProgram(program);
    process->setArguments(arguments);
    auto output = std::make_shared<QString>();
    QObject::connect(process.get(), &QProcess::readyRead, process.get(), [p = process.get(), output, line]() {
        const QString text = QString::fromUtf8(p->readAll());
        output->append(text);
        if (line)
            for (const QString &piece : splitLines(text))
                line(piece);
    });
    bool cancelledAtStart;
    {
        QMutexLocker locker(&holder->m_lock);
        holder->m_process = process.get();
        cancelledAtStart = holder->m_cancelled;
    }
    process->start();
    if (!co_await qCoro(process.get()).waitForStarted(-1))
        throw SetupError(QFileInfo(program).fileName() + QStringLiteral(" ließ sich nicht starten: ") + process->errorString());
    if (cancelledAtStart)
        QTimer::singleShot(200, process.get(), [p = process.get()] {
            if (p->state() == QProcess::Running)
                p->terminate();
        });
    co_await qCoro(process.get()).waitForFinished(-1);
    output->append(QString::fromUtf8(process->readAll()));
    {
        QMutexLocker locker(&holder->m_lock);
        holder->m_process = nullptr;
    }
    RunResult result;
    result.status = process->exitCode();
    result.output = *output;
    if (check && (result.status != 0 || process->exitStatus() == QProcess::CrashExit)) {
        if (process->exitStatus() == QProcess::CrashExit && result.status == 0)
            result.status = 15;
        throw SetupError(QFileInfo(program).fileName() + QStringLiteral(" scheiterte (") + QString::number(result.status)
                         + QStringLiteral("): ") + lastOutputLines(result.output));
    }
    co_return result;
}

QString byteSizeText(double bytes)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes >= 1e9)
        return german.toString(bytes / 1e9, 'f', 1) + QStringLiteral(" GB");
    return german.toString(qint64(std::llround(bytes / 1e6))) + QStringLiteral(" MB");
}

QString toolsFolder() { return DataFolder::path(QStringLiteral("Tools")); }

QMap<QString, QString> uvEnvironment()
{
    return {{QStringLiteral("UV_PYTHON_INSTALL_DIR"), toolsFolder() + QStringLiteral("/python")},
            {QStringLiteral("UV_CACHE_DIR"), toolsFolder() + QStringLiteral("/cache")}};
}

namespace {
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
}  // namespace

QUrl uvArchiveURL(const QString &cpu)
{
    const QString target = cpu == QLatin1String("arm64") ? QStringLiteral("aarch64-unknown-linux-gnu")
                                                         : QStringLiteral("x86_64-unknown-linux-gnu");
    return QUrl(QStringLiteral("https://github.com/astral-sh/uv/releases/latest/download/uv-") + target
                + QStringLiteral(".tar.gz"));
}

QCoro::Task<QString> ensureUV()
{
    const QString own = toolsFolder() + QStringLiteral("/uv");
    if (isExecutableFile(own))
        co_return own;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("uv"));
    if (!onPath.isEmpty())
        co_return onPath;
    const QStringList candidates{QDir::homePath() + QStringLiteral("/.local/bin/uv"), QStringLiteral("/usr/local/bin/uv")};
    for (const QString &candidate : candidates)
        if (isExecutableFile(candidate))
            co_return candidate;

    if (!QDir().mkpath(toolsFolder()))
        throw SetupError(QStringLiteral("Der Ordner ") + toolsFolder() + QStringLiteral(" ließ sich nicht anlegen."));
    const QString archive = toolsFolder() + QStringLiteral("/uv.tar.gz");
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(uvArchiveURL(QSysInfo::currentCpuArchitecture()));
        request.setTransferTimeout(60000);
        QNetworkReply *reply = manager.get(request);
        co_await qCoro(reply).waitForFinished();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            throw SetupError(QStringLiteral("uv ließ sich nicht laden: ") + reply->errorString());
        QSaveFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(reply->readAll()) < 0 || !file.commit())
            throw SetupError(QStringLiteral("uv ließ sich nicht speichern: ") + file.errorString());
    }
    const QStringList tarArguments{QStringLiteral("-xzf"), archive, QStringLiteral("-C"), toolsFolder(),
                                   QStringLiteral("--strip-components=1")};
    co_await run(std::make_shared<ProcessHolder>(), QStringLiteral("/usr/bin/tar"), tarArguments, {}, true);
    QFile::remove(archive);
    if (isExecutableFile(own))
        co_return own;
    throw SetupError(QStringLiteral("uv ließ sich nicht entpacken."));
}

}  // namespace SetupTools
