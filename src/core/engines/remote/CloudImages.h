#pragma once

#include "core/config/Engine.h"
#include "core/service/RemoteClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

// The client of remote OpenAI-compatible services (engines of kind `cloud`):
// pictures through "images/generations" or "chat/completions" with image
// output (CloudImages.cpp), speech through "chat/completions" with audio
// output (CloudSpeech.cpp). Only http and https addresses are ever contacted;
// an answer body above 64 MiB is refused.
namespace CloudImages {

using json = nlohmann::ordered_json;

// A failure of the remote clients; what() is the message text (UTF-8).
class CloudError : public std::exception {
public:
    enum class Case { service, noImage, unreadable, other };

    static CloudError service(int status, const QString &text) { return CloudError(Case::service, status, text); }
    static CloudError noImage() { return CloudError(Case::noImage, 0, {}); }
    static CloudError unreadable() { return CloudError(Case::unreadable, 0, {}); }
    // A failure with its own text (transport, file system, answer too large).
    static CloudError other(const QString &text) { return CloudError(Case::other, 0, text); }

    Case kind() const { return m_case; }
    int status() const { return m_status; }
    const QString &text() const { return m_text; }
    // "Dienst (<status>): <first 300 characters>", or the fixed texts.
    QString description() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    CloudError(Case kind, int status, QString text);
    Case m_case;
    int m_status;
    QString m_text;
    QByteArray m_utf8;
};

// The outcome of one posted request.
struct Reply {
    int status = 0;                 // 0 when no HTTP answer came
    std::optional<json> object;     // the body when it is a JSON object
    QString text;                   // the first 2000 bytes of the body
};

// Largest answer body read from a service or an image link.
constexpr qint64 maxAnswerBytes = 64ll * 1024 * 1024;
// Answer text of an over-large body.
QString tooLargeText();

// Whether the address may be contacted: an http or https URL with a host.
bool isContactable(const QUrl &url);

// POST of a JSON body to Engine.apiBase + path with the engine's headers.
// An address that is no http(s) URL fails with noImage.
QCoro::Task<Reply> postJSON(Engine engine, QString path, json body, int timeoutSeconds = 600);
std::optional<QString> serviceErrorText(const std::optional<json> &answer);
bool mentionsImageConfig(const QString &text);
QString nearestAspectRatio(qint64 width, qint64 height);
// The bytes behind a data URL or an http(s) link (2xx and at most 64 MiB, else unreadable).
QCoro::Task<QByteArray> loadImageReference(QString reference);

QCoro::Task<QByteArray> generateViaImages(Engine engine, QString model, QString prompt, qint64 width, qint64 height);
QCoro::Task<QByteArray> generateViaChat(Engine engine, QString model, QString prompt, qint64 width, qint64 height,
                                        QList<QUrl> references);
// Chooses the dialect by the engine's setting and what was learned, falls
// back from the images route to the chat route, and learns what worked.
QCoro::Task<QByteArray> generate(Engine engine, QString model, QString prompt, qint64 width, qint64 height,
                                 QList<QUrl> references);
// Decodes the bytes (any format the image readers know) and writes one PNG.
void saveResult(const QByteArray &bytes, const QUrl &target);

// The dialect that last delivered a picture for an engine, for this run only.
namespace Learned {
std::optional<ImageDialect> dialect(const QString &engineID);
void learn(const QString &engineID, ImageDialect dialect);
void clear();
} // namespace Learned

// ---- Speech (CloudSpeech.cpp) ----

// Turns a sound file into the format of the target's extension and removes
// the source on success (MusicEngines::convertAudio, registered at start-up).
using AudioConverter = std::function<QCoro::Task<void>(QUrl source, QUrl target)>;

QString speechInstruction();
const QStringList &speechVoices();
// The 44-byte header of a 16-bit mono PCM WAV file.
QByteArray wavHeader(quint32 pcmBytes, quint32 sampleRate);
QCoro::Task<Reply> postChatCompletions(Engine engine, json body);
// Writes the sound as the target's extension asks; the seconds of raw PCM, else 0.
QCoro::Task<double> writeAudio(QByteArray sound, QUrl target, AudioConverter convert);
QCoro::Task<double> speak(Engine engine, QString model, QString text, std::optional<QString> voice, QUrl target,
                          AudioConverter convert);

// The store's remote client made of the functions above.
RemoteClient remoteClient(AudioConverter convert);

} // namespace CloudImages
