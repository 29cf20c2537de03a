/*
 * Sends one chat/completions request per writing task and returns the model's cleaned text. The
 * task methods build a user message and pass a fixed system prompt and temperature to
 * completeWith, which takes its own copy of the writer, checks the address, may start the built-in
 * text engine, sends the body from requestBody, checks the reply and runs cleanAnswer. make and
 * forDefaultTextRole take engine and model from the configured roles; musicCaption and
 * reviseMusicCaption add the instrumental tag on top. Failures arrive as WriterError or
 * WorkerError, and currentErrorText turns the active one into text.
 */
#include "core/engines/text/PromptWriter.h"

#include "core/service/ImageStyles.h"
#include "core/config/Role.h"
#include "core/engines/WorkerError.h"
#include "core/engines/text/ChatReasoning.h"
#include "core/net/BoundedReply.h"
#include "core/net/Network.h"
#include "core/platform/JsonForms.h"

#include <QNetworkRequest>
#include <QUrl>

using json = nlohmann::ordered_json;

PromptWriter::WriterError::WriterError(Case kind, QString payload)
    : m_case(kind), m_payload(std::move(payload))
{
    // The UTF-8 form is stored in the object so what() can return a pointer that stays valid as
    // long as the error does.
    m_utf8 = description().toUtf8();
}

QString PromptWriter::WriterError::description() const
{
    switch (m_case) {
    case Case::badURL: return QStringLiteral("Ungültige Adresse für LM Studio: ") + m_payload;
    case Case::server: return QStringLiteral("LM Studio: ") + m_payload;
    case Case::empty: return QStringLiteral("LM Studio hat keinen Prompt geliefert.");
    }
    // Reached only for a value outside the three enumerators; gives an empty text.
    return {};
}

const QList<QPair<QString, QString>> &PromptWriter::styles() { return ImageStyles::all(); }

QString PromptWriter::imageSystemPrompt()
{
    return QStringLiteral(
        "Du schreibst Prompts für das Bildmodell FLUX.1. Der Nutzer beschreibt auf Deutsch, was auf dem Bild sein soll. Antworte ausschließlich mit dem fertigen Prompt auf Englisch – ohne Einleitung, ohne Anführungszeichen, ohne Aufzählung.\n"
        "\n"
        "So sieht ein guter Prompt aus:\n"
        "- ein zusammenhängender Absatz, 40 bis 90 Wörter\n"
        "- zuerst das Hauptmotiv, dann Umgebung, Licht, Stimmung, Bildausschnitt, Stil\n"
        "- konkret und sichtbar beschreiben, keine Gefühle ohne Bild dahinter\n"
        "- keine Negativ-Anweisungen („no …“), keine Gewichtungen, keine Parameter\n"
        "- soll Text im Bild stehen, den genauen Wortlaut in Anführungszeichen setzen\n"
        "- Text im Bild (Titel, Schlagzeilen, Unterzeilen, Beschriftungen, Schilder) wird     NIE übersetzt und nie auf Englisch erfunden: Jedes Wort darin ist Deutsch (oder die     Sprache der Beschreibung), mit Umlauten. Den Prompt beendest du dann mit dem Satz     „All text in the image is in German.“ Nur wenn der Nutzer ausdrücklich eine andere     Sprache verlangt, gilt diese – dann den Satz entsprechend.\n"
        "- Menschen ohne Namen realer Personen beschreiben");
}

QString PromptWriter::speechSystemPrompt()
{
    return QStringLiteral(
        "Du überarbeitest einen Text, der anschließend vorgelesen wird. Setze den Änderungswunsch um und ändere sonst nichts. Bleib in der Sprache des bisherigen Textes, außer der Wunsch verlangt eine andere. Antworte ausschließlich mit dem neuen Text – ohne Einleitung, ohne Anführungszeichen, ohne Erklärung.");
}

