#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Whether a child of the process `pid` runs the program `name` now (its
// command name as /proc shows it). A shell script that waits in a loop of
// `sleep` has such a child exactly while it waits.
inline bool hasChildNamed(qint64 pid, const QByteArray &name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "<pid> (<command>) <state> <parent> …"; the command may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid && line.mid(open + 1, close - open - 1) == name)
            return true;
    }
    return false;
}
