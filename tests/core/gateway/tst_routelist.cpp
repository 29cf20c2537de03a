// The one list of routes: what answers a request, which task title a ticket
// carries, what the documentation calls each route; and the dispatcher's
// table made of it.
#include "core/api/ApiDispatcher.h"
#include "core/gateway/RouteList.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_routelist {

using namespace RouteList;

namespace {

// Names each target so rows can compare outcomes as text; the return after the switch covers
// values outside the listed enumerators.
QString targetName(Target target)
{
    switch (target) {
    case Target::preflight: return QStringLiteral("preflight");
    case Target::health: return QStringLiteral("health");
    case Target::pair: return QStringLiteral("pair");
    case Target::openAPI: return QStringLiteral("openAPI");
    case Target::docs: return QStringLiteral("docs");
    case Target::tickets: return QStringLiteral("tickets");
    case Target::modelList: return QStringLiteral("modelList");
    case Target::model: return QStringLiteral("model");
    case Target::text: return QStringLiteral("text");
    case Target::image: return QStringLiteral("image");
    case Target::speech: return QStringLiteral("speech");
    case Target::transcription: return QStringLiteral("transcription");
    case Target::music: return QStringLiteral("music");
    case Target::files: return QStringLiteral("files");
    }
    return {};
}

using Found = ApiDispatcher::Found;

// The dispatcher's look-up in the product table.
Found find(const QString &method, const QString &path)
{
    // Built once and shared by every call in this file; the table does not depend on the empty
    // pieces.
    static const ApiDispatcher dispatcher(ServicePieces{});  // looks up, serves nothing
    return dispatcher.find(method, path);
}

// "405" with the methods the path takes, "404" or the target's name with
// "+key" when the route needs a key.
QString outcome(const QString &method, const QString &path)
{
    const Found found = find(method, path);
    // Checked before the route, since a wrong-method result still carries its route, whose allow
    // text lists the methods that path takes.
    if (found.wrongMethod)
        return QStringLiteral("405 ") + found.route->allow;
    if (!found.route)
        return QStringLiteral("404");
    // For example POST /text/generate gives "text+key", GET /health just "health".
    return targetName(found.route->target) + (found.route->needsKey ? QStringLiteral("+key") : QString());
}

} // namespace

