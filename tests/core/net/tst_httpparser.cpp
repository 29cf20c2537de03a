/*
 * Pins down how HttpParser turns bytes, fed in any pieces, into an HttpRequest. feed returns
 * Incomplete until the head and its framed body are in, then Complete, or one of Bad, TooLarge,
 * HeadTooLarge or Refused. After that, takeRequest, errorMessage or takeRefusal give the outcome.
 * Each parser is built with a body limit, an empty second argument, and an optional head check
 * that sees the parsed head before any body byte is taken. Most data-driven cases are fed byte by
 * byte and whole, so no verdict may depend on how reads are split.
 */
#include "core/net/HttpParser.h"
#include "core/net/HttpServer.h"

#include <QtTest>
#include "TestPrograms.h"

namespace tst_httpparser {

using Result = HttpParser::Result;

class TestHttpParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headMayArriveInAnyPieces();
    void bodies_data();
    void bodies();
    void malformedLengthsAreBad_data();
    void malformedLengthsAreBad();
    void limit_data();
    void limit();
    void headerNamesAreLowerCasedAndTheLaterWins();
    void headerLookup_data();
    void headerLookup();
    void requestLine_data();
    void requestLine();
    void continueIsWantedOnlyWhileTheBodyIsPending();
    void headsBeyondTheirLimitsAre431_data();
    void headsBeyondTheirLimitsAre431();
    void wireRulesAreKept_data();
    void wireRulesAreKept();
    void hostsAsClientsWriteThem_data();
    void hostsAsClientsWriteThem();
    void absoluteFormNamesPathAndHost();
    void headCheckAnswersBeforeTheBody();
    void headCheckCountsAsLastOnlyWithTheLastBytes_data();
    void headCheckCountsAsLastOnlyWithTheLastBytes();
};

// Feeds the bytes in pieces of `step` bytes and returns the last result.
static Result feedInPieces(HttpParser &parser, const QByteArray &bytes, qsizetype step)
{
    // Starting at Incomplete means an empty input returns Incomplete without feed ever being
    // called.
    Result result = Result::Incomplete;
    // mid clamps the last piece, so 10 bytes in steps of 3 arrive as 3, 3, 3 and 1. Only the
    // result of the final feed is returned, and earlier ones are dropped.
    for (qsizetype i = 0; i < bytes.size(); i += step)
        result = parser.feed(bytes.mid(i, step));
    return result;
}

void TestHttpParser::headMayArriveInAnyPieces()
{
    const QByteArray request = "POST /v1/chat HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    // Steps of 1, 2, 3 and 7 split the request line, header names and CRLFs at many points. The
    // last step feeds the head in a single piece.
    for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), request.size()}) {
        HttpParser parser(HttpServer::maxBodyBytes);
        // Everything except the 5 body bytes: the head is complete, so the result is Incomplete
        // while awaitingBody is true, unlike a head that is still arriving.
        QCOMPARE(feedInPieces(parser, request.left(request.size() - 5), step), Result::Incomplete);
        QVERIFY(parser.awaitingBody());
        QCOMPARE(feedInPieces(parser, "hello", step), Result::Complete);
        const HttpRequest r = parser.takeRequest();
        QCOMPARE(r.method, QStringLiteral("POST"));
        QCOMPARE(r.path, QStringLiteral("/v1/chat"));
        QCOMPARE(r.body, QByteArray("hello"));
    }
}

