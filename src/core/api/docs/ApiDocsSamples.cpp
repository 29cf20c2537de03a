// Ready-to-copy request code per endpoint (curl, C#, Dart) and the curl
// example of the optional headers.
#include "core/api/docs/ApiDocs.h"

namespace ApiDocs {

namespace {

// Converts a UTF-8 std::string, such as a nlohmann::json string or dump, into a QString; passing
// the explicit size keeps embedded NUL bytes instead of stopping at the first one.
QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A text as a double-quoted JSON (and C#) literal.
QString quoted(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// The body with its closing brace moved under the command: "\n}" becomes "\n  }".
QString alignedBody(const QList<ExamplePair> &pairs)
{
    // jsonBody ends with "\n}", so chopping two characters and appending "\n  }" indents only the
    // closing brace. The single pair ("a", 1) gives "{\n    \"a\": 1\n  }", which lines the brace
    // up with the two-space-indented "-d" or "body:" line the callers put it on.
    QString body = jsonBody(pairs, QStringLiteral("    "));
    body.chop(2);
    return body + QStringLiteral("\n  }");
}

QString jobPath(const QString &path, const char *placeholder)
{
    // The copy is needed because QString::replace changes the string in place. Every "{id}" is
    // replaced, and a path without one comes back unchanged.
    QString out = path;
    return out.replace(QLatin1String("{id}"), QLatin1String(placeholder));
}

} // namespace

QString writeValue(const json &value)
{
    // Strings and booleans are written by hand; numbers use the library's own formatting, so 0.5
    // stays "0.5".
    if (value.is_string())
        return quoted(fromStd(value.get<std::string>()));
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number())
        return fromStd(value.dump());
    // Anything else (null, arrays, objects) is dumped compactly and then wrapped as a quoted
    // string, so it appears as a text value rather than as nested JSON. The replace handler
    // substitutes invalid UTF-8 instead of throwing.
    return quoted(fromStd(value.dump(-1, ' ', false, json::error_handler_t::replace)));
}

QString jsonBody(const QList<ExamplePair> &pairs, const QString &indent)
{
    // Writes one "key": value line per pair, in the given order. Joining with ",\n" leaves the
    // last line without a comma, and an empty list gives "{\n\n}".
    QStringList lines;
    for (const ExamplePair &pair : pairs)
        lines.append(indent + quoted(pair.first) + QStringLiteral(": ") + writeValue(pair.second));
    return QStringLiteral("{\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n}");
}

QString curlSample(const Endpoint &endpoint, const QString &baseURL)
{
    // GET is curl's default, so only other methods get an explicit -X.
    QString first = QStringLiteral("curl ");
    if (endpoint.method != QLatin1String("GET"))
        first += QStringLiteral("-X ") + endpoint.method + u' ';
    // Every line but the last ends in " \\" so the shell reads the sample as one command;
    // "$JOB_ID" is left for the shell to expand.
    first += baseURL + jobPath(endpoint.path, "$JOB_ID") + QStringLiteral(" \\");
    QStringList lines = {first, QStringLiteral("  -H \"Authorization: Bearer $TESSRO_KEY\"")};
    // Only POST gets a body. The Authorization line then needs its continuation, which GET and
    // DELETE samples leave off because it is their last line.
    if (endpoint.method == QLatin1String("POST")) {
        lines.last() += QStringLiteral(" \\");
        lines.append(QStringLiteral("  -H \"Content-Type: application/json\" \\"));
        // Inside '…' a single quote ends the shell word: close, escape, reopen.
        QString body = alignedBody(endpoint.example);
        // For example, the value it's is written as it'\''s.
        body.replace(QLatin1String("'"), QLatin1String("'\\''"));
        lines.append(QStringLiteral("  -d '") + body + u'\'');
        // Audio answers are binary, so the sample saves the body to a file instead of printing it.
        if (endpoint.returns == Returns::audio) {
            lines.last() += QStringLiteral(" \\");
            lines.append(QStringLiteral("  -o ergebnis.mp3"));
        }
    }
    return lines.join(u'\n');
}

QString csharpSample(const Endpoint &endpoint, const QString &baseURL)
{
    QStringList lines = {
        QStringLiteral("using System.Net.Http.Headers;"),
        QStringLiteral("using System.Net.Http.Json;"),
        QStringLiteral("using System.Text.Json;"),
        QString(),
        QStringLiteral("using var http = new HttpClient { BaseAddress = new Uri(\"") + baseURL
            + QStringLiteral("/\"), Timeout = TimeSpan.FromMinutes(10) };"),
        QStringLiteral("http.DefaultRequestHeaders.Authorization = new AuthenticationHeaderValue(\"Bearer\", tessroKey);"),
    };
    // The base address gets a trailing "/" and the path loses its leading one, so HttpClient
    // resolves the path relative to the base address and keeps any path the base URL already has.
    // For example, "/jobs/{id}" becomes "jobs/{jobId}"; its brace makes the literal an
    // interpolated $"..." string that reads a jobId variable, while a path without a placeholder
    // stays a plain literal.
    const QString relative = jobPath(endpoint.path.mid(1), "{jobId}");
    const QString literal = (relative.contains(u'{') ? QStringLiteral("$") : QString()) + u'"' + relative + u'"';
    if (endpoint.method == QLatin1String("GET")) {
        lines.append(QStringLiteral("var json = await http.GetFromJsonAsync<JsonElement>(") + literal + QStringLiteral(");"));
    } else if (endpoint.method == QLatin1String("DELETE")) {
        lines.append(QStringLiteral("var response = await http.DeleteAsync(") + literal + QStringLiteral(");"));
    } else {
        // Example pairs become members of an anonymous object that PostAsJsonAsync serializes,
        // with the keys used unchanged as member names. All members go into one list entry joined
        // with ",\n", so only the last one lacks a comma.
        lines.append(QStringLiteral("var response = await http.PostAsJsonAsync(\"") + relative + QStringLiteral("\", new"));
        lines.append(QStringLiteral("{"));
        QStringList members;
        for (const ExamplePair &pair : endpoint.example)
            members.append(QStringLiteral("    ") + pair.first + QStringLiteral(" = ") + writeValue(pair.second));
        lines.append(members.join(QStringLiteral(",\n")));
        lines.append(QStringLiteral("});"));
        lines.append(QStringLiteral("response.EnsureSuccessStatusCode();"));
        const QString readJson = QStringLiteral("var json = await response.Content.ReadFromJsonAsync<JsonElement>();");
        // Each result kind gets the line that extracts its useful part; only audio skips JSON
        // parsing and reads the raw bytes.
        switch (endpoint.returns) {
        case Returns::chat:
            lines.append(readJson);
            lines.append(QStringLiteral("var text = json.GetProperty(\"choices\")[0].GetProperty(\"message\")"
                                        ".GetProperty(\"content\").GetString();"));
            break;
        case Returns::images:
            lines.append(readJson);
            lines.append(QStringLiteral("var png = Convert.FromBase64String(json.GetProperty(\"data\")[0]"
                                        ".GetProperty(\"b64_json\").GetString()!);"));
            break;
        case Returns::audio:
            lines.append(QStringLiteral("var audio = await response.Content.ReadAsByteArrayAsync();"));
            break;
        case Returns::transcript:
            lines.append(readJson);
            lines.append(QStringLiteral("var text = json.GetProperty(\"text\").GetString();"));
            break;
        case Returns::json:
            lines.append(readJson);
            break;
        }
    }
    return lines.join(u'\n');
}

QString dartSample(const Endpoint &endpoint, const QString &baseURL)
{
    QStringList lines = {QStringLiteral("import 'dart:convert';"),
                         QStringLiteral("import 'package:http/http.dart' as http;"), QString()};
    // For GET and DELETE, the lowercased method is the package's function name (http.get,
    // http.delete), and "$jobId" is a Dart interpolation of a variable the reader supplies.
    if (endpoint.method == QLatin1String("GET") || endpoint.method == QLatin1String("DELETE")) {
        lines.append(QStringLiteral("final response = await http.") + endpoint.method.toLower() + QStringLiteral("(Uri.parse('")
                     + baseURL + jobPath(endpoint.path, "$jobId") + QStringLiteral("'),"));
        lines.append(QStringLiteral("    headers: {'Authorization': 'Bearer $tessroKey'});"));
        lines.append(QStringLiteral("final json = jsonDecode(utf8.decode(response.bodyBytes));"));
        return lines.join(u'\n');
    }
    // A "$" in a Dart string starts an interpolation: example values keep theirs.
    QString body = alignedBody(endpoint.example);
    // The header line below keeps its unescaped $, so there the interpolation does read the
    // reader's key variable.
    body.replace(QLatin1String("$"), QLatin1String("\\$"));
    lines.append(QStringLiteral("final response = await http.post("));
    // The POST path is used as given, with no placeholder replacement.
    lines.append(QStringLiteral("  Uri.parse('") + baseURL + endpoint.path + QStringLiteral("'),"));
    lines.append(QStringLiteral("  headers: {'Authorization': 'Bearer $tessroKey', 'Content-Type': 'application/json'},"));
    lines.append(QStringLiteral("  body: jsonEncode(") + body + QStringLiteral("),"));
    lines.append(QStringLiteral(").timeout(const Duration(minutes: 10));"));
    // As in the C# sample, each result kind gets a line that extracts its part, and audio keeps
    // the raw bytes.
    switch (endpoint.returns) {
    case Returns::chat:
        lines.append(QStringLiteral("final text = jsonDecode(utf8.decode(response.bodyBytes))['choices'][0]['message']['content'];"));
        break;
    case Returns::images:
        lines.append(QStringLiteral("final png = base64Decode(jsonDecode(response.body)['data'][0]['b64_json']);"));
        break;
    case Returns::audio:
        lines.append(QStringLiteral("final audio = response.bodyBytes;"));
        break;
    case Returns::transcript:
        lines.append(QStringLiteral("final text = jsonDecode(utf8.decode(response.bodyBytes))['text'];"));
        break;
    case Returns::json:
        lines.append(QStringLiteral("final json = jsonDecode(utf8.decode(response.bodyBytes));"));
        break;
    }
    return lines.join(u'\n');
}

QString headerExample(const QString &b)
{
    // b is the base URL, inserted before each path. The fixed text shows two calls. The first is a
    // direct call with priority and maximum-wait headers. The second is a lower-priority call sent
    // with Prefer: respond-async, followed by polling for the job it returns, fetching that job's
    // result and cancelling it.
    return QStringLiteral("# Direkt, wichtig: höchstens 30 s warten, sonst 503 + X-Tessro-Throttled\n"
                          "curl ")
        + b
        + QStringLiteral("/v1/chat/completions \\\n"
                         "  -H \"Authorization: Bearer tsr_…\" \\\n"
                         "  -H \"Content-Type: application/json\" \\\n"
                         "  -H \"X-Tessro-Purpose: shop.translate\" \\\n"
                         "  -H \"X-Tessro-Label: Produkttexte → en · 12 Texte\" \\\n"
                         "  -H \"X-Tessro-Request-Id: 7f3c…\" \\\n"
                         "  -H \"X-Tessro-Priority: 80\" \\\n"
                         "  -H \"X-Tessro-Max-Wait: 30\" \\\n"
                         "  -d '{\"model\": \"text-generate\", \"messages\": [{\"role\": \"user\", \"content\": \"…\"}]}'\n"
                         "\n"
                         "# Nebenbei, gedrosselt: abfragbar einstellen, Zeitlimit erst ab \"running\" zählen\n"
                         "curl ")
        + b
        + QStringLiteral("/v1/chat/completions \\\n"
                         "  -H \"Authorization: Bearer tsr_…\" \\\n"
                         "  -H \"Content-Type: application/json\" \\\n"
                         "  -H \"Prefer: respond-async\" \\\n"
                         "  -H \"X-Tessro-Purpose: shop.classify\" \\\n"
                         "  -H \"X-Tessro-Priority: 20\" \\\n"
                         "  -d '{\"model\": \"text-generate\", \"messages\": [{\"role\": \"user\", \"content\": \"…\"}]}'\n"
                         "# → 202 {\"id\": \"…\", \"status\": \"queued\", \"poll\": \"…/jobs/<id>\"}\n"
                         "curl ")
        + b + QStringLiteral("/jobs/<id> -H \"Authorization: Bearer tsr_…\"          # queued → running → finished\ncurl ")
        + b + QStringLiteral("/jobs/<id>/result -H \"Authorization: Bearer tsr_…\"   # die Antwort wie ohne async\ncurl -X DELETE ")
        + b + QStringLiteral("/jobs/<id> -H \"Authorization: Bearer tsr_…\" # wartend abbrechen (läuft: 409)");
}

} // namespace ApiDocs
