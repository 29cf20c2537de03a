/*
 * Requests pictures from OpenAI-compatible services and stores them as PNG files. postJSON builds
 * each request and fetch caps the body at maxAnswerBytes. Redirects of keyed requests are refused.
 * generate picks the images route or the chat route from the engine's setting or from a per-engine
 * table that records which route last delivered, and it falls back from images to chat on certain
 * service statuses. Both routes end in base64 bytes or a link, which loadImageReference resolves.
 * saveResult decodes the bytes and writes a fresh PNG in one piece, and remoteClient bundles these
 * functions with speech.
 */
#include "core/engines/remote/CloudImages.h"
#include "core/platform/DataFolder.h"
#include "core/platform/WholeFile.h"

#include "core/net/ApiText.h"
#include "core/net/BoundedReply.h"
#include "core/net/Network.h"
#include "core/platform/JsonForms.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace CloudImages {

namespace {

// Raised by generate as a service error with status 0 when the images setting meets references.
const QString imagesRefusesReferences = QStringLiteral(
    "Über die Bilder-Schnittstelle gehen keine Vorlagen. In der Engine „Bilder über“ auf „Chat mit Bildausgabe“ oder "
    "„automatisch“ stellen.");

// A status of 0 never leaves fetch, because fetch throws instead.
struct Fetched {
    int status = 0;
    QByteArray body;
};

// One request through the shared network manager. A body beyond 64 MiB ends
// the transfer and fails with `tooLarge`; a transport failure without any
// HTTP answer fails with its own text.
QCoro::Task<Fetched> fetch(QNetworkRequest request, std::optional<QByteArray> postBody, CloudError tooLarge)
{
    const BoundedReply reply = co_await BoundedReply::send(Network::shared(), std::move(request), std::move(postBody), maxAnswerBytes);
    if (reply.tooLarge)
        throw tooLarge;
    // Any HTTP status, including errors and redirects, is returned to the caller; only a missing
    // answer throws here.
    if (reply.status == 0)
        throw CloudError::other(reply.errorText);
    co_return Fetched{reply.status, reply.body};
}

// Cuts at 2000 bytes, not characters, so a split multibyte character at the end is decoded as a
// replacement character.
QString textOf(const QByteArray &body) { return QString::fromUtf8(body.left(2000)); }

// AbortOnBase64DecodingErrors makes any invalid character give nullopt instead of being skipped.
std::optional<QByteArray> strictBase64(const std::string &text)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decoded.decoded;
}

// Gives null for a non-object or a missing key, so chained lookups only have to check for null.
const json *member(const json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Prefers the service's own error message and otherwise uses the start of the raw body.
CloudError refusal(const Reply &reply)
{
    return CloudError::service(reply.status, serviceErrorText(reply.object).value_or(reply.text));
}

// Example: 400, 404, 405, 415 or 422 from the images route leads to the chat route; 401, 500 and
// errors of other kinds do not.
bool fallsBackToChat(const CloudError &error)
{
    if (error.kind() != CloudError::Case::service)
        return false;
    switch (error.status()) {
    case 400: case 404: case 405: case 415: case 422: return true;
    default: return false;
    }
}

// Route per engine id; the mutex guards lookups and updates from any thread.
struct LearnedTable {
    QMutex lock;
    QHash<QString, ImageDialect> dialects;
};

LearnedTable &learnedTable()
{
    static LearnedTable table;  // made once, also when the first uses race
    return table;
}

} // namespace

// m_utf8 is declared last, so description() already sees the case, status and text. The stored
// bytes keep what()'s pointer valid for the error's lifetime.
CloudError::CloudError(Case kind, int status, QString text)
    : m_case(kind), m_status(status), m_text(std::move(text)), m_utf8(description().toUtf8())
{
}

QString CloudError::description() const
{
    switch (m_case) {
    case Case::service:
        return QStringLiteral("Dienst (") + QString::number(m_status) + QStringLiteral("): ") + ApiText::shortened(m_text, 300);
    case Case::noImage:
        return QStringLiteral("Der Dienst hat kein Bild geliefert.");
    case Case::unreadable:
        return QStringLiteral("Das gelieferte Bild ließ sich nicht lesen.");
    case Case::other:
        break;
    }
    // Errors of the other case show their own text unshortened.
    return m_text;
}