void TestHttpParser::bodies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("body");

    // With neither Content-Length nor Transfer-Encoding the body is empty, and the trailing
    // "extra" neither joins the body nor makes the request Bad.
    QTest::newRow("no length, bytes after head ignored") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\n\r\nextra") << QByteArray();
    // Content-Length 5 takes "hello" and leaves the following pipelined request unread. Complete
    // is returned although bytes remain.
    QTest::newRow("length cuts following bytes")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\nHost: h\r\n\r\n") << QByteArray("hello");
    // Content-Length accepts a leading plus, unlike chunk sizes, which wireRulesAreKept refuses
    // with a sign.
    QTest::newRow("length with plus sign") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\ncontent-length: +3\r\n\r\nabc") << QByteArray("abc");
    // Repeated Content-Length lines are accepted when they agree as numbers, 4 and 04. The body
    // then stops after 4 of the 6 bytes sent.
    QTest::newRow("one length repeated")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\ncontent-length: 04\r\n\r\nabcdef") << QByteArray("abcd");
    // Chunks of 4 and 5 give "Wiki" plus "pedia". The ";name=x" extension is skipped, and the
    // closing 0 chunk ends the body.
    QTest::newRow("chunked with extension and upper-case size")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;name=x\r\npedia\r\n0\r\n\r\n")
        << QByteArray("Wikipedia");
    // Hex A is 10, matching the ten digits. The request completes after the 0 line without a final
    // empty line.
    QTest::newRow("chunk size in upper-case hex")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n") << QByteArray("0123456789");
    QTest::newRow("end without final line or trailers")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n") << QByteArray("ok");
    QTest::newRow("transfer-encoding is found by its name")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n") << QByteArray("abc");
    // Transfer-Encoding lines combine across lines, and framing is chunked because chunked is the
    // last coding.
    QTest::newRow("codings of several lines, chunked last")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3\r\nabc\r\n0\r\n\r\n")
        << QByteArray("abc");
    // Blanks and tabs may stand between the size and its ";" extension, but other characters there
    // are refused.
    QTest::newRow("blanks between chunk size and extension")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3 \t;e=1\r\nabc\r\n0\r\n\r\n") << QByteArray("abc");
    // "3;e=" (4 bytes) plus maxChunkLineBytes - 4 "e" characters make a size line of exactly
    // maxChunkLineBytes before its CRLF, and it is still accepted.
    QTest::newRow("chunk size line of 4 KiB")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;e=") + QByteArray(HttpParser::maxChunkLineBytes - 4, 'e')
               + "\r\nabc\r\n0\r\n\r\n"
        << QByteArray("abc");
    // Host is demanded only for HTTP/1.1, so a 1.0 request without it completes.
    QTest::newRow("HTTP/1.0 needs no Host") << QByteArray("POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\nok") << QByteArray("ok");
    // Only a header named Transfer-Encoding switches to chunked framing. Here Content-Length 3
    // takes the bytes "3\r\n" literally as the body.
    QTest::newRow("a value naming chunked does not switch the framing")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nX-Note: transfer-encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc")
        << QByteArray("3\r\n");
    // Bare LF ends head lines just like CRLF, and "more" after the 2-byte body is left unread.
    QTest::newRow("bare LF line ends")
        << QByteArray("POST / HTTP/1.1\nHost: h\nContent-Length: 2\n\nokmore") << QByteArray("ok");
    // A bare LF may close the head even after CRLF lines.
    QTest::newRow("mixed line ends") << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2\n\r\nok") << QByteArray("ok");
}

void TestHttpParser::bodies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, body);
    // Each request is fed byte by byte and whole, and the body must come out the same either way.
    for (qsizetype step : {qsizetype(1), request.size()}) {
        HttpParser parser(HttpServer::maxBodyBytes);
        QCOMPARE(feedInPieces(parser, request, step), Result::Complete);
        QCOMPARE(parser.takeRequest().body, body);
    }
}

void TestHttpParser::malformedLengthsAreBad_data()
{
    QTest::addColumn<QByteArray>("request");
    const QByteArray post = "POST / HTTP/1.1\r\nHost: h\r\n";
    // Every row must be Bad once all its bytes are in, even where the body never arrives, as with
    // the empty length and the overflow.
    QTest::newRow("negative length") << post + "Content-Length: -5\r\n\r\nhello";
    QTest::newRow("empty length") << post + "Content-Length:\r\n\r\n";
    QTest::newRow("letters") << post + "Content-Length: 5x\r\n\r\nhello";
    QTest::newRow("two values") << post + "Content-Length: 5, 5\r\n\r\nhello";
    // Twenty nines exceed the range of a 64-bit signed count, so the length must be refused rather
    // than wrap around.
    QTest::newRow("overflow") << post + "Content-Length: 99999999999999999999\r\n\r\n";
    QTest::newRow("negative chunk size") << post + "Transfer-Encoding: chunked\r\n\r\n-4\r\nabcd\r\n0\r\n\r\n";
    QTest::newRow("chunk size not hex") << post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabcd\r\n0\r\n\r\n";
    QTest::newRow("empty chunk size") << post + "Transfer-Encoding: chunked\r\n\r\n\r\nabcd\r\n0\r\n\r\n";
    // Seventeen hex digits, a 1 followed by sixteen f, need 65 bits, so the chunk size overflows.
    QTest::newRow("chunk size overflow") << post + "Transfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n";
    // The first chunk "a" is valid, yet a bad second size still turns the whole request Bad.
    QTest::newRow("second chunk bad") << post + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n-1\r\n";
}

