#pragma once

// What the media end-to-end tests share: a tessro with a remote image and
// speech service, a chat engine and another Tessro (recording fakes in this
// process), the recording engine programs at their places in the data folder
// (FLUX, the audio service with its package and models, ACE-Step, Stable
// Audio), a private temporary folder, and an HTTP client that keeps this
// thread's event loop turning (the fakes answer from it).

#include "FakeEngineServer.h"
#include "FakeEngines.h"
#include "TessroProcess.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class QNetworkReply;

namespace MediaE2E {

using json = nlohmann::ordered_json;

inline const QByteArray clientKey = "tsr_mediaE2EKey000001";

struct Reply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;  // case-insensitive, "" when absent
    bool hasHeader(const QByteArray &name) const;
    json object() const;                               // discarded when no JSON
    QString error() const;                             // error.message
};

// A running tessro and its fakes.
struct Setup {
    TestEnv env;
    FakeEngines fakes{env};  // the engine programs; their ports are set for tessro
    FakeEngineServer cloud;  // remote image and speech service ("wolke")
    FakeEngineServer cloud2; // a second remote service, for the learned image dialect
    FakeEngineServer chat;   // the fast text role's chat engine ("lm")
    FakeEngineServer peer;   // another Tessro ("mac")
    quint16 port = 0;
    std::unique_ptr<TessroProcess> tessro;

    Setup();
    ~Setup();
    bool start();
    bool restart();

    QString temporaryFolder() const;
    // The requests the audio service got on a path ("/transcribe"), oldest first.
    QList<json> audioRequests(const QString &path) const;
    // Changes settings of the running tessro (it reads the settings file again).
    void changeSettings(const json &changes) const;
    // Roles and engines the tests name.
    static json engines(const Setup &setup);
    static json roles();
};

// Sends a request with the client key and waits for the answer while the event loop turns.
Reply send(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
           const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 60000);
// The same, started without waiting (the reply belongs to the caller).
QNetworkReply *start(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                     const QList<QPair<QByteArray, QByteArray>> &headers = {});
Reply finish(QNetworkReply *reply, int timeoutMs = 60000);

// Where a result written at `output` (the engine's path: a staging name
// ".tessro-<job id>-<name>") lies once its job is in the job file.
QString resultPath(const QString &output);

// Asks for a picture of `prompt` as a URL, with the client key.
Reply paint(const Setup &setup, const std::string &prompt);
// A service's answer holding one picture of `color`.
FakeEngineServer::Answer picture(const QColor &color);
// The finished jobs of a job file: prompt → result path.
QHash<QString, QString> finishedJobs(const QString &jobFile);

// A small PNG, and 24 kHz 16-bit PCM silence of the given seconds.
QByteArray png(const QColor &color);
QByteArray pcm(double seconds);
FakeEngineServer::Answer chatText(const std::string &content);

}  // namespace MediaE2E
