// The running application gives every call of a client application its line
// in the request log, a refused one too: a mix of served calls and calls
// refused on their way (no engine for the kind of work here, a body that is
// no object, an engine that does not exist) leaves one line per call in the
// saved log, each refused one with its status and the text its client got,
// and the page "Protokoll" shows the refused one like any failed call.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"
#include "core/config/Role.h"
#include "core/config/Settings.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_refused_calls_e2e {

using json = nlohmann::ordered_json;

namespace {

const QByteArray deskKey = "tsr_refusedCallsDesk01";

// The service that answers text; every other kind of work has no engine here.
void seed(const TestEnv &env, quint16 port, const QString &serviceUrl)
{
    const json clients = json::array(
        {{{"id", "6F1C2A3B-0000-4000-8000-0000000000B1"}, {"name", "Schreibtisch"}, {"key", deskKey.toStdString()}}});
    const json engines = json::array({{{"id", "dienst"},
                                       {"name", "Dienst"},
                                       {"kind", "cloud"},
                                       {"key", "sk-test"},
                                       {"manualOccasions", {"text"}},
                                       {"baseURL", serviceUrl.toStdString()}}});
    env.seedSettings({{"server.port", port},
                      {"onboarding.done", true},
                      {"server.clients", TestEnv::jsonListValue(clients)},
                      {"engines", TestEnv::jsonListValue(engines)}});
    QList<Role> roles = Settings::roles();
    for (Role &role : roles) {
        if (role.name == u"text-generate") {
            role.engine = QStringLiteral("dienst");
            role.model = QStringLiteral("gpt-4o-mini");
        }
    }
    QVERIFY(Settings::saveRoles(roles));
}

// One call and the line it leaves.
struct Call {
    QByteArray method;
    QByteArray path;
    QByteArray body;
    int status;
    QString kind;
    QString error;  // the refusal's text; empty for a served call
};

QString noEngine(const QString &work, const QString &from, const QString &add)
{
    return QStringLiteral("Für ") + work + QStringLiteral(" gibt es hier noch keine Engine. ") + from
           + QStringLiteral(" hier von einem Dienst oder einem anderen Rechner: auf der Seite „Engines“ ") + add;
}

const QString addEngine = QStringLiteral("mit „Engine hinzufügen“ eintragen.");
const QString musicRefusal =
    QStringLiteral("Für Musik gibt es hier noch keine Engine. Musik kommt hier von ACE-Step, einem Dienst oder einem "
                   "anderen Rechner: auf der Seite „Engines“ installieren oder mit „Engine hinzufügen“ eintragen.");

// In the order they are sent; the refused music call comes last, so that it
// is the newest line.
const QList<Call> &calls()
{
    static const QList<Call> list{
        {"POST", "/v1/chat/completions", R"({"model":"text-generate","messages":[{"role":"user","content":"Hallo"}]})",
         200, QStringLiteral("Text generieren"), {}},
        {"POST", "/v1/images/generations", R"({"prompt":"Katze"})", 503, QStringLiteral("Bild generieren"),
         noEngine(QStringLiteral("Bilder"), QStringLiteral("Bilder kommen"), addEngine)},
        {"POST", "/v1/audio/speech", R"({"input":"Hallo"})", 503, QStringLiteral("Sprache generieren"),
         noEngine(QStringLiteral("Sprache"), QStringLiteral("Sprache kommt"), addEngine)},
        {"POST", "/v1/audio/transcriptions", R"({"audio":"UklGRg=="})", 503, QStringLiteral("Sprache erkennen"),
         noEngine(QStringLiteral("Spracherkennung"), QStringLiteral("Spracherkennung kommt"), addEngine)},
        {"GET", "/v1/models", {}, 200, QStringLiteral("Modelle abfragen"), {}},
        {"POST", "/v1/images/generations", "[]", 400, QStringLiteral("Bild generieren"),
         QStringLiteral("Der Rumpf muss ein JSON-Objekt sein.")},
        {"POST", "/v1/chat/completions",
         R"({"engine":"gibt-es-nicht","engine_model":"m","messages":[{"role":"user","content":"Hallo"}]})", 400,
         QStringLiteral("Text generieren"), QStringLiteral("Unbekannte Engine \"gibt-es-nicht\". Die Engines nennt GET /models.")},
        {"POST", "/v1/audio/music", R"({"prompt":"Jazz"})", 503, QStringLiteral("Musik generieren"), musicRefusal},
    };
    return list;
}

}  // namespace

class TestRefusedCallsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCallHasOneLine()
    {
        TestEnv env;
        FakeEngineServer service;
        QVERIFY(service.listen());
        service.setAnswer("POST", "/v1/chat/completions",
                          FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "Hallo"}}}}})}}));
        const quint16 port = freePort();
        seed(env, port, service.baseUrl() + QStringLiteral("/v1"));

        // The page shows the refused call as the newest line, and its detail the text the client got.
        const QStringList steps{QStringLiteral("choose Protokoll"),
                                QStringLiteral("rows Protokoll=^[^|]* \\| Schreibtisch \\| Musik generieren \\| "
                                               "/v1/audio/music \\|[^|]*\\| 503 \\|"),
                                QStringLiteral("dblclick Protokoll=0"),
                                QStringLiteral("find ⚠ Fehler 503 – gerade nicht verfügbar"),
                                QStringLiteral("find ") + musicRefusal,
                                QStringLiteral("click Schließen"),
                                QStringLiteral("gone Schließen")};
        QList<HttpExchange> answers;
        UiScriptRun::run(env, port, steps, 90000, [&] {
            for (const Call &call : calls()) {
                const QList<QPair<QByteArray, QByteArray>> headers{
                    {"Authorization", "Bearer " + deskKey},
                    {"Content-Type", "application/json"},
                    {"X-Tessro-Request-Id", "ruf-" + QByteArray::number(answers.size() + 1)}};
                // Sent from another thread: this one keeps the service answering.
                QFuture<HttpExchange> sent = QtConcurrent::run(clientThreads(), [port, call, headers] {
                    return httpRequest(port, call.method, call.path, call.body, headers);
                });
                while (!sent.isFinished())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                answers << sent.result();
            }
        });
        QCOMPARE(answers.size(), calls().size());
        for (qsizetype i = 0; i < calls().size(); ++i) {
            QCOMPARE(answers[i].status, calls()[i].status);
            if (!calls()[i].error.isEmpty())
                QCOMPARE(errorMessageOf(answers[i]), calls()[i].error);
        }

        // The log the application saved as it quit: one line per call, in order.
        QFile saved(env.dataFolder() + QStringLiteral("/api-log.json"));
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
        const json log = json::parse(saved.readAll().toStdString(), nullptr, false);
        QVERIFY(log.is_array());
        QCOMPARE(qsizetype(log.size()), calls().size());
        for (qsizetype i = 0; i < calls().size(); ++i) {
            const json &line = log[size_t(i)];
            const Call &call = calls()[i];
            const QByteArray what = call.method + ' ' + call.path + ": " + QByteArray::fromStdString(line.dump());
            QVERIFY2(line.value("requestID", "") == "ruf-" + std::to_string(i + 1), what.constData());
            QVERIFY2(line.value("client", "") == "Schreibtisch", what.constData());
            QVERIFY2(line.value("kind", "") == call.kind.toStdString(), what.constData());
            QVERIFY2(line.value("status", 0) == call.status, what.constData());
            if (call.error.isEmpty())
                QVERIFY2(!line.contains("error"), what.constData());
            else
                QVERIFY2(line.value("error", "") == call.error.toStdString(), what.constData());
        }
    }
};

TESSRO_TEST_MAIN(TestRefusedCallsE2E)
}  // namespace tst_refused_calls_e2e
#include "tst_refused_calls_e2e.moc"
