// The traffic panel's client rows with the real binary under a German
// user's language: the calls per minute are written with a point, as the
// rows always write them ("0.1 / min"), never with the decimal comma the
// rest of the window uses.
#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"
#include "UiScriptRun.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_client_figures_e2e {

class TestClientFiguresE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_nothing.listen());
        UiScriptRun::pointOutsideAt(m_nothing.baseUrl());
        qputenv("TESSRO_OLLAMA_PORT", QByteArray::number(freePort()));
        qputenv("TESSRO_LMSTUDIO_PORT", QByteArray::number(freePort()));
        // A German user's language, as far as this computer has one.
        qputenv("LANG", "de_DE.UTF-8");
        qputenv("LC_ALL", "de_DE.UTF-8");
    }
    void cleanupTestCase()
    {
        UiScriptRun::clearOutside();
        for (const char *name : {"TESSRO_OLLAMA_PORT", "TESSRO_LMSTUDIO_PORT", "LANG", "LC_ALL"})
            qunsetenv(name);
    }

    // One call with a key Tessro does not know: its caller's row counts one
    // call in ten minutes, 0.1 a minute.
    void callsPerMinuteKeepThePoint()
    {
        TestEnv env;
        const quint16 port = freePort();
        env.seedSettings({{"server.port", port}});
        HttpExchange refused;
        UiScriptRun::run(env, port,
                         {"click Selbst einrichten", "choose API einblenden", "find 1 abgewiesen",
                          "somewhere ^0\\.1 / min$", "nowhere ^0,1 / min$"},
                         150000, [&] {
                             refused = httpRequest(port, "GET", "/v1/models", {},
                                                   {{"Authorization", "Bearer tsr_unbekannt000000000000"}}, 10000);
                         });
        QCOMPARE(refused.status, 401);
    }

private:
    FakeEngineServer m_nothing;
};

TESSRO_TEST_GUILESS_MAIN(TestClientFiguresE2E)
} // namespace tst_client_figures_e2e
#include "tst_client_figures_e2e.moc"
