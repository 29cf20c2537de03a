#include "core/gateway/ApiTraffic.h"
#include "core/platform/JsonForms.h"

#include "core/gateway/ApiMeta.h"
#include "core/platform/JsonScan.h"

namespace ApiTraffic {

static QString toQString(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

namespace {

// The request texts are read from a tree in which a string of more than
// keptBytes keeps only its first bytes, followed by shortenedMark (a byte
// UTF-8 never holds, so no string the library parsed ends in it): the log
// keeps 4000 characters of a text, and a body of 60 MiB need not be copied
// whole three times to find them.
constexpr qsizetype keptBytes = 64 * 1024;
constexpr char shortenedMark = '\xFF';
// A cut this far before the end of what was kept of a text is one of the
// whole text too: the rules of user-perceived characters look only a few
// characters ahead.
constexpr qsizetype cutMargin = 8;

// A text of the log put together from the body's strings, and where in it the
// first string kept only in part ends (nothing after it is the body's).
struct Piece {
    QString text;
    std::optional<qsizetype> shortenedAt;

    void append(const QString &plain)
    {
        if (!shortenedAt)
            text += plain;
    }
    void append(const Piece &next)
    {
        if (shortenedAt)
            return;
        if (next.shortenedAt)
            shortenedAt = text.size() + *next.shortenedAt;
        text += next.text;
    }
};

Piece pieceOf(const json &string)
{
    const std::string &bytes = string.get_ref<const std::string &>();
    Piece piece;
    if (!bytes.empty() && bytes.back() == shortenedMark) {
        piece.text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()) - 1);
        piece.shortenedAt = piece.text.size();
    } else {
        piece.text = QString::fromStdString(bytes);
    }
    return piece;
}

std::optional<Piece> partPiece(const json &part)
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
            return pieceOf(*text);
        return std::nullopt;
    }
    if (t == "image_url" || t == "input_image")
        return Piece{QStringLiteral("[Bild]"), {}};
    if (t == "file" || t == "input_file")
        return Piece{QStringLiteral("[Datei]"), {}};
    return std::nullopt;
}

// The texts of an array whose elements are all objects, joined with one line
// feed, when at least one part gives a text.
std::optional<Piece> partsPiece(const json &array)
{
    if (!array.is_array())
        return std::nullopt;
    std::optional<Piece> joined;
    for (const auto &element : array) {
        if (!element.is_object())
            return std::nullopt;
        if (const std::optional<Piece> text = partPiece(element)) {
            if (joined)
                joined->append(QStringLiteral("\n"));
            else
                joined = Piece();
            joined->append(*text);
        }
    }
    return joined;
}

std::optional<Piece> contentPiece(const json &content)
{
    if (content.is_string())
        return pieceOf(content);
    return partsPiece(content);
}

bool isArrayOfObjects(const json &value)
{
    if (!value.is_array())
        return false;
    for (const auto &element : value)
        if (!element.is_object())
            return false;
    return true;
}

// The log's form of a text; nothing when what was kept of a shortened string
// does not tell where the cut falls.
std::optional<QString> boundPiece(const Piece &piece, bool *sure)
{
    if (!piece.shortenedAt)
        return boundLogText(piece.text);
    const std::optional<qsizetype> cut = ApiText::graphemeCut(piece.text, logTextLimit);
    if (cut && *cut + cutMargin <= *piece.shortenedAt)
        return piece.text.left(*cut) + QStringLiteral(" \u2026");
    *sure = false;
    return std::nullopt;
}

