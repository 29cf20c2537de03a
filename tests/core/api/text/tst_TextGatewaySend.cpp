// Sending a text request straight through the gateway to a scripted engine:
// what the client gets and what the end-of-request report says.
#include "TextTestEngine.h"
#include "core/api/text/TextGatewaySend.h"
#include "core/net/StreamWriter.h"

#include <QTest>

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
    // Named before co_await: g++ 12 mishandles temporaries inside a co_await expression.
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
        TextTestEngine engine;
        if (stream) {
            QList<QByteArray> lines;
            for (const QString &piece : pieces)
                lines << deltaLine(piece);
            lines << "data: [DONE]\n\n";
            engine.script("/chat/completions", {TextTestEngine::stream(lines)});
        } else {
            engine.script("/chat/completions", {TextTestEngine::json(chatAnswer(pieces.join(QString())))});
        }
        const Outcome outcome = QCoro::waitFor(sendTo(engine.baseURL(), R"({"model":"m"})", stream));
        QCOMPARE(outcome.report.calls, 1);
        QCOMPARE(outcome.report.status, 200);
        QCOMPARE(outcome.report.answer.value_or(QString()), expected);
    }

    // An error answer to a streamed request without its own Content-Type is
    // passed on as an event stream's would be.
    void streamedErrorWithoutContentType()
    {
        TextTestEngine engine;
        TextTestEngine::Answer answer = TextTestEngine::json(R"({"error":{"message":"kein Modell"}})", 404);
        answer.contentType = "";
        engine.script("/chat/completions", {answer});
        const Outcome outcome = QCoro::waitFor(sendTo(engine.baseURL(), R"({"model":"m"})", true));
        QCOMPARE(outcome.response.status, 404);
        QCOMPARE(outcome.response.contentType, QStringLiteral("text/event-stream"));
        QCOMPARE(outcome.response.body, QByteArray(R"({"error":{"message":"kein Modell"}})"));
        QCOMPARE(outcome.report.error, std::optional<QString>(QStringLiteral("LM: kein Modell")));
        const Outcome plain = QCoro::waitFor(sendTo(engine.baseURL(), R"({"model":"m"})", false));
        QCOMPARE(plain.response.contentType, QStringLiteral("application/json"));
    }
};

QTEST_MAIN(TestTextGatewaySend)
#include "tst_TextGatewaySend.moc"
