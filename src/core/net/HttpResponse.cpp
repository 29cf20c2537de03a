/*
 * Builds the bytes of an answer's head and the JSON error answers, and pulls an error text out of
 * JSON bodies from engines or remote services. head() writes the status line, then one framing
 * choice (Content-Length for a plain body or a stream of known length, chunked, or none for a
 * close-delimited stream), then the fixed connection and CORS lines, then the extra headers in
 * their stored order. Every text a caller supplies goes through appendHeaderText, so no control
 * character can break a line in two. setHeader and header match names case-insensitively, so a
 * name added only through setHeader appears at most once.
 */
#include "core/net/HttpResponse.h"
#include "core/platform/JsonForms.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

// A match is replaced where it stands, keeping its position but taking the new name's spelling:
// setHeader("retry-after", "5") over ("Retry-After", "1") leaves ("retry-after", "5") at the same
// index.
void HttpResponse::setHeader(const QString &name, const QString &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry = {name, value};
            return;
        }
    }
    headers.append({name, value});
}

// Returns the first case-insensitive match, so if entries were appended to the list directly with
// a repeated name, the earliest wins.
std::optional<QString> HttpResponse::header(const QString &name) const
{
    for (const auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return std::nullopt;
}

namespace {

// A header line ends at its line break: control characters in a name or value
// (which could start a header or body of their own) are left out.
void appendHeaderText(QByteArray &out, const QString &text)
{
    // Tab stays because header values may contain it; CR, LF, the other C0 controls and DEL are
    // dropped.
    const auto isControl = [](QChar c) { return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f; };
    // Plain ASCII, as nearly every header is, goes in byte by byte without a UTF-8 copy.
    if (std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return c.unicode() < 0x80 && !isControl(c); })) {
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char *to = out.data() + at;
        for (const QChar c : text)
            *to++ = char(c.unicode());
        return;
    }
    // Non-ASCII text without controls needs only one UTF-8 conversion.
    if (std::none_of(text.cbegin(), text.cend(), isControl)) {
        out += text.toUtf8();
        return;
    }
    // A filtered copy is built only when a control character is present; for example "a\r\nX: b"
    // becomes "aX: b", which stays on one line.
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c))
            clean += c;
    out += clean.toUtf8();
}

// A number in decimal, written in place (no text of its own).
void appendNumber(QByteArray &out, qint64 number)
{
    // 24 characters hold any qint64 (at most 19 digits plus a sign), so to_chars always fits, and
    // its ptr marks the end of the digits.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end - digits);
}

// Any unknown status gets the generic phrase, so the status line always has one; the number itself
// is still written as given.
const char *reasonText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 499: return "Client Closed Request";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

}  // namespace

// Only the exact string "HTTP/1.0" counts, so an empty or any other version gets chunked streams.
bool HttpResponse::closeDelimited(const QString &requestVersion)
{
    return requestVersion == QLatin1String("HTTP/1.0");
}

QByteArray HttpResponse::head(bool chunkedAllowed) const
{
    QByteArray out;
    out.reserve(720);
    out += "HTTP/1.1 ";
    appendNumber(out, status);
    out += ' ';
    out += reasonText(status);
    out += "\r\nContent-Type: ";
    appendHeaderText(out, contentType);
    // A known streamLength wins over chunked framing, so the producer's raw sends must add up to
    // exactly that many bytes. Each branch ends its own line, so the Connection line always starts
    // fresh.
    if (stream && streamLength >= 0) {
        out += "\r\nContent-Length: ";
        appendNumber(out, streamLength);
        out += "\r\n";
    } else if (stream && !chunkedAllowed) {
        out += "\r\nCache-Control: no-cache\r\n";
    } else if (stream) {
        out += "\r\nTransfer-Encoding: chunked\r\nCache-Control: no-cache\r\n";
    } else {
        // A plain body always gets Content-Length from its size, giving 0 for an empty body.
        out += "\r\nContent-Length: ";
        appendNumber(out, body.size());
        out += "\r\n";
    }
    out += "Connection: close\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Headers: Authorization, Content-Type, Prefer, X-Tessro-Purpose, X-Tessro-Label, "
           "X-Tessro-Request-Id, X-Tessro-Priority, X-Tessro-Max-Wait, X-Tessro-Log";
    // Header names from a preflight follow the fixed list, each filtered like any other header
    // text.
    for (const QString &name : extraAllowedHeaders) {
        out += ", ";
        appendHeaderText(out, name);
    }
    out += "\r\n"
           "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
           "Access-Control-Expose-Headers: Retry-After, X-Tessro-Request-Id, X-Tessro-Queued-Ms, "
           "X-Tessro-Compute-Ms, X-Tessro-Occasion, X-Tessro-Model, X-Tessro-Throttled, Location\r\n";
    for (const auto &entry : headers) {
        appendHeaderText(out, entry.first);
        out += ": ";
        appendHeaderText(out, entry.second);
        out += "\r\n";
    }
    // The empty line ends the head; the body is never included here, and callers send it after
    // these bytes.
    out += "\r\n";
    return out;
}

