/*
 * Checks how HttpResponse turns its fields into the bytes of an HTTP head, how jsonError builds
 * its JSON body, how setHeader and header match header names, and how errorMessageFromJSON picks a
 * readable message out of an error body. Each test builds a response directly or through a factory
 * and compares exact bytes, so the order of head lines is itself under test. Data-driven tests
 * fill a table in their _data slot, and QtTest runs the paired slot once per row.
 */
#include "core/net/HttpResponse.h"

#include <QtTest>
#include <nlohmann/json.hpp>
#include "TestPrograms.h"

namespace tst_httpresponse {

class TestHttpResponse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plainHeadHasTheFixedOrder();
    void streamedHeadIsChunkedWithExtraHeadersLast();
    void reasonPhrases_data();
    void reasonPhrases();
    void jsonErrorBytes_data();
    void jsonErrorBytes();
    void setHeaderReplacesByName();
    void errorMessages_data();
    void errorMessages();
};

// Every head carries this block after its framing lines, in this exact order; both head tests
// append it verbatim, so any change to these headers must be made here too.
static const QByteArray cors =
    "Connection: close\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Headers: Authorization, Content-Type, Prefer, X-Tessro-Purpose, X-Tessro-Label, "
    "X-Tessro-Request-Id, X-Tessro-Priority, X-Tessro-Max-Wait, X-Tessro-Log\r\n"
    "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
    "Access-Control-Expose-Headers: Retry-After, X-Tessro-Request-Id, X-Tessro-Queued-Ms, X-Tessro-Compute-Ms, "
    "X-Tessro-Occasion, X-Tessro-Model, X-Tessro-Throttled, Location\r\n";

