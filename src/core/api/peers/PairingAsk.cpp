// The asking side of pairing: address normalisation, the health probe and the
// exchange with the other computer's POST /pair.

#include "core/platform/JsonForms.h"
#include "core/api/peers/Pairing.h"

#include "core/config/Settings.h"
#include "core/net/EngineReply.h"
#include "core/net/Network.h"
#include "core/platform/Graphemes.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

using json = nlohmann::ordered_json;

namespace Peers {

namespace {

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// base + path as a URL we may fetch: http or https with a host.
std::optional<QUrl> fetchURL(const QString &base, const QString &path)
{
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url.scheme().toLower()))
        return std::nullopt;
    return url;
}

struct Fetched {
    int status = 0;  // 0: no HTTP answer
    json object = json::object();
    bool isObject = false;
};

// The answers of /health and /pair are a few short texts: a body beyond this
// is read no further and counts as no answer.
constexpr qint64 maxAnswerBytes = 16 * 1024;

// One request; redirects are not followed (the network manager's rule): a
// redirect comes back as its status.
QCoro::Task<Fetched> send(QNetworkRequest request, QByteArray body, bool post)
{
    Fetched result;
    std::unique_ptr<EngineReply, void (*)(EngineReply *)> reply(
        startEngineRequest(engineRequestOf(request, post ? "POST" : "GET", post ? std::optional(body) : std::nullopt)),
        [](EngineReply *r) { r->deleteLater(); });
    const QPointer<EngineReply> watched(reply.get());
    QByteArray answer;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto reading = readBoundedBody(watched, maxAnswerBytes, &answer);
    const bool fits = co_await std::move(reading);
    if (!fits || !watched || !watched->hasStatus() || watched->transportFailed())
        co_return result;
    result.status = watched->status();
    json parsed = JsonForms::parseOrDiscarded(answer);
    if (parsed.is_object()) {
        result.object = std::move(parsed);
        result.isObject = true;
    }
    co_return result;
}

std::optional<QString> textMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The host of a base URL, or nullopt when it has none.
std::optional<QString> hostOf(const QString &base)
{
    const QString host = QUrl(base).host();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

// The other computer has issued the key by now: one that cannot be kept here is
// said, never dropped silently.
void saveOrFail(const QList<Engine> &engines)
{
    if (!Settings::saveEngines(engines))
        throw PairError::failed(QStringLiteral("Die Kopplung gelang, ließ sich hier aber nicht speichern: die "
                                               "Einstellungen sind nicht beschreibbar (Speicher voll?)."));
}

} // namespace

namespace {

// Marks that turn the direction of the text around them: a name could show
// itself as another ("…\u202Egnp.exe").
bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace

QString plainText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || isDirectionControl(c.unicode()))
            continue;
        plain.append(c);
    }
    return plain.trimmed();
}

QString shownName(const QString &text)
{
    return Graphemes::left(plainText(text), maxShownNameLength).trimmed();
}

QString peerName(const QString &given, const QString &base)
{
    const QString name = shownName(given);
    if (!name.isEmpty() && name.compare(shownName(instanceName()), Qt::CaseInsensitive) != 0)
        return name;
    return hostOf(base).value_or(base);
}

std::optional<QString> normalizeAddress(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("http") : url.scheme().toLower();
    if (!isWebScheme(scheme))
        return std::nullopt;
    QString host = url.host();
    if (host.contains(u':'))
        host = u'[' + host + u']';  // an IPv6 literal
    return scheme + QStringLiteral("://") + host + u':' + QString::number(url.port(1235));
}

QCoro::Task<std::optional<ProbeResult>> probe(QString base, int timeoutMs)
{
    const std::optional<QUrl> url = fetchURL(base, QStringLiteral("/health"));
    if (!url)
        co_return std::nullopt;
    QNetworkRequest request(*url);
    request.setTransferTimeout(timeoutMs);
    const Fetched answer = co_await send(request, {}, false);
    if (answer.status != 200 || !answer.isObject)
        co_return std::nullopt;
    ProbeResult result;
    result.name = peerName(textMember(answer.object, "name").value_or(QString()), base);
    const std::optional<QString> version = textMember(answer.object, "version");
    result.version = version ? Graphemes::left(plainText(*version), 40) : QStringLiteral("?");
    co_return result;
}

QCoro::Task<Engine> pair(QString base, int timeoutMs)
{
    const std::optional<QUrl> url = fetchURL(base, QStringLiteral("/pair"));
    if (!url)
        throw PairError::unreachable();
    QNetworkRequest request(*url);
    request.setTransferTimeout(timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const json body = {{"name", instanceName().toStdString()}, {"host", localHostName().toStdString()}};
    const Fetched answer = co_await send(request, QByteArray::fromStdString(body.dump()), true);

    switch (answer.status) {
    case 0:
        throw PairError::unreachable();
    case 200:
        break;
    case 403:
        throw PairError::denied();
    case 404:
        throw PairError::failed(
            QStringLiteral("Der andere Rechner hat ein älteres Tessro ohne Kopplung. Dort aktualisieren – oder Adresse und "
                           "Schlüssel unter „Engines“ von Hand eintragen."));
    case 429:
        throw PairError::busy();
    default: {
        if (Network::isRedirect(answer.status))
            throw PairError::failed(Network::redirectRefusal(QStringLiteral("Der andere Rechner"), answer.status));
        std::optional<QString> message;
        const auto error = answer.object.find("error");
        if (error != answer.object.end() && error->is_object())
            message = textMember(*error, "message");
        throw PairError::failed(message ? *message
                                        : QStringLiteral("Der andere Rechner meldet Fehler %1.").arg(answer.status));
    }
    }

    // Only a JSON object with a key is a pairing: anything else would be stored
    // as an engine that can do nothing.
    const std::optional<QString> key = textMember(answer.object, "key");
    if (!answer.isObject || !key || key->trimmed().isEmpty())
        throw PairError::failed(QStringLiteral("Der andere Rechner hat keinen Schlüssel geschickt; die Antwort ist keine "
                                               "Kopplung. Dort Tessro aktualisieren – oder Adresse und Schlüssel unter "
                                               "„Engines“ von Hand eintragen."));
    const QString name = peerName(textMember(answer.object, "name").value_or(QString()), base);

    QList<Engine> engines = Settings::engines();
    for (Engine &engine : engines) {
        if (engine.kind == EngineKind::tessro && engine.trimmedBaseURL() == base) {
            // Pairing again: only the key changes.
            engine.key = *key;
            saveOrFail(engines);
            co_return engine;
        }
    }
    Engine engine;
    engine.id = Engine::makeID(name, engines);
    engine.name = name;
    engine.kind = EngineKind::tessro;
    engine.baseURL = base;
    engine.key = *key;
    engines.append(engine);
    saveOrFail(engines);
    co_return engine;
}

} // namespace Peers
