#pragma once

#include "core/config/AppClient.h"
#include "core/config/Occasion.h"
#include "core/config/Role.h"
#include "core/config/Voice.h"
#include "core/gateway/RouteList.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The service's own documentation, built anew on every call from one
// endpoint catalogue, the saved occasions and the voices: the OpenAPI 3.1
// document of GET /openapi.json, the HTML page of GET /docs with its code
// samples and try-it boxes, and the integration brief for one client
// application. Nothing of it is cached.
namespace ApiDocs {

using json = nlohmann::ordered_json;
using Returns = RouteList::Returns;

// One documented field of a request body.
struct Param {
    QString name;
    QString type;  // "string", "boolean", "integer", "number", "array" (of strings)
    bool required = false;
    QString text;
    QStringList choices;
};

// One pair of an example body; the value is a text or an integer.
using ExamplePair = QPair<QString, json>;

// One documented route.
struct Endpoint {
    QString method;
    QString path;
    QString title;
    std::optional<Occasion> occasion;
    QString summary;
    QList<Param> params;
    QList<ExamplePair> example;
    Returns returns = Returns::json;
    QString result;
    std::optional<QString> fileField;
};

// A header name and its German meaning.
using Header = QPair<QString, QString>;

// What the documentation reads of the settings, taken once per build so that
// every part of one page or document sees the same occasions.
struct Inputs {
    QList<Role> roles;
    QList<Voice> voices;

    // The saved occasions (the shipped ones when none are saved) and voices.
    static Inputs current();

    // The occasions of one kind, in list order.
    QList<Role> forOccasion(Occasion occasion) const;
    // The id of the occasion a request of the kind uses when it names none.
    std::optional<QUuid> defaultID(Occasion occasion) const;
    // Its name; the shipped occasion's name when the list holds none of the kind.
    QString defaultName(Occasion occasion) const;
};

// --- Catalogue -------------------------------------------------------------

// The eleven endpoints, in the order of the route list.
QList<Endpoint> endpoints(const Inputs &inputs);
QList<Endpoint> endpoints();
// The `model` parameter of a task route.
Param modelParam(Occasion occasion, const Inputs &inputs);
// The optional request headers and the answer headers.
const QList<Header> &requestHeaders();
const QList<Header> &responseHeaders();

// The application's version text, read once per run ("?" when it has none).
QString version();

// --- OpenAPI ---------------------------------------------------------------

// The OpenAPI 3.1.0 document for the base URL (no trailing "/").
json openAPI(const QString &baseURL, const Inputs &inputs);
json openAPI(const QString &baseURL);
// The operation id of a path and method ("getJobsById"; "root" for no words).
QString operationId(const QString &path, const QString &method);

// --- Code samples and brief --------------------------------------------------

// An example value as JSON (and C#) writes it: texts in double quotes with
// every character escaped that JSON requires.
QString writeValue(const json &value);
// The example as a JSON object literal, one pair per line after `indent`.
QString jsonBody(const QList<ExamplePair> &pairs, const QString &indent);
QString curlSample(const Endpoint &endpoint, const QString &baseURL);
QString csharpSample(const Endpoint &endpoint, const QString &baseURL);
QString dartSample(const Endpoint &endpoint, const QString &baseURL);
// The curl example of the optional headers and the asynchronous queue.
QString headerExample(const QString &baseURL);
// The Markdown brief for one client application (or none).
QString integrationGuide(const std::optional<AppClient> &client, const QString &baseURL, const Inputs &inputs);
QString integrationGuide(const std::optional<AppClient> &client, const QString &baseURL);

// --- HTML page -------------------------------------------------------------

// "&", "<", ">" and the double quote as entities, in this order.
QString escapeHTML(const QString &text);
// The whole page for the base URL.
QString html(const QString &baseURL, const Inputs &inputs);
QString html(const QString &baseURL);
// The section "kopfzeilen" with both header tables and the header example.
QString headerSection(const QString &baseURL);
QString headerRows(const QList<Header> &headers);
QString headerRow(const Header &header);
// The file picker of a try-it box.
QString fileLabel(const QString &field, const QString &id);
// The page's stylesheet and script (compiled-in resources).
QString styleSheet();
QString script();

} // namespace ApiDocs