void TestHttpParser::malformedLengthsAreBad()
{
    QFETCH(QByteArray, request);
    HttpParser parser(HttpServer::maxBodyBytes);
    QCOMPARE(feedInPieces(parser, request, 1), Result::Bad);
    // Bad sticks: bytes fed after the verdict still return Bad.
    QCOMPARE(parser.feed("more"), Result::Bad);
    QCOMPARE(HttpParser::badLengthMessage(), QStringLiteral("Die Laenge der Anfrage ist ungueltig."));
}

void TestHttpParser::limit_data()
{
    // A limit of 100 bytes stands for the 64 MiB of the server.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("result");
    const QByteArray head = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: ";  // 42 bytes
    // The limit counts head and body together: 42 bytes plus "52\r\n\r\n" make a 48-byte head, and
    // 52 body bytes bring it to exactly 100.
    QTest::newRow("head and body at the limit")
        << head + "52\r\n\r\n" + QByteArray(52, 'x') << int(Result::Complete);
    // A 53-byte length makes a 48-byte head plus 53 body bytes, 101 in all, one over.
    QTest::newRow("head and body one over") << head + "53\r\n\r\n" + QByteArray(53, 'x') << int(Result::TooLarge);
    // The declared 101 exceeds 100 by itself, so TooLarge comes as soon as the head ends, with no
    // body sent.
    QTest::newRow("length alone over the limit") << head + "101\r\n\r\n" << int(Result::TooLarge);
    // The open head "GET / HTTP/1.1\r\nHost: h\r\nX: " is 28 bytes. Adding 90 makes 118 without a
    // head end, past 100.
    QTest::newRow("head without end over the limit") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nX: ") + QByteArray(90, 'a')
                                                     << int(Result::TooLarge);
    // 28 plus 72 is exactly 100, so the unended head is still only Incomplete.
    QTest::newRow("head without end at the limit") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nX: ") + QByteArray(72, 'a')
                                                   << int(Result::Incomplete);
    // Hex 40 declares 64 bytes. The 56-byte head plus 64 data bytes pass 100 before the
    // terminating chunk, so chunked data counts toward the limit too.
    QTest::newRow("chunked data over the limit")
        << QByteArray("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n") + QByteArray(64, 'x')
        << int(Result::TooLarge);
}

void TestHttpParser::limit()
{
    QFETCH(QByteArray, request);
    QFETCH(int, result);
    HttpParser parser(100);
    // Pieces of 7 bytes, so the limit is crossed inside a read and not only at its end.
    QCOMPARE(int(feedInPieces(parser, request, 7)), result);
}

void TestHttpParser::headerNamesAreLowerCasedAndTheLaterWins()
{
    HttpParser parser(HttpServer::maxBodyBytes);
    // The line without a colon is dropped, so host, x-tessro-label and authorization make the
    // three headers. The label's second line replaces the first, and its blanks and tabs are
    // trimmed.
    QCOMPARE(parser.feed("GET / HTTP/1.1\r\nHost: h\r\nX-Tessro-Label:  first \r\nx-tessro-label:\tsecond\t\r\n"
                         "no colon here\r\nAuthorization: Bearer a:b\r\n\r\n"),
             Result::Complete);
    const HttpRequest r = parser.takeRequest();
    QCOMPARE(r.headers.size(), 3);
    QCOMPARE(r.header(QStringLiteral("x-tessro-label")), QStringLiteral("second"));
    // Only the first colon splits name from value, so "a:b" survives.
    QCOMPARE(r.header(QStringLiteral("authorization")), QStringLiteral("Bearer a:b"));

    // Text outside ASCII: other Unicode spaces are trimmed too, a value is
    // UTF-8 (invalid bytes replaced).
    HttpParser other(HttpServer::maxBodyBytes);
    // The non-ASCII space characters at both ends of the X-Aerger value are trimmed. A
    // Content-Length value that begins with one still reads as 2.
    QCOMPARE(other.feed("GET / HTTP/1.1\r\nHost: h\r\nX-Aerger:\xc2\xa0 viel \xe3\x80\x80\r\nX-Bad: a\xff\r\n"
                        "Content-Length:\xc2\xa0" "2\r\n\r\nok"),
             Result::Complete);
    const HttpRequest u = other.takeRequest();
    QCOMPARE(u.header(QStringLiteral("x-aerger")), QStringLiteral("viel"));
    // The invalid byte 0xff becomes U+FFFD in the decoded value.
    QCOMPARE(u.header(QStringLiteral("x-bad")), QStringLiteral("a\ufffd"));
    QCOMPARE(u.body, QByteArray("ok"));
}

