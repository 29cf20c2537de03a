#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Waits until the file system's clock has moved past the last change of the
// file at `path`: a write from now on gives the file another time stamp, so a
// reader that compares stamps sees it even when size and inode stay. A probe
// file beside the file's folder is written until its stamp is newer.
inline void waitPastTimeStamp(const QString &path)
{
    struct stat file {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &file) == 0);
    const auto newer = [](const timespec &a, const timespec &b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    const timespec last = newer(file.st_ctim, file.st_mtim) ? file.st_ctim : file.st_mtim;
    const QByteArray probe = QFile::encodeName(QFileInfo(QFileInfo(path).absolutePath()).absolutePath()
                                               + QStringLiteral("/.clock-probe"));
    const bool passed = QTest::qWaitFor([&] {
        QFile touch(QString::fromLocal8Bit(probe));
        if (!touch.open(QIODevice::WriteOnly | QIODevice::Truncate) || touch.write("t", 1) != 1)
            return false;
        touch.close();
        struct stat seen {};
        return ::stat(probe.constData(), &seen) == 0 && newer(seen.st_mtim, last);
    });
    ::unlink(probe.constData());
    QVERIFY(passed);
}
