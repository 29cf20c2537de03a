/*
 * Maps each Occasion to its raw name, its German title and its task route, and maps a raw name
 * back to a case. fromRaw walks all() and compares each case's rawValue, so a new case has to be
 * added to the list in all() and to every switch before it can be parsed back. baseName builds a
 * file-friendly token from routePath, so it follows any change to a route.
 */
#include "core/config/Occasion.h"

namespace Occasions {

const QList<Occasion> &all()
{
    // A function-local static, built once on first use and shared by every caller; this order is
    // the order that fromRaw and other callers iterate in.
    static const QList<Occasion> list{Occasion::text, Occasion::image, Occasion::vision,
                                      Occasion::speech, Occasion::transcription, Occasion::music};
    return list;
}

QString rawValue(Occasion occasion)
{
    switch (occasion) {
    case Occasion::text: return QStringLiteral("text");
    case Occasion::image: return QStringLiteral("image");
    case Occasion::vision: return QStringLiteral("vision");
    case Occasion::speech: return QStringLiteral("speech");
    case Occasion::transcription: return QStringLiteral("transcription");
    case Occasion::music: return QStringLiteral("music");
    }
    // Reached only for a value outside the declared cases, for example one cast from an integer;
    // the empty string it returns matches no case in fromRaw.
    return QString();
}

std::optional<Occasion> fromRaw(const QString &raw)
{
    // The match is exact and case-sensitive: "text" gives Occasion::text, while "Text" or " text"
    // give nullopt.
    for (Occasion o : all())
        if (rawValue(o) == raw)
            return o;
    return std::nullopt;
}

QString title(Occasion occasion)
{
    switch (occasion) {
    case Occasion::text: return QStringLiteral("Text generieren");
    case Occasion::image: return QStringLiteral("Bild generieren");
    case Occasion::vision: return QStringLiteral("Bild erkennen");
    case Occasion::speech: return QStringLiteral("Sprache generieren");
    case Occasion::transcription: return QStringLiteral("Sprache erkennen");
    case Occasion::music: return QStringLiteral("Musik generieren");
    }
    return QString();
}

bool isText(Occasion occasion) { return occasion == Occasion::text || occasion == Occasion::vision; }

QString routePath(Occasion occasion)
{
    switch (occasion) {
    case Occasion::text: return QStringLiteral("/text/generate");
    case Occasion::image: return QStringLiteral("/image/generate");
    case Occasion::vision: return QStringLiteral("/image/recognize");
    case Occasion::speech: return QStringLiteral("/speech/generate");
    case Occasion::transcription: return QStringLiteral("/speech/recognize");
    case Occasion::music: return QStringLiteral("/music/generate");
    }
    return QString();
}

QString baseName(Occasion occasion)
{
    // Example: "/speech/recognize" loses its leading "/" and then becomes "speech-recognize".
    QString path = routePath(occasion);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.replace(u'/', u'-');
}

} // namespace Occasions