// A header as a route reads it: the lines as received, one name looked up.
void TestHttpParser::headerLookup_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");
    QTest::newRow("later line wins, any case") << QByteArray("X-Label: first\r\nx-LABEL: second\r\n") << "x-label" << true
                                               << "second";
    QTest::newRow("earlier line of another name") << QByteArray("X-A: 1\r\nX-B: 2\r\n") << "x-a" << true << "1";
    QTest::newRow("name lower-cased") << QByteArray("CONTENT-TYPE: text/Plain\r\n") << "content-type" << true
                                      << "text/Plain";
    // Lookup is exact on the stored lower-case name, so asking for "Content-Type" finds nothing.
    QTest::newRow("asked in upper case") << QByteArray("Content-Type: a\r\n") << "Content-Type" << false << "";
    QTest::newRow("absent") << QByteArray("X-A: 1\r\n") << "x-b" << false << "";
    // Names match whole, never by prefix.
    QTest::newRow("prefix of a name") << QByteArray("X-Tessro-Model: m\r\n") << "x-tessro" << false << "";
    QTest::newRow("blanks and tabs trimmed") << QByteArray("X-A: \t v a l \t \r\n") << "x-a" << true << "v a l";
    QTest::newRow("empty value") << QByteArray("X-A:\r\n") << "x-a" << true << "";
    QTest::newRow("blank value") << QByteArray("X-A: \t \r\n") << "x-a" << true << "";
    QTest::newRow("colon in value") << QByteArray("Authorization: Bearer a:b\r\n") << "authorization" << true
                                    << "Bearer a:b";
    // A line without a colon is not stored under its whole text.
    QTest::newRow("line without colon") << QByteArray("no colon here\r\n") << "no colon here" << false << "";
    QTest::newRow("UTF-8 value") << QByteArray("X-A: Gr\xc3\xbc\xc3\x9f""e\r\n") << "x-a" << true
                                 << QStringLiteral("Gr\u00fc\u00dfe");
    // Trimming covers non-ASCII space characters at the value's ends as well as blanks.
    QTest::newRow("Unicode spaces at non-ASCII ends") << QByteArray("X-A:\xc2\xa0 viel \xe3\x80\x80\r\n") << "x-a" << true
                                                      << "viel";
    // Trimming continues across a mix of a non-ASCII space and a blank at the end.
    QTest::newRow("Unicode space before a blank") << QByteArray("X-A: a\xc2\xa0 \r\n") << "x-a" << true << "a";
    // Only the ends are trimmed, so a no-break space between letters stays.
    QTest::newRow("Unicode space inside") << QByteArray("X-A: a\xc2\xa0""b\r\n") << "x-a" << true
                                          << QStringLiteral("a\u00a0b");
    QTest::newRow("invalid UTF-8") << QByteArray("X-A: a\xff\r\n") << "x-a" << true << QStringLiteral("a\ufffd");
    // Every listed punctuation character is allowed in a name, and the name is lower-cased with
    // them.
    QTest::newRow("token characters in a name") << QByteArray("X-A!#$%&'*+.^_`|~9: v\r\n") << "x-a!#$%&'*+.^_`|~9" << true
                                                << "v";
}

void TestHttpParser::headerLookup()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, name);
    QFETCH(bool, present);
    QFETCH(QString, value);
    HttpParser parser(HttpServer::maxBodyBytes);
    QCOMPARE(parser.feed("GET / HTTP/1.1\r\nHost: h\r\n" + lines + "\r\n"), Result::Complete);
    const HttpRequest r = parser.takeRequest();
    QCOMPARE(r.headers.contains(name), present);
    QCOMPARE(r.header(name), value);
    // The fixed Host line must still be found, whatever lines the row adds.
    QCOMPARE(r.header(QStringLiteral("host")), QStringLiteral("h"));
}

void TestHttpParser::requestLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    // The path stops at the first question mark, whatever follows it.
    QTest::newRow("query cut") << QByteArray("GET /v1/models?x=1?y HTTP/1.1") << "GET" << "/v1/models";
    // A lone question mark is kept as the path rather than cut to an empty one.
    QTest::newRow("only a question mark") << QByteArray("GET ? HTTP/1.1") << "GET" << "?";
    // A leading question mark is skipped, and the cut happens at the next one, which gives "a".
    QTest::newRow("leading question mark") << QByteArray("GET ?a?b HTTP/1.1") << "GET" << "a";
    // Percent escapes stay undecoded in the path.
    QTest::newRow("nothing decoded") << QByteArray("GET /a%20b HTTP/1.1") << "GET" << "/a%20b";
    // The method's case is kept, and doubled blanks between the parts are skipped.
    QTest::newRow("method kept as sent") << QByteArray("delete  /jobs/1  HTTP/1.1") << "delete" << "/jobs/1";
    // Parts that are missing fall back: the path becomes "/" when only a method is sent, and an
    // empty line also gets the method GET.
    QTest::newRow("method alone") << QByteArray("OPTIONS") << "OPTIONS" << "/";
    QTest::newRow("empty line") << QByteArray("") << "GET" << "/";
}

