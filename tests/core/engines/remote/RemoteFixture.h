/*
 * Helpers for tests that run the remote image client against a local fake service. Each await
 * overload starts a coroutine through capture or captureVoid. That coroutine stores either the
 * task's value or the text of what it threw in a shared Outcome. The overload then pumps the Qt
 * event loop until done is set or the timeout passes. RemoteFixture starts listening in its
 * constructor, clears the learned dialect table and builds an engine record aimed at its server.
 * Its static helpers make a small picture and wrap it in the two reply shapes the client reads.
 */
#pragma once

#include "FakeEngineServer.h"
#include "TestEnv.h"
#include "core/config/Engine.h"
#include "core/engines/remote/CloudImages.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <memory>

// How an awaited call ended: its value or the text of what it threw.
template <typename T>
struct Outcome {
    // Empty both after a throw and after a timed-out wait; done tells these two apart.
    std::optional<T> value;
    QString error;
    bool done = false;
};

// Only std::exception and its subclasses are caught here; anything else thrown is not turned into
// error text.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value = co_await task;
    } catch (const std::exception &error) {
        out->error = QString::fromUtf8(error.what());
    }
    // Set after either branch, so the waiting loop stops on failure as well as on success.
    out->done = true;
}

template <typename T>
Outcome<T> await(QCoro::Task<T> task, int timeoutMs = 30000)
{
    // Shared ownership keeps the Outcome alive even if the coroutine is still suspended when the
    // wait gives up and the function returns.
    auto out = std::make_shared<Outcome<T>>();
    // The returned task is not awaited; its progress comes from the event loop that qWaitFor pumps
    // below.
    capture(std::move(task), out);
    (void)QTest::qWaitFor([&out] { return out->done; }, timeoutMs);
    // After a timeout, done stays false and value and error stay empty, so a test's comparisons
    // fail instead of hanging.
    return *out;
}

// Like capture, but for a task with no value; value set to true marks that it finished without
// throwing.
inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<Outcome<bool>> out)
{
    try {
        co_await task;
        out->value = true;
    } catch (const std::exception &error) {
        out->error = QString::fromUtf8(error.what());
    }
    out->done = true;
}

inline Outcome<bool> await(QCoro::Task<> task, int timeoutMs = 30000)
{
    auto out = std::make_shared<Outcome<bool>>();
    captureVoid(std::move(task), out);
    (void)QTest::qWaitFor([&out] { return out->done; }, timeoutMs);
    return *out;
}

// JSON values compared through their text (QCOMPARE cannot take them).
inline QString dumped(const nlohmann::ordered_json &value) { return QString::fromStdString(value.dump()); }

// A fake remote service and an engine record that points at it.
struct RemoteFixture {
    TestEnv env;
    FakeEngineServer server;

    RemoteFixture()
    {
        // Learned dialects outlive a fixture, so each test clears them and starts with nothing
        // learned.
        CloudImages::Learned::clear();
        QVERIFY(server.listen());
    }

    // With no dialect the client picks one itself; the id is the key under which dialectChoice
    // reads the learned dialect back.
    Engine engine(std::optional<ImageDialect> dialect = std::nullopt) const
    {
        Engine e;
        e.id = QStringLiteral("wolke");
        e.name = QStringLiteral("Wolke");
        e.kind = EngineKind::cloud;
        e.baseURL = server.baseUrl();
        e.key = QStringLiteral("sk-test");
        e.imageDialect = dialect;
        return e;
    }

    // An 8×6 picture in one colour, encoded in the given Qt format; savesPng checks for exactly
    // that size.
    static QByteArray png(Qt::GlobalColor color = Qt::red, const char *format = "PNG")
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    static FakeEngineServer::Answer imagesAnswer(const QByteArray &bytes)
    {
        // Images-route reply: {"data":[{"b64_json": <base64 of bytes>}]}.
        return FakeEngineServer::Answer::json(
            {{"data", nlohmann::ordered_json::array({{{"b64_json", bytes.toBase64().toStdString()}}})}});
    }

    static FakeEngineServer::Answer chatAnswer(const QByteArray &bytes)
    {
        // Chat-route reply: the picture as a data URL at
        // choices[0].message.images[0].image_url.url.
        const std::string url = "data:image/png;base64," + bytes.toBase64().toStdString();
        nlohmann::ordered_json message = {{"role", "assistant"},
                                          {"images", nlohmann::ordered_json::array({{{"image_url", {{"url", url}}}}})}};
        return FakeEngineServer::Answer::json(
            {{"choices", nlohmann::ordered_json::array({{{"message", message}}})}});
    }
};
