/*
 * Builds the example request texts shown to users: the fixed task examples for a base address, the
 * same text with an authorization line added, and a request for a named role whose path and body
 * end come from its occasion. Each text is "POST " plus address and path, a line break, then a
 * JSON body.
 */
#include "core/config/UsageExamples.h"

#include "core/config/Role.h"

namespace UsageExamples {

QList<Example> service(const QString &baseURL)
{
    // Captures baseURL by reference, which holds because the lambda is only used inside this call.
    const auto make = [&](const char *label, const char *path, const char *body) {
        return Example{QString::fromUtf8(label),
                       QStringLiteral("POST ") + baseURL + QString::fromUtf8(path) + u'\n' + QString::fromUtf8(body)};
    };
    return {
        make("Text generieren", "/text/generate", R"({"prompt": "Fasse zusammen: …"})"),
        make("Bild generieren", "/image/generate", R"({"prompt": "a lighthouse at sunset", "size": "1024x1024"})"),
        make("Bild erkennen", "/image/recognize", R"({"prompt": "Was steht auf der Rechnung?", "file": "<PDF als Base64>"})"),
        make("Sprache generieren", "/speech/generate", R"({"text": "Guten Tag!", "voice": "anna", "language": "de"})"),
        make("Sprache erkennen", "/speech/recognize", R"({"audio": "<MP3 als Base64>"})"),
        make("Musik generieren", "/music/generate",
             R"({"prompt": "upbeat pop, female vocal", "lyrics": "[verse]\n…", "duration": 60})"),
    };
}

// Splits at the first line break only: "POST /x\n{...}" becomes two pieces, and the header goes
// between them. Empty pieces are dropped, so an empty text gives the header line alone, and a text
// without a break gets the header after it.
QString withAuthorization(const QString &text)
{
    QStringList pieces;
    const qsizetype br = text.indexOf(u'\n');
    if (br < 0) {
        pieces << text;
    } else {
        pieces << text.left(br) << text.mid(br + 1);
    }
    pieces.removeAll(QString());
    // min keeps the insert position valid when no piece is left, so the header then goes in at
    // position 0.
    pieces.insert(std::min<qsizetype>(1, pieces.size()), QStringLiteral("Authorization: Bearer <Schlüssel der Anwendung>"));
    return pieces.join(u'\n');
}

QString bodyTail(Occasion occasion)
{
    switch (occasion) {
    case Occasion::text: return QStringLiteral(R"(, "prompt": "…"})");
    case Occasion::image: return QStringLiteral(R"(, "prompt": "…"})");
    case Occasion::vision: return QStringLiteral(R"(, "prompt": "Was ist zu sehen?", "image": "<Base64>"})");
    case Occasion::speech: return QStringLiteral(R"(, "text": "…"})");
    case Occasion::transcription: return QStringLiteral(R"(, "audio": "<Base64>"})");
    case Occasion::music: return QStringLiteral(R"(, "prompt": "…", "lyrics": "[verse]\n…"})");
    }
    return {};
}

QString roleRequest(const Role &role, const QString &baseURL)
{
    // bodyTail starts with a comma and ends with the closing brace, so this yields one JSON object
    // such as {"model": "x", "prompt": "…"}.
    return QStringLiteral("POST ") + baseURL + Occasions::routePath(role.occasion) + u'\n'
        + QStringLiteral(R"({"model": ")") + role.name + u'"' + bodyTail(role.occasion);
}

} // namespace UsageExamples
