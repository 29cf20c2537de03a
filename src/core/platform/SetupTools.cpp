/*
 * Runs external programs as coroutines that can be cancelled, and uses that runner to find or
 * fetch the uv tool; it also writes the setup log and formats byte sizes. The token-based run
 * subscribes a ProcessHolder to the CancelToken and delegates to the holder-based run. That run
 * stores its QProcess in the holder under the holder's mutex, so a cancel from any thread can
 * reach the child, and it gathers the output as text and whole lines. ensureUV checks fixed places
 * first and otherwise starts fetchUV, which downloads the archive and unpacks it with tar through
 * run. The UVDownload singleton and log's static mutex are the state shared across calls.
 */
#include "core/platform/SetupTools.h"

#include "core/platform/CancelToken.h"
#include "core/platform/DataFolder.h"
#include "core/platform/NetworkManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroSignal>
#include <cmath>

namespace SetupTools {

// The flag is set even when no child is registered yet; run reads it when it registers its
// process, so a cancel that comes before the start still takes effect.
void ProcessHolder::cancel()
{
    QMutexLocker locker(&m_lock);
    m_cancelled = true;
    // terminate is queued rather than called directly, so it runs in the QProcess's own thread
    // even when cancel is called from elsewhere.
    if (m_process && m_process->state() != QProcess::NotRunning)
        QMetaObject::invokeMethod(m_process, &QProcess::terminate, Qt::QueuedConnection);
}

bool ProcessHolder::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

namespace {

// Cuts arriving output into whole lines: a line ends at LF or CR (CR LF is one
// break, an empty line is left out); an unfinished tail waits for its end.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(QString)> line) : m_line(std::move(line)) {}
    // Example: with "ab\r\ncd" pending, "ab" is emitted at the CR, the empty piece between CR and
    // LF is dropped, and "cd" stays pending until a break or finish().
    void add(const QString &text)
    {
        m_pending += text;
        qsizetype start = 0;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const QChar c = m_pending.at(i);
            if (c != u'\n' && c != u'\r')
                continue;
            emitLine(m_pending.mid(start, i - start));
            start = i + 1;
        }
        // Only the emitted part is removed; an unfinished tail is kept and prefixed to the next
        // chunk.
        m_pending.remove(0, start);
    }
    void finish()
    {
        // Flushes a last line that had no break; it is called once, after the process has ended.
        emitLine(m_pending);
        m_pending.clear();
    }

private:
    void emitLine(const QString &piece)
    {
        if (!piece.isEmpty() && m_line)
            m_line(piece);
    }
    std::function<void(QString)> m_line;
    QString m_pending;
};

// Tells when a starting process runs or failed to start.
class StartWatch : public QObject {
    Q_OBJECT
signals:
    // Connected to both stateChanged and errorOccurred, so one await wakes for either a start or a
    // launch failure.
    void settled();
};

}  // namespace

// Example: "a\n\nb\rc\nd" splits into a, b, c, d; mid(1) keeps the last three, giving "b c d".
// Fewer than three lines are all kept.
QString lastOutputLines(const QString &output)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r]"));
    const QStringList lines = output.split(lineBreak, Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char(' '));
}

void prepareTool(QProcess &process, const QMap<QString, QString> &environment)
{
    // Caller entries override inherited variables. PATH is prefixed afterwards, so a PATH given by
    // the caller also gets the system folders put in front of it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:") + env.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
}

