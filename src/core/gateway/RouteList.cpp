#include "core/gateway/RouteList.h"

#include <QStringList>

namespace RouteList {

namespace {

const QString POST = QStringLiteral("POST");

const QString onlyPost = QStringLiteral(" wird hier nicht unterstuetzt \u2013 bitte POST.");
const QString notHere = QStringLiteral(" wird hier nicht unterstuetzt.");

// A task route of the service's own (POST, key, ticket, documented).
Route task(const char *path, Target target, const char *title, Occasion occasion, Returns returns,
           const char *fileField = "", const QString &upstream = {})
{
    Route r;
    r.method = POST;
    r.path = QString::fromLatin1(path);
    r.target = target;
    r.title = QString::fromUtf8(title);
    r.occasion = occasion;
    r.async = true;
    r.documented = true;
    r.returns = returns;
    r.fileField = QString::fromLatin1(fileField);
    r.upstream = upstream;
    r.wrongMethod = onlyPost;
    return r;
}

// A documented service route (no ticket, JSON answer); other methods on its path are refused.
Route service(const QString &method, const char *path, Match match, Target target, const char *title, bool needsKey)
{
    Route r;
    r.wrongMethod = notHere;
    r.method = method;
    r.path = QString::fromLatin1(path);
    r.match = match;
    r.target = target;
    r.title = QString::fromUtf8(title);
    r.needsKey = needsKey;
    r.documented = true;
    return r;
}

// An OpenAI-compatible route under /v1 (POST, key, ticket, not documented).
Route openAI(const char *path, Target target, const char *title, Occasion occasion, bool refusesOtherMethods)
{
    Route r;
    r.method = POST;
    r.path = QString::fromLatin1(path);
    r.target = target;
    r.title = QString::fromUtf8(title);
    r.occasion = occasion;
    r.async = true;
    r.wrongMethod = refusesOtherMethods ? notHere : QString();
    return r;
}

// A route without title or documentation; an empty method stands for every method.
Route plumbing(const QString &method, const char *path, Match match, Target target, bool needsKey)
{
    Route r;
    r.method = method;
    r.path = QString::fromLatin1(path);
    r.match = match;
    r.target = target;
    r.needsKey = needsKey;
    return r;
}

// The same for a route whose path takes no other method (405 for those).
Route only(const QString &method, const char *path, Match match, Target target, bool needsKey)
{
    Route r = plumbing(method, path, match, target, needsKey);
    r.wrongMethod = notHere;
    return r;
}

// Each refusing row names every method of its path (rows of the same path and
// match that refuse others as well), then the preflight that every path takes.
void nameAllowedMethods(QList<Route> &rows)
{
    for (Route &row : rows) {
        if (row.wrongMethod.isEmpty())
            continue;
        QStringList methods;
        for (const Route &other : std::as_const(rows))
            if (!other.wrongMethod.isEmpty() && other.path == row.path && other.match == row.match
                && !methods.contains(other.method))
                methods.append(other.method);
        methods.append(QStringLiteral("OPTIONS"));
        row.allow = methods.join(QStringLiteral(", "));
    }
}

const QString GET = QStringLiteral("GET");

// The pairing exchange: no key, and a body of a name and a host only.
Route pairing()
{
    Route r = only(POST, "/pair", Match::exact, Target::pair, false);
    r.maxBody = maxPairBodyBytes;
    return r;
}

const QString DELETE = QStringLiteral("DELETE");
const QString ANY;
const QString chat = QStringLiteral("chat/completions");

QList<Route> build()
{
    QList<Route> rows = {
        plumbing(QStringLiteral("OPTIONS"), "", Match::any, Target::preflight, false),
        // The task routes, in the documentation's order.
        task("/text/generate", Target::text, "Text generieren", Occasion::text, Returns::chat, "", chat),
        task("/image/recognize", Target::text, "Bild erkennen", Occasion::vision, Returns::chat, "image", chat),
        task("/image/generate", Target::image, "Bild generieren", Occasion::image, Returns::images),
        task("/speech/generate", Target::speech, "Sprache generieren", Occasion::speech, Returns::audio),
        task("/speech/recognize", Target::transcription, "Sprache erkennen", Occasion::transcription,
             Returns::transcript, "audio"),
        task("/music/generate", Target::music, "Musik generieren", Occasion::music, Returns::audio),
        // The service routes.
        service(GET, "/jobs/{id}", Match::pattern, Target::tickets, "Auftrag abfragen", true),
        service(GET, "/jobs/{id}/result", Match::pattern, Target::tickets, "Ergebnis abholen", true),
        service(DELETE, "/jobs/{id}", Match::pattern, Target::tickets, "Auftrag abbrechen", true),
        service(GET, "/models", Match::exact, Target::modelList, "Anlässe abfragen", true),
        service(GET, "/health", Match::exact, Target::health, "Zustand", false),
        // Open routes beside them.
        only(GET, "/", Match::exact, Target::health, false),
        pairing(),
        only(GET, "/openapi.json", Match::exact, Target::openAPI, false),
        only(GET, "/docs", Match::exact, Target::docs, false),
        only(GET, "/docs/", Match::exact, Target::docs, false),
        // The ticket list; every other ticket path goes to the tickets.
        only(GET, "/jobs", Match::exact, Target::tickets, true),
        plumbing(ANY, "/jobs/", Match::prefix, Target::tickets, true),
        // The OpenAI-compatible routes.
        only(GET, "/v1/models", Match::exact, Target::modelList, true),
        plumbing(GET, "/v1/models/", Match::prefix, Target::model, true),
        openAI("/v1/chat/completions", Target::text, "Text generieren", Occasion::text, true),
        openAI("/v1/images/generations", Target::image, "Bild generieren", Occasion::image, true),
        openAI("/v1/audio/speech", Target::speech, "Sprache generieren", Occasion::speech, true),
        openAI("/v1/audio/transcriptions", Target::transcription, "Sprache erkennen", Occasion::transcription, true),
        openAI("/v1/audio/music", Target::music, "Musik generieren", Occasion::music, true),
        only(GET, "/files/", Match::prefix, Target::files, true),
        // Everything else under /v1 goes to the text engine as it is.
        plumbing(ANY, "/v1/", Match::prefix, Target::text, true),
    };
    nameAllowedMethods(rows);
    return rows;
}

} // namespace

const QList<Route> &all()
{
    static const QList<Route> rows = build();
    return rows;
}

QList<Route> documented()
{
    QList<Route> list;
    for (const Route &route : all())
        if (route.documented)
            list.append(route);
    return list;
}

QString taskTitle(Occasion occasion)
{
    for (const Route &route : all())
        if (route.documented && route.occasion == occasion)
            return route.title;
    return {};
}

QString tag(const Route &route)
{
    return route.occasion ? taskTitle(*route.occasion) : QStringLiteral("Dienst");
}

QString operationId(const QString &path, const QString &method)
{
    QStringList words;
    for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts))
        words.append(piece == QLatin1String("{id}") ? QStringLiteral("byId") : piece);
    if (method != POST)
        words.prepend(method.toLower());
    if (words.isEmpty())
        return QStringLiteral("root");
    QString id = words.takeFirst();
    for (const QString &word : words)
        id += word.left(1).toUpper() + word.mid(1);
    return id;
}

} // namespace RouteList