QString HttpResponse::reasonPhrase(int status)
{
    return QString::fromLatin1(reasonText(status));
}

// ordered_json keeps "message" ahead of "type", and the replace handler turns invalid UTF-8 in the
// message into replacement characters instead of throwing. For example, message "a/b" yields
// {"error":{"message":"a\/b",...}}.
HttpResponse HttpResponse::jsonError(const QString &message, int status)
{
    nlohmann::ordered_json object;
    object["error"]["message"] = message.toStdString();
    object["error"]["type"] = "tessro_error";
    // Clients may compare bytes with what earlier versions sent, whose JSON
    // writer put a backslash before every slash. In compact JSON every "/" is
    // inside a string, so escaping them all keeps the document valid.
    const std::string dumped = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    QByteArray body;
    // Reserves a little beyond the dump for the added backslashes; more escapes simply grow the
    // array.
    body.reserve(qsizetype(dumped.size()) + 8);
    for (char c : dumped) {
        if (c == '/')
            body += "\\/";
        else
            body += c;
    }
    HttpResponse response;
    response.status = status;
    response.contentType = QStringLiteral("application/json");
    response.body = body;
    return response;
}

// The body is taken as given, without any check that it is JSON.
HttpResponse HttpResponse::json(const QByteArray &body, int status)
{
    HttpResponse response;
    response.status = status;
    response.contentType = QStringLiteral("application/json");
    response.body = body;
    return response;
}

// Falls back to at most the first 2000 bytes, decoded as UTF-8 and trimmed; an empty or all-blank
// body gives nullopt.
std::optional<QString> errorMessageFromJSON(const QByteArray &bytes)
{
    if (auto carried = errorMessageInJSON(bytes))
        return carried;
    const QString head = QString::fromUtf8(bytes.left(2000)).trimmed();
    if (head.isEmpty())
        return std::nullopt;
    return head;
}

std::optional<QString> errorMessageInJSON(const QByteArray &bytes)
{
    // Input that fails to parse, or whose top level is not an object, gives nullopt.
    const auto parsed = JsonForms::parseOrDiscarded(bytes);
    if (!parsed.is_discarded() && parsed.is_object()) {
        auto text = [](const nlohmann::ordered_json &value) { return QString::fromStdString(value.get<std::string>()); };
        // Sources are tried in a fixed order: error.message, error as a string, detail as a
        // string, message, then detail[0].msg. An "error" object without a string message falls
        // through to the later ones.
        const auto error = parsed.find("error");
        if (error != parsed.end()) {
            if (error->is_object()) {
                const auto message = error->find("message");
                if (message != error->end() && message->is_string())
                    return text(*message);
            }
            if (error->is_string())
                return text(*error);
        }
        const auto detail = parsed.find("detail");
        if (detail != parsed.end() && detail->is_string())
            return text(*detail);
        const auto message = parsed.find("message");
        if (message != parsed.end() && message->is_string())
            return text(*message);
        const auto allObjects = [](const nlohmann::ordered_json &list) {
            for (const auto &item : list)
                if (!item.is_object())
                    return false;
            return true;
        };
        // The detail array must be non-empty and hold only objects, and only its first item's msg
        // is read: {"detail":[{"msg":"field required"}]} gives "field required".
        if (detail != parsed.end() && detail->is_array() && !detail->empty() && allObjects(*detail)) {
            const auto msg = detail->front().find("msg");
            if (msg != detail->front().end() && msg->is_string())
                return text(*msg);
        }
    }
    return std::nullopt;
}
