// The OpenAPI 3.1.0 document of GET /openapi.json, made from the catalogue.
#include "core/api/docs/ApiDocs.h"

namespace ApiDocs {

namespace {

std::string text(const QString &value)
{
    // QString::toStdString yields UTF-8, so German text and umlauts pass into the JSON unchanged.
    return value.toStdString();
}

json property(const Param &param)
{
    json schema = {{"type", text(param.type)}, {"description", text(param.text)}};
    // Array parameters are always described as arrays of strings; the catalogue gives no item
    // type.
    if (param.type == QLatin1String("array"))
        schema["items"] = {{"type", "string"}};
    // Allowed values become an OpenAPI `enum`, and the parameter's own type stays in place.
    if (!param.choices.isEmpty()) {
        json choices = json::array();
        for (const QString &choice : param.choices)
            choices.push_back(text(choice));
        schema["enum"] = choices;
    }
    return schema;
}

json operation(const Endpoint &endpoint)
{
    // `/health` is the one open path: its empty security array overrides the global requirement in
    // OpenAPI, and it gets no 401 response.
    const bool health = endpoint.path == QLatin1String("/health");
    const bool post = endpoint.method == QLatin1String("POST");
    json op = json::object();
    op["summary"] = text(endpoint.title);
    op["description"] = text(endpoint.summary);
    op["operationId"] = text(operationId(endpoint.path, endpoint.method));
    // Endpoints without an occasion are grouped under the tag "Dienst", all others under their
    // task title.
    op["tags"] = json::array({text(endpoint.occasion ? RouteList::taskTitle(*endpoint.occasion)
                                                     : QStringLiteral("Dienst"))});
    op["security"] = health ? json::array() : json::array({json{{"bearer", json::array()}}});
    // Any path containing `{id}` gets a required string path parameter that refers to the 202
    // reply.
    if (endpoint.path.contains(QLatin1String("{id}")))
        op["parameters"] = json::array({json{{"name", "id"},
                                             {"in", "path"},
                                             {"required", true},
                                             {"schema", {{"type", "string"}}},
                                             {"description", "Die Kennung aus der 202-Antwort."}}});
    // A request body is declared only when the endpoint has parameters; the example values are
    // used as they stand and are not converted.
    if (!endpoint.params.isEmpty()) {
        json properties = json::object();
        json required = json::array();
        for (const Param &param : endpoint.params) {
            properties[text(param.name)] = property(param);
            if (param.required)
                required.push_back(text(param.name));
        }
        json example = json::object();
        for (const ExamplePair &pair : endpoint.example)
            example[text(pair.first)] = pair.second;
        op["requestBody"] = {
            {"required", true},
            {"content",
             {{"application/json",
               {{"schema", {{"type", "object"}, {"properties", properties}, {"required", required}}},
                {"example", example}}}}}};
    }
    json content = json::object();
    // Audio endpoints declare both MPEG and WAV binary bodies; all others declare only a generic
    // JSON object.
    if (endpoint.returns == Returns::audio) {
        const json binary = {{"schema", {{"type", "string"}, {"format", "binary"}}}};
        content["audio/mpeg"] = binary;
        content["audio/wav"] = binary;
    } else {
        content["application/json"] = {{"schema", {{"type", "object"}}}};
    }
    json responses = json::object();
    responses["200"] = {{"description", text(endpoint.result)}, {"content", content}};
    // Only POST endpoints can be queued or rejected for their body, so 202, 400 and 503 are listed
    // for them alone.
    if (post) {
        responses["202"] = {{"description", "Mit \"async\": angenommen – id, position, ahead, estimated_seconds, poll."}};
        responses["400"] = {{"description", "Fehlerhafte Anfrage; error.message sagt, was fehlt."}};
        responses["503"] = {{"description",
                             "Warteschlange voll oder gedrosselt (X-Tessro-Throttled: 1, Retry-After) – später erneut "
                             "versuchen."}};
    }
    if (!health)
        responses["401"] = {{"description", "Schlüssel fehlt oder ist falsch."}};
    op["responses"] = responses;
    return op;
}

QString headerLines(const QList<Header> &headers)
{
    QStringList lines;
    for (const Header &header : headers)
        lines.append(QStringLiteral("- ") + header.first + QStringLiteral(": ") + header.second);
    return lines.join(u'\n');
}

QString description()
{
    return QStringLiteral("Lokale KI auf dem Rechner: Text, Bilder, Sprache und Musik. Jede Adresse ist eine Aufgabe; "
                          "\"model\" nennt einen Anlass, hinter dem Engine, Modell und Voreinstellungen stehen. "
                          "Daneben gelten die OpenAI-Adressen unter /v1 für fertige OpenAI-Bibliotheken.")
        + QStringLiteral("\n\nFreiwillige Kopfzeilen in der Anfrage:\n") + headerLines(requestHeaders())
        + QStringLiteral("\n\nIn der Antwort:\n") + headerLines(responseHeaders());
}

} // namespace

QString operationId(const QString &path, const QString &method)
{
    return RouteList::operationId(path, method);
}

json openAPI(const QString &baseURL, const Inputs &inputs)
{
    json paths = json::object();
    // Entries for the same path are merged, so e.g. GET and DELETE on one jobs path share one path
    // item; a repeated path and method pair keeps the later operation.
    for (const Endpoint &endpoint : endpoints(inputs)) {
        const std::string path = text(endpoint.path);
        json entry = paths.contains(path) && paths[path].is_object() ? paths[path] : json::object();
        // OpenAPI requires lowercase method keys, hence toLower on "POST" and similar.
        entry[text(endpoint.method.toLower())] = operation(endpoint);
        paths[path] = entry;
    }
    json doc = json::object();
    doc["openapi"] = "3.1.0";
    doc["info"] = {{"title", "Tessro"}, {"version", text(version())}, {"description", text(description())}};
    // Exactly one server is declared, the base address the document was built for.
    doc["servers"] = json::array({json{{"url", text(baseURL)}}});
    // The scheme name `bearer` must match the name each operation's security entry refers to.
    doc["components"] = {
        {"securitySchemes",
         {{"bearer",
           {{"type", "http"}, {"scheme", "bearer"}, {"description", "Der Schlüssel der Anwendung aus Tessro → Anwendungen."}}}}}};
    doc["paths"] = paths;
    return doc;
}

// Convenience overload that uses the roles currently configured.
json openAPI(const QString &baseURL)
{
    return openAPI(baseURL, Inputs::current());
}

} // namespace ApiDocs