void TestHttpParser::requestLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, method);
    QFETCH(QString, path);
    HttpParser parser(HttpServer::maxBodyBytes);
    QCOMPARE(parser.feed(line + "\r\nHost: x\r\n\r\n"), Result::Complete);
    const HttpRequest r = parser.takeRequest();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
}

void TestHttpParser::continueIsWantedOnlyWhileTheBodyIsPending()
{
    HttpParser parser(HttpServer::maxBodyBytes);
    // Two of the four body bytes are sent with a head carrying Expect: 100-continue, so the body
    // is still pending.
    QCOMPARE(parser.feed("POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nab"), Result::Incomplete);
    QVERIFY(parser.awaitingBody());
    QVERIFY(parser.expectsContinue());
    QCOMPARE(parser.feed("cd"), Result::Complete);
    // Once the last two bytes arrive, awaitingBody turns false.
    QVERIFY(!parser.awaitingBody());
}

void TestHttpParser::headsBeyondTheirLimitsAre431_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("result");
    // Host plus 99 X- lines make 100 header lines, the most accepted.
    QByteArray lines100 = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 1; i < 100; ++i)
        lines100 += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("100 header lines") << lines100 + "\r\n" << int(Result::Complete);
    QTest::newRow("101 header lines") << lines100 + "X-last: v\r\n\r\n" << int(Result::HeadTooLarge);
    // The 1000 newlines become "a\n" lines. The head never ends and stays near 2000 bytes, yet it
    // passes the line-count limit.
    QTest::newRow("tiny lines without end") << "GET / HTTP/1.1\r\nHost: h\r\n" + QByteArray(1000, '\n').replace("\n", "a\n")
                                            << int(Result::HeadTooLarge);
    // A value of maxHeadBytes bytes alone pushes the head past the byte limit, with or without its
    // end.
    const QByteArray big = "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + QByteArray(HttpParser::maxHeadBytes, 'a');
    QTest::newRow("one line beyond 64 KiB, no end yet") << big << int(Result::HeadTooLarge);
    QTest::newRow("one line beyond 64 KiB, ended") << big + "\r\n\r\n" << int(Result::HeadTooLarge);
    // 36 fixed bytes plus maxHeadBytes - 49 "a" characters make a head 13 bytes under
    // maxHeadBytes, which completes.
    QTest::newRow("just under 64 KiB") << "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + QByteArray(HttpParser::maxHeadBytes - 49, 'a')
                                              + "\r\n\r\n"
                                       << int(Result::Complete);
}

void TestHttpParser::headsBeyondTheirLimitsAre431()
{
    QFETCH(QByteArray, head);
    QFETCH(int, result);
    HttpParser parser(HttpServer::maxBodyBytes);
    // Pieces of 4096 bytes, so the large heads arrive across several reads.
    QCOMPARE(int(feedInPieces(parser, head, 4096)), result);
    QCOMPARE(HttpParser::headTooLargeMessage(), QStringLiteral("Der Kopf der Anfrage ist zu gross."));
}

