// Task form, data URLs, message part conversion and the reasoning switch.
#include "core/api/text/TextGateway.h"
#include "core/config/EnginePlatform.h"
#include "core/engines/control/EngineControl.h"
#include "core/platform/JsonForms.h"
#include "core/platform/StrictBase64.h"
#include "core/service/LogEntry.h"
#include "core/gateway/RouteList.h"

namespace TextGateway {

namespace {

QString str(const json &v) { return QString::fromStdString(v.get<std::string>()); }

std::optional<QByteArray> strictBase64(QByteArrayView text) { return ::decodeStrictBase64(text); }

QString mediaTypeOf(const QByteArray &bytes)
{
    if (bytes.startsWith("%PDF"))
        return QStringLiteral("application/pdf");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("RIFF"))
        return QStringLiteral("image/webp");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}

QStringList textList(const json &body, const char *listKey, const char *singleKey)
{
    QStringList out;
    if (auto it = body.find(listKey); it != body.end() && it->is_array()) {
        bool allText = std::all_of(it->begin(), it->end(), [](const json &e) { return e.is_string(); });
        if (allText)
            for (const auto &e : *it)
                out << str(e);
    }
    if (auto it = body.find(singleKey); it != body.end() && it->is_string())
        out << str(*it);
    return out;
}

bool isListOfObjects(const json &v)
{
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json &e) { return e.is_object(); });
}

}  // namespace

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text) { return ::decodeStrictBase64(text); }

QString dataURL(const QString &entry)
{
    if (entry.startsWith(QLatin1String("data:")))
        return entry;
    const auto head = strictBase64(entry.left(24).toLatin1());
    const QString type = head ? mediaTypeOf(*head) : QStringLiteral("application/octet-stream");
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + entry;
}

json buildMessages(json body)
{
    json parts = json::array();
    parts.push_back({{"type", "text"}, {"text", body.contains("prompt") && body["prompt"].is_string()
                                                    ? body["prompt"].get<std::string>()
                                                    : std::string()}});
    for (const QString &image : textList(body, "images", "image"))
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", dataURL(image).toStdString()}}}});
    const QStringList files = textList(body, "files", "file");
    const bool named = body.contains("filename") && body["filename"].is_string();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const std::string name = named ? body["filename"].get<std::string>()
                                       : QStringLiteral("Datei %1").arg(i + 1).toStdString();
        parts.push_back({{"type", "file"},
                         {"file", {{"filename", name}, {"file_data", dataURL(files[i]).toStdString()}}}});
    }
    json messages = json::array();
    if (auto it = body.find("system"); it != body.end() && it->is_string() && !it->get<std::string>().empty())
        messages.push_back({{"role", "system"}, {"content", *it}});
    if (parts.size() == 1)
        messages.push_back({{"role", "user"}, {"content", parts[0]["text"]}});
    else
        messages.push_back({{"role", "user"}, {"content", parts}});
    body["messages"] = std::move(messages);
    for (const char *key : {"prompt", "system", "image", "images", "file", "files", "filename"})
        body.erase(key);
    return body;
}

bool hasFileParts(const json &body)
{
    auto it = body.find("messages");
    if (it == body.end() || !isListOfObjects(*it))
        return false;
    for (const auto &message : *it) {
        auto content = message.find("content");
        if (content == message.end() || !isListOfObjects(*content))
            continue;
        for (const auto &part : *content) {
            auto type = part.find("type");
            if (type != part.end() && type->is_string()
                && (*type == "file" || *type == "input_file"))
                return true;
        }
    }
    return false;
}

