#pragma once

// The setup's services that the engines and their control use below the setup
// itself: the child-process runner, the setup log, byte-size texts, the state
// of a setup item, and the uv tool engines (the built-in text engine, the music
// engines) are installed with.

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CancelToken;

namespace SetupTools {

// A failure of a setup step; its text is shown to the user as it is.
class SetupError : public std::exception {
public:
    explicit SetupError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// An operation was cancelled (before, during or after a run, a transfer or a pause).
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "abgebrochen"; }
};

// A cancel that ended a step with a failure of its own: a running program was
// terminated and so failed its status check, or a transfer was aborted. Whoever
// only cares about the cancel takes it as Cancelled; the setup's items show `text`.
class CancelledStep : public Cancelled {
public:
    explicit CancelledStep(QString text) : m_text(std::move(text)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The child process of one run, so that cancelling can reach it.
class ProcessHolder {
public:
    // Sets `cancelled` and asks a running child to terminate (SIGTERM).
    void cancel();
    bool isCancelled() const;

private:
    friend QCoro::Task<struct RunResult> run(std::shared_ptr<ProcessHolder>, QString, QStringList,
                                             QMap<QString, QString>, bool, std::function<void(QString)>);
    mutable QMutex m_lock;
    QPointer<QProcess> m_process;
    bool m_cancelled = false;
};

struct RunResult {
    int status = 0;
    QString output;  // standard output and error together, in the order read
    bool crashed = false;  // ended by a signal (status then says nothing)
};

// The last three non-empty lines of a program's output (ended by LF or CR),
// joined by blanks.
QString lastOutputLines(const QString &output);

// Readies a process for a tool run, the one way every tool is started: the
// application's environment plus `environment`, "/usr/bin:/bin:/usr/sbin:/sbin:"
// before PATH, standard output and error merged.
void prepareTool(QProcess &process, const QMap<QString, QString> &environment = {});

// Runs a program (no shell) with the application's environment plus `environment`
// and "/usr/bin:/bin:/usr/sbin:/sbin:" before PATH (prepareTool). With `check`, a non-zero
// status throws SetupError "<program> scheiterte (<status>): <last three lines>".
// `line` gets each whole line of the output (ended by LF or CR; a last line
// without one at the end), empty lines left out, in order, on the caller's thread.
// Throws Cancelled when the holder is cancelled before the start, SetupError
// when the program cannot be launched.
QCoro::Task<RunResult> run(std::shared_ptr<ProcessHolder> holder, QString program, QStringList arguments,
                           QMap<QString, QString> environment, bool check,
                           std::function<void(QString)> line = {});
// The same run under a token: refused before the start when it is cancelled,
// the program terminated when it is cancelled meanwhile, and Cancelled thrown
// after the run when it was cancelled: CancelledStep with the status check's
// message when the terminated program failed it, plain Cancelled otherwise.
QCoro::Task<RunResult> run(std::shared_ptr<CancelToken> token, QString program, QStringList arguments,
                           QMap<QString, QString> environment = {}, bool check = true,
                           std::function<void(QString)> line = {});

// Appends "<ISO time> <text>" and a line feed to Logs/setup.log in the data
// folder (folder and file made when missing), under one lock for the whole
// process, taken here: callers hold no lock around it. Line breaks in `text`
// are written as blanks, so each call stays one line. Write failures are ignored.
void log(const QString &text);
QString setupLogPath();

// "123 MB" below 10^9 bytes (rounded), "1,5 GB" from there on (German number format).
QString byteSizeText(double bytes);

// The state of one setup item (the Python environment, an engine, a model).
struct ItemStatus {
    enum class Case { missing, installed, working, failed, skipped };
    Case kind = Case::missing;
    std::optional<double> progress;  // working: 0 … 1 when measurable
    QString text;                    // working: the step; failed: the message; skipped: why

    static ItemStatus working(std::optional<double> progress, QString text)
    {
        return {Case::working, progress, std::move(text)};
    }
    static ItemStatus failed(QString text) { return {Case::failed, std::nullopt, std::move(text)}; }
    static ItemStatus installed() { return {Case::installed, std::nullopt, {}}; }
    static ItemStatus missing() { return {Case::missing, std::nullopt, {}}; }
    static ItemStatus skipped(QString text) { return {Case::skipped, std::nullopt, std::move(text)}; }
    bool operator==(const ItemStatus &) const = default;
};

// Finds the uv program: Tools/uv in the data folder, else one on the PATH,
// in ~/.local/bin or /usr/local/bin; else downloads the archive (an answer
// other than 2xx fails) and unpacks it into Tools with /usr/bin/tar. Callers
// that arrive while a download runs share its outcome; `report` hears of a
// download this call starts. Throws SetupError, or Cancelled once `token` is
// cancelled.
enum class UVPhase { loading, loaded, failed };
// What a uv download tells the setup: it begins, and it ends (with the error
// text when it failed). The setup hands its own to show the step on its items.
using UVReporter = std::function<void(UVPhase, QString)>;
QCoro::Task<QString> ensureUV(std::shared_ptr<CancelToken> token = {}, UVReporter report = {});

// The uv release archive for this processor (QSysInfo::currentCpuArchitecture()):
// the arm64 build on arm64, else the x86-64 one; TESSRO_UV_DOWNLOAD_URL replaces it.
QUrl uvArchiveURL(const QString &cpu);

// UV_PYTHON_INSTALL_DIR and UV_CACHE_DIR inside the Tools folder.
QMap<QString, QString> uvEnvironment();

// The folder the downloaded tools live in.
QString toolsFolder();

}  // namespace SetupTools