class TestRouteList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matching_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // OPTIONS on a known path answers as preflight, whatever the route's own target.
        QTest::newRow("preflight anywhere") << "OPTIONS" << "/text/generate" << "preflight";
        QTest::newRow("health") << "GET" << "/health" << "health";
        // The root answers as health, and only GET and OPTIONS are allowed there.
        QTest::newRow("root") << "GET" << "/" << "health";
        QTest::newRow("health by POST") << "POST" << "/health" << "405 GET, OPTIONS";
        QTest::newRow("pair") << "POST" << "/pair" << "pair";
        QTest::newRow("pair by GET") << "GET" << "/pair" << "405 POST, OPTIONS";
        QTest::newRow("openapi") << "GET" << "/openapi.json" << "openAPI";
        QTest::newRow("docs") << "GET" << "/docs" << "docs";
        // A trailing slash on /docs is accepted, but a path below it is unknown.
        QTest::newRow("docs slash") << "GET" << "/docs/" << "docs";
        QTest::newRow("below docs") << "GET" << "/docs/mehr" << "404";
        QTest::newRow("text") << "POST" << "/text/generate" << "text+key";
        // Image recognition runs through the text target, with a key.
        QTest::newRow("vision") << "POST" << "/image/recognize" << "text+key";
        QTest::newRow("image") << "POST" << "/image/generate" << "image+key";
        QTest::newRow("speech") << "POST" << "/speech/generate" << "speech+key";
        QTest::newRow("transcription") << "POST" << "/speech/recognize" << "transcription+key";
        QTest::newRow("music") << "POST" << "/music/generate" << "music+key";
        QTest::newRow("own task by GET") << "GET" << "/music/generate" << "405 POST, OPTIONS";
        QTest::newRow("ticket list") << "GET" << "/jobs" << "tickets+key";
        QTest::newRow("ticket") << "GET" << "/jobs/abc" << "tickets+key";
        QTest::newRow("ticket result") << "GET" << "/jobs/abc/result" << "tickets+key";
        QTest::newRow("ticket cancel") << "DELETE" << "/jobs/abc" << "tickets+key";
        QTest::newRow("ticket by POST") << "POST" << "/jobs/abc" << "405 GET, DELETE, OPTIONS";
        // An empty ticket id still reaches the tickets target.
        QTest::newRow("ticket empty id") << "GET" << "/jobs/" << "tickets+key";
        QTest::newRow("ticket list by POST") << "POST" << "/jobs" << "405 GET, OPTIONS";
        QTest::newRow("ticket result by DELETE") << "DELETE" << "/jobs/abc/result" << "405 GET, OPTIONS";
        // PUT on a further path under a ticket is not refused with 405 but left to the tickets
        // target.
        QTest::newRow("other ticket path by PUT") << "PUT" << "/jobs/abc/x" << "tickets+key";
        QTest::newRow("models by POST") << "POST" << "/models" << "405 GET, OPTIONS";
        QTest::newRow("openai models by POST") << "POST" << "/v1/models" << "405 GET, OPTIONS";
        QTest::newRow("docs by DELETE") << "DELETE" << "/docs/" << "405 GET, OPTIONS";
        QTest::newRow("root by POST") << "POST" << "/" << "405 GET, OPTIONS";
        QTest::newRow("models") << "GET" << "/models" << "modelList+key";
        QTest::newRow("openai models") << "GET" << "/v1/models" << "modelList+key";
        QTest::newRow("openai model") << "GET" << "/v1/models/llama3" << "model+key";
        // POST on a single model's path is not refused but goes to text, as other /v1/ POSTs like
        // embeddings do.
        QTest::newRow("openai model by POST") << "POST" << "/v1/models/llama3" << "text+key";
        QTest::newRow("openai chat") << "POST" << "/v1/chat/completions" << "text+key";
        QTest::newRow("openai chat by GET") << "GET" << "/v1/chat/completions" << "405 POST, OPTIONS";
        QTest::newRow("openai chat by PUT") << "PUT" << "/v1/chat/completions" << "405 POST, OPTIONS";
        QTest::newRow("openai other") << "POST" << "/v1/embeddings" << "text+key";
        QTest::newRow("openai images") << "POST" << "/v1/images/generations" << "image+key";
        QTest::newRow("openai images by GET") << "GET" << "/v1/images/generations" << "405 POST, OPTIONS";
        QTest::newRow("openai speech") << "POST" << "/v1/audio/speech" << "speech+key";
        QTest::newRow("openai transcription") << "POST" << "/v1/audio/transcriptions" << "transcription+key";
        QTest::newRow("openai music by PUT") << "PUT" << "/v1/audio/music" << "405 POST, OPTIONS";
        QTest::newRow("files") << "GET" << "/files/a.png" << "files+key";
        QTest::newRow("files by POST") << "POST" << "/files/a.png" << "405 GET, OPTIONS";
        QTest::newRow("unknown") << "GET" << "/nirgends" << "404";
        // Methods are compared case-sensitively: "post" is not POST and gets the 405 with its
        // allow text.
        QTest::newRow("method is case-sensitive") << "post" << "/pair" << "405 POST, OPTIONS";
    }

    void matching()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(outcome(method, path), expected);
    }

    // The dispatcher's table is the list, row for row, each with a handler.
    void productTableAnswersEveryRow()
    {
        const ApiDispatcher dispatcher(ServicePieces{});
        const QList<Route> &rows = dispatcher.routes();
        // The dispatcher's rows match all() in size and, index by index, in path and method; the
        // dispatcher's rows each carry a handler while all()'s rows carry none.
        QCOMPARE(rows.size(), all().size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].path, all()[i].path);
            QCOMPARE(rows[i].method, all()[i].method);
            QVERIFY2(bool(rows[i].handler), qPrintable(rows[i].method + u' ' + rows[i].path));
            QVERIFY(!all()[i].handler);
        }
    }

    // A table of the caller's: the rows of one kind answer with the stand-in.
    void ownTableSwapsOneKind()
    {
        // The third argument edits the rows after the handlers are set; here it clears the handler
        // of every speech row.
        const ApiDispatcher dispatcher(ServicePieces{}, nullptr, [](QList<Route> &rows) {
            for (Route &row : rows)
                if (row.target == Target::speech)
                    row.handler = {};
        });
        // Both speech paths, native and /v1/, lost their handler; music kept its own.
        QVERIFY(!dispatcher.find("POST", "/speech/generate").route->handler);
        QVERIFY(!dispatcher.find("POST", "/v1/audio/speech").route->handler);
        QVERIFY(dispatcher.find("POST", "/music/generate").route->handler);
        // The shared dispatcher is untouched, so the edit applies only to the instance that
        // received it.
        QVERIFY(find("POST", "/speech/generate").route->handler);
    }

    // The head check notes the request's row and the row's body limit, which
    // the dispatcher then takes instead of looking again; open rows need no caller.
    void headCheckNotesTheRow_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("wrongMethod");
        QTest::addColumn<qint64>("bodyLimit");
        // Only a pairing request with the right method gets a body limit, maxPairBodyBytes; the
        // wrong method, other rows and unknown paths get -1.
        QTest::newRow("pairing") << "POST" << "/pair" << "pair" << false << RouteList::maxPairBodyBytes;
        QTest::newRow("pairing by GET") << "GET" << "/pair" << "pair" << true << qint64(-1);
        QTest::newRow("health") << "GET" << "/health" << "health" << false << qint64(-1);
        QTest::newRow("unknown") << "GET" << "/nirgends" << "" << false << qint64(-1);
    }
    void headCheckNotesTheRow()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(bool, wrongMethod);
        QFETCH(qint64, bodyLimit);
        const ApiDispatcher dispatcher(ServicePieces{});
        HttpRequest head;
        head.method = method;
        head.path = path;
        // checkHead is expected to return a false value for all four heads; nullptr goes as its
        // second argument.
        QVERIFY(!dispatcher.checkHead(head, nullptr));
        const HttpRequest::HeadNote &note = head.headNote;
        // The note's owner is the dispatcher's route list, so a noted row can be tied to the table
        // it came from.
        QCOMPARE(note.owner, static_cast<const void *>(&dispatcher.routes()));
        const auto *route = static_cast<const Route *>(note.route);
        QCOMPARE(route ? targetName(route->target) : QString(), expected);
        // The noted row is the same object find returns, compared by address.
        QCOMPARE(route, dispatcher.find(method, path).route);
        QCOMPARE(note.wrongMethod, wrongMethod);
        QCOMPARE(note.bodyLimit, bodyLimit);
        QVERIFY(!note.caller);
    }

    void upstreamOfTextRoutes()
    {
        // The text route carries its upstream path; image recognition carries the vision occasion;
        // embeddings have no upstream.
        QCOMPARE(find("POST", "/text/generate").route->upstream, QStringLiteral("chat/completions"));
        QCOMPARE(find("POST", "/image/recognize").route->occasion, std::optional<Occasion>(Occasion::vision));
        QVERIFY(find("POST", "/v1/embeddings").route->upstream.isEmpty());
        // The wrong-method text of a task route names POST; the OpenAI speech route's text does
        // not.
        QCOMPARE(find("GET", "/text/generate").route->wrongMethod,
                 QStringLiteral(" wird hier nicht unterstuetzt \u2013 bitte POST."));
        QCOMPARE(find("GET", "/v1/audio/speech").route->wrongMethod, QStringLiteral(" wird hier nicht unterstuetzt."));
    }

    void asyncLabels_data()
    {
        QTest::addColumn<QString>("path");
        // An empty label means the row is not expected to run as a ticket.
        QTest::addColumn<QString>("label");  // empty: none
        QTest::newRow("text") << "/text/generate" << "Text generieren";
        QTest::newRow("vision") << "/image/recognize" << "Bild erkennen";
        QTest::newRow("image") << "/image/generate" << "Bild generieren";
        QTest::newRow("speech") << "/speech/generate" << "Sprache generieren";
        QTest::newRow("transcription") << "/speech/recognize" << "Sprache erkennen";
        QTest::newRow("music") << "/music/generate" << "Musik generieren";
        QTest::newRow("chat") << "/v1/chat/completions" << "Text generieren";
        QTest::newRow("images") << "/v1/images/generations" << "Bild generieren";
        QTest::newRow("openai speech") << "/v1/audio/speech" << "Sprache generieren";
        QTest::newRow("openai transcription") << "/v1/audio/transcriptions" << "Sprache erkennen";
        QTest::newRow("openai music") << "/v1/audio/music" << "Musik generieren";
        QTest::newRow("embeddings") << "/v1/embeddings" << "";
        QTest::newRow("models") << "/models" << "";
        QTest::newRow("jobs") << "/jobs/{id}" << "";
        QTest::newRow("pair") << "/pair" << "";
    }

    void asyncLabels()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        // A POST that may run as a ticket: the row the dispatcher finds for it is
        // marked async and carries the ticket's label.
        const Found found = find(QStringLiteral("POST"), path);
        // It counts as a ticket only when a row is found, the method fits and the row is async;
        // embeddings, models, jobs and pair are expected to give no label.
        const bool ticket = found.route && !found.wrongMethod && found.route->async;
        QCOMPARE(ticket ? found.route->title : QString(), label);
    }

    void taskTitlesAndTags()
    {
        const QStringList titles = {"Text generieren",    "Bild generieren",  "Bild erkennen",
                                    "Sprache generieren", "Sprache erkennen", "Musik generieren"};
        // taskTitle is checked by position, so the titles must stay in the order of
        // Occasions::all().
        for (qsizetype i = 0; i < Occasions::all().size(); ++i)
            QCOMPARE(taskTitle(Occasions::all()[i]), titles[i]);
        // A task route is tagged with its task title; a non-task route such as health gets
        // "Dienst".
        QCOMPARE(tag(*find("POST", "/image/recognize").route), QStringLiteral("Bild erkennen"));
        QCOMPARE(tag(*find("GET", "/health").route), QStringLiteral("Dienst"));
    }

    // The documentation's eleven routes, in order, with the facts that name them.
    void documentedRoutes()
    {
        // Each row joins method, path, title, tag, operation id and file field with blanks; an
        // empty file field leaves a trailing blank.
        QStringList rows;
        for (const Route &route : documented())
            rows << route.method + u' ' + route.path + u' ' + route.title + u' ' + tag(route) + u' '
                    + operationId(route.path, route.method) + u' ' + route.fileField;
        const QStringList expected = {
            "POST /text/generate Text generieren Text generieren textGenerate ",
            "POST /image/recognize Bild erkennen Bild erkennen imageRecognize image",
            "POST /image/generate Bild generieren Bild generieren imageGenerate ",
            "POST /speech/generate Sprache generieren Sprache generieren speechGenerate ",
            "POST /speech/recognize Sprache erkennen Sprache erkennen speechRecognize audio",
            "POST /music/generate Musik generieren Musik generieren musicGenerate ",
            "GET /jobs/{id} Auftrag abfragen Dienst getJobsById ",
            "GET /jobs/{id}/result Ergebnis abholen Dienst getJobsByIdResult ",
            "DELETE /jobs/{id} Auftrag abbrechen Dienst deleteJobsById ",
            "GET /models Anlässe abfragen Dienst getModels ",
            "GET /health Zustand Dienst getHealth ",
        };
        QCOMPARE(rows, expected);
        // Speech and music return audio, transcription a transcript, image generation images; the
        // last row, health, needs no key.
        QCOMPARE(documented().at(3).returns, Returns::audio);
        QCOMPARE(documented().at(5).returns, Returns::audio);
        QCOMPARE(documented().at(4).returns, Returns::transcript);
        QCOMPARE(documented().at(2).returns, Returns::images);
        QVERIFY(!documented().at(10).needsKey);
    }

    void operationIds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("id");
        // POST adds no prefix, so the bare root becomes "root"; another method on the root is just
        // its lowercase name.
        QTest::newRow("root by POST") << "/" << "POST" << "root";
        QTest::newRow("root by GET") << "/" << "GET" << "get";
        // Empty pieces from doubled or trailing slashes are dropped, and each remaining piece
        // starts with a capital.
        QTest::newRow("empty pieces dropped") << "//v1//audio/speech/" << "POST" << "v1AudioSpeech";
        QTest::newRow("rest kept as is") << "/v1/chat/completions" << "PUT" << "putV1ChatCompletions";
        // Only a piece that is exactly "{id}" becomes "ById"; "{id}x" is kept as it stands.
        QTest::newRow("only {id} becomes byId") << "/jobs/{id}x" << "GET" << "getJobs{id}x";
    }

    void operationIds()
    {
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(QString, id);
        QCOMPARE(operationId(path, method), id);
    }
};

TESSRO_TEST_APPLESS_MAIN(TestRouteList)
} // namespace tst_routelist
#include "tst_routelist.moc"
