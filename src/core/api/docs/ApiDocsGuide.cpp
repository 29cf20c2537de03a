// The integration brief: a Markdown text for the developer of one client
// application, copied by the Applications page.
#include "core/api/docs/ApiDocs.h"

namespace ApiDocs {

QString integrationGuide(const std::optional<AppClient> &client, const QString &b, const Inputs &inputs)
{
    QStringList lines = {
        QStringLiteral("## KI über Tessro"),
        QString(),
        QStringLiteral("Alle KI-Aufgaben (Text, Bilder, Sprache, Musik) laufen über Tessro, den lokalen KI-Dienst auf "
                       "dem Rechner."),
        QString(),
        QStringLiteral("- Adresse: ") + b,
    };
    // With a client, its real key and name go into the key line; without one, the line instead
    // tells the reader to create a key, so the brief is still complete before any application
    // exists.
    if (client)
        lines.append(QStringLiteral("- Schlüssel: `") + client->key
                     + QStringLiteral("` – als Kopfzeile `Authorization: Bearer <Schlüssel>` (Anwendung „")
                     + client->name + QStringLiteral("“)"));
    else
        lines.append(QStringLiteral("- Schlüssel: (in Tessro unter „Anwendungen“ anlegen – ohne Schlüssel lehnt "
                                    "Tessro ab) – als Kopfzeile `Authorization: Bearer <Schlüssel>`"));
    // The base address `b` is pasted in verbatim, with no escaping or trailing-slash handling, so
    // it should be given without a trailing slash or every derived path gets a double slash.
    lines.append(QStringLiteral("- Beschreibung für Menschen: ") + b + QStringLiteral("/docs"));
    lines.append(QStringLiteral("- Maschinenlesbar (OpenAPI): ") + b
                 + QStringLiteral("/openapi.json – vor dem Einbauen holen; sie ist immer aktuell."));
    lines.append(QStringLiteral("- Anlässe zur Laufzeit: `GET ") + b + QStringLiteral("/models`"));
    lines.append(QString());
    lines.append(QStringLiteral("| Aufgabe | Adresse | Anlässe (Feld \"model\") |"));
    lines.append(QStringLiteral("|---|---|---|"));
    // The six occasions are listed in this fixed order, one table row each, whatever order
    // `inputs` holds its roles in.
    for (const Occasion occasion : {Occasion::text, Occasion::image, Occasion::vision, Occasion::speech,
                                    Occasion::transcription, Occasion::music}) {
        QStringList names;
        // Each role of the occasion contributes its name in backticks, e.g. roles `chat` and
        // `code` give the cell "`chat`, `code`".
        for (const Role &role : inputs.forOccasion(occasion))
            names.append(u'`' + role.name + u'`');
        // An occasion with no roles gets an en dash so the Markdown table cell is never empty and
        // the row keeps its three columns.
        lines.append(QStringLiteral("| ") + RouteList::taskTitle(occasion) + QStringLiteral(" | `POST ")
                     + Occasions::routePath(occasion) + QStringLiteral("` | ")
                     + (names.isEmpty() ? QStringLiteral("–") : names.join(QStringLiteral(", "))) + QStringLiteral(" |"));
    }
    lines.append(QString());
    lines.append(QStringLiteral(
        "Regeln: JSON-Rumpf; Bilder, PDFs und Aufnahmen als Base64 oder data-URL. Ton kommt als Datei zurück, Bilder "
        "als Base64 in data[].b64_json, Text in choices[0].message.content. Anfragen können dauern (Bild: Sekunden, "
        "Musik: Minuten) – Zeitlimit großzügig setzen (10 min). Bei 503 ist die Warteschlange voll."));
    lines.append(QString());
    lines.append(QStringLiteral("Mit eigener Warteschlange: `\"async\": true` mitschicken → sofort 202 mit `id`, "
                                "`position` (1 = als Nächster), `ahead` (Aufträge davor) und `estimated_seconds`. "
                                "Dann `GET ")
                 + b
                 + QStringLiteral("/jobs/<id>` abfragen (Zustand, Platz, Restzeit – dem Anwender zeigen) und bei "
                                  "`status: finished` das Ergebnis von `GET ")
                 + b
                 + QStringLiteral("/jobs/<id>/result` holen – es sieht aus wie ohne async. Ergebnisse bleiben eine "
                                  "Stunde abholbar; `DELETE /jobs/<id>` bricht einen wartenden Auftrag ab."));
    lines.append(QString());
    lines.append(QStringLiteral("Kopfzeilen (freiwillig, erreichen die Engine nie):"));
    // Header names and meanings go in unescaped; a meaning containing a backtick or line break
    // would break the Markdown list.
    for (const Header &header : requestHeaders())
        lines.append(QStringLiteral("- `") + header.first + QStringLiteral("`: ") + header.second);
    lines.append(QString());
    lines.append(QStringLiteral("In der Antwort:"));
    for (const Header &header : responseHeaders())
        lines.append(QStringLiteral("- `") + header.first + QStringLiteral("`: ") + header.second);
    lines.append(QString());
    lines.append(QStringLiteral("Beispiel:"));
    lines.append(QString());
    lines.append(QStringLiteral("```bash"));
    // The shared example carries a key placeholder; QString::replace swaps every occurrence for
    // the client's key, and without a client the placeholder stays for the reader to fill in.
    QString example = headerExample(b);
    if (client)
        example.replace(QStringLiteral("tsr_…"), client->key);
    lines.append(example);
    lines.append(QStringLiteral("```"));
    // Lines are joined with single newlines, so the text has no trailing newline; the empty
    // QStrings above become the blank lines Markdown needs between blocks.
    return lines.join(u'\n');
}

// Convenience overload that documents the roles currently configured, through Inputs::current().
QString integrationGuide(const std::optional<AppClient> &client, const QString &baseURL)
{
    return integrationGuide(client, baseURL, Inputs::current());
}

} // namespace ApiDocs
