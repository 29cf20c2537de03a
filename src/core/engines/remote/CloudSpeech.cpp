// Speech through a remote service's "chat/completions" with audio output.
#include "core/config/EnginePlatform.h"
#include "core/engines/remote/CloudImages.h"
#include "core/platform/DataFolder.h"
#include "core/platform/WholeFile.h"

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <QtEndian>

namespace CloudImages {

namespace {

// Sample rate taken for raw PCM answers; it feeds both the WAV header and the duration that
// writeAudio returns.
constexpr quint32 pcmRate = 24000;

// Writes the sound whole on a worker thread (syncing it takes tens of
// milliseconds); what the disk refused is the disk's fault, never the
// service's. Named first: see "Named awaits" in docs/decisions/runtime.md.
QCoro::Task<void> writeWhole(QString path, QByteArray bytes)
{
    QFuture<std::optional<QString>> writing = QtConcurrent::run(
        [](const QString &to, const QByteArray &what) { return WholeFile::write(to, what); }, path, bytes);
    const std::optional<QString> problem = co_await std::move(writing);
    if (problem)
        throw CloudError::other(*problem);
}

// Looks up key without throwing: null when object is not a JSON object or lacks the key. The
// pointer lives only as long as object, so callers keep the parsed value alive while they use it.
const json *field(const json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Raised with status 0 because the HTTP exchange itself succeeded; speak uses it for both a
// missing and an undecodable audio payload.
CloudError noSound() { return CloudError::service(0, QStringLiteral("Der Dienst hat keinen Ton geliefert.")); }

} // namespace

// System message sent ahead of the user's text in speak.
QString speechInstruction()
{
    return QStringLiteral(
        "Lies den Text des Nutzers wörtlich und vollständig vor. Füge nichts hinzu, lass nichts weg, antworte nicht "
        "darauf.");
}

// Voice names speak accepts; a requested voice is matched case-insensitively and sent with this
// list's spelling.
const QStringList &speechVoices()
{
    static const QStringList voices = {
        QStringLiteral("Zephyr"),       QStringLiteral("Puck"),          QStringLiteral("Charon"),
        QStringLiteral("Kore"),         QStringLiteral("Fenrir"),        QStringLiteral("Leda"),
        QStringLiteral("Orus"),         QStringLiteral("Aoede"),         QStringLiteral("Callirrhoe"),
        QStringLiteral("Autonoe"),      QStringLiteral("Enceladus"),     QStringLiteral("Iapetus"),
        QStringLiteral("Umbriel"),      QStringLiteral("Algieba"),       QStringLiteral("Despina"),
        QStringLiteral("Erinome"),      QStringLiteral("Algenib"),       QStringLiteral("Rasalgethi"),
        QStringLiteral("Laomedeia"),    QStringLiteral("Achernar"),      QStringLiteral("Alnilam"),
        QStringLiteral("Schedar"),      QStringLiteral("Gacrux"),        QStringLiteral("Pulcherrima"),
        QStringLiteral("Achird"),       QStringLiteral("Zubenelgenubi"), QStringLiteral("Vindemiatrix"),
        QStringLiteral("Sadachbia"),    QStringLiteral("Sadaltager"),    QStringLiteral("Sulafat"),
    };
    return voices;
}

// Builds the 44-byte RIFF/WAVE header for mono 16-bit PCM, every field little-endian. For 48000
// PCM bytes at 24000 Hz: RIFF size 48036 (pcmBytes plus the 36 header bytes after that field),
// byte rate 48000, block align 2, data size 48000.
QByteArray wavHeader(quint32 pcmBytes, quint32 sampleRate)
{
    QByteArray header(44, '\0');
    char *h = header.data();
    auto put32 = [h](int offset, quint32 value) { qToLittleEndian<quint32>(value, h + offset); };
    auto put16 = [h](int offset, quint16 value) { qToLittleEndian<quint16>(value, h + offset); };
    memcpy(h, "RIFF", 4);
    put32(4, pcmBytes + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, sampleRate);
    put32(28, sampleRate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(h + 36, "data", 4);
    put32(40, pcmBytes);
    return header;
}

QCoro::Task<Reply> postChatCompletions(Engine engine, json body)
{
    Reply reply = co_await postJSON(std::move(engine), QStringLiteral("chat/completions"), std::move(body), 300);
    co_return reply;
}

// Writes sound to the local file behind target and returns its length in seconds, computed only
// for raw PCM and 0 for WAV or MP3 input. The parent folder is made first; a sound already in the
// target's format, judged by suffix, is written directly, anything else is staged beside the
// target and handed to convert.
QCoro::Task<double> writeAudio(QByteArray sound, QUrl target, AudioConverter convert)
{
    const QString path = target.toLocalFile();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw CloudError::other(DataFolder::folderNotMade(folder));
    const QString format = info.suffix().toLower();

    const bool isWav = sound.startsWith("RIFF");
    // MP3 is recognised by a leading ID3 tag or by an MPEG frame sync: 0xFF followed by a byte
    // with its top three bits set.
    const bool isMp3 = !isWav
        && (sound.startsWith("ID3")
            || (sound.size() >= 2 && quint8(sound.at(0)) == 0xFF && quint8(sound.at(1)) >= 0xE0));
    double seconds = 0;
    QByteArray bytes = sound;
    // Neither signature: the bytes are taken as raw PCM and wrapped in a WAV header; 48000 bytes
    // give 48000 × 0.5 / 24000 = 1.0 second, at two bytes per sample.
    if (!isWav && !isMp3) {
        // Raw 24 kHz 16-bit mono PCM; every answer fits 32 bits (bodies stop at 64 MiB).
        bytes = wavHeader(quint32(sound.size()), pcmRate) + sound;
        seconds = double(sound.size()) * 0.5 / double(pcmRate);
    }

    // A raw answer now counts as WAV, so a .wav target takes everything but MP3, and an MP3 going
    // to .mp3 is written unchanged.
    if ((format == QLatin1String("wav") && !isMp3) || (format == QLatin1String("mp3") && isMp3)) {
        QCoro::Task<void> writing = writeWhole(path, bytes);
        co_await std::move(writing);
        co_return seconds;
    }
    // Named after the target: a staging name's owner finds it after a crash.
    const QString temporary = path + QStringLiteral(".tts-") + QUuid::createUuid().toString(QUuid::Id128).left(12)
        + (isMp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav"));
    // Checked before the staging file is written, so a missing converter leaves nothing on disk.
    if (!convert)
        throw CloudError::other(EngineKinds::ffmpegMissing(info.suffix()));
    QCoro::Task<void> writing = writeWhole(temporary, bytes);
    co_await std::move(writing);
    // The sound the conversion could not take goes with its failure.
    const auto dropTemporary = qScopeGuard([temporary] { QFile::remove(temporary); });
    co_await convert(QUrl::fromLocalFile(temporary), target);
    co_return seconds;
}

QCoro::Task<double> speak(Engine engine, QString model, QString text, std::optional<QString> voice, QUrl target,
                          AudioConverter convert)
{
    if (!isContactable(QUrl(engine.apiBase(), QUrl::StrictMode)))
        throw CloudError::service(0, QStringLiteral("Die Adresse der Engine ist ungültig."));

    json body = json::object();
    body["model"] = model.toStdString();
    body["messages"] = json::array({
        {{"role", "system"}, {"content", speechInstruction().toStdString()}},
        {{"role", "user"}, {"content", text.toStdString()}},
    });
    body["modalities"] = json::array({"audio"});
    // An unknown voice adds no audio field, leaving the choice to the service.
    if (voice) {
        for (const QString &known : speechVoices()) {
            if (known.toLower() == voice->toLower()) {
                body["audio"] = {{"voice", known.toStdString()}};
                break;
            }
        }
    }

    Reply reply = co_await postChatCompletions(engine, body);
    // A 400 whose text mentions voice or audio is retried once without the audio field; other
    // failures are not retried.
    if (reply.status == 400 && body.contains("audio")) {
        const QString lower = reply.text.toLower();
        if (lower.contains(QLatin1String("voice")) || lower.contains(QLatin1String("audio"))) {
            body.erase("audio");
            reply = co_await postChatCompletions(engine, body);
        }
    }
    if (reply.status != 200)
        throw CloudError::service(reply.status, serviceErrorText(reply.object).value_or(reply.text));

    // A missing parsed object becomes an empty one, so each lookup below falls through to noSound
    // instead of throwing a JSON error.
    const json answer = reply.object.value_or(json::object());
    json message = json::object();
    if (const json *choices = field(answer, "choices"); choices && choices->is_array() && !choices->empty()) {
        if (const json *m = field(choices->front(), "message"); m && m->is_object())
            message = *m;
    }
    const json *entry = nullptr;
    // The first object of an audios array is preferred; a single audio object is the fallback.
    if (const json *audios = field(message, "audios"); audios && audios->is_array() && !audios->empty()
        && audios->front().is_object())
        entry = &audios->front();
    else if (const json *audio = field(message, "audio"); audio && audio->is_object())
        entry = audio;
    const json *data = entry ? field(*entry, "data") : nullptr;
    if (!data || !data->is_string())
        throw noSound();
    // Decoding aborts on any invalid base64 character, and an empty result counts as no sound as
    // well.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || decoded.decoded.isEmpty())
        throw noSound();
    const double seconds = co_await writeAudio(decoded.decoded, target, convert);
    co_return seconds;
}

} // namespace CloudImages
