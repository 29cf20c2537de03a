#include "core/gateway/RouteList.h"

#include <QStringList>

namespace RouteList {

namespace {

const QString POST = QStringLiteral("POST");

const QString onlyPost = QStringLiteral(" wird hier nicht unterstuetzt \u2013 bitte POST.");
const QString notHere = QStringLiteral(" wird hier nicht unterstuetzt.");

bool segmentsFit(const QString &pattern, const QString &path)
{
    // Segment by segment, without splitting either text into a list.
    const auto want = QStringView(pattern).tokenize(u'/');
    const auto have = QStringView(path).tokenize(u'/');
    auto w = want.begin(), h = have.begin();
    for (; w != want.end() && h != have.end(); ++w, ++h) {
        if (*w == u"{id}") {
            if ((*h).isEmpty())
                return false;
        } else if (*w != *h) {
            return false;
        }
    }
    return w == want.end() && h == have.end();
}

bool pathFits(const Route &route, const QString &path)
{
    switch (route.match) {
    case Match::exact: return path == route.path;
    case Match::prefix: return path.startsWith(route.path);
    case Match::pattern: return segmentsFit(route.path, path);
    case Match::any: return true;
    }
    return false;
}

} // namespace

Route task(const char *path, Target target, Handler handler, const char *title, Occasion occasion, Returns returns,
           const char *fileField, const QString &upstream)
{
    Route r;
    r.method = POST;
    r.path = QString::fromLatin1(path);
    r.target = target;
    r.handler = std::move(handler);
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

Route service(const QString &method, const char *path, Match match, Target target, Handler handler, const char *title,
              bool needsKey)
{
    Route r;
    r.method = method;
    r.path = QString::fromLatin1(path);
    r.match = match;
    r.target = target;
    r.handler = std::move(handler);
    r.title = QString::fromUtf8(title);
    r.needsKey = needsKey;
    r.documented = true;
    return r;
}

Route openAI(const char *path, Target target, Handler handler, const char *title, Occasion occasion,
             bool refusesOtherMethods)
{
    Route r;
    r.method = POST;
    r.path = QString::fromLatin1(path);
    r.target = target;
    r.handler = std::move(handler);
    r.title = QString::fromUtf8(title);
    r.occasion = occasion;
    r.async = true;
    r.wrongMethod = refusesOtherMethods ? notHere : QString();
    return r;
}

Route plumbing(const QString &method, const char *path, Match match, Target target, Handler handler, bool needsKey)
{
    Route r;
    r.method = method;
    r.path = QString::fromLatin1(path);
    r.match = match;
    r.target = target;
    r.handler = std::move(handler);
    r.needsKey = needsKey;
    return r;
}


QList<Route> documented()
{
    QList<Route> list;
    for (const Route &route : all())
        if (route.documented)
            list.append(route);
    return list;
}

Found find(const QString &method, const QString &path)
{
    for (const Route &route : all()) {
        if (!pathFits(route, path))
            continue;
        if (route.method.isEmpty() || route.method == method)
            return {&route, false};
        if (!route.wrongMethod.isEmpty())
            return {&route, true};
    }
    return {};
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