QCoro::Task<RunResult> run(std::shared_ptr<ProcessHolder> holder, QString program, QStringList arguments,
                           QMap<QString, QString> environment, bool check, std::function<void(QString)> line)
{
    // A missing holder is replaced so the locking below needs no null checks.
    if (!holder)
        holder = std::make_shared<ProcessHolder>();
    if (holder->isCancelled())
        throw Cancelled();
    auto process = std::make_unique<QProcess>();
    prepareTool(*process, environment);
    process->setProgram(program);
    process->setArguments(arguments);
    // The output, decoder and splitter are shared pointers because the readyRead lambda and the
    // final drain after the exit must work on the same state.
    auto output = std::make_shared<QString>();
    // A character split between two reads is decoded once both halves are there.
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    auto lines = std::make_shared<LineSplitter>(line);
    auto take = [p = process.get(), output, decoder, lines]() {
        const QString text = decoder->decode(p->readAll());
        output->append(text);
        lines->add(text);
    };
    QObject::connect(process.get(), &QProcess::readyRead, process.get(), take);
    bool cancelledAtStart;
    {
        // Registering the process and reading the flag under one lock means a cancel either sees
        // the process or leaves its flag for this read.
        QMutexLocker locker(&holder->m_lock);
        holder->m_process = process.get();
        cancelledAtStart = holder->m_cancelled;
    }
    process->start();
    // Until it runs or failed to start (a program that cannot be launched
    // never announces a start, only its error).
    {
        StartWatch watch;
        QObject::connect(process.get(), &QProcess::stateChanged, &watch, &StartWatch::settled);
        QObject::connect(process.get(), &QProcess::errorOccurred, &watch, &StartWatch::settled);
        // The loop checks again after each wake, because stateChanged also fires for moves other
        // than Starting to Running.
        while (process->state() == QProcess::Starting && process->error() != QProcess::FailedToStart)
            co_await qCoro(&watch, &StartWatch::settled);
    }
    if (process->error() == QProcess::FailedToStart)
        throw SetupError(QFileInfo(program).fileName() + QStringLiteral(" ließ sich nicht starten: ") + process->errorString());
    // A cancel seen at registration still lets the child start. After 200 ms the child is sent
    // terminate, but only if it is running by then.
    if (cancelledAtStart)
        QTimer::singleShot(200, process.get(), [p = process.get()] {
            if (p->state() == QProcess::Running)
                p->terminate();
        });
    co_await qCoro(process.get()).waitForFinished(-1);
    // Reads any bytes that arrived after the last readyRead, so the output and the last line are
    // complete.
    take();
    lines->finish();
    {
        // Unregisters the child before the QProcess is destroyed with the coroutine, so a later
        // cancel has no process to terminate.
        QMutexLocker locker(&holder->m_lock);
        holder->m_process = nullptr;
    }
    RunResult result;
    result.status = process->exitCode();
    result.output = *output;
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    if (check && (result.status != 0 || process->exitStatus() == QProcess::CrashExit)) {
        // A crash such as a SIGTERM kill can report exit code 0, so the message shows 15 in that
        // case instead of a misleading 0.
        if (process->exitStatus() == QProcess::CrashExit && result.status == 0)
            result.status = 15;
        throw SetupError(QFileInfo(program).fileName() + QStringLiteral(" scheiterte (") + QString::number(result.status)
                         + QStringLiteral("): ") + lastOutputLines(result.output));
    }
    co_return result;
}

QCoro::Task<RunResult> run(std::shared_ptr<CancelToken> token, QString program, QStringList arguments,
                           QMap<QString, QString> environment, bool check, std::function<void(QString)> line)
{
    if (!token)
        token = CancelToken::make();
    token->check();
    auto holder = std::make_shared<ProcessHolder>();
    // ProcessHolder::cancel may run in any thread.
    const CancelToken::Subscription ends = token->onCancel(nullptr, [holder] { holder->cancel(); });
    RunResult result;
    try {
        result = co_await run(holder, std::move(program), std::move(arguments), std::move(environment), check,
                              std::move(line));
    } catch (const SetupError &error) {
        // A child terminated by a cancel usually fails the status check. Its message is kept,
        // wrapped as CancelledStep, so the cancel is not reported as a plain failure.
        if (token->isCancelled())
            throw CancelledStep(error.text());
        throw;
    } catch (...) {
        // For any other exception, a cancelled token takes precedence through check(); otherwise
        // the original exception is rethrown.
        token->check();
        throw;
    }
    // A run that finished normally still ends as cancelled if the token was cancelled meanwhile.
    token->check();
    co_return result;
}

QString setupLogPath() { return DataFolder::logs() + QStringLiteral("/setup.log"); }

void log(const QString &text)
{
    // The mutex is function-static, so one lock covers every thread for the whole process.
    static QMutex logLock;
    QMutexLocker held(&logLock);
    QDir().mkpath(DataFolder::logs());
    QFile file(setupLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // One entry, one line: line breaks in a message are written as blanks.
    QString line = text;
    for (QChar &c : line)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    // The timestamp is in UTC so that entries sort the same way regardless of the local time zone.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    file.write((stamp + u' ' + line + u'\n').toUtf8());
}

QString byteSizeText(double bytes)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes >= 1e9)
        return german.toString(bytes / 1e9, 'f', 1) + QStringLiteral(" GB");
    // Example: 123456789 bytes gives llround(123.46), which is "123 MB"; 999.6e6 rounds to 1000
    // and, with German digit grouping, reads "1.000 MB".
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
    const QString configured = qEnvironmentVariable("TESSRO_UV_DOWNLOAD_URL");
    if (!configured.isEmpty())
        return QUrl(configured);
    // Any value other than "arm64", "i386" for example, gets the x86-64 archive.
    const QString target = cpu == QLatin1String("arm64") ? QStringLiteral("aarch64-unknown-linux-gnu")
                                                         : QStringLiteral("x86_64-unknown-linux-gnu");
    return QUrl(QStringLiteral("https://github.com/astral-sh/uv/releases/latest/download/uv-") + target
                + QStringLiteral(".tar.gz"));
}

