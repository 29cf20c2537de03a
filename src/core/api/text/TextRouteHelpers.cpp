#include "core/api/text/TextRouteHelpers.h"
#include "core/platform/InstanceMark.h"
#include "core/platform/JsonForms.h"
#include "core/service/LogEntry.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace TextRouteHelpers {

QByteArray bodyWithModel(const QByteArray &body, const QString &model)
{
    json object = JsonForms::parseOrDiscarded(body);
    if (object.is_discarded() || !object.is_object())
        return body;
    object["model"] = model.toStdString();
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const json::exception &) {
        return body;
    }
}

QString overlongNameText(qsizetype limit)
{
    return QStringLiteral("Der Modellname ist zu lang (hoechstens %1 Zeichen).").arg(limit);
}

namespace {

// Whether a UTF-8 text has more than `limit` UTF-16 units; a text of at most
// `limit` bytes never has, and only a longer one is measured.
bool longerThan(const std::string &text, qsizetype limit)
{
    if (text.size() <= size_t(limit))
        return false;
    return QString::fromStdString(text).size() > limit;
}

} // namespace

ExplicitChoice explicitChoice(const QByteArray &body, const std::optional<QString> &headerEngine,
                              const std::optional<QString> &headerModel)
{
    ExplicitChoice choice;
    choice.body = body;
    // A body without "engine" in its bytes (nor an escape that could spell it)
    // names no engine (nor "engine_model"), and one of at most
    // maxRoleCharacters bytes holds no longer role: the body is not parsed
    // here (the gateway parses it next), only the header's model is measured.
    if (!headerEngine && body.size() <= maxRoleCharacters
        && !body.contains("engine") && !body.contains("\\u")) {
        if (headerModel && headerModel->size() > LogCaps::model)
            choice.overlong = overlongNameText(LogCaps::model);
        return choice;
    }
    json object = JsonForms::parseOrDiscarded(body);
    const bool isObject = !object.is_discarded() && object.is_object();
    auto member = [&](const char *key) -> const std::string * {
        if (!isObject)
            return nullptr;
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return nullptr;
        return it->get_ptr<const std::string *>();
    };
    auto text = [&](const char *key) -> std::optional<QString> {
        const std::string *value = member(key);
        return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
    };
    // Names beyond their limits are refused before any of them is copied.
    const std::string *role = member("model");
    const std::string *engineModel = member("engine_model");
    if (role && longerThan(*role, maxRoleCharacters)) {
        choice.overlong = overlongNameText(maxRoleCharacters);
        return choice;
    }
    if ((engineModel && longerThan(*engineModel, LogCaps::model))
        || (!engineModel && headerModel && headerModel->size() > LogCaps::model)) {
        choice.overlong = overlongNameText(LogCaps::model);
        return choice;
    }
    choice.engineID = text("engine");
    if (!choice.engineID)
        choice.engineID = headerEngine;
    if (!choice.engineID)
        return choice;
    choice.model = text("engine_model");
    if (!choice.model)
        choice.model = headerModel;
    if (!choice.model || !isObject)
        return choice;
    object.erase("engine");
    object.erase("engine_model");
    try {
        choice.body = QByteArray::fromStdString(object.dump());
    } catch (const json::exception &) {
    }
    return choice;
}

namespace {

bool forbiddenChar(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') || c == QLatin1Char('?')
           || c == QLatin1Char('#');
}

bool forbiddenText(const QString &text)
{
    return std::any_of(text.begin(), text.end(), forbiddenChar);
}

}  // namespace

std::optional<QUrl> passthroughURL(const QString &apiBase, const QString &rest)
{
    if (forbiddenText(rest))
        return std::nullopt;
    const QString decoded = QUrl::fromPercentEncoding(rest.toUtf8());
    if (forbiddenText(decoded))
        return std::nullopt;
    for (const QString &segment : rest.split(QLatin1Char('/'))) {
        const QString plain = QUrl::fromPercentEncoding(segment.toUtf8());
        // "%2F" inside a segment could become a separator at the engine.
        if (plain == QLatin1String(".") || plain == QLatin1String("..") || plain.contains(QLatin1Char('/')))
            return std::nullopt;
    }
    const QUrl base(apiBase, QUrl::StrictMode);
    const QUrl url(apiBase + rest, QUrl::StrictMode);
    if (!base.isValid() || !url.isValid() || url.scheme() != base.scheme() || url.host() != base.host()
        || url.port() != base.port() || url.userInfo() != base.userInfo() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString basePath = base.path(QUrl::FullyEncoded);
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(basePath))
        return std::nullopt;
    return url;
}

QString tooDeepText()
{
    return QStringLiteral("Der Rumpf ist zu tief verschachtelt (mehr als %1 Ebenen).").arg(JsonForms::maxNesting);
}

QString badPassthroughPathText()
{
    return QStringLiteral("Dieser Pfad ist nicht erlaubt: Punkt-Segmente, \\, ?, # und Steuerzeichen "
                          "gehören nicht in den Pfad nach /v1/.");
}

namespace {
const QString circleAdvice = QStringLiteral(" – so liefe sie im Kreis. Eine Engine zeigt, direkt oder über ein anderes "
                                            "Tessro, auf dieses Tessro selbst: den Anlass auf eine andere Engine stellen.");
}  // namespace

QString cameBackText()
{
    return QStringLiteral("Die Anfrage kam zu dem Tessro zurück, von dem sie weitergeleitet wurde") + circleAdvice;
}

QString relayingAgainText(const QString &requestID)
{
    return QStringLiteral("Die Anfrage \"") + requestID
           + QStringLiteral("\" wird hier gerade schon weitergeleitet und kam zurück") + circleAdvice;
}

QByteArray onwardRequestID(const QString &requestID)
{
    return InstanceMark::id() + '~' + requestID.toUtf8();
}

std::optional<QString> ownRelayedID(const QString &incoming)
{
    const QByteArray own = InstanceMark::id();
    qsizetype at = 0;
    // The marks stand first, each 16 hexadecimal digits and "~"; the first
    // other piece is the id itself.
    while (incoming.size() - at > own.size() && incoming.at(at + own.size()) == u'~') {
        const QStringView mark = QStringView(incoming).sliced(at, own.size());
        if (mark == QLatin1String(own))
            return incoming.sliced(at + own.size() + 1);
        if (!std::all_of(mark.begin(), mark.end(), [](QChar c) {
                const char16_t u = c.unicode();
                return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'); }))
            return std::nullopt;
        at += own.size() + 1;
    }
    return std::nullopt;
}

QString beyondShareText()
{
    return QStringLiteral("Andere Anwendungen warten auf einen Textplatz, und diese Anwendung hat ihren Anteil schon in "
                          "Gebrauch. Bitte später noch einmal.");
}

}  // namespace TextRouteHelpers
