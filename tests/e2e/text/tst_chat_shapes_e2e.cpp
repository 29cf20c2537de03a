// Keyed chats of every JSON shape against the built binary: a chat full of
// escapes or of keys costs what a plain one of its size does, both under the
// 256 KiB from which a body is handled on a worker thread (many senders at
// once) and on a worker thread (a body of 12 MiB). Every chat is answered and
// its engine gets it as sent, /health answers throughout, and the main thread
// spends little of its own time on the chats. How fast is the bench's
// (bench/attack/json_shapes.py); the bounds here are for liveness and hold
// however busy the machine is.
#include "FakeEngineServer.h"
#include "HealthPoller.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QFile>
#include <QFuture>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <unistd.h>
#include "TestPrograms.h"

namespace tst_chat_shapes_e2e {

using json = nlohmann::ordered_json;

namespace {

constexpr qsizetype KiB = 1024;
constexpr qsizetype MiB = 1024 * 1024;
// Just under the size from which a body is handled on a worker thread.
constexpr qsizetype mainThreadBytes = 256 * KiB - 512;
constexpr qsizetype workerBytes = 12 * MiB;
// What the chats may cost the main thread at most, in its own CPU time (which
// other work on the machine does not stretch, as it does /health's answer
// times). Handing a chat on costs it a few milliseconds; a pass quadratic in a
// body's escapes cost it a quarter of a second a body (twelve seconds for the
// two waves of 24), one whose every escape had its string searched again
// minutes for the body of 12 MiB.
constexpr qint64 mainThreadBoundMs = 1000;
constexpr qint64 mainThreadBoundLargeMs = 2000;

const QByteArray clientKey = "tsr_shapesE2EKey00000001";
// (No raw strings with braces in this file: they mislead moc.)
const QByteArray head = "{\"model\":\"text-generate\",\"messages\":[{\"role\":\"user\",\"content\":\"";

enum class Shape { plain, lineFeeds, backslashes, unicodeEscapes, surrogatePairs, escapeEvery30, distinctKeys };

QByteArray repeatedTo(const QByteArray &unit, qsizetype size)
{
    return unit.repeated(std::max<qsizetype>(1, size / unit.size()));
}

// A chat of about `size` bytes whose bytes are mostly of one shape.
QByteArray chatOf(Shape shape, qsizetype size)
{
    const qsizetype room = size - head.size() - 16;
    auto content = [&](const QByteArray &unit) { return head + repeatedTo(unit, room) + "\"}]}"; };
    switch (shape) {
    case Shape::plain: return content("x");
    case Shape::lineFeeds: return content("\\n");
    case Shape::backslashes: return content("\\\\");
    case Shape::unicodeEscapes: return content("\\u00e9");
    case Shape::surrogatePairs: return content("\\ud83d\\ude00");
    case Shape::escapeEvery30: return content(QByteArray(28, 'a') + "\\n");
    case Shape::distinctKeys: {
        // A member "x" holding an object of distinct keys: more than the one
        // pass over the bytes is sure of, so the body is parsed whole.
        QByteArray keys = "{";
        for (qsizetype i = 0; keys.size() < room - 40; ++i) {
            if (i)
                keys += ',';
            keys += "\"k" + QByteArray::number(i).rightJustified(8, '0') + "\":0";
        }
        return head + "Hallo\"}],\"x\":" + keys + "}}";
    }
    }
    return {};
}

// The CPU time the main thread of process `pid` has used so far, in milliseconds.
qint64 mainThreadCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Past the name in parentheses: state is field 3, utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

}  // namespace

class TestChatShapesE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeEngineServer> engine;
    std::unique_ptr<TessroProcess> tessro;
    quint16 port = 0;

