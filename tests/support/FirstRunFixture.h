#pragma once

#include "FakeEngineServer.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

// What a first run with the real binary starts from: a fake that answers
// every route with 404 where Tessro's outside addresses point (offline, as
// far as Tessro can tell), and Ollama and LM Studio at ports of their own
// where nothing answers unless a test starts one. The test's slots of the
// same names call these; a failure is the calling test's.
struct FirstRunFixture {
    FakeEngineServer nothing;
    quint16 ollamaPort = 0;
    quint16 lmStudioPort = 0;

    void initTestCase();
    void cleanupTestCase();
    // Fresh ports for Ollama and LM Studio, handed to Tessro.
    void init();
    void cleanup();
};

// Ollama's program as a person starts it by hand (`ollama serve`), at the
// address Tessro looks at, with the models listed in the file `models`. It
// answers after `serveDelay` seconds (as Ollama on a busy computer), a chat
// after `answerDelay` seconds; unless told otherwise, the constructor waits
// until it answers (at most 15 s).
class HandStartedOllama {
public:
    struct Timing {
        int serveDelay = 2;
        QByteArray answerDelay = "0";
        bool waitUntilServing = true;
    };

    HandStartedOllama(quint16 port, const QString &models, Timing timing);
    HandStartedOllama(quint16 port, const QString &models) : HandStartedOllama(port, models, Timing{}) {}
    ~HandStartedOllama();
    HandStartedOllama(const HandStartedOllama &) = delete;
    HandStartedOllama &operator=(const HandStartedOllama &) = delete;

private:
    QProcess m_process;
};
