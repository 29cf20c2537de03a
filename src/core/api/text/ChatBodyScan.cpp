/*
 * Reads a chat request body in one streaming pass to learn the few facts the gateway needs and
 * where the model value sits, so the model can be replaced without building a JSON tree. Reader
 * receives JsonScan's events, tracks the nesting depth and a stack of key hashes per open object,
 * and fills a ChatBodyScan. Any event it rejects (a duplicate key, too many keys, a file part)
 * ends the pass. findModel then walks the raw bytes, relying on the parse having accepted them, to
 * find the one top-level "model" value and the document's end. withModel splices a newly quoted
 * model into that span, and read gives no result whenever any step is unsure.
 */
#include "core/api/text/ChatBodyScan.h"
#include "core/platform/JsonForms.h"
#include "core/platform/JsonScan.h"
#include "core/platform/LargeBuffer.h"

#include <QVarLengthArray>

// Named apart: the sources of this folder are compiled together.
namespace ChatBodyScanSteps {

using JsonScan::Text;

// An object with more keys than this leaves the duplicate check (and so the
// pass) unsure.
constexpr qsizetype maxKeysPerObject = 64;

quint64 keyHash(const Text &key)
{
    quint64 hash = 1469598103934665603ULL;  // FNV-1a
    const auto add = [&hash](QByteArrayView bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
    };
    if (key.escaped) {
        const std::string plain = key.decoded();
        add(QByteArrayView(plain.data(), qsizetype(plain.size())));
    } else {
        add(key.raw);
    }
    return hash;
}

// The events of the body, with the few places the gateway reads: the
// top-level members, the messages, their roles and content parts' types.
struct Reader final : JsonScan::Events {
    enum class Top { other, model, engine, engineModel, stream, messages, input, reasoningEffort, temperature, responseFormat };
    enum class Kind { scalar, string, boolean, object, array };

    ChatBodyScan scan;
    int depth = 0;  // objects and arrays open around the next value
    Top top = Top::other;
    bool sawModelKey = false;
    bool inMessages = false;       // inside the top-level "messages" array
    bool inMessage = false;        // inside one of its objects
    bool messageKeyIsRole = false;
    bool messageKeyIsContent = false;
    bool inContent = false;        // inside a message's "content" array
    bool contentObjects = false;
    bool contentImage = false;
    bool imageInObjects = false;
    bool inPart = false;           // inside one of its objects
    bool partKeyIsType = false;
    QVarLengthArray<quint64, 64> keys;       // hashes of the keys of the open objects
    QVarLengthArray<qsizetype, 16> objectKeys;  // where each open object's keys begin

    // Classifies each value by the depth it stands at, before a container raises the depth: 0 is
    // the root, which must be an object; 1 a top-level member; 2 an element of messages; 3 a
    // message's member; 4 a content part; 5 a part's member. For {"messages":[{"role":"system"}]}
    // the string "system" arrives at depth 3 right after the key "role" and sets hasSystemMessage.
    // Returning false stops the scan.
    bool value(Kind kind, const Text *text = nullptr, bool flag = false)
    {
        switch (depth) {
        case 0:
            return kind == Kind::object;
        // top was set by the member's key, so each value is matched to the member it belongs to;
        // "stream" is true only for the literal true, and any other value makes it false.
        case 1:
            if (top == Top::model && kind == Kind::string)
                scan.model = text->decoded();
            else if (top == Top::engine && kind == Kind::string)
                scan.engine = text->decoded();
            else if (top == Top::engineModel && kind == Kind::string)
                scan.engineModel = text->decoded();
            else if (top == Top::stream)
                scan.stream = kind == Kind::boolean && flag;
            else if (top == Top::messages && kind == Kind::array) {
                inMessages = true;
                // Presumed true until an element that is no object clears it at depth 2.
                scan.messagesAreObjects = true;
            }
            break;
        case 2:
            if (inMessages) {
                if (kind == Kind::object)
                    inMessage = true;
                else
                    scan.messagesAreObjects = false;
            }
            break;
        case 3:
            if (inMessage && messageKeyIsRole && kind == Kind::string && text->is("system"))
                scan.hasSystemMessage = true;
            if (inMessage && messageKeyIsContent && kind == Kind::array) {
                inContent = true;
                contentObjects = true;
                // Reset for each content array, so an image part seen in another message's array
                // does not count for this one.
                contentImage = false;
            }
            // The role and content marks hold for one value only, because the next value at this
            // depth belongs to another key.
            messageKeyIsRole = messageKeyIsContent = false;
            break;
        case 4:
            if (inContent) {
                if (kind == Kind::object)
                    inPart = true;
                else
                    contentObjects = false;
            }
            break;
        case 5:
            if (inPart && partKeyIsType && kind == Kind::string) {
                if (text->is("image_url") || text->is("input_image"))
                    contentImage = true;
                else if (text->is("file") || text->is("input_file"))
                    return false;  // converted on the tree path
            }
            partKeyIsType = false;
            break;
        default:
            break;
        }
        return true;
    }