QString tooLargeText() { return QStringLiteral("Die Antwort des Dienstes ist zu groß (über 64 MiB)."); }

bool isContactable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QCoro::Task<Reply> postJSON(Engine engine, QString path, json body, int timeoutSeconds)
{
    // Strict parsing of apiBase plus path; anything not contactable is reported as noImage without
    // sending.
    const QUrl address(engine.apiBase() + path, QUrl::StrictMode);
    if (!isContactable(address))
        throw CloudError::noImage();
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Seconds to ms: the default 600 gives 600000, and this limits inactivity during the transfer.
    request.setTransferTimeout(timeoutSeconds * 1000);
    engine.authorize(request);
    // Invalid UTF-8 inside strings is replaced rather than making dump throw.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    const Fetched fetched
        = co_await fetch(request, QByteArray::fromStdString(text), CloudError::other(tooLargeText()));
    // Never followed: the service's key would go to the other address.
    if (Network::isRedirect(fetched.status))
        throw CloudError::other(Network::redirectRefusal(engine.name, fetched.status));
    Reply reply;
    reply.status = fetched.status;
    // A body that is no JSON object leaves `object` empty; `text` is filled in every case.
    if (auto parsed = JsonForms::parse(fetched.body); parsed && parsed->is_object())
        reply.object = std::move(*parsed);
    reply.text = textOf(fetched.body);
    co_return reply;
}

// Accepts {"error": "…"} as well as {"error": {"message": "…"}}; any other shape gives nullopt.
std::optional<QString> serviceErrorText(const std::optional<json> &answer)
{
    if (!answer)
        return std::nullopt;
    const json *error = member(*answer, "error");
    if (!error)
        return std::nullopt;
    if (error->is_string())
        return QString::fromStdString(error->get<std::string>());
    if (const json *message = member(*error, "message"); message && message->is_string())
        return QString::fromStdString(message->get<std::string>());
    return std::nullopt;
}

bool mentionsImageConfig(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("image config")) || lower.contains(QLatin1String("image_config"))
        || lower.contains(QLatin1String("aspect_ratio"));
}

QString nearestAspectRatio(qint64 width, qint64 height)
{
    static const QList<std::pair<QString, double>> ratios = {
        {QStringLiteral("1:1"), 1.0},        {QStringLiteral("16:9"), 16.0 / 9.0}, {QStringLiteral("9:16"), 9.0 / 16.0},
        {QStringLiteral("4:3"), 4.0 / 3.0},  {QStringLiteral("3:4"), 3.0 / 4.0},   {QStringLiteral("3:2"), 3.0 / 2.0},
        {QStringLiteral("2:3"), 2.0 / 3.0},  {QStringLiteral("21:9"), 21.0 / 9.0}, {QStringLiteral("9:21"), 9.0 / 21.0},
    };
    // A height below 2 counts as 1. Example: 1000×800 gives 1.25; 4:3 is off by 0.083 and 1:1 by
    // 0.25, so the answer is "4:3". On a tie the earlier entry wins because the test is strict.
    const double ratio = double(width) / double(height < 2 ? 1 : height);
    qsizetype best = 0;
    for (qsizetype i = 1; i < ratios.size(); ++i) {
        if (std::abs(ratios.at(i).second - ratio) < std::abs(ratios.at(best).second - ratio))
            best = i;
    }
    return ratios.at(best).first;
}

QCoro::Task<QByteArray> loadImageReference(QString reference)
{
    // Everything after the first comma must be strict base64; the media type is ignored. "data:"
    // without a comma falls through and is refused as not contactable.
    if (reference.startsWith(QLatin1String("data:")) && reference.contains(u',')) {
        const std::optional<QByteArray> bytes = strictBase64(reference.section(u',', 1).toStdString());
        if (!bytes)
            throw CloudError::unreadable();
        co_return *bytes;
    }
    const QUrl address(reference, QUrl::StrictMode);
    if (!isContactable(address))
        throw CloudError::unreadable();
    QNetworkRequest request(address);
    request.setTransferTimeout(600 * 1000);
    // A picture's link carries no key: storage services may redirect it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const Fetched fetched = co_await fetch(request, std::nullopt, CloudError::unreadable());
    // An error page is no picture.
    if (fetched.status < 200 || fetched.status > 299)
        throw CloudError::unreadable();
    co_return fetched.body;
}

