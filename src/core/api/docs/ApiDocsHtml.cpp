// The HTML documentation page of GET /docs: one self-contained German page
// with the occasions, parameters, code samples and try-it boxes of every
// endpoint. Its stylesheet and script are compiled-in resources.
#include "core/api/docs/ApiDocs.h"

#include "core/config/Engine.h"
#include "core/config/EnginePlatform.h"
#include "core/config/ModelCatalog.h"

#include <QFile>

namespace ApiDocs {

namespace {

// A resource that cannot be opened yields an empty string, so the page is still produced, only
// without its stylesheet or script.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Every user-visible field passes through escapeHTML; a required parameter gets a badge after its
// name, and allowed values are listed as code chips under the meaning.
QString paramRow(const Param &param)
{
    QString row = QStringLiteral("<tr><td><code>") + escapeHTML(param.name) + QStringLiteral("</code>");
    if (param.required)
        row += QStringLiteral(" <span class=\"req\">Pflicht</span>");
    row += QStringLiteral("</td><td>") + escapeHTML(param.type) + QStringLiteral("</td><td>") + escapeHTML(param.text);
    if (!param.choices.isEmpty()) {
        QStringList choices;
        for (const QString &choice : param.choices)
            choices.append(QStringLiteral("<code>") + escapeHTML(choice) + QStringLiteral("</code>"));
        row += QStringLiteral("<div class=\"choices\">") + choices.join(u' ') + QStringLiteral("</div>");
    }
    return row + QStringLiteral("</td></tr>");
}

// The "Standard" badge appears only when a default exists for the occasion and its ID equals this
// role's ID, so at most the matching role is marked.
QString occasionRow(const Role &role, const std::optional<QUuid> &defaultID)
{
    QString row = QStringLiteral("<tr><td><code>") + escapeHTML(role.name) + QStringLiteral("</code>");
    if (defaultID && role.id == *defaultID)
        row += QStringLiteral(" <span class=\"std\">Standard</span>");
    // The catalogue label is preferred for the model; a model unknown to the catalogue is shown by
    // its raw identifier.
    const std::optional<CatalogModel> model = CatalogModel::find(role.model);
    const QString presets = role.presetSummary();
    // An occasion whose engine cannot be on this system has none yet: the engine is not named.
    const Engine engine = role.resolvedEngine();
    // When the engine cannot exist on this system, the cell shows the no-engine word instead of
    // engine and model.
    const QString runsOn = EngineKinds::existsHere(engine)
        ? engine.name + QStringLiteral(" · ") + (model ? model->label : role.model)
        : EngineKinds::noEngineWord(true);
    // Empty presets become an en dash, and a missing note an empty cell, so each row always has
    // four cells.
    row += QStringLiteral("</td><td>") + escapeHTML(runsOn) + QStringLiteral("</td><td>")
        + escapeHTML(presets.isEmpty() ? QStringLiteral("–") : presets) + QStringLiteral("</td><td>")
        + escapeHTML(role.note.value_or(QString())) + QStringLiteral("</td></tr>");
    return row;
}

QString tryBox(const Endpoint &endpoint, const QString &id)
{
    // Paths with a placeholder such as `{id}` get no try-it box, because the page has no value to
    // put there.
    if (endpoint.path.contains(u'{'))
        return {};
    // All element IDs carry the section id, e.g. `body-e3`, `file-e3`, `out-e3`, so boxes in
    // different sections never collide.
    const QString out = QStringLiteral("\n<div class=\"out\" id=\"out-") + id + QStringLiteral("\"></div></details>");
    // POST boxes get an editable body prefilled with the endpoint's example as JSON indented two
    // spaces, plus a file picker when the endpoint names a file field.
    if (endpoint.method == QLatin1String("POST")) {
        QString box = QStringLiteral("<details class=\"try\"><summary>Ausprobieren</summary>\n<textarea id=\"body-") + id
            + QStringLiteral("\" spellcheck=\"false\">") + escapeHTML(jsonBody(endpoint.example, QStringLiteral("  ")))
            + QStringLiteral("</textarea>\n");
        if (endpoint.fileField)
            box += fileLabel(*endpoint.fileField, id);
        // The path is put into the JavaScript call unescaped, inside single quotes.
        return box + QStringLiteral("\n<button onclick=\"run('") + id + QStringLiteral("', '") + endpoint.path
            + QStringLiteral("')\">Senden</button>") + out;
    }
    // Every method other than POST gets a plain fetch button whose call passes 'GET'.
    return QStringLiteral("<details class=\"try\"><summary>Ausprobieren</summary>\n<button onclick=\"run('") + id
        + QStringLiteral("', '") + endpoint.path + QStringLiteral("', 'GET')\">Abrufen</button>") + out;
}

QString section(const Endpoint &endpoint, const QString &id, const QString &baseURL, const Inputs &inputs)
{
    QString params;
    for (const Param &param : endpoint.params)
        params += paramRow(param);
    QString occasions;
    if (endpoint.occasion) {
        // The default ID is looked up once per section and reused for every occasion row.
        const std::optional<QUuid> defaultID = inputs.defaultID(*endpoint.occasion);
        for (const Role &role : inputs.forOccasion(*endpoint.occasion))
            occasions += occasionRow(role, defaultID);
    }
    // The method is inserted unescaped while path, title and summary are escaped.
    QString text = QStringLiteral("<section id=\"") + id + QStringLiteral("\">\n  <h2><span class=\"method\">")
        + endpoint.method + QStringLiteral("</span> <code>") + escapeHTML(endpoint.path) + QStringLiteral("</code> – ")
        + escapeHTML(endpoint.title) + QStringLiteral("</h2>\n  <p>") + escapeHTML(endpoint.summary)
        + QStringLiteral("</p>\n  ");
    // The occasions table appears only for endpoints tied to an occasion that has at least one
    // role, and the parameter table only when there are parameters.
    if (!occasions.isEmpty())
        text += QStringLiteral("<h3>Anlässe</h3><table><tr><th>Name (\"model\")</th><th>Engine · Modell</th>"
                               "<th>Voreinstellungen</th><th>Wofür</th></tr>")
            + occasions + QStringLiteral("</table>");
    text += QStringLiteral("\n  ");
    if (!params.isEmpty())
        text += QStringLiteral("<h3>Parameter</h3><table><tr><th>Name</th><th>Typ</th><th>Bedeutung</th></tr>") + params
            + QStringLiteral("</table>");
    // Three code samples are emitted for every endpoint; curl is visible and its tab marked
    // active, while C# and Dart start hidden.
    text += QStringLiteral("\n  <h3>Antwort</h3><p>") + escapeHTML(endpoint.result)
        + QStringLiteral("</p>\n  <div class=\"tabs\" data-group=\"") + id
        + QStringLiteral("\">\n    <button class=\"on\" onclick=\"tab(this,'curl')\">curl</button>"
                         "<button onclick=\"tab(this,'cs')\">C#</button><button onclick=\"tab(this,'dart')\">Dart</button>\n"
                         "  </div>\n  <pre class=\"code\" data-lang=\"curl\">")
        + escapeHTML(curlSample(endpoint, baseURL)) + QStringLiteral("</pre>\n  <pre class=\"code\" data-lang=\"cs\" hidden>")
        + escapeHTML(csharpSample(endpoint, baseURL))
        + QStringLiteral("</pre>\n  <pre class=\"code\" data-lang=\"dart\" hidden>") + escapeHTML(dartSample(endpoint, baseURL))
        + QStringLiteral("</pre>\n  ") + tryBox(endpoint, id) + QStringLiteral("\n</section>");
    return text;
}

} // namespace

QString escapeHTML(const QString &text)
{
    QString out = text;
    // `&` must be replaced first: otherwise the `&` of `&lt;` made for `a<b` would itself become
    // `&amp;lt;`. Single quotes are left as they are.
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    out.replace(u'"', QLatin1String("&quot;"));
    return out;
}

QString headerRow(const Header &header)
{
    return QStringLiteral("<tr><td><code>") + escapeHTML(header.first) + QStringLiteral("</code></td><td>")
        + escapeHTML(header.second) + QStringLiteral("</td></tr>");
}

// Rows are concatenated in the order of the given list; an empty list gives an empty string and so
// a table with only its heading row.
QString headerRows(const QList<Header> &headers)
{
    QString rows;
    for (const Header &header : headers)
        rows += headerRow(header);
    return rows;
}

QString headerSection(const QString &baseURL)
{
    // The section id `kopfzeilen` must match the first navigation link that html() writes.
    return QStringLiteral(
               "<section id=\"kopfzeilen\">\n  <h2>Kopfzeilen: Zweck, Priorität, Protokoll</h2>\n  <p>Alle freiwillig. "
               "Sie erreichen die Engine nie. Für Anfragen, die gedrosselt werden dürfen, empfiehlt sich "
               "<code>Prefer: respond-async</code>: Das Zeitlimit der Anwendung zählt dann erst ab <code>status: "
               "running</code>.</p>\n  <h3>In der Anfrage</h3><table><tr><th>Kopfzeile</th><th>Bedeutung</th></tr>")
        + headerRows(requestHeaders())
        + QStringLiteral("</table>\n  <h3>In der Antwort</h3><table><tr><th>Kopfzeile</th><th>Bedeutung</th></tr>")
        + headerRows(responseHeaders())
        + QStringLiteral("</table>\n  <p>Gedrosselt wird nur unter 100; ohne Kopfzeilen läuft alles wie bisher mit voller "
                         "Kraft. Ein Schlüssel, der nicht stimmt, wird immer abgelehnt (401).</p>\n  <h3>Beispiel</h3>\n"
                         "  <pre class=\"code\">")
        + escapeHTML(headerExample(baseURL)) + QStringLiteral("</pre>\n</section>");
}

QString fileLabel(const QString &field, const QString &id)
{
    // The field name goes unescaped into both the label text and the `data-field` attribute.
    return QStringLiteral("<label class=\"file\">Datei für <code>") + field
        + QStringLiteral("</code>: <input type=\"file\" id=\"file-") + id + QStringLiteral("\" data-field=\"") + field
        + QStringLiteral("\"></label>");
}

QString styleSheet()
{
    return resourceText(QStringLiteral(":/apidocs/docs.css"));
}

QString script()
{
    return resourceText(QStringLiteral(":/apidocs/docs.js"));
}

QString html(const QString &baseURL, const Inputs &inputs)
{
    // The endpoint list is built once, so the navigation and the sections use the same order and
    // count.
    const QList<Endpoint> list = endpoints(inputs);
    QString page = QStringLiteral("<!doctype html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                                  "content=\"width=device-width, initial-scale=1\">\n<title>Tessro – Schnittstelle</title>\n"
                                  "<style>\n")
        + styleSheet()
        + QStringLiteral("</style></head><body>\n<header>\n  <h1>Tessro – Schnittstelle</h1>\n  <p><i>")
        + escapeHTML(QStringLiteral("Deine KI. Deine Daten."))
        + QStringLiteral(
              "</i></p>\n  <p>Lokale KI: Text, Bilder, Sprache, Musik. Jede Adresse ist eine Aufgabe; das Feld "
              "<code>\"model\"</code> nennt einen <b>Anlass</b>, hinter dem Engine, Modell und Voreinstellungen stehen – "
              "oder trägt einen <b>Parameter-String</b> aus dem Generator, etwa "
              "<code>task=text;engine=lmstudio;model=qwen/qwen3.6-35b-a3b;reasoning=none</code>. Ohne "
              "<code>\"model\"</code> gilt der Standard-Anlass.</p>\n  <p>Adresse <code>")
        + escapeHTML(baseURL)
        + QStringLiteral("</code> · Schlüssel als <code>Authorization: Bearer …</code> · maschinenlesbar: "
                         "<a href=\"/openapi.json\">/openapi.json</a> · Version ")
        + escapeHTML(version())
        + QStringLiteral(" · Fertige OpenAI-Bibliotheken nutzen <code>/v1</code>.</p>\n  <div class=\"key\"><label "
                         "for=\"key\">Schlüssel zum Ausprobieren:</label><input id=\"key\" type=\"password\" "
                         "placeholder=\"aus Tessro → Anwendungen\" autocomplete=\"off\"></div>\n</header>\n<nav>"
                         "<a href=\"#kopfzeilen\">Kopfzeilen</a>");
    // Link `#e<i>` and section id `e<i>` come from the same index, e.g. the fourth endpoint is
    // `#e3` / `e3`, so every link points at its section.
    for (qsizetype i = 0; i < list.size(); ++i)
        page += QStringLiteral("<a href=\"#e") + QString::number(i) + QStringLiteral("\">") + escapeHTML(list[i].title)
            + QStringLiteral("</a>");
    page += QStringLiteral("</nav>\n<main>") + headerSection(baseURL);
    for (qsizetype i = 0; i < list.size(); ++i)
        page += section(list[i], u'e' + QString::number(i), baseURL, inputs);
    // The script is placed after all sections, at the end of the body.
    page += QStringLiteral("</main>\n<script>\n") + script() + QStringLiteral("</script>\n</body></html>");
    return page;
}

// Convenience overload that uses the roles currently configured.
QString html(const QString &baseURL)
{
    return html(baseURL, Inputs::current());
}

} // namespace ApiDocs