// Heads and framings a proxy in front may read otherwise than this server:
// each is refused with 400 and the reason, whatever pieces it arrives in.
void TestHttpParser::wireRulesAreKept_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("message");
    const QByteArray post = "POST / HTTP/1.1\r\nHost: h\r\n";
    const QByteArray chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    // Wraps a German reason in the fixed message for a faulty head.
    const auto head = [](const char *reason) { return QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (%1).").arg(QLatin1String(reason)); };
    const QString length = HttpParser::badLengthMessage();
    // A line that starts with a blank would continue the previous one. It is refused, so the
    // folded Authorization is never read.
    QTest::newRow("folded line") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n Authorization: Bearer k\r\n\r\n")
                                 << head("umbrochene Zeile");
    // A tab-folded Transfer-Encoding is refused before it could compete with Content-Length.
    QTest::newRow("folded transfer-encoding") << post + "Content-Length: 3\r\nX-A: 1\r\n\tTransfer-Encoding: chunked\r\n\r\nabc"
                                              << head("umbrochene Zeile");
    QTest::newRow("blank before colon") << post + "Content-Length : 5\r\n\r\nhello" << head("Leerraum vor dem Doppelpunkt");
    QTest::newRow("tab before colon") << post + "X-A\t: 1\r\n\r\n" << head("Leerraum vor dem Doppelpunkt");
    // post already carries a Host line, so a second one is refused rather than one being picked.
    QTest::newRow("two Host lines") << post + "Host: evil\r\n\r\n" << head("mehrere Host-Zeilen");
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n\r\n") << head("Host fehlt");
    QTest::newRow("transfer-encoding beside content-length")
        << post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
        << head("Transfer-Encoding und Content-Length zugleich");
    // Content-Length between two Transfer-Encoding lines gets the same refusal as beside one.
    QTest::newRow("two transfer-encodings beside content-length")
        << post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\nTransfer-Encoding: identity\r\n\r\nabc"
        << head("Transfer-Encoding und Content-Length zugleich");
    // Chunked must be the final coding only once: "chunked, gzip" and chunked written twice both
    // fail this rule.
    QTest::newRow("chunked not last") << post + "Transfer-Encoding: chunked, gzip\r\n\r\n" << head("Transfer-Encoding ohne chunked am Ende");
    QTest::newRow("chunked twice") << post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   << head("Transfer-Encoding ohne chunked am Ende");
    // Chunk sizes take bare hex digits only, so any sign is refused, even on zero.
    QTest::newRow("chunk size with plus") << chunked + "+3\r\nabc\r\n0\r\n\r\n" << length;
    QTest::newRow("chunk size minus zero") << chunked + "-0\r\n\r\n" << length;
    // Only blanks and tabs may follow a size, so a no-break space counts as junk.
    QTest::newRow("chunk size and a no-break space") << chunked + "3\xc2\xa0\r\nabc\r\n0\r\n\r\n" << length;
    QTest::newRow("chunk size and junk") << chunked + "3x\r\nabc\r\n0\r\n\r\n" << length;
    // Exactly CRLF must follow the chunk data. Other bytes or a lone LF are a length fault.
    QTest::newRow("no CRLF after chunk data") << chunked + "3\r\nabcXY0\r\n\r\n" << length;
    QTest::newRow("LF alone after chunk data") << chunked + "3\r\nabc\n0\r\n\r\n" << length;
    // Differing Content-Length values are a head fault, while a bad value beside a good one is a
    // length fault.
    QTest::newRow("two lengths") << post + "Content-Length: 2\r\nContent-Length: 4\r\n\r\nabcd"
                                 << head("mehrere Content-Length-Werte");
    QTest::newRow("a length beside a bad one") << post + "Content-Length: 2\r\nContent-Length: 2x\r\n\r\nab" << length;
    const QString name = head("ungueltiger Name einer Kopfzeile");
    QTest::newRow("empty name") << post + ": v\r\n\r\n" << name;
    QTest::newRow("at sign in a name") << post + "X@A: v\r\n\r\n" << name;
    QTest::newRow("slash in a name") << post + "X/A: v\r\n\r\n" << name;
    QTest::newRow("non-ASCII name") << post + "X-\xc3\x84rger: v\r\n\r\n" << name;
    // Refused as soon as the fault arrives: none of these ever ends as a head.
    const QString nul = head("Nullbyte");
    // The explicit sizes keep the embedded NUL inside the array instead of ending the literal
    // there.
    QTest::newRow("NUL in a value") << post + QByteArray("X-A: a\0b\r\n", 11) << nul;
    QTest::newRow("NUL in a name") << post + QByteArray("X-\0A: b", 8) << nul;
    QTest::newRow("NUL in the target") << QByteArray("GET /a\0b HTTP/1.1", 18) << nul;
    const QString bareCR = head("CR ohne LF");
    // A CR not followed by LF is refused, both as a line end and inside a value. The head never
    // ends, so the refusal must come from the byte itself.
    QTest::newRow("bare CR line ends") << QByteArray("GET / HTTP/1.1\rHost: h\r\r") << bareCR;
    QTest::newRow("bare CR in a value") << post + "X-A: a\rb" << bareCR;
    // A request line without a version is refused rather than read as HTTP/0.9.
    QTest::newRow("HTTP/0.9") << QByteArray("GET /index.html\r\n") << head("ohne HTTP-Version");
    QTest::newRow("HTTP/0.9, bare LF") << QByteArray("GET /\n") << head("ohne HTTP-Version");
    // Chunk framing demands CRLF even though head lines accept a bare LF.
    QTest::newRow("bare LF after a chunk size") << chunked + "3\nabc\n0\n\n" << length;
    QTest::newRow("bare LF after the last chunk size") << chunked + "3\r\nabc\r\n0\n" << length;
    // A CR inside the size line's extension counts as a length fault, not a head fault.
    QTest::newRow("CR inside a chunk size line") << chunked + "3;e\rx\r\nabc\r\n0\r\n\r\n" << length;
    // A size line that never ends is refused once it passes 4 KiB, not at the body limit.
    QTest::newRow("endless chunk size line") << chunked + "5;e=" + QByteArray(HttpParser::maxChunkLineBytes, 'e') << length;
}

