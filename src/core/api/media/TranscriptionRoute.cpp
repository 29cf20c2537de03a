/*
 * Serves speech recognition through the MediaRoute steps without queuing a job. In parse,
 * TranscriptionSteps reads either a multipart form or a Base64 JSON body into a MultipartForm, and
 * check takes its "file" part. prepare writes the recording to a new temporary file, and answer
 * passes that file's path to the local engines' transcribe, answering with plain text or JSON. The
 * TemporaryFile member holds the path from the moment the write succeeds, so the file is removed
 * when the steps object is destroyed. The naming helpers keep the client's filename within one
 * path component and within a file name's byte limit.
 */
#include "core/api/media/TranscriptionRoute.h"
#include "core/api/media/MediaRoute.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "core/api/media/MultipartForm.h"
#include "core/config/Role.h"
#include "core/platform/JsonForms.h"
#include "core/platform/Offload.h"
#include "core/platform/StrictBase64.h"
#include "core/gateway/ApiStore.h"
#include "core/service/JobStore.h"
#include "core/service/LocalEngines.h"
#include "core/service/RequestLog.h"
#include "core/gateway/RouteHelpers.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace TranscriptionRoute {

using json = nlohmann::ordered_json;

namespace {

// 100 code points are allowed for the client's part of the name, and 255 bytes for the whole file
// name.
constexpr qsizetype maxNameCharacters = 100;
constexpr qsizetype maxFileNameBytes = 255;

ApiError badRequest(const QString &message) { return ApiError(400, message); }

// The temporary file of one request: removed whatever way the request ends.
struct TemporaryFile {
    QString path;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (!path.isEmpty())
            removeTemporaryFile(path);
    }
};

// Creates `path` exclusively with mode 0600 and writes the bytes; false when
// anything fails (a partly written file is removed).
bool writeExclusive(const QString &path, const QByteArray &bytes)
{
    // O_EXCL makes the open fail if the path already exists, so an existing file or link is never
    // written into; mode 0600 leaves the recording to its owner, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QFile file;
    // On success QFile owns the descriptor and closes it; on failure the descriptor is closed here
    // and the empty file is removed.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(path);
        return false;
    }
    // A short write or a failed flush counts as a failure and removes the partly written file.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written)
        QFile::remove(path);
    return written;
}

// The first `count` characters (whole code points) of a text.
QString leftCodePoints(const QString &text, qsizetype count)
{
    // Converting to UCS-4 makes a surrogate pair one point, so a cut never splits a character.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), count);
}

qsizetype codePointCount(const QString &text) { return text.toUcs4().size(); }

// Stem and extension cut so that the name has at most `limit` code points and
// at most `bytes` UTF-8 bytes, the extension kept whole when it fits.
QString cutKeepingExtension(const QString &name, qsizetype limit, qsizetype bytes)
{
    // A dot at position 0, as in ".wav", does not start an extension, so the whole name is then
    // the stem.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // When the extension alone fills either limit, the whole name is cut from the front and loses
    // its extension; with limit 100, a 120-code-point extension leaves the first 100 code points.
    if (codePointCount(extension) >= limit || extension.toUtf8().size() >= bytes) {
        QString cut = leftCodePoints(name, limit);
        // Drops one code point per round until the UTF-8 size fits the byte room.
        while (!cut.isEmpty() && cut.toUtf8().size() > bytes)
            cut = leftCodePoints(cut, codePointCount(cut) - 1);
        return cut;
    }
    QString stem = dot > 0 ? name.left(dot) : name;
    // With limit 100, a 150-code-point stem with ".wav" keeps 96 stem code points plus ".wav".
    stem = leftCodePoints(stem, limit - codePointCount(extension));
    // Multi-byte characters may still overflow the byte room, so the stem shrinks one code point
    // at a time, possibly down to empty.
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > bytes)
        stem = leftCodePoints(stem, codePointCount(stem) - 1);
    return stem + extension;
}

}  // namespace