QCoro::Task<QByteArray> generateViaImages(Engine engine, QString model, QString prompt, qint64 width, qint64 height)
{
    json body = json::object();
    body["model"] = model.toStdString();
    body["prompt"] = prompt.toStdString();
    body["n"] = 1;
    // The size is sent as "widthxheight", e.g. "1024x768".
    body["size"] = (QString::number(width) + u'x' + QString::number(height)).toStdString();
    body["response_format"] = "b64_json";
    const Reply reply = co_await postJSON(engine, QStringLiteral("images/generations"), body);
    if (reply.status != 200)
        throw refusal(reply);
    const json answer = reply.object.value_or(json::object());
    json first = json::object();
    if (const json *data = member(answer, "data"); data && data->is_array() && !data->empty())
        first = data->front();
    // Base64 that fails strict decoding falls through to the url field.
    if (const json *b64 = member(first, "b64_json"); b64 && b64->is_string()) {
        if (std::optional<QByteArray> bytes = strictBase64(b64->get<std::string>()))
            co_return *bytes;
    }
    if (const json *url = member(first, "url"); url && url->is_string()) {
        QByteArray bytes = co_await loadImageReference(QString::fromStdString(url->get<std::string>()));
        co_return bytes;
    }
    throw CloudError::noImage();
}

QCoro::Task<QByteArray> generateViaChat(Engine engine, QString model, QString prompt, qint64 width, qint64 height,
                                        QList<QUrl> references)
{
    json content;
    // Without references the content is a plain string. With references it is an array: the text
    // part first, then one data-URL image part per file.
    if (references.isEmpty()) {
        content = prompt.toStdString();
    } else {
        content = json::array();
        content.push_back({{"type", "text"}, {"text", prompt.toStdString()}});
        const QMimeDatabase types;
        for (const QUrl &reference : std::as_const(references)) {
            // References must be local files: any other URL gives an empty path, the open fails,
            // and its error text is raised.
            const QString path = reference.toLocalFile();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw CloudError::other(file.errorString());
            const QByteArray bytes = file.readAll();
            // The MIME type is judged by the extension only; an unknown type is sent as image/png.
            QString mime = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
            if (mime.isEmpty() || mime == QLatin1String("application/octet-stream"))
                mime = QStringLiteral("image/png");
            const std::string url = "data:" + mime.toStdString() + ";base64," + bytes.toBase64().toStdString();
            content.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
        }
    }
    json body = json::object();
    body["model"] = model.toStdString();
    json message = json::object();
    message["role"] = "user";
    message["content"] = std::move(content);
    body["messages"] = json::array({std::move(message)});
    body["modalities"] = json::array({"image"});
    body["image_config"] = {{"num_images", 1}, {"aspect_ratio", nearestAspectRatio(width, height).toStdString()}};

    Reply reply = co_await postJSON(engine, QStringLiteral("chat/completions"), body);
    // At most three posts: with the aspect ratio, then with only the image count, then without
    // image_config. Each retry happens only when the previous answer was 400 and mentions the
    // image config.
    if (reply.status == 400 && mentionsImageConfig(reply.text)) {
        body["image_config"] = {{"num_images", 1}};
        reply = co_await postJSON(engine, QStringLiteral("chat/completions"), body);
    }
    if (reply.status == 400 && mentionsImageConfig(reply.text)) {
        body.erase("image_config");
        reply = co_await postJSON(engine, QStringLiteral("chat/completions"), body);
    }
    if (reply.status != 200)
        throw refusal(reply);

    const json answer = reply.object.value_or(json::object());
    const json *url = nullptr;
    // Reads choices[0].message.images[0].image_url.url; any missing or non-string link is reported
    // as noImage.
    if (const json *choices = member(answer, "choices"); choices && choices->is_array() && !choices->empty()) {
        if (const json *msg = member(choices->front(), "message")) {
            if (const json *images = member(*msg, "images"); images && images->is_array() && !images->empty()) {
                if (const json *imageURL = member(images->front(), "image_url"))
                    url = member(*imageURL, "url");
            }
        }
    }
    if (!url || !url->is_string())
        throw CloudError::noImage();
    QByteArray bytes = co_await loadImageReference(QString::fromStdString(url->get<std::string>()));
    co_return bytes;
}

