// Sending a text request straight through the gateway to a scripted engine:
// what the client gets and what the end-of-request report says.
#include "FakeEngineServer.h"
#include "FloodEngine.h"
#include "WaitForIdle.h"
#include "core/api/text/TextGatewaySend.h"
#include "core/net/StreamWriter.h"

#include <QCoroTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include "TestPrograms.h"

namespace tst_TextGatewaySend {

using namespace TextGateway;

namespace {

// Keeps the chunks a streamed answer would send.
class CapturingWriter : public StreamWriter {
public:
    CapturingWriter() : StreamWriter(nullptr) {}
    QList<QByteArray> chunks;

protected:
    QCoro::Task<bool> transmit(QByteArray bytes) override
    {
        chunks << bytes;
        co_return true;
    }
};

struct Report {
    int calls = 0;
    int status = 0;
    std::optional<QString> speed, answer, error;
};

struct Outcome {
    HttpResponse response;
    Report report;
};

QCoro::Task<Outcome> sendTo(QString base, QByteArray body, bool stream)
{
    auto report = std::make_shared<Report>();
    EngineCall engine;
    engine.name = QStringLiteral("LM");
    engine.apiBase = base + QStringLiteral("/v1/");
    SendRequest request;
    request.path = QStringLiteral("chat/completions");
    request.body = body;
    request.stream = stream;
    request.captureAnswer = true;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    OnFinish onFinish = [report](int status, std::optional<QString> speed, std::optional<QString> answer,
                                 std::optional<QString> error) {
        ++report->calls;
        report->status = status;
        report->speed = speed;
        report->answer = answer;
        report->error = error;
    };
    QCoro::Task<HttpResponse> sending = send(engine, request, onFinish);
    Outcome outcome;
    outcome.response = co_await std::move(sending);
    if (outcome.response.stream) {
        auto writer = std::make_shared<CapturingWriter>();
        co_await outcome.response.stream(writer);
    }
    outcome.report = *report;
    co_return outcome;
}

QByteArray chatAnswer(const QString &content)
{
    nlohmann::ordered_json answer;
    answer["choices"] = nlohmann::ordered_json::array();
    answer["choices"].push_back(nlohmann::ordered_json::object());
    answer["choices"][0]["message"]["content"] = content.toStdString();
    return QByteArray::fromStdString(answer.dump());
}

QByteArray deltaLine(const QString &content)
{
    nlohmann::ordered_json event;
    event["choices"] = nlohmann::ordered_json::array();
    event["choices"].push_back(nlohmann::ordered_json::object());
    event["choices"][0]["delta"]["content"] = content.toStdString();
    return "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

// A client that took the first chunk and then stopped reading: later sends
// never complete until the test lets go.
class StoppedWriter : public StreamWriter {
public:
    StoppedWriter() : StreamWriter(nullptr) {}
    int chunks = 0;
    bool letGo = false;

protected:
    QCoro::Task<bool> transmit(QByteArray) override
    {
        if (++chunks == 1)
            co_return true;
        while (!letGo)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return false;
    }
};

}  // namespace

class TestTextGatewaySend : public QObject {
    Q_OBJECT
private slots:
    // The log keeps 4000 user-perceived characters of an answer, not 4000 UTF-16 units.
    void capturedAnswerCountsCharacters_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<QList<QString>>("pieces");  // the answer as the engine sends it
        QTest::addColumn<QString>("expected");
        const QString smiley = QStringLiteral("\U0001F600");       // two UTF-16 units
        const QString accented = QStringLiteral("e\u0301");       // one character of two code points
        QTest::newRow("plain, 4000 smileys") << false << QList<QString>{smiley.repeated(4000)} << smiley.repeated(4000);
        QTest::newRow("plain, 4001 accented")
            << false << QList<QString>{accented.repeated(4001)} << accented.repeated(4000) + QStringLiteral(" …");
        // Stream lines are read up to 4095 bytes: 500 smileys (2000 bytes) a line.
        const QList<QString> eightLines(8, smiley.repeated(500));
        QTest::newRow("stream, 4000 smileys") << true << eightLines << smiley.repeated(4000);
        QTest::newRow("stream, 4001 smileys")
            << true << eightLines + QList<QString>{smiley, QStringLiteral("rest")}
            << smiley.repeated(4000) + QStringLiteral(" …");
    }
    void capturedAnswerCountsCharacters()
    {
        QFETCH(bool, stream);
        QFETCH(QList<QString>, pieces);
        QFETCH(QString, expected);
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        if (stream) {
            QList<QByteArray> lines;
            for (const QString &piece : pieces)
                lines << deltaLine(piece);
            lines << "data: [DONE]\n\n";
            engine.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::pieces(lines));
        } else {
            engine.setAnswer("POST", "/v1/chat/completions", FakeEngineServer::Answer::jsonText(chatAnswer(pieces.join(QString()))));
        }
        const Outcome outcome = QCoro::waitFor(sendTo(engine.baseUrl(), R"({"model":"m"})", stream));
        QCOMPARE(outcome.report.calls, 1);
        QCOMPARE(outcome.report.status, 200);
        QCOMPARE(outcome.report.answer.value_or(QString()), expected);
    }