QString PromptWriter::musicSystemPrompt()
{
    return QStringLiteral(
        "You write captions for the text-to-music model MiniMax Music 3. The user describes the music they want, in any language. Answer only with the caption in English – no introduction, no quotes, no list.\n"
        "\n"
        "A good caption:\n"
        "- 25 to 60 words, comma-separated musical phrases, not sentences addressed to anyone\n"
        "- genre and subgenre first, then era or sound source, lead and backing instruments,   rhythm and drums, tempo as BPM, mood and energy, structure (e.g. seamless loop, short intro)\n"
        "- concrete sounds instead of purposes: for \"music for a retro arcade game\" write   8-bit chiptune, square wave lead, fast arpeggios, noise-channel drums – not \"game music\"\n"
        "- if instrumental, end with: instrumental, no vocals, no singing\n"
        "- if with vocals, name the voice (e.g. bright female vocal), never lyrics");
}

namespace {

// The first Unicode scalar of the text is one of the quote marks the answers wrap themselves in.
bool isQuoteMark(char32_t c)
{
    // Covers straight double and single quotes and the typographic U+201C, U+201D and U+201E; the
    // two ends need not match, so an opening low quote closed by a high one counts.
    return c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u201D' || c == U'\u201E';
}

// Spaces and tabs only (line breaks stay).
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Takes error.message when error is an object, or error itself when it is a string; any other
// body, non-JSON included, gives "Status" and the number, such as "Status 503".
QString messageOfErrorBody(const QByteArray &body, int status)
{
    const json object = JsonForms::parseOrDiscarded(body);
    if (!object.is_discarded() && object.is_object()) {
        if (const auto error = object.find("error"); error != object.end()) {
            if (error->is_object()) {
                if (const auto message = error->find("message"); message != error->end() && message->is_string())
                    return QString::fromStdString(message->get<std::string>());
            } else if (error->is_string()) {
                return QString::fromStdString(error->get<std::string>());
            }
        }
    }
    return QStringLiteral("Status ") + QString::number(status);
}

QCoro::Task<QString> completeWith(PromptWriter writer, QString user, QString system, double temperature)
{
    const QByteArray body = writer.requestBody(user, system, temperature);
    // Exactly one slash is ensured before the route, so a base with or without a trailing slash
    // yields the same address.
    QString address = writer.baseURL;
    if (!address.endsWith(u'/'))
        address += u'/';
    address += QStringLiteral("chat/completions");
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Rejected before any network work: an invalid URL, one without a host, or a scheme other than
    // http and https; the error carries the base as configured, not the joined address.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw PromptWriter::WriterError::badURL(writer.baseURL);

    QNetworkRequest request(url);
    // 120 seconds become the 120000 ms Qt expects; the timeout counts time without any data
    // transferred.
    request.setTransferTimeout(PromptWriter::timeoutSeconds * 1000);
    request.setRawHeader("Content-Type", "application/json");
    if (writer.engine) {
        writer.engine->authorize(request);
        // Only the built-in engine is started, and only when a start callback was given; a failed
        // start propagates out of this task.
        if (writer.startTextEngine && writer.engine->kind == EngineKind::tessroText)
            co_await writer.startTextEngine();
    }
    // The body is read up to maxAnswerBytes (1 MiB); a larger answer is reported through tooLarge.
    const BoundedReply reply = co_await BoundedReply::send(Network::shared(), request, body, PromptWriter::maxAnswerBytes);
    if (reply.tooLarge)
        throw WorkerError(QStringLiteral("Die Antwort des Textmodells ist zu groß (über 1 MiB)."));
    // Status 0 means no HTTP reply arrived, so the transport's own error text is used.
    if (reply.status == 0)
        throw WorkerError(reply.errorText);
    if (reply.status < 200 || reply.status > 299)
        throw PromptWriter::WriterError::server(messageOfErrorBody(reply.body, reply.status));

    // Each structural check below throws the same unreadable-answer error; a missing or non-string
    // content leaves content empty, which ends as WriterError::empty after cleaning.
    const json answer = JsonForms::parseOrDiscarded(reply.body);
    if (answer.is_discarded())
        throw WorkerError(QStringLiteral("Die Antwort des Textmodells ist kein JSON."));
    const auto unreadable = [] { return PromptWriter::WriterError::server(QStringLiteral("Antwort nicht lesbar.")); };
    if (!answer.is_object())
        throw unreadable();
    const auto choices = answer.find("choices");
    if (choices == answer.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        throw unreadable();
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object())
        throw unreadable();
    QString content;
    if (const auto text = message->find("content"); text != message->end() && text->is_string())
        content = QString::fromStdString(text->get<std::string>());
    const QString cleaned = PromptWriter::cleanAnswer(content);
    if (cleaned.isEmpty())
        throw PromptWriter::WriterError::empty();
    co_return cleaned;
}

}  // namespace

