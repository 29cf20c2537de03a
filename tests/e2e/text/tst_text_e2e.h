#pragma once

#include "FakeEngineServer.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QObject>
#include <memory>

namespace tst_text_e2e {

// The text service seen from a client application: the real tessro binary,
// a fake OpenAI-compatible engine, and a recording fake of the built-in engine.
class TestTextE2E : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void plainRelayWithTimingHeaders();
    void bytesAfterTheDocumentNeverReachTheEngine_data();
    void bytesAfterTheDocumentNeverReachTheEngine();
    void largeChatLoggedByItsStartAndSentAsWritten();
    void streamRelayedAndSlotGivenBack();
    void modelListWithRolesAndEngines();
    void builtInEngineStartedWithItsCommandLineAndStoppedOnQuit();

private:
    void start();
    HttpExchange send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                      QList<QPair<QByteArray, QByteArray>> headers = {});

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeEngineServer> m_engine;
    std::unique_ptr<TessroProcess> m_tessro;
    quint16 m_port = 0;
    quint16 m_enginePort = 0;
};
} // namespace tst_text_e2e