QString sniffAudioFormat(const QByteArray &data)
{
    // Only the first 12 bytes are examined; the "ftyp" tag is matched at offset 4, where the MP4
    // family places it.
    const QByteArray head = data.left(12);
    if (bytesMatch(QStringLiteral("RIFF"), 0, head))
        return QStringLiteral("wav");
    if (bytesMatch(QStringLiteral("fLaC"), 0, head))
        return QStringLiteral("flac");
    if (bytesMatch(QStringLiteral("OggS"), 0, head))
        return QStringLiteral("ogg");
    if (bytesMatch(QStringLiteral("ftyp"), 4, head))
        return QStringLiteral("m4a");
    // Anything not recognised, empty data included, is named mp3.
    return QStringLiteral("mp3");
}

QString safeFileName(const QString &filename)
{
    // Only the part after the last "/" is kept; backslashes are then removed rather than treated
    // as separators, so "a\b.wav" becomes "ab.wav".
    QString name = filename.section(u'/', -1);
    name.removeIf([](QChar c) { return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control; });
    // The file is named "tessro-" + a UUID + "-" + this name.
    const qsizetype room = maxFileNameBytes - qsizetype(QStringLiteral("tessro-%1-").arg(QUuid().toString(QUuid::WithoutBraces)).size());
    name = cutKeepingExtension(name, maxNameCharacters, room);
    // An empty result, for example from a name made only of control characters, becomes "audio".
    return name.isEmpty() ? QStringLiteral("audio") : name;
}

namespace {

// The recording and the fields of a request: its multipart form, or a JSON
// object with "audio" in Base64 (and "filename", "model", "language",
// "response_format"); nullopt when it is neither. Touches nothing but the
// request, so it may run on a worker thread.
std::optional<MultipartForm> recordingForm(const HttpRequest &request)
{
    // A multipart body wins; JSON is tried only when the multipart parse gives nothing.
    if (std::optional<MultipartForm> form = MultipartForm::parse(request))
        return form;
    const json body = JsonForms::parseOrDiscarded(request.body);
    // A body that is not a JSON object, or that has no string "audio", yields nullopt.
    if (!body.is_object())
        return std::nullopt;
    const std::optional<QString> audio = stringMember(body, "audio");
    if (!audio)
        return std::nullopt;
    QByteArray text = audio->toUtf8();
    // A data URL prefix such as "data:audio/wav;base64," is dropped up to the first comma; without
    // a comma the text is decoded as it stands.
    if (text.startsWith("data:")) {
        const qsizetype comma = text.indexOf(',');
        if (comma >= 0)
            text = text.mid(comma + 1);
    }
    // Invalid Base64 rejects the whole body, not just this field.
    const std::optional<QByteArray> bytes = decodeStrictBase64(text);
    if (!bytes)
        return std::nullopt;
    QString filename = stringMember(body, "filename").value_or(QStringLiteral("aufnahme"));
    const QString last = filename.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // An extension is added when the last component has no dot or ends in one: "aufnahme" with WAV
    // bytes becomes "aufnahme.wav", and "clip." becomes "clip..wav".
    if (dot < 0 || dot == last.size() - 1)
        filename += u'.' + sniffAudioFormat(*bytes);
    MultipartForm form;
    // The recording is stored under "file", so both body shapes look the same to check.
    form.files.insert(QStringLiteral("file"), MultipartForm::File{filename, *bytes});
    // Only these three keys are copied, and only when their values are strings.
    for (const char *key : {"model", "language", "response_format"})
        if (const auto value = stringMember(body, key))
            form.fields.insert(QString::fromLatin1(key), *value);
    return form;
}

// The transcription kind's steps: the recording goes to the local audio
// service through a private temporary file; no job is queued.
class TranscriptionSteps final : public MediaRoute::Steps {
public:
    TranscriptionSteps() : Steps(QStringLiteral("Sprache erkennen"), Occasion::transcription) {}

    QCoro::Task<void> parse(const HttpRequest &request) override
    {
        // Splitting a form or decoding Base64 of a large body runs on a worker thread.
        const HttpRequest received = request;
        auto reading = Offload::ifLarge(request.body, [received] { return recordingForm(received); });
        form = co_await std::move(reading);
        if (!form)
            throw badRequest(QStringLiteral(
                "Erwartet wird JSON mit \"audio\" (Base64) oder multipart/form-data mit dem Feld \"file\"."));
    }

