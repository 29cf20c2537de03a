#pragma once

// The setup's child-process runner and the uv tool it installs engines with.
// (What the installs of the built-in text engine and the music engines need.)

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
#include <qcoro/qcorotask.h>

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

// The run was cancelled before it could start.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "abgebrochen"; }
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

// Cancels a sequence of runs (an install of several steps): the run in
// progress is terminated, later runs are refused before they start.
class RunCancellation {
public:
    void cancel();
    bool isCancelled() const;
    // A fresh holder for the next run, already cancelled when this is.
    std::shared_ptr<ProcessHolder> holder();

private:
    mutable QMutex m_lock;
    bool m_cancelled = false;
    std::shared_ptr<ProcessHolder> m_current;
};

struct RunResult {
    int status = 0;
    QString output;  // standard output and error together, in the order read
};

// The last three non-empty lines of a program's output, joined by blanks.
QString lastOutputLines(const QString &output);

// Runs a program (no shell) with the application's environment plus `environment`
// and "/usr/bin:/bin:/usr/sbin:/sbin:" before PATH. With `check`, a non-zero
// status throws SetupError "<program> scheiterte (<status>): <last three lines>".
// Throws Cancelled when the holder is cancelled before the start, SetupError
// when the program cannot be launched.
QCoro::Task<RunResult> run(std::shared_ptr<ProcessHolder> holder, QString program, QStringList arguments,
                           QMap<QString, QString> environment, bool check,
                           std::function<void(QString)> line = {});

// Finds the uv program: Tools/uv in the data folder, else one on the PATH;
// else downloads it into Tools. Throws SetupError.
QCoro::Task<QString> ensureUV();

// The uv release archive for this processor (QSysInfo::currentCpuArchitecture()):
// the arm64 build on arm64, else the x86-64 one.
QUrl uvArchiveURL(const QString &cpu);

// UV_PYTHON_INSTALL_DIR and UV_CACHE_DIR inside the Tools folder.
QMap<QString, QString> uvEnvironment();

// The folder the downloaded tools live in.
QString toolsFolder();

// "512 MB" below 10^9 bytes (no fraction), "8,4 GB" from there on (one
// fraction digit), in German number format.
QString byteSizeText(double bytes);

}  // namespace SetupTools