    bool scalar(JsonScan::Scalar which) override
    {
        if (which == JsonScan::Scalar::trueValue || which == JsonScan::Scalar::falseValue)
            return value(Kind::boolean, nullptr, which == JsonScan::Scalar::trueValue);
        return value(Kind::scalar);
    }
    bool string(const Text &text) override { return value(Kind::string, &text); }
    bool startObject() override
    {
        if (!value(Kind::object))
            return false;
        // Records where this object's key hashes begin in keys, so endObject can drop exactly
        // those.
        objectKeys.append(keys.size());
        ++depth;
        return true;
    }
    bool startArray() override
    {
        if (!value(Kind::array))
            return false;
        ++depth;
        return true;
    }
    bool endObject() override
    {
        // Truncating to the recorded start forgets the closed object's keys, so the same name in a
        // sibling object is no duplicate.
        keys.resize(objectKeys.last());
        objectKeys.removeLast();
        --depth;
        // Closing an object whose members sat at depth 3 ends a message; one whose members sat at
        // depth 5 ends a content part.
        if (depth == 2)
            inMessage = false;
        else if (depth == 4)
            inPart = false;
        return true;
    }
    bool endArray() override
    {
        --depth;
        if (depth == 1)
            inMessages = false;
        else if (depth == 3 && inContent) {
            inContent = false;
            // A content array counts only if all its parts were objects and one had an image type;
            // the mark accumulates over all messages.
            imageInObjects = imageInObjects || (contentObjects && contentImage);
        }
        return true;
    }
    bool key(const Text &name) override
    {
        const quint64 hash = keyHash(name);
        const qsizetype first = objectKeys.last();
        // The cap keeps the linear duplicate search to at most 64 comparisons per key; an object
        // past it ends the pass as unsure.
        if (keys.size() - first >= maxKeysPerObject)
            return false;
        for (qsizetype i = first; i < keys.size(); ++i)
            if (keys[i] == hash)
                return false;  // a duplicate (or a rare equal hash): the tree keeps one
        keys.append(hash);
        if (depth == 1)
            readTopKey(name);
        else if (depth == 3 && inMessage) {
            messageKeyIsRole = name.is("role");
            messageKeyIsContent = name.is("content");
        } else if (depth == 5 && inPart)
            partKeyIsType = name.is("type");
        return true;
    }
    void readTopKey(const Text &name)
    {
        // Any key not listed resets top to other, so a value after an unknown key is never taken
        // for the member before it.
        top = Top::other;
        if (name.is("model")) {
            top = Top::model;
            sawModelKey = true;
        } else if (name.is("engine"))
            top = Top::engine;
        else if (name.is("engine_model"))
            top = Top::engineModel;
        else if (name.is("stream"))
            top = Top::stream;
        else if (name.is("messages")) {
            top = Top::messages;
            scan.hasMessages = true;
        } else if (name.is("input"))
            scan.hasInput = true;
        else if (name.is("reasoning_effort"))
            scan.hasReasoningEffort = true;
        else if (name.is("temperature"))
            scan.hasTemperature = true;
        else if (name.is("response_format"))
            scan.hasResponseFormat = true;
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Byte positions in a document already known to be valid JSON.
struct Bytes {
    QByteArrayView text;
    qsizetype at = 0;

    void skipSpace()
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }
    // From an opening quote to after the closing one.
    void skipString()
    {
        // A backslash skips the byte after it, so an escaped quote does not end the string; the
        // text is already known to be valid, so escapes are not checked further.
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"') {
                ++at;
                return;
            }
        }
    }
    void skipValue()
    {
        const char c = text[at];
        if (c == '"')
            return skipString();
        if (c != '{' && c != '[') {
            // Numbers and literals run until whitespace or a delimiter.
            while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']')
                ++at;
            return;
        }
        // Both bracket kinds count as one nesting level and strings are skipped whole, so brackets
        // inside strings are never counted; the value ends where the count falls back to zero.
        int open = 0;
        while (at < text.size()) {
            const char d = text[at];
            if (d == '"') {
                skipString();
                continue;
            }
            if (d == '{' || d == '[')
                ++open;
            else if ((d == '}' || d == ']') && --open == 0) {
                ++at;
                return;
            }
            ++at;
        }
    }
};