    // Sends `count` copies of the chat at once, each on a client thread of its
    // own, and keeps the fake engine (on this thread) serving until all have
    // their answers or gave up after `timeoutMs`.
    QList<HttpExchange> sendAtOnce(const QByteArray &chat, int count, int timeoutMs)
    {
        const quint16 to = port;
        const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + clientKey},
                                                           {"Content-Type", "application/json"}};
        QList<QFuture<HttpExchange>> sending;
        for (int i = 0; i < count; ++i)
            sending.append(QtConcurrent::run(clientThreads(), [=] {
                return httpRequest(to, "POST", "/v1/chat/completions", chat, headers, timeoutMs);
            }));
        QList<HttpExchange> answers;
        for (QFuture<HttpExchange> &future : sending) {
            while (!future.isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            answers.append(future.result());
        }
        return answers;
    }

    // Every answer is the engine's, and the engine got every chat as sent with
    // the occasion's model in place of its name.
    void checkAnswered(const QList<HttpExchange> &answers, const QByteArray &chat)
    {
        for (const HttpExchange &answer : answers)
            QVERIFY2(answer.status == 200, qPrintable(QStringLiteral("%1 %2").arg(answer.status)
                                                          .arg(QString::fromUtf8(answer.body.left(300)))));
        const QList<FakeEngineServer::Request> sent = engine->requestsTo("/v1/chat/completions");
        QCOMPARE(sent.size(), answers.size());
        const QByteArray expected = QByteArray(chat).replace("\"text-generate\"", "\"m-lm\"");
        for (const FakeEngineServer::Request &request : sent)
            QVERIFY2(request.body == expected, request.body.left(200).constData());
    }

    // /health was answered throughout (each within the poller's 10 s), and the
    // main thread spent at most `boundMs` of its own time meanwhile.
    static void checkMainThread(const HealthPoller &health, qint64 spentMs, qint64 boundMs)
    {
        const QString seen = QStringLiteral("%1 of %2 /health answered, the slowest after %3 ms; main thread %4 ms")
                                 .arg(health.answered())
                                 .arg(health.asked())
                                 .arg(health.slowest())
                                 .arg(spentMs);
        QVERIFY2(health.answered() >= 1 && health.answered() == health.asked(), qPrintable(seen));
        QVERIFY2(spentMs < boundMs, qPrintable(seen));
    }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        engine = std::make_unique<FakeEngineServer>();
        QVERIFY(engine->listen());
        engine->setAnswer("POST", "/v1/chat/completions",
                          FakeEngineServer::Answer::json({{"choices", json::array({{{"message", {{"content", "ok"}}}}})}}));
        port = freePort();
        const json clients = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000C1"}, {"name", "Formen"},
                                           {"key", clientKey.toStdString()}}});
        const json engines = json::array(
            {{{"id", "lm"}, {"name", "LM"}, {"kind", "lmStudio"}, {"baseURL", engine->baseUrl().toStdString()}}});
        const json roles = json::array({{{"id", "7A1C2A3B-0000-4000-8000-0000000000C2"}, {"name", "text-generate"},
                                         {"occasion", "text"}, {"model", "m-lm"}, {"engine", "lm"}}});
        env->seedSettings({{"server.port", port},
                           {"server.clients", TestEnv::jsonListValue(clients)},
                           {"engines", TestEnv::jsonListValue(engines)},
                           {"roles", TestEnv::jsonListValue(roles)},
                           {"roles.migrated.2", true},
                           {"roles.migrated.3", true},
                           {"ui.openWindowAtLaunch", false}});
        tessro = std::make_unique<TessroProcess>(*env);
        QVERIFY2(tessro->start(port), tessro->output().constData());
    }
    void cleanupTestCase()
    {
        if (tessro)
            QVERIFY(tessro->terminate());
    }
    void init() { engine->clearRequests(); }

    void shapesOnTheMainThread_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::newRow("plain") << Shape::plain;
        QTest::newRow("line feeds") << Shape::lineFeeds;
        QTest::newRow("backslashes") << Shape::backslashes;
        QTest::newRow("unicode escapes") << Shape::unicodeEscapes;
        QTest::newRow("surrogate pairs") << Shape::surrogatePairs;
        QTest::newRow("an escape every 30 bytes") << Shape::escapeEvery30;
        QTest::newRow("distinct keys") << Shape::distinctKeys;
    }

    // Twenty-four senders at once, twice, each a chat just under the worker
    // thread's line: the main thread handles them, and /health gets its turn
    // (a pass quadratic in a body's escapes held it for a quarter of a second
    // a body, some six seconds for one wave).
    void shapesOnTheMainThread()
    {
        QFETCH(Shape, shape);
        const QByteArray chat = chatOf(shape, mainThreadBytes);
        QVERIFY(chat.size() < 256 * KiB);
        HealthPoller health(port);
        const qint64 cpu = mainThreadCpuMs(tessro->process().processId());
        QVERIFY(cpu >= 0);
        QList<HttpExchange> answers;
        for (int round = 0; round < 2; ++round)
            answers += sendAtOnce(chat, 24, 30000);
        health.stop();
        const qint64 spent = mainThreadCpuMs(tessro->process().processId()) - cpu;
        checkAnswered(answers, chat);
        checkMainThread(health, spent, mainThreadBoundMs);
    }

    void shapesOnAWorker_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::newRow("plain") << Shape::plain;
        QTest::newRow("an escape every 30 bytes") << Shape::escapeEvery30;
        QTest::newRow("line feeds") << Shape::lineFeeds;
        QTest::newRow("distinct keys") << Shape::distinctKeys;
    }

    // One chat of 12 MiB: answered at all within 30 s (a plain one takes well
    // under a second; one whose every escape had its string searched again
    // would take minutes), /health answered throughout, little of the main
    // thread's own time spent.
    void shapesOnAWorker()
    {
        QFETCH(Shape, shape);
        const QByteArray chat = chatOf(shape, workerBytes);
        HealthPoller health(port);
        const qint64 cpu = mainThreadCpuMs(tessro->process().processId());
        QVERIFY(cpu >= 0);
        const QList<HttpExchange> answers = sendAtOnce(chat, 1, 30000);
        health.stop();
        const qint64 spent = mainThreadCpuMs(tessro->process().processId()) - cpu;
        checkAnswered(answers, chat);
        checkMainThread(health, spent, mainThreadBoundLargeMs);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestChatShapesE2E)
}  // namespace tst_chat_shapes_e2e
#include "tst_chat_shapes_e2e.moc"
