#pragma once

// Recording fake engine programs: small shell scripts that note their start and,
// when they receive SIGTERM, append their name to a record file and exit.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace FakeProgram {

// Writes an executable script at `path` that records under `name` into `record`.
inline bool write(const QString &path, const QString &name, const QString &record)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QStringLiteral("#!/bin/sh\n"
                              "trap 'echo %1 >> \"%2\"; exit 0' TERM\n"
                              "echo $$ > \"%2.%1.started\"\n"
                              "while :; do sleep 0.05 & wait $!; done\n")
                   .arg(name, record)
                   .toUtf8());
    file.close();
    return file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// Starts the script through /bin/sh with the arguments, detached from this
// process (like a leftover of an earlier run); returns its pid once it runs.
inline qint64 startDetached(const QString &path, const QStringList &arguments, const QString &name,
                            const QString &record)
{
    qint64 pid = 0;
    QFile::remove(record + u'.' + name + QStringLiteral(".started"));
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), QStringList{path} + arguments, QString(), &pid))
        return 0;
    if (!QTest::qWaitFor([&] { return QFile::exists(record + u'.' + name + QStringLiteral(".started")); }, 5000))
        return 0;
    return pid;
}

// Starts the script as a child QProcess; returns it once it runs.
inline QProcess *startChild(const QString &path, const QStringList &arguments, const QString &name,
                            const QString &record)
{
    QFile::remove(record + u'.' + name + QStringLiteral(".started"));
    auto *process = new QProcess;
    process->start(QStringLiteral("/bin/sh"), QStringList{path} + arguments);
    if (!process->waitForStarted(5000)
        || !QTest::qWaitFor([&] { return QFile::exists(record + u'.' + name + QStringLiteral(".started")); }, 5000)) {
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
