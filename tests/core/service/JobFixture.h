#pragma once

#include "StoreFixture.h"
#include "core/config/Settings.h"
#include "core/service/JobStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

// A store whose local lane is scripted: started local jobs are recorded and
// stay running until the test ends them with finishJob.
struct JobFixture : StoreFixture {
    struct Started {
        Job job;
        QUrl output;
    };
    QList<Started> started;

    explicit JobFixture(bool make = true) : StoreFixture(false)
    {
        if (make)
            makeJobStore();
    }

    JobStore &makeJobStore(std::shared_ptr<LocalEngines> engines = {})
    {
        JobStore &made = makeStore(std::move(engines));
        made.setLocalJobBody([this](QPointer<JobStore>, Job job, QUrl output) {
            started.append({job, output});
            return nothing();
        });
        return made;
    }

    static QCoro::Task<void> nothing() { co_return; }

    Job job(Job::Kind kind = Job::Kind::image, const QString &role = QStringLiteral("image-generate"))
    {
        Job j;
        j.number = store->nextNumber();
        j.kind = kind;
        j.role = role;
        j.client = QStringLiteral("test");
        j.receivedAt = clock->now();
        j.steps = 4;
        return j;
    }

    // A job that has ended, as the job file would hold it.
    Job ended(Job j, const std::optional<QUrl> &file = std::nullopt)
    {
        j.state = Job::State::finished();
        j.startedAt = clock->now();
        j.finishedAt = clock->now();
        j.fileURL = file;
        return j;
    }

    static void writeFile(const QString &path, const QByteArray &bytes = "data")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeImage(const QString &path, Qt::GlobalColor color = Qt::red)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(color);
        QVERIFY(image.save(path, "PNG"));
    }

    // Runs the posted starts of jobs (they begin on the next turn of the loop).
    static void turn()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};
