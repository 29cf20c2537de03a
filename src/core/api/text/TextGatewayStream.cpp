// Speed of an answer, stream line parsing and the bounded line splitter.
#include "core/api/text/TextGateway.h"
#include "core/platform/JsonForms.h"

#include <QStringDecoder>
#include <charconv>

namespace TextGateway {

namespace {

// Appends a figure with `decimals` places as C's "%.Nf" writes it (rounded to
// the nearest from the binary value, "inf", "nan"), whatever locale the
// application runs in (Qt sets the user's locale at start), with `point` as
// its decimal mark.
void appendFixed(QString &out, double value, int decimals, QChar point = u'.')
{
    char buffer[400];  // the largest double in full, with its places
    const char *end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    for (const char *c = buffer; c != end; ++c)
        out += *c == '.' ? point : QLatin1Char(*c);
}

void appendInteger(QString &out, qint64 value)
{
    char buffer[24];
    const char *end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out += QLatin1StringView(buffer, end - buffer);
}

std::optional<json> dataObject(const QByteArray &line)
{
    const qsizetype at = line.indexOf("data:");
    if (at < 0)
        return std::nullopt;
    const QByteArray text = line.mid(at + 5).trimmed();
    if (text == "[DONE]")
        return std::nullopt;
    json object = JsonForms::parseOrDiscarded(text);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    return object;
}

const json *firstDelta(const json &object)
{
    auto choices = object.find("choices");
    if (choices == object.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return nullptr;
    auto delta = (*choices)[0].find("delta");
    if (delta == (*choices)[0].end() || !delta->is_object())
        return nullptr;
    return &*delta;
}

std::string textMember(const json &object, const char *key)
{
    auto it = object.find(key);
    return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}


}  // namespace

std::optional<QString> TextSpeed::summary(QChar decimalPoint) const
{
    QString text;
    const auto nextPart = [&text] {
        if (!text.isEmpty())
            text += u" · ";
    };
    if (promptTokens && completionTokens) {
        appendInteger(text, *promptTokens);
        text += u" → ";
        appendInteger(text, *completionTokens);
        text += u" Token";
    }
    if (!firstToken) {
        if (total > 0) {
            nextPart();
            appendFixed(text, total, 1, decimalPoint);
            text += u" s";
        }
    } else {
        nextPart();
        text += u"Einlesen ";
        appendFixed(text, *firstToken, 1, decimalPoint);
        text += u" s";
        if (promptTokens && *firstToken > 0) {
            text += u" (";
            appendFixed(text, double(*promptTokens) / *firstToken, 0);
            text += u" T/s)";
        }
        if (completionTokens && *completionTokens >= 2 && total > *firstToken) {
            text += u" · Erzeugen ";
            appendFixed(text, double(*completionTokens - 1) / (total - *firstToken), 0);
            text += u" T/s";
        }
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

json TextSpeed::toJSON() const
{
    json out = json::object();
    if (promptTokens)
        out["promptTokens"] = *promptTokens;
    if (completionTokens)
        out["completionTokens"] = *completionTokens;
    if (firstToken)
        out["firstToken"] = *firstToken;
    out["total"] = total;
    return out;
}

std::optional<TextSpeed> TextSpeed::fromJSON(const json &value)
{
    if (!value.is_object() || !value.contains("total") || !value["total"].is_number())
        return std::nullopt;
    TextSpeed speed;
    speed.total = value["total"].get<double>();
    if (value.contains("promptTokens") && value["promptTokens"].is_number_integer())
        speed.promptTokens = value["promptTokens"].get<qint64>();
    if (value.contains("completionTokens") && value["completionTokens"].is_number_integer())
        speed.completionTokens = value["completionTokens"].get<qint64>();
    if (value.contains("firstToken") && value["firstToken"].is_number())
        speed.firstToken = value["firstToken"].get<double>();
    return speed;
}

namespace {

// The counts of a "usage" object, each named either way (prompt_tokens or
// input_tokens, completion_tokens or output_tokens): the first name wins.
void takeCounts(std::optional<qint64> prompt, std::optional<qint64> input, std::optional<qint64> completion,
                std::optional<qint64> output, TextSpeed &speed)
{
    if (prompt)
        speed.promptTokens = prompt;
    else if (input)
        speed.promptTokens = input;
    if (completion)
        speed.completionTokens = completion;
    else if (output)
        speed.completionTokens = output;
}

}  // namespace

void readUsage(const json &usage, TextSpeed &speed)
{
    if (!usage.is_object())
        return;
    auto integer = [&](const char *key) -> std::optional<qint64> {
        auto it = usage.find(key);
        if (it != usage.end() && it->is_number_integer())
            return it->get<qint64>();
        return std::nullopt;
    };
    takeCounts(integer("prompt_tokens"), integer("input_tokens"), integer("completion_tokens"), integer("output_tokens"),
               speed);
}

namespace {

// Reads the members of a document's top-level "usage" object as the parsed
// tree would hold them: a later duplicate key replaces an earlier one (the
// whole "usage", or one count), a count that is no integer is no count, and
// keys inside strings or deeper objects are never taken for them.
struct UsageReader : nlohmann::json_sax<json> {
    enum Count { none, prompt, input, completion, output };
    int depth = 0;            // objects and arrays open around the next value
    bool topIsObject = false;
    bool usageNext = false;   // the top-level key just read is "usage"
    bool usageIsObject = false;
    bool inUsage = false;     // reading the members of the top-level "usage" object
    Count countNext = none;   // the "usage" key just read names this count
    std::optional<qint64> counts[5];

    // A value at this point: a count when it stands under a count's key.
    bool value(std::optional<qint64> integer)
    {
        if (depth == 1 && usageNext)
            usageIsObject = false;
        if (depth == 2 && inUsage && countNext != none)
            counts[countNext] = integer;
        usageNext = false;
        countNext = none;
        return true;
    }
    bool null() override { return value(std::nullopt); }
    bool boolean(bool) override { return value(std::nullopt); }
    bool number_integer(number_integer_t number) override { return value(qint64(number)); }
    bool number_unsigned(number_unsigned_t number) override { return value(static_cast<qint64>(number)); }
    bool number_float(number_float_t, const string_t &) override { return value(std::nullopt); }
    bool string(string_t &) override { return value(std::nullopt); }
    bool binary(binary_t &) override { return value(std::nullopt); }
    bool start_object(std::size_t) override
    {
        if (depth == 0)
            topIsObject = true;
        const bool opensUsage = depth == 1 && usageNext;
        value(std::nullopt);
        if (opensUsage) {
            usageIsObject = true;
            inUsage = true;
            for (auto &count : counts)
                count.reset();
        }
        ++depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        value(std::nullopt);
        ++depth;
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool end()
    {
        if (--depth == 1)
            inUsage = false;
        return true;
    }
    bool key(string_t &name) override
    {
        if (depth == 1)
            usageNext = name == "usage";
        else if (depth == 2 && inUsage)
            countNext = name == "prompt_tokens"       ? prompt
                        : name == "input_tokens"      ? input
                        : name == "completion_tokens" ? completion
                        : name == "output_tokens"     ? output
                                                      : none;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
};

}  // namespace

void readAnswerUsage(QByteArrayView body, TextSpeed &speed)
{
    UsageReader reader;
    if (!JsonForms::readEvents(body, reader) || !reader.topIsObject || !reader.usageIsObject)
        return;
    using Count = UsageReader::Count;
    takeCounts(reader.counts[Count::prompt], reader.counts[Count::input], reader.counts[Count::completion],
               reader.counts[Count::output], speed);
}

void parseStreamChunk(const QByteArray &line, double elapsed, TextSpeed &speed)
{
    // Once the first token is timed only the counts are left to read: an event
    // without them is not parsed at all.
    if (speed.firstToken && !line.contains("usage"))
        return;
    const auto object = dataObject(line);
    if (!object)
        return;
    if (!speed.firstToken) {
        if (const json *delta = firstDelta(*object)) {
            const std::string content = textMember(*delta, "content");
            std::string reasoning;
            if (delta->contains("reasoning_content"))
                reasoning = textMember(*delta, "reasoning_content");
            else
                reasoning = textMember(*delta, "reasoning");
            if (!content.empty() || !reasoning.empty())
                speed.firstToken = elapsed;
        }
    }
    // Responses API events: text arrives as "response.output_text.delta", and
    // the counts sit in the final response of "response.completed".
    const std::string type = textMember(*object, "type");
    if (!speed.firstToken && type == "response.output_text.delta" && !textMember(*object, "delta").empty())
        speed.firstToken = elapsed;
    if (type == "response.completed")
        if (auto response = object->find("response"); response != object->end() && response->is_object())
            if (auto usage = response->find("usage"); usage != response->end() && usage->is_object())
                readUsage(*usage, speed);
    if (auto usage = object->find("usage"); usage != object->end() && usage->is_object())
        readUsage(*usage, speed);
}

std::optional<QString> streamDeltaContent(const QByteArray &line)
{
    if (!line.startsWith("data:"))  // an event's data line, not a comment that mentions one
        return std::nullopt;
    const auto object = dataObject(line);
    if (!object)
        return std::nullopt;
    if (textMember(*object, "type") == "response.output_text.delta") {
        auto text = object->find("delta");
        if (text != object->end() && text->is_string())
            return QString::fromStdString(text->get<std::string>());
        return std::nullopt;
    }
    const json *delta = firstDelta(*object);
    if (!delta)
        return std::nullopt;
    auto content = delta->find("content");
    if (content == delta->end() || !content->is_string())
        return std::nullopt;
    return QString::fromStdString(content->get<std::string>());
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned int cp;
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

QList<StreamLineBuffer::Piece> StreamLineBuffer::feed(const QByteArray &bytes)
{
    QList<Piece> pieces;
    m_buffer.append(bytes);
    qsizetype start = 0;
    qsizetype lf;
    while ((lf = m_buffer.indexOf('\n', std::max(start, m_scanned))) >= 0) {
        Piece piece;
        piece.bytes = m_buffer.mid(start, lf + 1 - start);
        piece.parse = !m_brokenLine && piece.bytes.size() <= 4095 && isValidUtf8(piece.bytes);
        m_brokenLine = false;
        pieces << std::move(piece);
        start = lf + 1;
        m_scanned = start;
    }
    if (start > 0) {
        m_buffer.remove(0, start);
        m_scanned = 0;
    }
    m_scanned = m_buffer.size();
    if (m_buffer.size() > m_max) {
        // A line this long is relayed as it is, unparsed; the rest of it follows unparsed too.
        pieces << Piece{m_buffer, false};
        m_buffer.clear();
        m_scanned = 0;
        m_brokenLine = true;
    }
    return pieces;
}

QByteArray StreamLineBuffer::takeRest()
{
    QByteArray rest;
    rest.swap(m_buffer);
    m_scanned = 0;
    return rest;
}

QByteArray streamErrorEvent(const QString &message)
{
    json event = {{"error", {{"message", message.toStdString()}}}};
    return QByteArrayLiteral("data: ") + QByteArray::fromStdString(event.dump()) + QByteArrayLiteral("\n\n");
}

}  // namespace TextGateway