void TestHttpResponse::plainHeadHasTheFixedOrder()
{
    const HttpResponse r = HttpResponse::json("{}");
    // Content-Length comes from the body, so "{}" gives 2.
    QCOMPARE(r.head(), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n" + cors + "\r\n");

    HttpResponse empty;
    empty.status = 204;
    // A default response has an empty contentType, which still yields a bare "Content-Type: "
    // line, and an empty body gives length 0.
    QCOMPARE(empty.head(), "HTTP/1.1 204 No Content\r\nContent-Type: \r\nContent-Length: 0\r\n" + cors + "\r\n");
}

void TestHttpResponse::streamedHeadIsChunkedWithExtraHeadersLast()
{
    HttpResponse r;
    r.status = 202;
    r.contentType = QStringLiteral("text/event-stream");
    r.body = "ignored";
    r.stream = [](std::shared_ptr<StreamWriter>) -> QCoro::Task<void> { co_return; };
    r.setHeader(QStringLiteral("X-Tessro-Model"), QStringLiteral("qwen-ä"));
    r.setHeader(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    // Line breaks and other control characters never reach the head.
    r.setHeader(QStringLiteral("X-Tessro-Occasion"), QStringLiteral("a\r\nSet-Cookie: x=1\u007f\tb"));
    // With a stream set, the head uses chunked framing and no-cache and leaves out Content-Length,
    // though body holds "ignored". Status 202 falls back to "Status", and values are written as
    // UTF-8 (ä becomes C3 A4). Set headers follow the CORS block, so "Connection: keep-alive"
    // appears alongside the fixed "Connection: close". CR, LF and DEL are dropped but the tab is
    // kept.
    QCOMPARE(r.head(), "HTTP/1.1 202 Status\r\nContent-Type: text/event-stream\r\n"
                       "Transfer-Encoding: chunked\r\nCache-Control: no-cache\r\n"
                           + cors
                           + "X-Tessro-Model: qwen-\xc3\xa4\r\nConnection: keep-alive\r\n"
                             "X-Tessro-Occasion: aSet-Cookie: x=1\tb\r\n\r\n");
}

void TestHttpResponse::reasonPhrases_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phrase");
    // Any status outside the known phrases, including 0, falls back to "Status".
    const QList<QPair<int, QString>> table = {
        {200, "OK"}, {204, "No Content"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {409, "Conflict"},
        {410, "Gone"}, {413, "Payload Too Large"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
        {499, "Client Closed Request"}, {500, "Internal Server Error"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {202, "Status"}, {201, "Status"},
        {302, "Status"}, {0, "Status"}};
    for (const auto &[status, phrase] : table)
        QTest::addRow("%d", status) << status << phrase;
}

void TestHttpResponse::reasonPhrases()
{
    QFETCH(int, status);
    QFETCH(QString, phrase);
    QCOMPARE(HttpResponse::reasonPhrase(status), phrase);
}

void TestHttpResponse::jsonErrorBytes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("body");
    // The serializer escapes forward slashes as \/, so the expected bytes must too; the parse in
    // jsonErrorBytes shows the text still round-trips.
    QTest::newRow("slashes escaped") << QStringLiteral("Unbekannte Adresse: /v1/x")
                                     << QByteArray(R"({"error":{"message":"Unbekannte Adresse: \/v1\/x","type":"tessro_error"}})");
    QTest::newRow("quotes, umlauts, line break")
        << QStringLiteral("Größe \"x\"\nneu")
        << QByteArray("{\"error\":{\"message\":\"Gr\xc3\xb6\xc3\x9f" "e \\\"x\\\"\\nneu\",\"type\":\"tessro_error\"}}");
    // A null message still produces an empty "message" string, not a missing key.
    QTest::newRow("empty") << QString() << QByteArray(R"({"error":{"message":"","type":"tessro_error"}})");
}

void TestHttpResponse::jsonErrorBytes()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, body);
    const HttpResponse r = HttpResponse::jsonError(message, 404);
    QCOMPARE(r.status, 404);
    QCOMPARE(r.contentType, QStringLiteral("application/json"));
    QVERIFY(r.headers.isEmpty());
    QVERIFY(!r.stream);
    QCOMPARE(r.body, body);
    const auto parsed = nlohmann::ordered_json::parse(r.body.toStdString());
    QCOMPARE(QString::fromStdString(parsed["error"]["message"].get<std::string>()), message);
}

void TestHttpResponse::setHeaderReplacesByName()
{
    HttpResponse r;
    r.setHeader(QStringLiteral("Retry-After"), QStringLiteral("3"));
    r.setHeader(QStringLiteral("X-Tessro-Request-Id"), QStringLiteral("a"));
    // Names match case-insensitively: "retry-after" replaces the value in the first slot instead
    // of appending, so the count stays 2.
    r.setHeader(QStringLiteral("retry-after"), QStringLiteral("5"));
    QCOMPARE(r.headers.size(), 2);
    QCOMPARE(r.headers.first().second, QStringLiteral("5"));
    QCOMPARE(r.header(QStringLiteral("RETRY-AFTER")), std::optional<QString>(QStringLiteral("5")));
    QCOMPARE(r.header(QStringLiteral("X-Other")), std::nullopt);
}

void TestHttpResponse::errorMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");  // null: no text
    // A nested error.message wins over detail, and a string error wins over a top-level message. A
    // detail list yields its first msg only when every entry is an object; anything else falls
    // back to the trimmed raw text.
    QTest::newRow("error.message") << QByteArray(R"({"error":{"message":"kaputt","code":1},"detail":"d"})") << "kaputt";
    QTest::newRow("error text") << QByteArray(R"({"error":"weg","message":"m"})") << "weg";
    QTest::newRow("error object without message, detail text")
        << QByteArray(R"({"error":{"code":3},"detail":"zu lang"})") << "zu lang";
    QTest::newRow("message") << QByteArray(R"({"error":5,"message":"m"})") << "m";
    QTest::newRow("first detail msg")
        << QByteArray(R"({"detail":[{"loc":["body"],"msg":"field required"},{"msg":"second"}]})") << "field required";
    QTest::newRow("detail list not all objects, raw text")
        << QByteArray(R"({"detail":[{"msg":"a"},1]})") << R"({"detail":[{"msg":"a"},1]})";
    QTest::newRow("object without known keys, raw text") << QByteArray(" {\"x\":1}\n") << "{\"x\":1}";
    QTest::newRow("array, raw text") << QByteArray("[\"error\"]") << "[\"error\"]";
    QTest::newRow("plain text trimmed") << QByteArray("\n  Bad Gateway \r\n") << "Bad Gateway";
    QTest::newRow("only white space") << QByteArray(" \n\t\r\n ") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    // For ASCII bytes the 2000-byte cut keeps exactly 2000 characters.
    QTest::newRow("long text cut at 2000 bytes") << QByteArray(5000, 'x') << QString(2000, QLatin1Char('x'));
}

void TestHttpResponse::errorMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const std::optional<QString> result = errorMessageFromJSON(bytes);
    // QString() is null, while every row expecting text uses a non-empty string, so isNull
    // separates "no message" from a real one.
    if (message.isNull())
        QCOMPARE(result, std::nullopt);
    else
        QCOMPARE(result.value_or(QStringLiteral("<none>")), message);
}

TESSRO_TEST_GUILESS_MAIN(TestHttpResponse)
} // namespace tst_httpresponse
#include "tst_httpresponse.moc"
