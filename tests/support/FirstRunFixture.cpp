/*
 * Prepares first-run tests of the real binary. Once per test class, a fake server that answers
 * every route with 404 becomes the outside address for UI script runs. Before each test, two fresh
 * ports go into environment variables, and they are removed after the test. HandStartedOllama runs
 * a Python fake engine server as a child process, set up only through its environment, and stops
 * it when destroyed.
 */
#include "FirstRunFixture.h"

#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QProcessEnvironment>
#include <QTest>

void FirstRunFixture::initTestCase()
{
    QVERIFY(nothing.listen());  // every route answers 404: offline, as far as Tessro can tell
    UiScriptRun::pointOutsideAt(nothing.baseUrl());
}

void FirstRunFixture::cleanupTestCase()
{
    UiScriptRun::clearOutside();
}

void FirstRunFixture::init()
{
    // Ports are fresh for each test, so nothing left listening from an earlier test answers at
    // them.
    ollamaPort = freePort();
    lmStudioPort = freePort();
    qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(ollamaPort));
    qputenv("TESSRO_LMSTUDIO_PORT", QByteArray::number(lmStudioPort));
}

void FirstRunFixture::cleanup()
{
    qunsetenv("TESSRO_OLLAMA_PORT");
    qunsetenv("TESSRO_LMSTUDIO_PORT");
}

HandStartedOllama::HandStartedOllama(quint16 port, const QString &models, Timing timing)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OLLAMA_HOST"), QStringLiteral("127.0.0.1:%1").arg(port));
    environment.insert(QStringLiteral("FAKE_OLLAMA_MODELS"), models);
    environment.insert(QStringLiteral("FAKE_OLLAMA_SERVE_DELAY"), QString::number(timing.serveDelay));
    environment.insert(QStringLiteral("FAKE_OLLAMA_ANSWER_DELAY"), QString::fromLatin1(timing.answerDelay));
    m_process.setProcessEnvironment(environment);
    // The fake is a script whose path is fixed at build time. Its address, models and delays come
    // only from the environment set above.
    m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSRO_FAKE_OLLAMA), QStringLiteral("serve")});
    // The check is a GET / with a 1 s limit per try, retried until it gives 200, for at most 15 s.
    // Without this wait, the caller must allow for the serve delay itself.
    if (timing.waitUntilServing)
        QTRY_COMPARE_WITH_TIMEOUT(httpRequest(port, "GET", "/", {}, {}, 1000).status, 200, 15000);
}

HandStartedOllama::~HandStartedOllama()
{
    // SIGTERM first with 5 s to end, then SIGKILL. The last wait reaps the killed process before
    // the object goes.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}