// Where the value of the top-level key spelt exactly "model" stands; false
// unless there is exactly one such key.
bool findModel(QByteArrayView body, ChatBodyScan &scan)
{
    // Each brace, colon and comma is stepped over by position alone, which holds because read
    // calls this only after JsonScan has accepted the body.
    Bytes bytes{body};
    bytes.skipSpace();
    ++bytes.at;  // '{'
    int found = 0;
    for (;;) {
        bytes.skipSpace();
        if (bytes.text[bytes.at] == '}')
            break;
        const qsizetype keyFrom = bytes.at;
        bytes.skipString();
        // The raw key bytes are compared, so an escaped spelling of model is not counted here and
        // leaves found at zero, which makes read give no result.
        const bool isModel = body.sliced(keyFrom, bytes.at - keyFrom) == QByteArrayView("\"model\"");
        bytes.skipSpace();
        ++bytes.at;  // ':'
        bytes.skipSpace();
        const qsizetype valueFrom = bytes.at;
        bytes.skipValue();
        if (isModel) {
            ++found;
            scan.modelFrom = valueFrom;
            scan.modelTo = bytes.at;
        }
        bytes.skipSpace();
        if (bytes.text[bytes.at] == '}')
            break;
        ++bytes.at;  // ','
    }
    ++bytes.at;  // '}'
    bytes.skipSpace();
    // The end lies after the closing brace and any whitespace following it; document and withModel
    // drop whatever comes after.
    scan.documentEnd = bytes.at;
    return found == 1;
}

void appendQuoted(QByteArray &out, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace ChatBodyScanSteps

std::optional<ChatBodyScan> ChatBodyScan::read(QByteArrayView body)
{
    // A byte order mark is read by the parse but would reach the engine.
    if (!body.isEmpty() && static_cast<unsigned char>(body[0]) == 0xEF)
        return std::nullopt;
    if (body.size() > JsonForms::maxDocumentBytes)
        return std::nullopt;
    ChatBodyScanSteps::Reader reader;
    // A body without any "model" key is not handled here.
    if (!JsonScan::read(body, reader, JsonForms::maxNesting) || !reader.sawModelKey)
        return std::nullopt;
    ChatBodyScan scan = std::move(reader.scan);
    // hasImage needs both: every message an object, and an image part in a content array made only
    // of objects.
    scan.hasImage = scan.messagesAreObjects && reader.imageInObjects;
    if (!ChatBodyScanSteps::findModel(body, scan))
        return std::nullopt;
    return scan;
}

QByteArray ChatBodyScan::document(const QByteArray &body) const
{
    return documentEnd < body.size() ? body.first(documentEnd) : body;
}

QByteArray ChatBodyScan::withModel(QByteArrayView body, QByteArrayView modelUtf8) const
{
    QByteArray out;
    // The reservation assumes no escapes: the document less the old value, plus the new model and
    // its two quotes. For {"model":"a"} (documentEnd 13, value from 9 to 12) and model b it is 13
    // - 3 + 1 + 2 = 13, and the result is {"model":"b"}.
    out.reserve(documentEnd - (modelTo - modelFrom) + modelUtf8.size() + 2);
    LargeBuffer::expectFill(out.data(), out.capacity());
    out += body.first(modelFrom);
    ChatBodyScanSteps::appendQuoted(out, modelUtf8);
    out += body.sliced(modelTo, documentEnd - modelTo);
    return out;
}
