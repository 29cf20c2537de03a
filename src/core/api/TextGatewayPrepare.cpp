// Task form, data URLs, message part conversion and the reasoning switch.
#include "TextGateway.h"

namespace TextGateway {

namespace {

// Reads a JSON string as a QString; callers check is_string first, since get throws on any other
// JSON type.
QString str(const json &v) { return QString::fromStdString(v.get<std::string>()); }

// Base64 as strict decoders read it: padded to a multiple of 4, standard
// alphabet, no white space.
std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    // The length must be a multiple of 4, so unpadded text such as "QQ" is refused even though
    // lenient decoders accept it.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype pad = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                           || c == '+' || c == '/';
        if (c == '=') {
            ++pad;
            continue;
        }
        // A character after any "=" is refused, so padding may stand only at the very end.
        if (!alpha || pad > 0)
            return std::nullopt;
    }
    // At most two "=" fit in the last group of four; "Q===" is refused here.
    if (pad > 2)
        return std::nullopt;
    // Decoded with aborting on errors, so any failure the loop let through still gives nullopt.
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// Guesses the type from the first bytes only: any RIFF container is reported as WebP, and an
// unknown signature gives application/octet-stream.
QString mediaTypeOf(const QByteArray &bytes)
{
    if (bytes.startsWith("%PDF"))
        return QStringLiteral("application/pdf");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("RIFF"))
        return QStringLiteral("image/webp");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}

// Collects the list key first, then the single key: images ["a","b"] with image "c" gives a, b, c.
// A list holding any non-string is dropped whole.
QStringList textList(const json &body, const char *listKey, const char *singleKey)
{
    QStringList out;
    if (auto it = body.find(listKey); it != body.end() && it->is_array()) {
        bool allText = std::all_of(it->begin(), it->end(), [](const json &e) { return e.is_string(); });
        if (allText)
            for (const auto &e : *it)
                out << str(e);
    }
    if (auto it = body.find(singleKey); it != body.end() && it->is_string())
        out << str(*it);
    return out;
}

bool isListOfObjects(const json &v)
{
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json &e) { return e.is_object(); });
}

}  // namespace

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text) { return strictBase64(text); }

// Entries already in data: form pass through unchanged; any other text is taken as bare Base64 and
// gets a data: prefix with a sniffed type.
QString dataURL(const QString &entry)
{
    if (entry.startsWith(QLatin1String("data:")))
        return entry;
    // Only the first 24 characters are decoded (18 bytes, enough for the signatures). If they
    // aren't strict Base64, for example with white space or a short entry whose length isn't a
    // multiple of 4, the type falls back to octet-stream.
    const auto head = strictBase64(entry.left(24).toLatin1());
    const QString type = head ? mediaTypeOf(*head) : QStringLiteral("application/octet-stream");
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + entry;
}

json buildMessages(json body)
{
    json parts = json::array();
    // The text part always comes first, with an empty text when prompt is missing or isn't a
    // string.
    parts.push_back({{"type", "text"}, {"text", body.contains("prompt") && body["prompt"].is_string()
                                                    ? body["prompt"].get<std::string>()
                                                    : std::string()}});
    for (const QString &image : textList(body, "images", "image"))
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", dataURL(image).toStdString()}}}});
    const QStringList files = textList(body, "files", "file");
    const bool named = body.contains("filename") && body["filename"].is_string();
    // A given filename is used for every file; otherwise files are numbered from 1, so two files
    // give "Datei 1" and "Datei 2".
    for (qsizetype i = 0; i < files.size(); ++i) {
        const std::string name = named ? body["filename"].get<std::string>()
                                       : QStringLiteral("Datei %1").arg(i + 1).toStdString();
        parts.push_back({{"type", "file"},
                         {"file", {{"filename", name}, {"file_data", dataURL(files[i]).toStdString()}}}});
    }
    json messages = json::array();
    // The system message is added only for a non-empty string.
    if (auto it = body.find("system"); it != body.end() && it->is_string() && !it->get<std::string>().empty())
        messages.push_back({{"role", "system"}, {"content", *it}});
    // A lone text part means there are no attachments, so content becomes a plain string rather
    // than a one-element list.
    if (parts.size() == 1)
        messages.push_back({{"role", "user"}, {"content", parts[0]["text"]}});
    else
        messages.push_back({{"role", "user"}, {"content", parts}});
    body["messages"] = std::move(messages);
    // Removes the simple-form keys; every other key, such as model or temperature, stays in the
    // returned body.
    for (const char *key : {"prompt", "system", "image", "images", "file", "files", "filename"})
        body.erase(key);
    return body;
}

// Messages whose content is a plain string are skipped; returns true at the first part typed file
// or input_file.
bool hasFileParts(const json &body)
{
    auto it = body.find("messages");
    if (it == body.end() || !isListOfObjects(*it))
        return false;
    for (const auto &message : *it) {
        auto content = message.find("content");
        if (content == message.end() || !isListOfObjects(*content))
            continue;
        for (const auto &part : *content) {
            auto type = part.find("type");
            if (type != part.end() && type->is_string()
                && (*type == "file" || *type == "input_file"))
                return true;
        }
    }
    return false;
}

// Rebuilds each content list in order. Every file part is replaced by the parts convertAttachments
// returns, and other parts stay as they are. A body without a list of message objects comes back
// unchanged.
AttachmentsResult convertMessageParts(json body, const PdfLimits &limits)
{
    AttachmentsResult result;
    auto it = body.find("messages");
    if (it != body.end() && isListOfObjects(*it)) {
        for (auto &message : *it) {
            auto content = message.find("content");
            if (content == message.end() || !isListOfObjects(*content))
                continue;
            json parts = json::array();
            for (const auto &part : *content) {
                auto type = part.find("type");
                const std::string t = (type != part.end() && type->is_string()) ? type->get<std::string>() : "";
                if (t == "image_url" || t == "input_image") {
                    result.hasImage = true;
                    parts.push_back(part);
                } else if (t == "file" || t == "input_file") {
                    for (auto &converted : convertAttachments(part, result.notes, limits)) {
                        // An attachment that came back as an image_url part marks the result as
                        // holding an image too.
                        if (converted.value("type", "") == "image_url")
                            result.hasImage = true;
                        parts.push_back(std::move(converted));
                    }
                } else {
                    parts.push_back(part);
                }
            }
            *content = std::move(parts);
        }
    }
    result.body = std::move(body);
    return result;
}

// Acts only when reasoning_effort is exactly "none": the key is removed and enable_thinking false
// goes into chat_template_kwargs. The values low, medium and high pass through untouched.
void applyReasoningOMLX(json &body)
{
    auto it = body.find("reasoning_effort");
    if (it == body.end() || !it->is_string() || *it != "none")
        return;
    body.erase(it);
    json kwargs = json::object();
    // Existing template arguments are kept and merged; a value that isn't an object is replaced by
    // a fresh object.
    if (auto k = body.find("chat_template_kwargs"); k != body.end() && k->is_object())
        kwargs = *k;
    kwargs["enable_thinking"] = false;
    body["chat_template_kwargs"] = std::move(kwargs);
}

}  // namespace TextGateway
