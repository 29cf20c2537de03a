/*
 * Builds a short form of the documentation from a fixed table of fourteen routes. It produces an
 * OpenAPI 3.0.3 document in which every route needs a bearer key except /health, and an HTML page
 * with one table row per route. Both walk the same table in the same order, so a route added there
 * shows up in both.
 */
#include "core/api/docs/ApiDocs.h"

#include <QStringList>

using json = nlohmann::ordered_json;

namespace ApiDocs {

namespace {

// The method is in lower case, as OpenAPI path items key it; the HTML page upper-cases it for
// display.
struct Route {
    const char *method;
    const char *path;
    const char *summary;
};

// The routes a client application calls, in the order the page lists them.
const Route routes[] = {
    {"post", "/text/generate", "Text generieren"},
    {"post", "/image/generate", "Bild generieren"},
    {"post", "/image/recognize", "Bild erkennen"},
    {"post", "/speech/generate", "Sprache generieren"},
    {"post", "/speech/recognize", "Sprache erkennen"},
    {"post", "/music/generate", "Musik generieren"},
    {"post", "/v1/chat/completions", "Chat (OpenAI-kompatibel)"},
    {"post", "/v1/images/generations", "Bilder (OpenAI-kompatibel)"},
    {"post", "/v1/audio/speech", "Sprache (OpenAI-kompatibel)"},
    {"post", "/v1/audio/transcriptions", "Transkription (OpenAI-kompatibel)"},
    {"post", "/v1/audio/music", "Musik"},
    {"get", "/v1/models", "Modelle und Anlaesse"},
    {"get", "/jobs", "Hintergrundauftraege"},
    {"get", "/health", "Status des Dienstes"},
};

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

json openAPI(const QString &baseURL)
{
    json paths = json::object();
    for (const Route &route : routes) {
        json operation = {{"summary", route.summary},
                          {"responses", {{"200", {{"description", "OK"}}}}}};
        // An empty security list on the operation overrides the global bearer requirement, which
        // documents /health as callable without a key.
        if (std::string(route.path) == "/health")
            operation["security"] = json::array();
        // Keyed by path, then by method, so two methods of one path would share one path item.
        paths[route.path][route.method] = operation;
    }
    return json{
        {"openapi", "3.0.3"},
        {"info", {{"title", "Tessro"}, {"version", TESSRO_VERSION}}},
        {"servers", json::array({json{{"url", baseURL.toStdString()}}})},
        {"components", {{"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}}}},
        {"security", json::array({json{{"bearer", json::array()}}})},
        {"paths", paths},
    };
}

QString html(const QString &baseURL)
{
    QStringList rows;
    for (const Route &route : routes)
        rows.append(QStringLiteral("<tr><td><code>%1 %2</code></td><td>%3</td></tr>")
                        .arg(QString::fromLatin1(route.method).toUpper(), escaped(QString::fromLatin1(route.path)),
                             escaped(QString::fromUtf8(route.summary))));
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Tessro API</title></head>\n"
               "<body><h1>Tessro API</h1>\n<p>Adresse: <code>%1</code> &middot; Schl&uuml;ssel: "
               "<code>Authorization: Bearer tsr_&hellip;</code> &middot; <a href=\"%2/openapi.json\">OpenAPI</a></p>\n"
               "<table>\n%3\n</table>\n</body></html>\n")
        .arg(escaped(baseURL), escaped(baseURL), rows.join(QLatin1Char('\n')));
}

} // namespace ApiDocs