void TestHttpParser::wireRulesAreKept()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, message);
    // Byte by byte and whole: both must give Bad with the same message.
    for (qsizetype step : {qsizetype(1), request.size()}) {
        HttpParser parser(HttpServer::maxBodyBytes);
        QCOMPARE(feedInPieces(parser, request, step), Result::Bad);
        QCOMPARE(parser.errorMessage(), message);
    }
}

// A Host is read when it is what a client writes for a real host (true),
// and refused with 400 otherwise.
void TestHttpParser::hostsAsClientsWriteThem_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("read");
    QTest::newRow("name and port") << QByteArray("tessro-pc.local:1235") << true;
    QTest::newRow("IPv4") << QByteArray("192.168.0.9") << true;
    QTest::newRow("IPv6 and port") << QByteArray("[::1]:1235") << true;
    // Inside brackets, "%25" is accepted as the zone separator.
    QTest::newRow("IPv6 with a zone") << QByteArray("[fe80::1%25eth0]:80") << true;
    QTest::newRow("underscore, tilde, punycode") << QByteArray("my_host~1.xn--bcher-kva.example") << true;
    // An empty Host value is accepted.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("colon without a port") << QByteArray("h:") << true;
    // 255 bytes is the longest accepted name, shown here with the largest five-digit port. 256
    // bytes is refused.
    QTest::newRow("a name of 255 bytes") << QByteArray(255, 'h') + ":65535" << true;
    QTest::newRow("a name of 256 bytes") << QByteArray(256, 'h') << false;
    // A port is at most five digits and must be digits only.
    QTest::newRow("a port of six digits") << QByteArray("h:123456") << false;
    QTest::newRow("a port of letters") << QByteArray("h:http") << false;
    QTest::newRow("blank inside") << QByteArray("a b") << false;
    QTest::newRow("quote and angle brackets") << QByteArray("x\"><script>") << false;
    QTest::newRow("user info") << QByteArray("user@h") << false;
    QTest::newRow("beyond ASCII") << QByteArray("h\xc3\xa4user") << false;
    QTest::newRow("unclosed bracket") << QByteArray("[::1") << false;
    QTest::newRow("text after the bracket") << QByteArray("[::1]x") << false;
    QTest::newRow("quote in brackets") << QByteArray("[::1\"]") << false;
}

void TestHttpParser::hostsAsClientsWriteThem()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, read);
    // Each host is tried as a Host line, with a leading blank before it and a trailing blank after
    // it that are trimmed, and as the authority of an absolute-form target.
    for (const QByteArray &request : {"GET / HTTP/1.1\r\nHost:  " + host + " \r\n\r\n",
                                      "GET http://" + host + "/ HTTP/1.1\r\nHost: x\r\n\r\n"}) {
        if ((host.isEmpty() || host.contains(' ')) && request.startsWith("GET http"))
            continue;  // no authority (the Host line stands), or a blank that ends the target
        HttpParser parser(HttpServer::maxBodyBytes);
        QCOMPARE(parser.feed(request), read ? Result::Complete : Result::Bad);
        if (read)
            QCOMPARE(parser.takeRequest().header("host"), QString::fromLatin1(host));
        else
            QCOMPARE(parser.errorMessage(), QStringLiteral("Der Kopf der Anfrage ist fehlerhaft (ungueltiger Host)."));
    }
}

void TestHttpParser::absoluteFormNamesPathAndHost()
{
    HttpParser parser(HttpServer::maxBodyBytes);
    // The absolute-form authority replaces the Host line "other", and the path loses its scheme,
    // authority and query.
    QCOMPARE(parser.feed("POST http://127.0.0.1:1235/v1/chat/completions?x=1 HTTP/1.1\r\nHost: other\r\n"
                         "Content-Length: 2\r\n\r\nok"),
             Result::Complete);
    const HttpRequest r = parser.takeRequest();
    QCOMPARE(r.path, QStringLiteral("/v1/chat/completions"));
    QCOMPARE(r.header(QStringLiteral("host")), QStringLiteral("127.0.0.1:1235"));
    QCOMPARE(r.version, QStringLiteral("HTTP/1.1"));
    QCOMPARE(r.body, QByteArray("ok"));
    // The authority stands for the Host line; without a path the path is "/".
    HttpParser bare(HttpServer::maxBodyBytes);
    // The scheme is matched without regard to case, and the authority supplies Host although the
    // HTTP/1.1 head has no Host line.
    QCOMPARE(bare.feed("GET HTTPS://tessro.local HTTP/1.1\r\n\r\n"), Result::Complete);
    const HttpRequest b = bare.takeRequest();
    QCOMPARE(b.path, QStringLiteral("/"));
    QCOMPARE(b.header(QStringLiteral("host")), QStringLiteral("tessro.local"));
}