namespace {

// The one uv download under way; later callers wait for its end.
class UVDownload : public QObject {
    Q_OBJECT
public:
    static UVDownload &shared()
    {
        // Allocated once and never deleted, so waiters can refer to it at any time.
        static UVDownload *download = new UVDownload;
        return *download;
    }
    bool running = false;
    QString error;  // the last download's failure text; empty after a success
signals:
    void ended();
};

QCoro::Task<void> fetchUV(std::shared_ptr<CancelToken> token)
{
    if (!QDir().mkpath(toolsFolder()))
        throw SetupError(QStringLiteral("Der Ordner ") + toolsFolder() + QStringLiteral(" ließ sich nicht anlegen."));
    const QString archive = toolsFolder() + QStringLiteral("/uv.tar.gz");
    {
        QNetworkAccessManager *manager = &NetworkManager::forThisThread();
        QNetworkRequest request(uvArchiveURL(QSysInfo::currentCpuArchitecture()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(60000);
        QNetworkReply *reply = manager->get(request);
        // The subscription is tied to `reply`, so an abort caused by a cancel targets only this
        // transfer.
        const CancelToken::Subscription aborts = token->onCancel(reply, [reply] { reply->abort(); });
        co_await qCoro(reply).waitForFinished();
        reply->deleteLater();
        // An abort caused by the cancel becomes CancelledStep. check() then handles a cancel that
        // came after the transfer had already ended in some other way.
        if (token->isCancelled() && reply->error() == QNetworkReply::OperationCanceledError)
            throw CancelledStep(QStringLiteral("uv ließ sich nicht laden: ") + reply->errorString());
        token->check();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            throw SetupError(QStringLiteral("uv ließ sich nicht laden: ") + reply->errorString());
        if (status < 200 || status > 299)
            throw SetupError(QStringLiteral("uv ließ sich nicht laden: HTTP ") + QString::number(status) + u'.');
        QSaveFile file(archive);
        // QSaveFile writes to a temporary file and renames it only on commit, so a failed write
        // leaves no partial archive under the final name.
        if (!file.open(QIODevice::WriteOnly) || file.write(reply->readAll()) < 0 || !file.commit())
            throw SetupError(QStringLiteral("uv ließ sich nicht speichern: ") + file.errorString());
    }
    const QStringList tarArguments{QStringLiteral("-xzf"), archive, QStringLiteral("-C"), toolsFolder(),
                                   QStringLiteral("--strip-components=1")};
    try {
        co_await run(token, QStringLiteral("/usr/bin/tar"), tarArguments, {}, true);
    } catch (...) {
        // The archive is deleted after both success and failure; only the unpacked files are kept.
        QFile::remove(archive);
        throw;
    }
    QFile::remove(archive);
}

} // namespace

QCoro::Task<QString> ensureUV(std::shared_ptr<CancelToken> token, UVReporter report)
{
    if (!token)
        token = CancelToken::make();
    token->check();
    // Search order is Tools/uv, then PATH, then ~/.local/bin and /usr/local/bin; the first
    // executable file found wins.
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

    UVDownload &download = UVDownload::shared();
    if (download.running) {
        // Joins the download already under way instead of starting a second one. The outcome is
        // judged by whether Tools/uv now exists, and otherwise by the text the download left
        // behind.
        co_await qCoro(&download, &UVDownload::ended);
        token->check();
        if (isExecutableFile(own))
            co_return own;
        throw SetupError(download.error.isEmpty() ? QStringLiteral("uv ließ sich nicht entpacken.") : download.error);
    }
    download.running = true;
    download.error.clear();
    if (report)
        report(UVPhase::loading, QString());
    QString failure;
    bool cancelled = false;
    std::optional<QString> cancelledStep;
    try {
        co_await fetchUV(token);
        if (!isExecutableFile(own))
            failure = QStringLiteral("uv ließ sich nicht entpacken.");
    } catch (const SetupError &error) {
        failure = error.text();
    } catch (const CancelledStep &step) {
        cancelled = true;
        cancelledStep = step.text();
        failure = QStringLiteral("abgebrochen");
    } catch (const Cancelled &) {
        cancelled = true;
        failure = QStringLiteral("abgebrochen");
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The shared state is reset and ended is emitted before anything is rethrown, so waiters wake
    // on failure and cancel as well; after a cancel they see "abgebrochen".
    download.running = false;
    download.error = failure;
    if (report)
        report(failure.isEmpty() ? UVPhase::loaded : UVPhase::failed, failure);
    emit download.ended();
    if (cancelledStep)
        throw CancelledStep(*cancelledStep);
    if (cancelled)
        throw Cancelled();
    if (!failure.isEmpty())
        throw SetupError(failure);
    co_return own;
}

}  // namespace SetupTools

#include "SetupTools.moc"
