#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>

// Writes a file whole, making its folder; fails the calling test when it cannot.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file's bytes, or empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes an executable file (a script), making its folder.
inline void writeExecutable(const QString &path, const QByteArray &text = "#!/bin/sh\n")
{
    writeFile(path, text);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// Puts a model into the audio service's model cache of the data folder
// (Models/hf/hub/models--org--name/snapshots/<rev>/config.json).
inline void addAudioModel(const QString &dataFolder, const QString &id)
{
    QString name = id;
    name.replace(u'/', QStringLiteral("--"));
    writeFile(dataFolder + QStringLiteral("/Models/hf/hub/models--") + name + QStringLiteral("/snapshots/1/config.json"), "{}");
}
