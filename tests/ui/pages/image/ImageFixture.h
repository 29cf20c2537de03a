#pragma once

#include "../orders/OrdersFixture.h"
#include "FakeEngineServer.h"
#include "core/config/Engine.h"
#include "core/config/Settings.h"
#include "core/engines/text/PromptWriter.h"
#include "ui/pages/image/ImageTextService.h"

#include <QImage>
#include <QTemporaryDir>
#include <qcoro/qcorotimer.h>

#include <chrono>

// A text model for the Image page's tests: answers (or fails) after a delay,
// recording what it was asked; `during` runs while it waits.
class FakeTextService : public ImageTextService {
public:
    QString answer = QStringLiteral("a lighthouse in the morning fog");
    bool fails = false;
    int delayMs = 0;
    std::function<void()> during;
    QStringList descriptions, styles, messages;
    QList<double> temperatures;

    // The description of the failure it throws.
    static QString failure() { return PromptWriter::WriterError::server(QStringLiteral("Dienst antwortet nicht")).description(); }

    QCoro::Task<QString> writeImagePrompt(QString description, QString style) override
    {
        descriptions.append(description);
        styles.append(style);
        co_return co_await respond();
    }
    QCoro::Task<QString> complete(QString user, double temperature) override
    {
        messages.append(user);
        temperatures.append(temperature);
        co_return co_await respond();
    }

private:
    QCoro::Task<QString> respond()
    {
        if (during)
            QTimer::singleShot(0, during);
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (fails)
            throw PromptWriter::WriterError::server(QStringLiteral("Dienst antwortet nicht"));
        co_return QString(answer);
    }
};

// The orders fixture plus an image engine on a fake service whose models
// take reference images ("bild-1") or not ("nur-text"), a text model to hand
// the pages, and a runner that starts the first job and leaves it running.
struct ImageFixture : OrdersFixture {
    FakeEngineServer service;
    std::shared_ptr<FakeTextService> text = std::make_shared<FakeTextService>();
    QTemporaryDir files;

    // Remote jobs go to `remote` (none: they fail as without remote services).
    explicit ImageFixture(JobStore::RemoteClient remote = {})
        : OrdersFixture(QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC), {}, std::move(remote))
    {
        service.listen();
        service.setAnswer("GET", "/v1/models",
                          FakeEngineServer::Answer::json(
                              {{"data",
                                {{{"id", "bild-1"},
                                  {"architecture", {{"input_modalities", {"text", "image"}}, {"output_modalities", {"image"}}}}},
                                 {{"id", "nur-text"},
                                  {"architecture", {{"input_modalities", {"text"}}, {"output_modalities", {"image"}}}}}}}}));
        Engine cloud;
        cloud.id = QStringLiteral("wolke");
        cloud.name = QStringLiteral("Wolke");
        cloud.kind = EngineKind::cloud;
        cloud.baseURL = service.baseUrl();
        cloud.occasions = QList<Occasion>{Occasion::image};
        Settings::saveEngines({cloud});
        store->setLocalJobBody([](QPointer<JobStore>, Job, QUrl) -> QCoro::Task<void> { co_return; });
    }

    // The orders fixture's pieces with the fake text service.
    WindowPieces window()
    {
        WindowPieces handed = OrdersFixture::window();
        handed.imageText = text;
        return handed;
    }

    // Fetches the image model lists (the fake service's).
    void loadModels() { QCoro::waitFor(choices.image.load()); }

    // A PNG file of that size and colour in the fixture's folder.
    QString picture(const QString &name, QSize size = QSize(64, 48), QColor color = Qt::red) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = files.filePath(name);
        image.save(path, "PNG");
        return path;
    }

    // A finished image version with a result file.
    Job finishedImage(const QString &prompt, qint64 number = 1, const std::optional<QUuid> &family = std::nullopt)
    {
        Job j = job(prompt);
        j.version = number;
        j.family = family;
        j.width = 1024;
        j.height = 768;
        j.steps = 4;
        j.seed = 7;
        j.style = QStringLiteral("Frei");
        j.fileURL = QUrl::fromLocalFile(picture(QStringLiteral("v%1-%2.png").arg(number).arg(prompt.size())));
        return j;
    }
};