AttachmentsResult convertMessageParts(json body, const PdfLimits &limits)
{
    AttachmentsResult result;
    auto it = body.find("messages");
    if (it != body.end() && isListOfObjects(*it)) {
        for (auto &message : *it) {
            auto content = message.find("content");
            if (content == message.end() || !isListOfObjects(*content))
                continue;
            json parts = json::array();
            for (const auto &part : *content) {
                auto type = part.find("type");
                const std::string t = (type != part.end() && type->is_string()) ? type->get<std::string>() : "";
                if (t == "image_url" || t == "input_image") {
                    result.hasImage = true;
                    parts.push_back(part);
                } else if (t == "file" || t == "input_file") {
                    for (auto &converted : convertAttachments(part, result.notes, limits)) {
                        if (converted.value("type", "") == "image_url")
                            result.hasImage = true;
                        parts.push_back(std::move(converted));
                    }
                } else {
                    parts.push_back(part);
                }
            }
            *content = std::move(parts);
        }
    }
    result.body = std::move(body);
    return result;
}

}  // namespace TextGateway

// --- preparation with roles and engines ---------------------------------------

#include "core/api/text/ChatBodyScan.h"
#include "core/api/text/TextRouteHelpers.h"
#include "core/platform/Offload.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <variant>

namespace TextGateway {

QString taskName(Occasion occasion)
{
    return RouteList::taskTitle(occasion);
}

GatewayError GatewayError::wrongOccasion(const Role &role, Occasion requested)
{
    return {WrongOccasion, QStringLiteral("Der Anlass \"") + capLogText(role.name, LogCaps::model) + QStringLiteral("\" gehoert zur Aufgabe „")
                               + taskName(role.occasion) + QStringLiteral("“ (") + Occasions::routePath(role.occasion)
                               + QStringLiteral("), nicht zu „") + taskName(requested) + QStringLiteral("“.")};
}

namespace {

// True when a body of this form without `messages` is the task form.
bool isTaskForm(bool hasMessages, bool hasInput, BodyForm form)
{
    if (hasMessages)
        return false;
    switch (form) {
    case BodyForm::chat: return true;
    case BodyForm::completions: return false;
    case BodyForm::responses: return !hasInput;
    }
    return true;
}

json decodeBody(const QByteArray &body, BodyForm form)
{
    JsonForms::ParseProblem problem;
    auto parsed = JsonForms::parse(body, JsonForms::maxDocumentBytes, &problem);
    if (problem.fault == JsonForms::ParseFault::outOfRange)
        throw GatewayError::numberOutOfRange(problem.field);
    if (!parsed || !parsed->is_object())
        throw GatewayError::badJSON();
    json object = std::move(*parsed);
    if (isTaskForm(object.contains("messages"), object.contains("input"), form))
        object = buildMessages(std::move(object));
    return object;
}

bool isListOfObjectsValue(const json &v)
{
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json &e) { return e.is_object(); });
}

// What the steps after the attachments decide from the settings: the role,
// the model, the engine and the notes. Reads only a few members of the body,
// so it stays on the main thread (the settings live there) however large the
// body is.
struct Decision {
    std::optional<Role> role;
    QString model;
    std::optional<Target> target;
    Engine engine;
    bool stream = false;
    QStringList notes;
};

// `name` is the body's "model" when it is a string, `stream` whether its
// "stream" is true.
Decision decide(const std::optional<QString> &name, bool stream, bool hasImage, QStringList notes, Occasion occasion,
                const std::optional<Target> &target, LocalEngines *known)
{
    const Roles::Resolution resolution = Roles::resolve(name, occasion);
    Decision decision;
    switch (resolution.kind) {
    case Roles::Resolution::mismatch:
        throw GatewayError::wrongOccasion(resolution.value, occasion);
    case Roles::Resolution::passthrough:
        decision.model = resolution.model;
        break;
    case Roles::Resolution::role:
        decision.role = resolution.value;
        if (resolution.note)
            notes << *resolution.note;
        if (occasion == Occasion::text && hasImage && decision.role->imagesTo) {
            if (auto other = Roles::named(*decision.role->imagesTo); other && Occasions::isText(other->occasion)) {
                decision.role = *other;
                notes << QStringLiteral("Bild → ") + other->name;
            }
        }
        decision.model = decision.role->model;
        break;
    }
    if (target)
        notes << QStringLiteral("gewählt: ") + target->engine.name + QStringLiteral(" · ") + target->model;
    decision.target = target;
    decision.stream = stream;
    decision.engine = target ? target->engine
                             : (decision.role ? decision.role->resolvedEngine() : engineWithoutRole(occasion, known));
    decision.notes = std::move(notes);
    return decision;
}