// The (system, input) texts of a request's tree (see requestTexts).
std::pair<std::optional<Piece>, std::optional<Piece>> requestPieces(const json &root)
{
    if (!root.is_object())
        return {};
    std::optional<Piece> system;
    std::optional<Piece> input;
    const auto messages = root.find("messages");
    if (messages != root.end() && isArrayOfObjects(*messages)) {
        Piece joined;
        bool anySystem = false;
        std::optional<Piece> lastUser;
        bool hasUser = false;
        for (const auto &message : *messages) {
            const auto role = message.find("role");
            const bool isString = role != message.end() && role->is_string();
            const std::string r = isString ? role->get<std::string>() : std::string();
            const auto content = message.find("content");
            if (r == "system" || r == "developer") {
                if (content == message.end())
                    continue;
                if (std::optional<Piece> text = content->is_string() ? pieceOf(*content) : partsPiece(*content)) {
                    if (anySystem)
                        joined.append(QStringLiteral("\n\n"));
                    joined.append(*text);
                    anySystem = true;
                }
            } else if (r == "user") {
                hasUser = true;
                lastUser = content != message.end() ? contentPiece(*content) : std::nullopt;
            }
        }
        if (!joined.text.isEmpty())
            system = std::move(joined);
        if (hasUser)
            input = std::move(lastUser);
    } else {
        const auto instructions = root.find("instructions");
        if (instructions != root.end())
            system = contentPiece(*instructions);
        else if (const auto sys = root.find("system"); sys != root.end())
            system = contentPiece(*sys);

        const auto in = root.find("input");
        if (in != root.end())
            input = contentPiece(*in);
        else if (const auto prompt = root.find("prompt"); prompt != root.end())
            input = contentPiece(*prompt);
        if (!input && in != root.end() && in->is_array() && !in->empty() && isArrayOfObjects(*in)) {
            const json &last = in->back();
            const auto content = last.find("content");
            if (content != last.end())
                input = contentPiece(*content);
        }
    }
    return {std::move(system), std::move(input)};
}

// The tree the library's parse makes of a document, built from its events,
// with every string of more than keptBytes shortened (see above) and numbers
// as 0 (the texts never read them). A key the tree would keep whole beyond
// keptBytes leaves the build unsure.
class ShortenedTree final : public JsonScan::Events {
public:
    json root;

    bool startObject() override { return open(json::object()); }
    bool startArray() override { return open(json::array()); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }
    bool key(const JsonScan::Text &name) override
    {
        if (name.raw.size() > keptBytes)
            return false;
        m_tree.key(name.decoded());
        return true;
    }
    bool string(const JsonScan::Text &value) override
    {
        bool whole = true;
        std::string text = value.decodedPrefix(keptBytes, &whole);
        if (!whole)
            text += shortenedMark;
        m_tree.put(json(std::move(text)));
        return true;
    }
    bool scalar(JsonScan::Scalar value) override
    {
        switch (value) {
        case JsonScan::Scalar::null: m_tree.put(json()); break;
        case JsonScan::Scalar::trueValue: m_tree.put(json(true)); break;
        case JsonScan::Scalar::falseValue: m_tree.put(json(false)); break;
        case JsonScan::Scalar::number: m_tree.put(json(0)); break;
        }
        return true;
    }

private:
    bool open(json &&container)
    {
        m_tree.open(std::move(container));
        return true;
    }
    bool close()
    {
        m_tree.close();
        return true;
    }

    JsonForms::TreeAssembler m_tree{root};
};

std::optional<std::pair<std::optional<QString>, std::optional<QString>>> boundTexts(const json &root)
{
    auto [system, input] = requestPieces(root);
    bool sure = true;
    std::pair<std::optional<QString>, std::optional<QString>> texts;
    if (system)
        texts.first = boundPiece(*system, &sure);
    if (input)
        texts.second = boundPiece(*input, &sure);
    if (!sure)
        return std::nullopt;
    return texts;
}

}  // namespace

std::optional<QString> partText(const json &part)
{
    const std::optional<Piece> piece = partPiece(part);
    return piece ? std::optional<QString>(piece->text) : std::nullopt;
}

std::optional<QString> contentText(const json &content)
{
    const std::optional<Piece> piece = contentPiece(content);
    return piece ? std::optional<QString>(piece->text) : std::nullopt;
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
    // First from one pass over the bytes that keeps the start of each long
    // string; the library's whole tree only for a body that pass is not sure of.
    if (body.size() <= JsonForms::maxDocumentBytes) {
        ShortenedTree tree;
        if (JsonScan::read(body, tree, JsonForms::maxNesting)) {
            if (auto texts = boundTexts(tree.root))
                return std::move(*texts);
        }
    }
    return boundTexts(JsonForms::parseOrDiscarded(body)).value_or(std::pair<std::optional<QString>, std::optional<QString>>());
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