    // An error answer to a streamed request without its own Content-Type is
    // passed on as an event stream's would be.
    void streamedErrorWithoutContentType()
    {
        FakeEngineServer engine;
        QVERIFY(engine.listen());
        FakeEngineServer::Answer answer = FakeEngineServer::Answer::jsonText(R"({"error":{"message":"kein Modell"}})", 404);
        answer.contentType = "";
        engine.setAnswer("POST", "/v1/chat/completions", answer);
        const Outcome outcome = QCoro::waitFor(sendTo(engine.baseUrl(), R"({"model":"m"})", true));
        QCOMPARE(outcome.response.status, 404);
        QCOMPARE(outcome.response.contentType, QStringLiteral("text/event-stream"));
        QCOMPARE(outcome.response.body, QByteArray(R"({"error":{"message":"kein Modell"}})"));
        QCOMPARE(outcome.report.error, std::optional<QString>(QStringLiteral("LM: kein Modell")));
        const Outcome plain = QCoro::waitFor(sendTo(engine.baseUrl(), R"({"model":"m"})", false));
        QCOMPARE(plain.response.contentType, QStringLiteral("application/json"));
    }

    // A plain answer beyond 64 MiB is refused with 502 without reading it all:
    // at once when its length says so, at the limit when it is chunked.
    void hugePlainAnswerIsRefusedWithoutReadingItAll_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<qint64>("atMost");
        const QByteArray data(64 * 1024, 'x');
        QTest::newRow("announced 1 GiB")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n")
            << data << qint64(16) * 1024 * 1024;
        QTest::newRow("chunked without end")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
            << QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" << qint64(96) * 1024 * 1024;
    }
    void hugePlainAnswerIsRefusedWithoutReadingItAll()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(qint64, atMost);
        FloodEngine engine(head, piece);
        const Outcome outcome = QCoro::waitFor(sendTo(engine.baseURL(), R"({"model":"m"})", false));
        QCOMPARE(outcome.response.status, 502);
        QCOMPARE(outcome.report.status, 502);
        QCOMPARE(outcome.report.error, std::optional<QString>(QStringLiteral("LM: Die Antwort ist größer als 64 MiB.")));
        QVERIFY2(engine.sent() <= atMost, qPrintable(QString::number(engine.sent())));
        QTRY_VERIFY_WITH_TIMEOUT(engine.closed(), 5000);
    }

    // A stream whose client stopped reading stops reading from the engine:
    // what the engine gets out stays within the socket buffers and 1 MiB.
    void streamToAStoppedReaderHoldsLittle()
    {
        QByteArray lines;
        while (lines.size() < 60000)
            lines += deltaLine(QStringLiteral("Wort "));
        FloodEngine engine("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
                           QByteArray::number(lines.size(), 16) + "\r\n" + lines + "\r\n");
        auto report = std::make_shared<Report>();
        EngineCall call;
        call.name = QStringLiteral("LM");
        call.apiBase = engine.baseURL() + QStringLiteral("/v1/");
        SendRequest request;
        request.path = QStringLiteral("chat/completions");
        request.body = R"({"model":"m","stream":true})";
        request.stream = true;
        OnFinish onFinish = [report](int status, std::optional<QString>, std::optional<QString>, std::optional<QString>) {
            ++report->calls;
            report->status = status;
        };
        QCoro::Task<HttpResponse> sending = send(call, request, onFinish);
        HttpResponse response = QCoro::waitFor(std::move(sending));
        QVERIFY(response.stream);
        auto writer = std::make_shared<StoppedWriter>();
        bool done = false;
        auto relay = [](HttpResponse response, std::shared_ptr<StoppedWriter> writer, bool *done) -> QCoro::Task<void> {
            co_await response.stream(writer);
            *done = true;
        }(response, writer, &done);
        // Engine, client and writer share this thread: once nothing is left to
        // do, the flood has come to a halt.
        QTRY_COMPARE(writer->chunks, 2);  // the second chunk is still being sent
        QVERIFY2(waitForIdle(), qPrintable(QString::number(engine.sent())));
        const qint64 halted = engine.sent();
        QVERIFY2(halted < 24 * 1024 * 1024, qPrintable(QString::number(halted)));
        QVERIFY(waitForIdle());
        QCOMPARE(engine.sent(), halted);
        QCOMPARE(writer->chunks, 2);
        writer->letGo = true;  // the client is found gone: the engine request ends
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(report->calls, 1);
        QCOMPARE(report->status, 499);
        QTRY_VERIFY_WITH_TIMEOUT(engine.closed(), 5000);
    }
};

TESSRO_TEST_MAIN(TestTextGatewaySend)
} // namespace tst_TextGatewaySend
#include "tst_TextGatewaySend.moc"