Decision decide(const json &body, bool hasImage, QStringList notes, Occasion occasion, const std::optional<Target> &target,
                LocalEngines *known)
{
    std::optional<QString> name;
    if (auto model = body.find("model"); model != body.end() && model->is_string())
        name = QString::fromStdString(model->get<std::string>());
    const auto stream = body.find("stream");
    return decide(name, stream != body.end() && stream->is_boolean() && stream->get<bool>(), hasImage,
                  std::move(notes), occasion, target, known);
}

// The body for the engine: model, the role's presets, the engine's details.
// Touches nothing but the body, so it may run on any thread.
QByteArray rewrite(json body, const Decision &decision)
{
    body["model"] = decision.model.toStdString();
    if (const std::optional<Role> &role = decision.role) {
        if (role->reasoning && !body.contains("reasoning_effort"))
            body["reasoning_effort"] = role->reasoning->toStdString();
        if (role->temperature && !body.contains("temperature"))
            body["temperature"] = *role->temperature;
        if (role->systemPrompt && !role->systemPrompt->isEmpty() && body.contains("messages")
            && isListOfObjectsValue(body["messages"])) {
            auto &messages = body["messages"];
            const bool hasSystem = std::any_of(messages.begin(), messages.end(), [](const json &m) {
                return m.contains("role") && m["role"] == "system";
            });
            if (!hasSystem)
                messages.insert(messages.begin(), json{{"role", "system"}, {"content", role->systemPrompt->toStdString()}});
        }
    }
    if (decision.target)
        body["model"] = decision.target->model.toStdString();
    if (decision.engine.kind == EngineKind::lmStudio && body.contains("response_format")
        && body["response_format"].is_object() && body["response_format"].contains("type")
        && body["response_format"]["type"] == "json_object")
        body["response_format"] = json{{"type", "json_schema"},
                                       {"json_schema", {{"name", "answer"}, {"schema", {{"type", "object"}}}}}};
    applyReasoning(body, decision.engine);
    return QByteArray::fromStdString(body.dump());
}

Prepared preparedOf(QByteArray body, const Decision &decision, bool hasImage)
{
    Prepared prepared;
    prepared.body = std::move(body);
    prepared.model = decision.target ? decision.target->model : decision.model;
    prepared.role = decision.role ? decision.role->name : QStringLiteral("direkt");
    if (decision.role)
        prepared.occasion = decision.role->occasion;
    prepared.engine = decision.engine;
    prepared.hasImage = hasImage;
    prepared.stream = decision.stream;
    prepared.notes = decision.notes;
    return prepared;
}

// Steps after the attachments: role, presets, target, engine details.
Prepared finish(AttachmentsResult converted, Occasion occasion, const std::optional<Target> &target,
                LocalEngines *known = nullptr)
{
    const Decision decision = decide(converted.body, converted.hasImage, std::move(converted.notes), occasion, target, known);
    return preparedOf(rewrite(std::move(converted.body), decision), decision, converted.hasImage);
}

// Whether the engine body differs from the client's in more than the model:
// a preset of the role the body lacks, or a detail of the engine the body
// may call for.
bool changesMoreThanModel(const ChatBodyScan &scan, const Decision &decision)
{
    if (const std::optional<Role> &role = decision.role) {
        if ((role->reasoning && !scan.hasReasoningEffort) || (role->temperature && !scan.hasTemperature))
            return true;
        if (role->systemPrompt && !role->systemPrompt->isEmpty() && scan.messagesAreObjects && !scan.hasSystemMessage)
            return true;
    }
    const EngineKind kind = decision.engine.kind;
    return (kind == EngineKind::lmStudio && scan.hasResponseFormat)
           || (ChatReasoning::takesThinkingSwitch(kind) && scan.hasReasoningEffort);
}

