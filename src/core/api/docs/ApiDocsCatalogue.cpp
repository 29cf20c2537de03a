// The endpoint catalogue: the one description of the HTTP API from which the
// OpenAPI document, the HTML page, the code samples and the brief are made.
#include "core/api/docs/ApiDocs.h"

#include "core/config/Settings.h"
#include "core/service/Advertisement.h"

namespace ApiDocs {

namespace {

// The summary and the result text of each documented route, in route-list order.
const QString texts[11][2] = {
    {QStringLiteral("Antwort eines Sprachmodells. Bilder und PDFs dürfen mitkommen – PDFs liest Tessro selbst (Text oder Seitenbilder). Statt der einfachen Form geht auch das volle OpenAI-Format mit \"messages\"."), QStringLiteral("JSON im OpenAI-Format; der Text steht in choices[0].message.content.")},
    {QStringLiteral("Ein Sprachmodell mit Bildverstehen beschreibt oder prüft Bilder, liest Text darin oder beantwortet Fragen dazu."), QStringLiteral("JSON im OpenAI-Format; der Text steht in choices[0].message.content.")},
    {QStringLiteral("Ein Bild aus einer Beschreibung. Englische Beschreibungen gelingen meist besser. Ein Bild in 1024 × 1024 dauert einige Sekunden."), QStringLiteral("JSON: data[].b64_json (PNG als Base64) bzw. data[].url, dazu data[].seed.")},
    {QStringLiteral("Gesprochener Text in über 20 Sprachen. Die Sprache erkennt Tessro aus dem Text, wenn sie fehlt."), QStringLiteral("Die Tondatei selbst (audio/mpeg, audio/wav …). Kopfzeile X-Audio-Seconds: Länge in Sekunden.")},
    {QStringLiteral("Text aus einer Aufnahme (MP3, WAV, M4A, FLAC, OGG). Auch multipart/form-data mit dem Feld \"file\" wie bei OpenAI."), QStringLiteral("JSON: {\"text\": …, \"language\": …}.")},
    {QStringLiteral("Ein Musikstück aus einer Stilbeschreibung, mit Gesang oder instrumental. Dauert etwa so lange wie das Stück. Verlangt die Lizenz des Modells einen Hinweis beim Veröffentlichen, steht er in X-Tessro-Notice."), QStringLiteral("Die Tondatei selbst. Kopfzeilen X-Audio-Seconds, X-Seed und X-Tessro-Notice (Lizenzhinweis, wo das Modell einen verlangt).")},
    {QStringLiteral("Zustand eines mit \"async\" eingestellten Auftrags: wie viele Aufträge vor ihm dran sind, geschätzte Restzeit, Fortschritt. Beliebig oft abfragbar, etwa alle paar Sekunden."), QStringLiteral("JSON: status (queued, running, finished, failed, cancelled), position (1 = als Nächster bzw. läuft), ahead (Aufträge davor), estimated_seconds (grob, aus den letzten Aufträgen), progress {step, of} bei Bildern, result (Adresse des Ergebnisses, sobald fertig), error bei failed.")},
    {QStringLiteral("Das Ergebnis eines Auftrags – genau so, wie es ohne \"async\" gekommen wäre (Bild-JSON, Tondatei, Text-JSON). Noch nicht fertig: 202 mit dem Zustand. Ergebnisse bleiben eine Stunde abholbar."), QStringLiteral("Wie die ursprüngliche Aufgabe; 202 solange er läuft, 410 wenn abgebrochen.")},
    {QStringLiteral("Nimmt einen wartenden Auftrag heraus. Läuft er schon, geht es nicht mehr (409)."), QStringLiteral("JSON mit status \"cancelled\".")},
    {QStringLiteral("Alle Anlässe mit Aufgabe, Adresse, Voreinstellungen und Beschreibung – dazu die Modelle von LM Studio und Ollama für den direkten Weg."), QStringLiteral("JSON: data[] mit id (Name des Anlasses), occasion, endpoint, defaults, description; bei Sprache auch voices.")},
    {QStringLiteral("Läuft Tessro, was ist in der Warteschlange? Ohne Schlüssel."), QStringLiteral("JSON: status, queued, running, text.active …")},
};

// Shorthand that builds a Param in field order (name, type, required, text, choices), so each row
// of the catalogue is a single call.
Param p(const QString &name, const QString &type, bool required, const QString &text, const QStringList &choices)
{
    return Param{name, type, required, text, choices};
}

// The example body of a task route, after its `model` pair.
QList<ExamplePair> exampleAfterModel(Occasion occasion, const QStringList &voiceNames)
{
    // Wraps a literal as a JSON string so the pairs read like the JSON body they stand for;
    // numbers are built with json(...) directly.
    auto text = [](const char *value) { return json(value); };
    // The pairs follow the model pair that endpoints puts first, and their order is kept in the
    // example. Each kind's example includes every field that taskParams marks as required for that
    // kind.
    switch (occasion) {
    case Occasion::text:
        return {{QStringLiteral("system"), text("Antworte kurz und auf Deutsch.")},
                {QStringLiteral("prompt"), text("Nenne drei Ideen für einen Schulausflug.")}};
    case Occasion::vision:
        return {{QStringLiteral("prompt"), text("Was ist auf dem Bild zu sehen?")},
                {QStringLiteral("image"), text("<Base64>")}};
    case Occasion::image:
        return {{QStringLiteral("prompt"), text("a lighthouse at dusk, oil painting")},
                {QStringLiteral("size"), text("1024x1024")}};
    case Occasion::speech: {
        // The voice pair appears only when at least one voice is set up, and then names the first
        // one. With no voices, the example holds only text and response_format.
        QList<ExamplePair> pairs = {{QStringLiteral("text"), text("Willkommen zurück! Schön, dass du da bist.")}};
        if (!voiceNames.isEmpty())
            pairs.append({QStringLiteral("voice"), json(voiceNames.first().toStdString())});
        pairs.append({QStringLiteral("response_format"), text("mp3")});
        return pairs;
    }
    case Occasion::transcription:
        return {{QStringLiteral("audio"), text("<Base64>")}, {QStringLiteral("language"), text("de")}};
    case Occasion::music:
        // duration is stored as the JSON integer 30, not as text.
        return {{QStringLiteral("prompt"), text("upbeat indie pop, acoustic guitar, 110 bpm")},
                {QStringLiteral("duration"), json(30)},
                {QStringLiteral("response_format"), text("mp3")}};
    }
    // Reached only for a value outside the listed kinds; the example then ends after its model
    // pair.
    return {};
}

// The body fields of a task route, `async` not yet appended.
QList<Param> taskParams(Occasion occasion, const Inputs &inputs, const QStringList &voiceNames)
{
    // The two fields shared by the text and vision routes. They are built once and placed last in
    // both lists, before endpoints appends async.
    const Param reasoning = p(QStringLiteral("reasoning_effort"), QStringLiteral("string"), false,
                              QStringLiteral("Wie viel das Modell vorher nachdenkt. \"none\" ist am schnellsten."),
                              {QStringLiteral("none"), QStringLiteral("low"), QStringLiteral("medium"),
                               QStringLiteral("high")});
    const Param stream = p(QStringLiteral("stream"), QStringLiteral("boolean"), false,
                           QStringLiteral("true: Antwort kommt Stück für Stück als Server-Sent Events (wie bei OpenAI)."),
                           {});
    // Each case gives the fields in the order Endpoint::params keeps them. Where the model field
    // sits differs by kind: third for text, second for image and speech, fifth for vision.
    switch (occasion) {
    // image/images and file/files are the single and list keys the simple-form message builder
    // reads. Only prompt is required here.
    case Occasion::text: return {
        p(QStringLiteral("prompt"), QStringLiteral("string"), true, QStringLiteral("Die Frage oder Aufgabe."), {}),
        p(QStringLiteral("system"), QStringLiteral("string"), false, QStringLiteral("Anweisung an das Modell (Rolle, Stil, Format)."), {}),
        modelParam(Occasion::text, inputs),
        p(QStringLiteral("image"), QStringLiteral("string"), false, QStringLiteral("Ein Bild als Base64 oder data-URL (PNG, JPEG, WebP)."), {}),
        p(QStringLiteral("images"), QStringLiteral("array"), false, QStringLiteral("Mehrere Bilder, wie \"image\"."), {}),
        p(QStringLiteral("file"), QStringLiteral("string"), false, QStringLiteral("Eine Datei als Base64 oder data-URL, etwa ein PDF."), {}),
        p(QStringLiteral("files"), QStringLiteral("array"), false, QStringLiteral("Mehrere Dateien, wie \"file\"."), {}),
        p(QStringLiteral("temperature"), QStringLiteral("number"), false, QStringLiteral("0 = sachlich und gleichbleibend, 1 = freier."), {}),
        p(QStringLiteral("max_tokens"), QStringLiteral("integer"), false, QStringLiteral("Höchstlänge der Antwort in Token."), {}),
        reasoning,
        stream,
    };
    // On this route image is required, while the text route accepts images only as an option.
    case Occasion::vision: return {
        p(QStringLiteral("prompt"), QStringLiteral("string"), true, QStringLiteral("Was über das Bild wissen?"), {}),
        p(QStringLiteral("image"), QStringLiteral("string"), true, QStringLiteral("Das Bild als Base64 oder data-URL."), {}),
        p(QStringLiteral("images"), QStringLiteral("array"), false, QStringLiteral("Weitere Bilder."), {}),
        p(QStringLiteral("system"), QStringLiteral("string"), false, QStringLiteral("Anweisung an das Modell."), {}),
        modelParam(Occasion::vision, inputs),
        reasoning,
        stream,
    };
    // This route has no reasoning or stream fields; engine and engine_model describe choosing one
    // engine directly instead of the occasion's.
    case Occasion::image: return {
        p(QStringLiteral("prompt"), QStringLiteral("string"), true, QStringLiteral("Die Bildbeschreibung."), {}),
        modelParam(Occasion::image, inputs),
        p(QStringLiteral("size"), QStringLiteral("string"), false, QStringLiteral("BREITExHÖHE, jeweils Vielfaches von 16, höchstens 2048. Standard 1024x1024."), {}),
        p(QStringLiteral("steps"), QStringLiteral("integer"), false, QStringLiteral("Rechenschritte, 1 bis 50; wie viele ein Modell braucht, sagt sein Anbieter."), {}),
        p(QStringLiteral("seed"), QStringLiteral("integer"), false, QStringLiteral("Startwert – gleicher Wert, gleiche Beschreibung, gleiches Bild."), {}),
        p(QStringLiteral("n"), QStringLiteral("integer"), false, QStringLiteral("Anzahl Bilder, 1 bis 4."), {}),
        p(QStringLiteral("response_format"), QStringLiteral("string"), false, QStringLiteral("b64_json (Standard): Bild im JSON. url: Adresse zum Abholen."), {QStringLiteral("b64_json"), QStringLiteral("url")}),
        p(QStringLiteral("engine"), QStringLiteral("string"), false, QStringLiteral("Optional: genau diese Engine statt der des Anlasses (Kennung aus GET /models, etwa einer mit OpenAI-Schnittstelle wie Abacus). Auch als Kopfzeile X-Tessro-Engine. Dann ohne Ausweichen; ein genannter Anlass gibt nur die Voreinstellungen."), {}),
        p(QStringLiteral("engine_model"), QStringLiteral("string"), false, QStringLiteral("Optional, mit \"engine\": das Modell dieser Engine, etwa flux_pro oder gpt_image2. Auch als Kopfzeile X-Tessro-Model. Ohne Anlass geht auch \"model\" selbst."), {}),
        p(QStringLiteral("reference_images"), QStringLiteral("array"), false, QStringLiteral("Optional: Vorlagen als Base64 oder data-URL – Bilder, an denen sich das Modell orientiert. Nur bei Modellen, die Bilder annehmen (GET /models: accepts_images, max_images); wie viele, sagt max_images."), {}),
    };
    // The voice choices are the names of the set-up voices in settings order; with none set up,
    // the field lists no choices.
    case Occasion::speech: return {
        p(QStringLiteral("text"), QStringLiteral("string"), true, QStringLiteral("Der Text, höchstens 20000 Zeichen. Auch \"input\" (OpenAI)."), {}),
        modelParam(Occasion::speech, inputs),
        p(QStringLiteral("voice"), QStringLiteral("string"), false, QStringLiteral("Eine eingerichtete Stimme."), voiceNames),
        p(QStringLiteral("language"), QStringLiteral("string"), false, QStringLiteral("Sprachcode wie de, en, fr. Ohne Angabe: aus dem Text erkannt."), {}),
        p(QStringLiteral("speed"), QStringLiteral("number"), false, QStringLiteral("Tempo, 0.25 bis 4. Standard 1."), {}),
        p(QStringLiteral("instructions"), QStringLiteral("string"), false, QStringLiteral("Eine Stimme nur für diese Anfrage beschreiben, etwa \"female, young adult, low pitch\"."), {}),
        p(QStringLiteral("response_format"), QStringLiteral("string"), false, QStringLiteral("Tonformat."), {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("opus")}),
        p(QStringLiteral("engine"), QStringLiteral("string"), false, QStringLiteral("Optional: genau diese Engine statt der des Anlasses, etwa ein Dienst mit OpenAI-Schnittstelle (Kennung aus GET /models). Auch als Kopfzeile X-Tessro-Engine."), {}),
        p(QStringLiteral("engine_model"), QStringLiteral("string"), false, QStringLiteral("Optional, mit \"engine\": das Modell, etwa gemini-2.5-flash-preview-tts bei Abacus. Stimmen dort: die von Gemini (Kore, Puck, Charon …)."), {}),
    };
    // Only audio is required; filename is documented for recordings whose format isn't detected.
    case Occasion::transcription: return {
        p(QStringLiteral("audio"), QStringLiteral("string"), true, QStringLiteral("Die Aufnahme als Base64 oder data-URL."), {}),
        p(QStringLiteral("language"), QStringLiteral("string"), false, QStringLiteral("Sprachcode wie de. Ohne Angabe: erkannt."), {}),
        p(QStringLiteral("filename"), QStringLiteral("string"), false, QStringLiteral("Dateiname mit Endung, falls das Format nicht erkannt wird."), {}),
        modelParam(Occasion::transcription, inputs),
        p(QStringLiteral("response_format"), QStringLiteral("string"), false, QStringLiteral("json (Standard) oder text."), {QStringLiteral("json"), QStringLiteral("text")}),
    };
    // The four response formats match the audio extensions that the file route serves.
    case Occasion::music: return {
        p(QStringLiteral("prompt"), QStringLiteral("string"), true, QStringLiteral("Was für Musik – in jeder Sprache. Tessro überträgt es in eine englische Stilangabe (Genre, Instrumente, Tempo, Stimmung); die benutzte steht in der Kopfzeile X-Tessro-Caption."), {}),
        p(QStringLiteral("enhance"), QStringLiteral("boolean"), false, QStringLiteral("false: die Beschreibung geht unverändert an das Modell. Standard: wie im Anlass eingestellt (an)."), {}),
        p(QStringLiteral("lyrics"), QStringLiteral("string"), false, QStringLiteral("Liedtext mit [verse], [chorus] …; leer = instrumental."), {}),
        p(QStringLiteral("duration"), QStringLiteral("number"), false, QStringLiteral("Länge in Sekunden, höchstens 360."), {}),
        p(QStringLiteral("seed"), QStringLiteral("integer"), false, QStringLiteral("Startwert für ein wiederholbares Ergebnis."), {}),
        p(QStringLiteral("steps"), QStringLiteral("integer"), false, QStringLiteral("Rechenschritte, 1 bis 30."), {}),
        modelParam(Occasion::music, inputs),
        p(QStringLiteral("response_format"), QStringLiteral("string"), false, QStringLiteral("Tonformat."), {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("opus")}),
    };
    }
    // Same fallback as for the example: an unknown kind gets no fields of its own, so endpoints
    // adds only async when the route is a POST.
    return {};
}

} // namespace

// Takes the roles and voices from the settings at this call. Every later question in one build is
// answered from these two lists rather than from the settings.
Inputs Inputs::current()
{
    return Inputs{Settings::roles(), Settings::voices()};
}

// Keeps the order of the roles list and returns an empty list when no role is of the kind;
// modelParam turns the result into choices.
QList<Role> Inputs::forOccasion(Occasion occasion) const
{
    QList<Role> list;
    for (const Role &role : roles)
        if (role.occasion == occasion)
            list.append(role);
    return list;
}

// Asks Roles::defaultRoleIn with the roles held here, not with the settings, so the default fits
// the lists of this build.
std::optional<QUuid> Inputs::defaultID(Occasion occasion) const
{
    return Roles::defaultRoleIn(occasion, roles);
}

QString Inputs::defaultName(Occasion occasion) const
{
    // The default id must also be found among the roles held here. With no default, or with an id
    // missing from the list, the shipped name is used instead.
    if (const std::optional<QUuid> id = defaultID(occasion))
        for (const Role &role : roles)
            if (role.id == *id)
                return role.name;
    // The shipped occasion of a kind is named after it; building the shipped
    // list for its name would look at the disk for the engines installed.
    return Occasions::baseName(occasion);
}

// Builds the model field, which is never required. Its text names the default occasion: a default
// named N reads "Der Anlass. Ohne Angabe: N.", followed by the note on parameter strings.
Param modelParam(Occasion occasion, const Inputs &inputs)
{
    Param param;
    param.name = QStringLiteral("model");
    param.type = QStringLiteral("string");
    param.text = QStringLiteral("Der Anlass. Ohne Angabe: ") + inputs.defaultName(occasion) + u'.';
    // Only text adds the direct route to model names from LM Studio or Ollama.
    if (occasion == Occasion::text)
        param.text += QStringLiteral(" Auch ein Modellname von LM Studio oder Ollama ist erlaubt (direkter Weg).");
    param.text += QStringLiteral(" Oder ein Parameter-String aus dem Generator (task=…;engine=…;model=…): Engine, "
                                 "Modell und Voreinstellungen stehen dann in der Anfrage selbst.");
    // Other kinds list their occasions' names as choices. Text gets none, since its text also
    // allows model names outside that list.
    if (occasion != Occasion::text)
        for (const Role &role : inputs.forOccasion(occasion))
            param.choices.append(role.name);
    return param;
}

// Pairs each documented route with its texts, fields and example. The voice names are gathered
// once and shared by every task route.
QList<Endpoint> endpoints(const Inputs &inputs)
{
    QStringList voiceNames;
    for (const Voice &voice : inputs.voices)
        voiceNames.append(voice.name);
    // Built once and appended after the fields of each POST task route, so async is always the
    // last field there.
    const Param async = p(QStringLiteral("async"), QStringLiteral("boolean"), false,
                          QStringLiteral("true: sofort 202 mit Auftragsnummer, Platz in der Warteschlange und "
                                         "geschätzter Wartezeit; später über /jobs/{id} nachfragen und das Ergebnis "
                                         "abholen. Auch als Kopfzeile Prefer: respond-async."),
                          {});
    QList<Endpoint> list;
    // The route list supplies method, path, title, kind, answer type and file field; summary,
    // result, fields and example come from the tables here.
    const QList<RouteList::Route> routes = RouteList::documented();
    // An index loop, because the same index also picks the row of the texts table.
    for (qsizetype i = 0; i < routes.size(); ++i) {
        const RouteList::Route &route = routes[i];
        Endpoint endpoint;
        endpoint.method = route.method;
        endpoint.path = route.path;
        endpoint.title = route.title;
        endpoint.occasion = route.occasion;
        endpoint.returns = route.returns;
        // An empty file field stays nullopt, so only routes that name an upload field carry one.
        if (!route.fileField.isEmpty())
            endpoint.fileField = route.fileField;
        // The texts table is matched to routes by position: row i belongs to the i-th documented
        // route, so both must keep the same order. A route past the eleventh keeps an empty
        // summary and result.
        if (i < 11) {
            endpoint.summary = texts[i][0];
            endpoint.result = texts[i][1];
        }
        // Only routes with a kind get fields and an example; the others keep empty lists.
        if (route.occasion) {
            endpoint.params = taskParams(*route.occasion, inputs, voiceNames);
            // The example always opens with model set to the default occasion's name, such as
            // {"model": N, ...}, and the kind's own pairs follow.
            endpoint.example = {{QStringLiteral("model"), json(inputs.defaultName(*route.occasion).toStdString())}};
            endpoint.example.append(exampleAfterModel(*route.occasion, voiceNames));
            // The check compares with upper-case "POST", so the route list must spell methods that
            // way for async to appear.
            if (endpoint.method == QLatin1String("POST"))
                endpoint.params.append(async);
        }
        // The list keeps the order of the route list, which the texts table depends on.
        list.append(endpoint);
    }
    return list;
}

// Builds a fresh Inputs from the settings on each call, so two calls can see different occasions.
QList<Endpoint> endpoints()
{
    return endpoints(Inputs::current());
}

const QList<Header> &requestHeaders()
{
    // Built on the first call and kept for the rest of the run; the texts are fixed and don't
    // depend on the settings.
    static const QList<Header> headers = {
    {QStringLiteral("X-Tessro-Purpose"), QStringLiteral("Zweck innerhalb der Anwendung, Muster <app>.<zweck>, etwa zap.classify. Im Bereich „API“ steht je Anwendung und Zweck eine Zeile; ohne Angabe gilt die erste Zeile der Anweisung.")},
    {QStringLiteral("X-Tessro-Label"), QStringLiteral("Eine Zeile für Menschen, höchstens 200 Zeichen, etwa „Mediathek einordnen · 10 Sendungen“.")},
    {QStringLiteral("X-Tessro-Request-Id"), QStringLiteral("Eigene Kennung der Anfrage; kommt in der Antwort zurück. Ohne Angabe vergibt Tessro eine.")},
    {QStringLiteral("X-Tessro-Priority"), QStringLiteral("1–100, ohne Angabe 100 (sofort, volle Kraft). Darunter wird gedrosselt: Hohe Priorität kommt zuerst dran, eine gedrosselte Anfrage nimmt nie den letzten freien Platz, je Anwendung und Zweck rechnet höchstens eine zugleich, und nach t Sekunden Rechnen pausiert der Zweck t·(100/p − 1) Sekunden. Tessro kann je Anwendung eine Obergrenze setzen. Gilt für Text und Bilderkennung.")},
    {QStringLiteral("X-Tessro-Max-Wait"), QStringLiteral("Sekunden. Kommt die Anfrage bis dahin nicht dran, antwortet Tessro mit 503, Retry-After und X-Tessro-Throttled: 1 – „später noch einmal“, kein Fehler der Engine.")},
    {QStringLiteral("X-Tessro-Log"), QStringLiteral("full (Vorgabe) oder meta: Dann hält Tessro keinen Inhalt fest, nur Kopf, Größe und Dauer.")},
    };
    return headers;
}

const QList<Header> &responseHeaders()
{
    // Built once, like the request headers; one entry puts two header names into a single name
    // field.
    static const QList<Header> headers = {
    {QStringLiteral("X-Tessro-Request-Id"), QStringLiteral("Die Kennung der Anfrage.")},
    {QStringLiteral("X-Tessro-Queued-Ms"), QStringLiteral("Wartezeit vor dem Rechnen, Drosselung eingeschlossen.")},
    {QStringLiteral("X-Tessro-Compute-Ms"), QStringLiteral("Rechenzeit (nicht beim Streaming).")},
    {QStringLiteral("X-Tessro-Occasion / X-Tessro-Model"), QStringLiteral("Anlass und Modell, die wirklich gerechnet haben – nach einem Ausweichen auch ein anderer.")},
    {QStringLiteral("X-Tessro-Throttled"), QStringLiteral("1: zurückgestellt (mit 503 und Retry-After).")},
    };
    return headers;
}

QString version()
{
    // Peers::appVersion is asked only on the first call, so a version the application sets later
    // in the run isn't seen. The value is "?" when neither the application nor the build provides
    // one.
    static const QString text = Peers::appVersion();
    return text;
}

} // namespace ApiDocs
