#pragma once

// Recording fake engine programs (tessro_fake_engine, see fake_engine.cpp): they
// note their start and, on a SIGTERM from this test process, append their name to
// a record file and exit. Their command line is shaped like the real engine's.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <unistd.h>

namespace FakeProgram {

// Whom the fake obeys: this test process, or nobody (it then ignores SIGTERM).
enum class Obeys { thisTest, nobody };

inline QStringList arguments(const QString &name, const QString &record, Obeys obeys, quint16 listenPort,
                             const QString &program, const QStringList &programArguments)
{
    return QStringList{name, record,
                       obeys == Obeys::thisTest ? QString::number(::getpid()) : QStringLiteral("-1"),
                       QString::number(listenPort), program}
        + programArguments;
}

inline QString startedMarker(const QString &record, const QString &name)
{
    return record + u'.' + name + QStringLiteral(".started");
}

// Starts the fake detached from this process (like a leftover of an earlier run);
// returns its pid once it runs, 0 when it did not come up.
inline qint64 startDetached(const QString &name, const QString &record, const QString &program,
                            const QStringList &programArguments, quint16 listenPort = 0,
                            Obeys obeys = Obeys::thisTest)
{
    qint64 pid = 0;
    QFile::remove(startedMarker(record, name));
    if (!QProcess::startDetached(QStringLiteral(TESSRO_FAKE_ENGINE),
                                 arguments(name, record, obeys, listenPort, program, programArguments), QString(),
                                 &pid))
        return 0;
    const QString failed = record + u'.' + name + QStringLiteral(".failed");
    if (!QTest::qWaitFor([&] { return QFile::exists(startedMarker(record, name)) || QFile::exists(failed); }, 5000)
        || !QFile::exists(startedMarker(record, name)))
        return 0;
    return pid;
}

// Starts the fake as a child QProcess; returns it once it runs.
inline QProcess *startChild(const QString &name, const QString &record, const QString &program,
                            const QStringList &programArguments)
{
    QFile::remove(startedMarker(record, name));
    auto *process = new QProcess;
    process->start(QStringLiteral(TESSRO_FAKE_ENGINE),
                   arguments(name, record, Obeys::thisTest, 0, program, programArguments));
    if (!process->waitForStarted(5000)
        || !QTest::qWaitFor([&] { return QFile::exists(startedMarker(record, name)); }, 5000)) {
        delete process;
        return nullptr;
    }
    return process;
}

// The names recorded so far, in order.
inline QStringList recorded(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

inline bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

} // namespace FakeProgram