    std::optional<QString> check(const HttpRequest &) override
    {
        // A form without a "file" part is refused, even when other files were sent.
        const auto file = form->files.constFind(QStringLiteral("file"));
        if (file == form->files.constEnd())
            throw badRequest(QStringLiteral("Die Tondatei fehlt."));
        recording = *file;
        const auto modelField = form->fields.constFind(QStringLiteral("model"));
        return modelField == form->fields.constEnd() ? std::nullopt : std::optional<QString>(*modelField);
    }

    QCoro::Task<void> prepare(const HttpRequest &, const Role &role, QPointer<JobStore>) override
    {
        // The body's language wins even when empty; the role's applies only when non-empty;
        // otherwise language stays nullopt and is passed to transcribe as such.
        if (const auto given = form->fields.constFind(QStringLiteral("language")); given != form->fields.constEnd())
            language = *given;
        else if (role.language && !role.language->isEmpty())
            language = role.language;
        // Without "response_format" the answer is JSON; only "text" gives plain text.
        responseFormat = form->fields.value(QStringLiteral("response_format"), QStringLiteral("json"));

        // A fresh UUID keeps each request's name distinct, and safeFileName keeps the whole name
        // within 255 bytes.
        const QString path = QDir::tempPath() + QStringLiteral("/tessro-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                             + u'-' + safeFileName(recording.filename);
        const QByteArray data = recording.data;
        auto writing = Offload::ifLarge(data.size(), [path, data] { return writeExclusive(path, data); });
        const bool written = co_await std::move(writing);
        if (!written)
            throw ApiError(500, QStringLiteral("Datei konnte nicht abgelegt werden."));
        // The path is recorded only after a successful write, so a failed write leaves the
        // destructor nothing to remove.
        temporary.path = path;
    }

    QString detail(const Role &role) const override
    {
        return role.name + QStringLiteral(" \u00b7 ") + safeFileName(recording.filename);
    }

    QCoro::Task<HttpResponse> answer(MediaRoute::Served served) override
    {
        QPointer<JobStore> store = served.store;
        QString text;
        std::optional<QString> reported;
        std::optional<QString> failure;
        LocalEngines *engines = served.context.localEngines;
        // Without local engines there is nothing to transcribe with, and this is reported as the
        // service ending.
        if (!engines)
            throw ApiError::serviceEnding();
        try {
            // An exception is kept as text and reported only after the store check below, so a
            // store that has gone takes precedence over an engine error.
            std::tie(text, reported) = co_await engines->transcribe(served.role.model, temporary.path, language);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!store)
            throw ApiError::serviceEnding();
        if (failure)
            throw failedWork(served.context, served.entry, ApiError(500, *failure));
        // The log line is closed with the language the engine reported, if any.
        if (served.context.requestLog)
            served.context.requestLog->finishRequest(served.entry, 200, reported);
        if (responseFormat == QLatin1String("text")) {
            HttpResponse answer;
            answer.status = 200;
            answer.contentType = QStringLiteral("text/plain; charset=utf-8");
            answer.body = text.toUtf8();
            co_return answer;
        }
        // The language is JSON null when the engine reported none, for example
        // {"text":"hallo","language":null}.
        const json answer = {{"text", text.toStdString()},
                             {"language", reported ? json(reported->toStdString()) : json(nullptr)}};
        co_return HttpResponse::json(QByteArray::fromStdString(answer.dump()), 200);
    }

private:
    std::optional<MultipartForm> form;
    MultipartForm::File recording;
    std::optional<QString> language;
    QString responseFormat;
    // Removes the recording's temporary file when the steps object is destroyed.
    TemporaryFile temporary;
};

}  // namespace

QCoro::Task<HttpResponse> runTranscriptionRoute(HttpRequest request, QString client, QPointer<JobStore> store,
                                                RequestContext context, MediaDispatch::Walk walk)
{
    return MediaRoute::run(std::make_unique<TranscriptionSteps>(), std::move(request), std::move(client), store,
                           std::move(context), std::move(walk));
}

}  // namespace TranscriptionRoute
