#include "core/api/text/TextRouteHelpers.h"
#include "core/api/text/ChatBodyScan.h"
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

// Whether a UTF-8 text (as the parse leaves it: well formed) has more than
// `limit` UTF-16 units; a text of at most `limit` bytes never has, and a
// longer one is counted in place: every byte that starts a character is one
// unit, one of four bytes two.
bool longerThan(const std::string &text, qsizetype limit)
{
    if (text.size() <= size_t(limit))
        return false;
    qsizetype units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
        if (units > limit)
            return true;
    }
    return false;
}

} // namespace

namespace {

// The body's top-level strings the choice reads, from its tree or its scan.
struct NamedMembers {
    bool isObject = false;
    const std::string *role = nullptr;
    const std::string *engine = nullptr;
    const std::string *engineModel = nullptr;
};

const std::string *stringIn(const std::optional<std::string> &value) { return value ? &*value : nullptr; }

ExplicitChoice choose(ExplicitChoice choice, const std::optional<QString> &headerEngine,
                      const std::optional<QString> &headerModel, const NamedMembers &members, json *tree)
{
    auto text = [](const std::string *value) {
        return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
    };
    // Names beyond their limits are refused before any of them is copied.
    if (members.role && longerThan(*members.role, maxRoleCharacters)) {
        choice.overlong = overlongNameText(maxRoleCharacters);
        return choice;
    }
    if ((members.engineModel && longerThan(*members.engineModel, LogCaps::model))
        || (!members.engineModel && headerModel && headerModel->size() > LogCaps::model)) {
        choice.overlong = overlongNameText(LogCaps::model);
        return choice;
    }
    choice.engineID = text(members.engine);
    if (!choice.engineID)
        choice.engineID = headerEngine;
    if (!choice.engineID)
        return choice;
    choice.model = text(members.engineModel);
    if (!choice.model)
        choice.model = headerModel;
    if (!choice.model || !members.isObject)
        return choice;
    json parsed;
    if (!tree) {
        parsed = JsonForms::parseOrDiscarded(choice.body);
        tree = &parsed;
    }
    tree->erase("engine");
    tree->erase("engine_model");
    try {
        choice.body = QByteArray::fromStdString(tree->dump());
        choice.scan.reset();
    } catch (const json::exception &) {
    }
    return choice;
}

}  // namespace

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
    // The one pass of events reads the names without a tree, and the
    // preparation takes it over; a body it is not sure of is parsed whole.
    if (std::optional<ChatBodyScan> scanned = ChatBodyScan::read(body)) {
        choice.scan = std::make_shared<const ChatBodyScan>(std::move(*scanned));
        const NamedMembers members{true, stringIn(choice.scan->model), stringIn(choice.scan->engine),
                                   stringIn(choice.scan->engineModel)};
        return choose(std::move(choice), headerEngine, headerModel, members, nullptr);
    }
    json object = JsonForms::parseOrDiscarded(body);
    NamedMembers members;
    members.isObject = !object.is_discarded() && object.is_object();
    auto member = [&](const char *key) -> const std::string * {
        if (!members.isObject)
            return nullptr;
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return nullptr;
        return it->get_ptr<const std::string *>();
    };
    members.role = member("model");
    members.engine = member("engine");
    members.engineModel = member("engine_model");
    return choose(std::move(choice), headerEngine, headerModel, members, &object);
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

QString beyondShareText()
{
    return QStringLiteral("Andere Anwendungen warten auf einen Textplatz, und diese Anwendung hat ihren Anteil schon in "
                          "Gebrauch. Bitte später noch einmal.");
}

}  // namespace TextRouteHelpers