// Always asks for reasoning_effort none; applyReasoning then rewrites it for engines that read
// enable_thinking, so it must run after the body is built.
QByteArray PromptWriter::requestBody(const QString &user, const QString &system, double temperature) const
{
    json body = {{"model", model.toStdString()},
                 {"temperature", temperature},
                 {"max_tokens", maxTokens},
                 {"reasoning_effort", "none"},
                 {"messages",
                  json::array({{{"role", "system"}, {"content", system.toStdString()}},
                               {{"role", "user"}, {"content", user.toStdString()}}})}};
    ChatReasoning::applyReasoning(body, engine);
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<QString> PromptWriter::complete(QString user, QString system, double temperature) const
{
    // completeWith takes the writer by value, so the running task keeps its own copy and does not
    // depend on this object.
    return completeWith(*this, std::move(user), std::move(system), temperature);
}

QCoro::Task<QString> PromptWriter::writeImagePrompt(QString description, QString style) const
{
    const QString phrase = ImageStyles::phrase(style);
    QString user = QStringLiteral("Beschreibung: ") + description;
    // An empty phrase from ImageStyles::phrase adds no style line.
    if (!phrase.isEmpty())
        user += QStringLiteral("\nStil: ") + phrase;
    // Image prompts use temperature 0.8; the speech and music tasks use 0.4.
    return completeWith(*this, user, imageSystemPrompt(), 0.8);
}

QCoro::Task<QString> PromptWriter::reviseSpeechText(QString current, QString wish) const
{
    return completeWith(*this, QStringLiteral("Bisheriger Text:\n") + current + QStringLiteral("\n\nÄnderungswunsch: ") + wish,
                        speechSystemPrompt(), 0.4);
}

QCoro::Task<QString> PromptWriter::writeMusicCaption(QString description, bool instrumental) const
{
    const QString user = QStringLiteral("Wunsch: ") + description
                         + (instrumental ? QStringLiteral("\nOhne Gesang (instrumental).")
                                         : QStringLiteral("\nMit Gesang – der Liedtext kommt getrennt."));
    return completeWith(*this, user, musicSystemPrompt(), 0.4);
}

std::optional<PromptWriter> PromptWriter::make(TextEngineStart start)
{
    // The fast role is used when it exists, else the default role for text.
    const Role role = Roles::named(QStringLiteral("text-generate-fast")).value_or(Roles::defaultRole(Occasion::text));
    const Engine engine = role.resolvedEngine();
    // A non-chat engine cannot answer chat/completions, so no writer is made and callers go on
    // without one.
    if (!EngineKinds::isChatEngine(engine.kind))
        return std::nullopt;
    return PromptWriter{engine.apiBase(), role.model, engine, std::move(start)};
}

QString PromptWriter::currentErrorText()
{
    // The bare throw rethrows the exception currently being handled; called outside a catch block
    // it ends the program through std::terminate.
    try {
        throw;
    } catch (const WriterError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

PromptWriter PromptWriter::forDefaultTextRole(TextEngineStart start)
{
    const auto [base, model, engine] = Roles::defaultTextTarget();
    return PromptWriter{base, model, engine, std::move(start)};
}

QString PromptWriter::withInstrumentalTag(const QString &caption, bool instrumental)
{
    // Captions already saying no vocals are left alone. Otherwise the tag follows a space after a
    // final period and a comma elsewhere: "Lo-fi beat." becomes "Lo-fi beat. instrumental, no
    // vocals, no singing", "Lo-fi beat" becomes "Lo-fi beat, instrumental, no vocals, no singing".
    if (!instrumental || caption.toLower().contains(QLatin1String("no vocals")))
        return caption;
    return caption + (caption.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(", "))
           + QStringLiteral("instrumental, no vocals, no singing");
}

QCoro::Task<QString> PromptWriter::musicCaption(QString description, QString lyrics, bool enhance, TextEngineStart start,
                                                Asking asking)
{
    // Blank or whitespace-only lyrics mean an instrumental piece.
    const bool instrumental = lyrics.trimmed().isEmpty();
    QString caption = description;
    if (enhance) {
        if (auto writer = make(std::move(start))) {
            // make always fills engine, so it can be dereferenced; the asking request's marks and
            // id are set on this writer's copy only.
            writer->engine->via = asking.via;
            writer->engine->requestID = asking.requestID;
            try {
                const QString written = co_await writer->writeMusicCaption(description, instrumental);
                if (!written.isEmpty())
                    caption = written;
            } catch (...) {
                // The text model is a help, never a condition: the description stays.
            }
        }
    }
    co_return withInstrumentalTag(caption, instrumental);
}

QCoro::Task<QString> PromptWriter::reviseMusicCaption(QString current, QString wish, QString lyrics, QStringList earlier,
                                                      TextEngineStart start)
{
    const bool instrumental = lyrics.trimmed().isEmpty();
    // value_or evaluates its argument first, so forDefaultTextRole runs even when make succeeds;
    // its writer is used only when make finds no chat engine.
    const PromptWriter writer = make(start).value_or(forDefaultTextRole(start));
    const QString user
        = requestHistory(earlier, QStringLiteral("Original request"), QStringLiteral("Then requested"))
          + QStringLiteral("Current caption:\n") + current + QStringLiteral("\n\nRequested change: ") + wish
          + QStringLiteral("\nChange only what the request asks for. Keep genre, instruments and everything else – "
                           "including what earlier requests changed – unless the request says otherwise.")
          + (instrumental ? QStringLiteral("\nStill instrumental.") : QStringLiteral("\nWith vocals – the lyrics come separately."));
    // Unlike musicCaption, a failure here propagates to the caller.
    const QString revised = co_await completeWith(writer, user, musicSystemPrompt(), 0.4);
    co_return withInstrumentalTag(revised, instrumental);
}

// For wishes A and B with first "Original request" and later "Then requested": "Original request:
// A\nThen requested: B\n\n"; the trailing blank line separates the history from what follows.
QString PromptWriter::requestHistory(const QStringList &wishes, const QString &first, const QString &later)
{
    if (wishes.isEmpty())
        return {};
    QStringList lines;
    for (qsizetype i = 0; i < wishes.size(); ++i)
        lines << (i == 0 ? first : later) + QStringLiteral(": ") + wishes.at(i);
    return lines.join(u'\n') + QStringLiteral("\n\n");
}

// Drops everything through the first </think>, trims, strips the listed prefixes in order (one
// after another can apply, as "Prompt:" then "prompt:"), and removes one enclosing pair of quote
// marks.
QString PromptWriter::cleanAnswer(QString text)
{
    const QString think = QStringLiteral("</think>");
    if (const qsizetype at = text.indexOf(think); at >= 0)
        text = text.mid(at + think.size());
    text = text.trimmed();
    for (const QString &prefix : {QStringLiteral("Prompt:"), QStringLiteral("prompt:"), QStringLiteral("**Prompt:**")}) {
        if (text.startsWith(prefix))
            text = trimmedBlanks(text.mid(prefix.size()));
    }
    // Works on Unicode scalars, so dropping the first and last never splits a surrogate pair; a
    // lone quote mark (one scalar) is kept.
    const QList<uint> scalars = text.toUcs4();
    if (scalars.size() >= 2 && isQuoteMark(scalars.first()) && isQuoteMark(scalars.last()))
        text = QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData() + 1), scalars.size() - 2);
    return text.trimmed();
}