QCoro::Task<QByteArray> generate(Engine engine, QString model, QString prompt, qint64 width, qint64 height,
                                 QList<QUrl> references)
{
    // An engine without a setting is treated as automatic.
    const ImageDialect setting = engine.imageDialect.value_or(ImageDialect::automatic);
    if (setting == ImageDialect::images) {
        if (!references.isEmpty())
            throw CloudError::service(0, imagesRefusesReferences);
        QByteArray bytes = co_await generateViaImages(engine, model, prompt, width, height);
        co_return bytes;
    }
    if (setting == ImageDialect::chat) {
        QByteArray bytes = co_await generateViaChat(engine, model, prompt, width, height, references);
        co_return bytes;
    }
    // In automatic mode, references or a learned chat route skip the images attempt, since the
    // images route takes no references.
    if (!references.isEmpty() || Learned::dialect(engine.id) == ImageDialect::chat) {
        QByteArray bytes = co_await generateViaChat(engine, model, prompt, width, height, references);
        // The table is only updated after a picture has come back.
        Learned::learn(engine.id, ImageDialect::chat);
        co_return bytes;
    }
    try {
        QByteArray bytes = co_await generateViaImages(engine, model, prompt, width, height);
        Learned::learn(engine.id, ImageDialect::images);
        co_return bytes;
    } catch (const CloudError &error) {
        // Only the statuses listed in fallsBackToChat lead on to the chat route; every other error
        // propagates.
        if (!fallsBackToChat(error))
            throw;
    }
    // References are empty on this path, so passing none changes nothing.
    QByteArray bytes = co_await generateViaChat(engine, model, prompt, width, height, {});
    Learned::learn(engine.id, ImageDialect::chat);
    co_return bytes;
}

void saveResult(const QByteArray &bytes, const QUrl &target)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Any format the image plugins can read is accepted; bytes they cannot read are reported as
    // unreadable.
    const QImage image = reader.read();
    if (image.isNull())
        throw CloudError::unreadable();
    const QString path = target.toLocalFile();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw CloudError::other(DataFolder::folderNotMade(folder));
    // The image was delivered and read: what fails from here on is the disk.
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    // The picture is always re-encoded as PNG in memory, whatever format it arrived in.
    QImageWriter writer(&out, "png");
    if (!writer.write(image))
        throw CloudError::other(writer.errorString());
    // WholeFile::write reports trouble as text, which becomes the error.
    if (const std::optional<QString> problem = WholeFile::write(path, encoded))
        throw CloudError::other(*problem);
}

namespace Learned {

std::optional<ImageDialect> dialect(const QString &engineID)
{
    LearnedTable &table = learnedTable();
    QMutexLocker held(&table.lock);
    const auto it = table.dialects.constFind(engineID);
    if (it == table.dialects.constEnd())
        return std::nullopt;
    // The value is copied out while the lock is still held.
    return *it;
}

void learn(const QString &engineID, ImageDialect dialect)
{
    LearnedTable &table = learnedTable();
    QMutexLocker held(&table.lock);
    table.dialects.insert(engineID, dialect);
}

void clear()
{
    LearnedTable &table = learnedTable();
    QMutexLocker held(&table.lock);
    table.dialects.clear();
}

} // namespace Learned

RemoteClient remoteClient(AudioConverter convert)
{
    RemoteClient client;
    client.generateImage = &generate;
    client.saveImage = &saveResult;
    // The lambda keeps its own copy of the converter and passes it to each speak call.
    client.speak = [convert](Engine engine, QString model, QString text, std::optional<QString> voice, QUrl target) {
        return speak(std::move(engine), std::move(model), std::move(text), std::move(voice), std::move(target), convert);
    };
    return client;
}

} // namespace CloudImages