// The head check sees the head (and the peer's name) before any body byte is
// taken; its answer ends the parse.
void TestHttpParser::headCheckAnswersBeforeTheBody()
{
    QString seenClient;
    // The check gets only the head. Returning a response refuses the request, while nullopt lets
    // the parse go on.
    HttpParser parser(HttpServer::maxBodyBytes, {}, [&](const HttpRequest &head) -> std::optional<HttpResponse> {
        seenClient = head.client;
        if (head.header(QStringLiteral("authorization")).isEmpty())
            return HttpResponse::jsonError(QStringLiteral("kein Schluessel"), 401);
        return std::nullopt;
    });
    parser.setClient(QStringLiteral("lokal"));
    // The length stays within the body limit, but only 3 of its bytes are sent. The check's 401
    // ends the parse at once, so Refused comes without waiting for the rest.
    QCOMPARE(parser.feed("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 60000000\r\n\r\nabc"), Result::Refused);
    QCOMPARE(seenClient, QStringLiteral("lokal"));
    // No body byte is kept once the check refuses.
    QCOMPARE(parser.bodyBytes(), 0);
    QCOMPARE(parser.takeRefusal().status, 401);

    HttpParser keyed(HttpServer::maxBodyBytes, {}, [](const HttpRequest &head) -> std::optional<HttpResponse> {
        if (head.header(QStringLiteral("authorization")).isEmpty())
            return HttpResponse::jsonError(QStringLiteral("kein Schluessel"), 401);
        return std::nullopt;
    });
    // With a key present the check passes, and the 3-byte body completes normally.
    QCOMPARE(keyed.feed("POST / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer k\r\nContent-Length: 3\r\n\r\nabc"),
             Result::Complete);
    QCOMPARE(keyed.takeRequest().body, QByteArray("abc"));
}

void TestHttpParser::headCheckCountsAsLastOnlyWithTheLastBytes_data()
{
    // Whether the head check ran on the read that completed the request: the
    // server skips its second look at the settings only then.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("expected");
    const QByteArray head = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\n";
    // The request completes in the same read in which the check ran, so headCheckedLast is true.
    QTest::newRow("whole request in one read") << QList<QByteArray>{head + "abc"} << true << true;
    QTest::newRow("no body, one read") << QList<QByteArray>{"GET / HTTP/1.1\r\nHost: h\r\n\r\n"} << true << true;
    // The head is split, but the read that completes it also carries the whole body, so it still
    // counts as last.
    QTest::newRow("head split, body with its end") << QList<QByteArray>{head.left(10), head.mid(10) + "abc"} << true
                                                   << true;
    // The check ran in an earlier read than the one that completed the body, so headCheckedLast is
    // false.
    QTest::newRow("body in a later read") << QList<QByteArray>{head, "abc"} << true << false;
    QTest::newRow("body's last byte later") << QList<QByteArray>{head + "ab", "c"} << true << false;
    // The closing 0 chunk arrives in a later read, so the check did not run on the final read.
    QTest::newRow("chunked end later") << QList<QByteArray>{
        "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "0\r\n\r\n"}
                                       << true << false;
    // Without a check the flag is false even when a single read carries everything.
    QTest::newRow("no head check") << QList<QByteArray>{head + "abc"} << false << false;
}

void TestHttpParser::headCheckCountsAsLastOnlyWithTheLastBytes()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, checked);
    QFETCH(bool, expected);
    // Left empty when the row has no check, which the parser treats as no head check.
    HttpParser::HeadCheck check;
    if (checked)
        check = [](const HttpRequest &) -> std::optional<HttpResponse> { return std::nullopt; };
    HttpParser parser(HttpServer::maxBodyBytes, {}, check);
    Result result = Result::Incomplete;
    for (const QByteArray &piece : pieces)
        result = parser.feed(piece);
    QCOMPARE(result, Result::Complete);
    QCOMPARE(parser.takeRequest().headCheckedLast, expected);
}

TESSRO_TEST_GUILESS_MAIN(TestHttpParser)
} // namespace tst_httpparser
#include "tst_httpparser.moc"