// A plain body (messages, no file parts, nothing to add) goes to its engine
// as the client wrote it, with the model's value replaced; any other through
// the tree. Nothing when the scan is not sure of the body: the caller then
// takes the whole path. See "The client's bytes" in docs/decisions/core-api.md.
std::optional<Prepared> preparePlain(const QByteArray &body, Occasion occasion, const std::optional<Target> &target,
                                     BodyForm form, const std::shared_ptr<const ChatBodyScan> &given, LocalEngines *known)
{
    std::optional<ChatBodyScan> read;
    if (!given)
        read = ChatBodyScan::read(body);
    const ChatBodyScan *scan = given ? given.get() : (read ? &*read : nullptr);
    if (!scan || isTaskForm(scan->hasMessages, scan->hasInput, form))
        return std::nullopt;
    std::optional<QString> name;
    if (scan->model)
        name = QString::fromStdString(*scan->model);
    const Decision decision = decide(name, scan->stream, scan->hasImage, {}, occasion, target, known);
    if (changesMoreThanModel(*scan, decision)) {
        AttachmentsResult tree = convertMessageParts(decodeBody(body, form));
        return preparedOf(rewrite(std::move(tree.body), decision), decision, tree.hasImage);
    }
    const QByteArray model = (decision.target ? decision.target->model : decision.model).toUtf8();
    if (scan->model && QByteArrayView(*scan->model) == model)
        return preparedOf(scan->document(body), decision, scan->hasImage);
    return preparedOf(scan->withModel(body, model), decision, scan->hasImage);
}

// A large body (or one the one pass was not sure of, see prepareAsync): read
// in one pass on a worker thread (unless the explicit engine's step read it
// already) and, when only its model changes, sent as the client's bytes, the
// model replaced on a worker thread; else taken apart and converted on a
// worker thread, decided here, then rewritten, written out and freed on a
// worker thread again. The tree only ever crosses
// threads behind a pointer: a copy or a free of it here would hold the main
// thread for as long as the parse took.
QCoro::Task<Prepared> prepareLarge(QByteArray body, Occasion occasion, std::optional<Target> target, BodyForm form,
                                   std::shared_ptr<const ChatBodyScan> scan, LocalEngines *known)
{
    if (!scan) {
        auto scanning = Offload::onWorker([body]() -> std::shared_ptr<const ChatBodyScan> {
            std::optional<ChatBodyScan> read = ChatBodyScan::read(body);
            return read ? std::make_shared<const ChatBodyScan>(std::move(*read)) : nullptr;
        });
        scan = co_await std::move(scanning);
    }
    if (scan && !isTaskForm(scan->hasMessages, scan->hasInput, form)) {
        std::optional<QString> name;
        if (scan->model)
            name = QString::fromStdString(*scan->model);
        const Decision decision = decide(name, scan->stream, scan->hasImage, {}, occasion, target, known);
        if (!changesMoreThanModel(*scan, decision)) {
            const QByteArray model = (decision.target ? decision.target->model : decision.model).toUtf8();
            auto writing = Offload::onWorker([body, scan, model] {
                if (scan->model && QByteArrayView(*scan->model) == model)
                    return scan->document(body);
                return scan->withModel(body, model);
            });
            QByteArray written = co_await std::move(writing);
            co_return preparedOf(std::move(written), decision, scan->hasImage);
        }
    }
    using Converted = std::variant<std::shared_ptr<AttachmentsResult>, GatewayError>;
    // Named before co_await: see "Named awaits" in docs/decisions/runtime.md.
    auto converting = Offload::onWorker([body, form]() -> Converted {
        try {
            return std::make_shared<AttachmentsResult>(convertMessageParts(decodeBody(body, form)));
        } catch (const GatewayError &error) {
            return error;
        }
    });
    const Converted converted = co_await std::move(converting);
    if (auto *error = std::get_if<GatewayError>(&converted))
        throw *error;
    const std::shared_ptr<AttachmentsResult> result = std::get<std::shared_ptr<AttachmentsResult>>(converted);
    const Decision decision = decide(result->body, result->hasImage, result->notes, occasion, target, known);
    using Written = std::optional<QByteArray>;
    auto writing = Offload::onWorker([result, decision]() -> Written {
        try {
            return rewrite(std::move(result->body), decision);
        } catch (const json::exception &) {
            return std::nullopt;
        }
    });
    Written written = co_await std::move(writing);
    if (!written)
        throw GatewayError::badJSON();
    co_return preparedOf(std::move(*written), decision, result->hasImage);
}

}  // namespace

