#pragma once

#include "core/config/EngineKind.h"
#include "core/config/Occasion.h"

#include <QList>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QNetworkRequest;

// One configured computing backend that work is sent to.
struct Engine {
    QString id;       // lower case with hyphens; roles name their engine by it
    QString name;     // display name
    EngineKind kind = EngineKind::cloud;
    QString baseURL;  // as the user typed it; empty for kinds without address
    std::optional<QString> key;
    std::optional<bool> provider;
    std::optional<QList<Occasion>> occasions;
    std::optional<QList<Occasion>> manualOccasions;
    std::optional<ImageDialect> imageDialect;
    // Never stored: for the run of one job, the marks (`X-Tessro-Via`) of the
    // request it works for, sent on before this Tessro's own.
    QString via;
    // Never stored: the id of the request (or job) it works for, sent as
    // `X-Tessro-Request-Id` behind this Tessro's mark when set, so that the
    // request is known when it comes back by a way that drops `X-Tessro-Via`.
    QString requestID;

    bool operator==(const Engine &) const = default;

    nlohmann::ordered_json toJson() const;
    static std::optional<Engine> fromJson(const nlohmann::ordered_json &object);

    QList<Occasion> servedOccasions() const;
    bool isOnThisMac() const;
    // Without surrounding spaces and tabs and without trailing slashes.
    QString trimmedBaseURL() const;
    // The base of the OpenAI-style routes, always ending in "/v1/".
    QString apiBase() const;
    // The engine's own headers on an outgoing request (this Tessro's mark, the
    // marked request id, the authorisation, the hop), in the order they are set.
    QList<QPair<QByteArray, QByteArray>> requestHeaders() const;
    // Sets the engine's headers on an outgoing request.
    void authorize(QNetworkRequest &request) const;

    static const QList<Engine> &builtIns();
    static std::optional<Engine> find(const std::optional<QString> &id);
    static Engine defaultFor(Occasion occasion);
    static QList<Engine> servingOccasion(Occasion occasion);
    static QString makeID(const QString &displayName, const QList<Engine> &engines);

    // Whether a local engine is installed and has the model's files; true for
    // the kinds reached by address.
    bool isModelReady(const QString &model) const;
};

size_t qHash(const Engine &engine, size_t seed = 0);

// The set of local host names the host tests use.
bool isLocalHost(const QString &host);
