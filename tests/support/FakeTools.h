#pragma once

// Recording stand-ins for the outside programs engine control runs: shell
// scripts that append "<their name> <arguments>" to one record file and then
// do what the test asks of them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace FakeTools {

// Writes an executable script at `path` that records its call into `record`
// (the file name and the arguments, one line) and then runs `body`.
inline void write(const QString &path, const QString &record, const QByteArray &body = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + record.toUtf8() + "'\n" + body);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The calls recorded so far, in order.
inline QStringList calls(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace FakeTools