namespace {

// An engine that can take a request now or soon: one that can be here and
// is not known to be missing from this computer.
bool isThere(const Engine &engine, LocalEngines *known)
{
    return EngineKinds::existsHere(engine) && EngineControl::isInstalled(engine, known) != std::optional<bool>(false);
}

}  // namespace

Engine engineWithoutRole(Occasion occasion, LocalEngines *known)
{
    const Engine fallback = Engine::defaultFor(occasion);
    if (isThere(fallback, known))
        return fallback;
    if (const Engine chosen = Roles::defaultRole(occasion).resolvedEngine(); isThere(chosen, known))
        return chosen;
    for (const Engine &engine : Engine::servingOccasion(occasion))
        if (engine.kind != EngineKind::tessro && isThere(engine, known))
            return engine;
    return fallback;
}

std::optional<QString> noModelRefusal(const Prepared &prepared)
{
    if (!prepared.occasion || !prepared.model.trimmed().isEmpty())
        return std::nullopt;
    return EngineKinds::noModelYet(*prepared.occasion);
}

BodyForm bodyFormFor(const QString &path)
{
    if (path == QLatin1String("completions"))
        return BodyForm::completions;
    if (path == QLatin1String("responses"))
        return BodyForm::responses;
    return BodyForm::chat;
}

Prepared prepare(const QByteArray &body, Occasion occasion, const std::optional<Target> &target, const PdfLimits &limits,
                 BodyForm form)
{
    return finish(convertMessageParts(decodeBody(body, form), limits), occasion, target);
}

namespace {

// PDFs and images are decoded off the main thread.
QCoro::Task<Prepared> prepareAttachments(json object, Occasion occasion, std::optional<Target> target, LocalEngines *known)
{
    using Converted = std::variant<AttachmentsResult, GatewayError>;
    QFuture<Converted> future = QtConcurrent::run([object = std::move(object)]() -> Converted {
        try {
            return convertMessageParts(object);
        } catch (const GatewayError &error) {
            return error;
        }
    });
    Converted converted = co_await future;
    if (auto *error = std::get_if<GatewayError>(&converted))
        throw *error;
    co_return finish(std::move(std::get<AttachmentsResult>(converted)), occasion, target, known);
}

}  // namespace

Soon<Prepared> prepareAsync(QByteArray body, Occasion occasion, std::optional<Target> target, BodyForm form,
                            std::shared_ptr<const ChatBodyScan> scan, std::optional<bool> large, LocalEngines *known)
{
    // Without the one pass, a body beyond a role name's limit is one the
    // pass was not sure of (the explicit engine's step reads every such
    // body) or one a role change rewrote: read and parsed on a worker thread.
    if ((!scan && body.size() > TextRouteHelpers::maxRoleCharacters) || (large ? *large : Offload::isLarge(body)))
        return prepareLarge(std::move(body), occasion, std::move(target), form, std::move(scan), known);
    if (std::optional<Prepared> plain = preparePlain(body, occasion, target, form, scan, known))
        return std::move(*plain);
    json object = decodeBody(body, form);
    if (!hasFileParts(object))
        return finish(convertMessageParts(std::move(object)), occasion, target, known);
    return prepareAttachments(std::move(object), occasion, std::move(target), known);
}

}  // namespace TextGateway
