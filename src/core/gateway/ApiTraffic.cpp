#include "core/gateway/ApiTraffic.h"
#include "core/platform/JsonForms.h"

#include "core/gateway/ApiMeta.h"

namespace ApiTraffic {

static QString toQString(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> partText(const json &part)
{
    if (!part.is_object())
        return std::nullopt;
    const auto type = part.find("type");
    if (type == part.end() || !type->is_string())
        return std::nullopt;
    const std::string &t = type->get_ref<const std::string &>();
    if (t == "text" || t == "input_text") {
        const auto text = part.find("text");
        if (text != part.end() && text->is_string())
            return toQString(*text);
        return std::nullopt;
    }
    if (t == "image_url" || t == "input_image")
        return QStringLiteral("[Bild]");
    if (t == "file" || t == "input_file")
        return QStringLiteral("[Datei]");
    return std::nullopt;
}

// The texts of an array whose elements are all objects, joined with one line
// feed, when at least one part gives a text.
static std::optional<QString> partsText(const json &array)
{
    if (!array.is_array())
        return std::nullopt;
    QStringList texts;
    for (const auto &element : array) {
        if (!element.is_object())
            return std::nullopt;
        if (auto text = partText(element))
            texts.append(*text);
    }
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QLatin1Char('\n'));
}

std::optional<QString> contentText(const json &content)
{
    if (content.is_string())
        return toQString(content);
    return partsText(content);
}

static bool isArrayOfObjects(const json &value)
{
    if (!value.is_array())
        return false;
    for (const auto &element : value)
        if (!element.is_object())
            return false;
    return true;
}

static std::optional<QString> bounded(std::optional<QString> text)
{
    if (text)
        return boundLogText(*text);
    return text;
}

QString boundLogText(const QString &text)
{
    const std::optional<qsizetype> cut = ApiText::graphemeCut(text, logTextLimit);
    if (!cut)
        return text;
    return text.left(*cut) + QStringLiteral(" \u2026");
}

std::pair<std::optional<QString>, std::optional<QString>> requestTexts(const QByteArray &body)
{
    const json root = JsonForms::parseOrDiscarded(body);
    if (!root.is_object())
        return {};
    std::optional<QString> system;
    std::optional<QString> input;
    const auto messages = root.find("messages");
    if (messages != root.end() && isArrayOfObjects(*messages)) {
        QStringList parts;
        std::optional<QString> lastUser;
        bool hasUser = false;
        for (const auto &message : *messages) {
            const auto role = message.find("role");
            const bool isString = role != message.end() && role->is_string();
            const std::string r = isString ? role->get<std::string>() : std::string();
            const auto content = message.find("content");
            if (r == "system" || r == "developer") {
                if (content != message.end()) {
                    if (content->is_string())
                        parts.append(toQString(*content));
                    else if (auto text = partsText(*content))
                        parts.append(*text);
                }
            } else if (r == "user") {
                hasUser = true;
                lastUser = content != message.end() ? contentText(*content) : std::nullopt;
            }
        }
        const QString joined = parts.join(QStringLiteral("\n\n"));
        if (!joined.isEmpty())
            system = joined;
        if (hasUser)
            input = lastUser;
    } else {
        const auto instructions = root.find("instructions");
        if (instructions != root.end())
            system = contentText(*instructions);
        else if (const auto sys = root.find("system"); sys != root.end())
            system = contentText(*sys);

        const auto in = root.find("input");
        if (in != root.end())
            input = contentText(*in);
        else if (const auto prompt = root.find("prompt"); prompt != root.end())
            input = contentText(*prompt);
        if (!input && in != root.end() && in->is_array() && !in->empty() && isArrayOfObjects(*in)) {
            const json &last = in->back();
            const auto content = last.find("content");
            if (content != last.end())
                input = contentText(*content);
        }
    }
    return {bounded(system), bounded(input)};
}

std::optional<QString> answerText(const QByteArray &body) { return answerText(JsonForms::parseOrDiscarded(body)); }

std::optional<QString> answerText(const json &root)
{
    if (!root.is_object())
        return std::nullopt;
    const auto choices = root.find("choices");
    if (choices != root.end() && isArrayOfObjects(*choices) && !choices->empty()) {
        const json &first = choices->front();
        const auto message = first.find("message");
        if (message != first.end() && message->is_object()) {
            const auto content = message->find("content");
            if (content != message->end() && content->is_string())
                return boundLogText(toQString(*content));
        }
        const auto text = first.find("text");
        if (text != first.end() && text->is_string())
            return boundLogText(toQString(*text));
        return std::nullopt;
    }
    const auto output = root.find("output_text");
    if (output != root.end() && output->is_string())
        return boundLogText(toQString(*output));
    return std::nullopt;
}

} // namespace ApiTraffic
