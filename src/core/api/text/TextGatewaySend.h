#pragma once

// Sending a prepared text request to an engine and relaying its answer, plain
// or as an event stream, with one end-of-request report on every path.

#include "core/api/text/TextGateway.h"
#include "core/gateway/ApiError.h"
#include "core/net/EngineReply.h"
#include "core/net/HttpResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ClientPresence;
class JobStore;
class LocalEngines;
class QNetworkAccessManager;

namespace TextGateway {

// What the sender needs to know of an engine.
struct EngineCall {
    QString name;                                  // for texts: "<name>: …"
    QString apiBase;                               // ends in "/v1/"
    QList<QPair<QByteArray, QByteArray>> headers;  // the engine's own headers (authorisation, hop)
    // Starts the engine when it has to run first (built-in text engine);
    // throws an ApiError (503 and the reason) when it cannot be started.
    std::function<QCoro::Task<void>()> ensureRunning;
    // Another Tessro: only answers of the types a result has are handed on
    // (Network::isRelayableType); anything else is a 502.
    bool resultTypesOnly = false;
    // Asked only when the engine cannot be reached: true when its program is
    // surely not on this computer (an Ollama or LM Studio never installed),
    // which answers 503 "no engine for text yet" in place of the 502.
    std::function<bool()> notInstalled;
    // For an installed engine of this computer that Tessro starts (Ollama,
    // LM Studio): how to start it, said when it does not answer.
    std::optional<QString> startWay;
};

// The answer for an engine that could not be reached (`description` says
// how): 502 "<name> nicht erreichbar: …" with the way to start it where there
// is one, or 503 "no engine for text yet" when its program is surely not on
// this computer. The API and the window's own text requests say the same.

// The engine as the sender needs it: its headers, and a start for the built-in
// one through the local engines (none without them, or once the store is gone).
EngineCall engineCall(const Engine &engine, JobStore *store, LocalEngines *engines);

// The end-of-request report: status, speed text, answer text, error text.
using OnFinish = std::function<void(int, std::optional<QString>, std::optional<QString>, std::optional<QString>)>;

struct SendRequest {
    QString path;                 // below the API base, e.g. "chat/completions"
    QString method = QStringLiteral("POST");
    std::optional<QByteArray> body;
    bool stream = false;
    bool captureAnswer = false;
    QList<QPair<QByteArray, QByteArray>> headers;  // extra headers, after the engine's own
    QString contentType = QStringLiteral("application/json");  // of the body
    std::optional<QUrl> url;      // a checked URL that replaces apiBase + path
    // The client waiting for the answer: when it goes before the answer is
    // relayed, the engine request is aborted and the request ends with 499.
    std::shared_ptr<ClientPresence> presence;
};

// Limits of the relay.
struct SendLimits {
    int inactivityTimeoutMs = 900000;           // no byte from the engine for this long ends the request
    qint64 maxPlainBody = 64LL * 1024 * 1024;   // a larger plain answer is refused with 502
    qsizetype maxLine = StreamLineBuffer::defaultMaxLine;
};

// Sends one request and makes the client's answer. Never throws; `onFinish`
// is called exactly once: for a plain answer before this returns, for a
// stream when the relay ends, or when the stream is dropped without being
// relayed (the answer not used, the client gone before it started).
QCoro::Task<HttpResponse> send(EngineCall engine, SendRequest request, OnFinish onFinish, SendLimits limits = {});

ApiError unreachable(const EngineCall &engine, const QString &description);


}  // namespace TextGateway
