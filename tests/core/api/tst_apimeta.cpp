// Request metadata, jsonInt and the base-address rule.
#include "core/api/ApiKeyCheck.h"
#include "core/gateway/ApiMeta.h"
#include "core/platform/InstanceMark.h"
#include "core/api/ApiStatus.h"
#include "core/api/media/MediaRouteHelpers.h"
#include "CommaLocale.h"

#include <QRegularExpression>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_apimeta {

using json = nlohmann::ordered_json;
using Headers = HttpHeaders;


// Builds a POST to /text/generate from client address "lokal" that carries only the given headers,
// so each test varies nothing but the headers; defaultsWithoutHeaders expects that address back as
// meta.address.
static HttpRequest requestWith(const Headers &headers)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/text/generate");
    request.headers = headers;
    request.client = QStringLiteral("lokal");
    return request;
}

// Drives ApiMeta::fromRequest, ApiKeyCheck, jsonInt and ApiStatus through data tables: each _data
// slot adds rows, and the slot with the same name minus the suffix fetches and checks one row per
// run.
class TestApiMeta : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsWithoutHeaders()
    {
        const ApiMeta meta = ApiMeta::fromRequest(requestWith({}), std::nullopt);
        // With no id header the request id is a freshly made lowercase hyphenated UUID (36
        // characters), and the priority falls back to 100.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(meta.requestID).hasMatch());
        QCOMPARE(meta.priority, 100);
        QVERIFY(!meta.purpose && !meta.label && !meta.userAgent && !meta.maxWait);
        QVERIFY(meta.allowsContent);
        QCOMPARE(meta.address, QStringLiteral("lokal"));
        QVERIFY(meta.headers.isEmpty());
        // Without a priority header, a ceiling becomes the priority itself: a ceiling of 30 gives
        // 30.
        QVERIFY(ApiMeta::fromRequest(requestWith({}), 30).priority == 30);
    }

    // The rows pin the clamping. A parsed value is capped by the ceiling and by 100, and never
    // drops below 1. Unparsable text falls back to the ceiling, or to 100 when there is none. For
    // example, "250" with ceiling 30 gives 30, "1000" with ceiling 500 still gives 100, and a
    // ceiling of -3 is lifted to 1.
    void priority_data()
    {
        QTest::addColumn<QString>("header");  // null: not sent
        QTest::addColumn<std::optional<qint64>>("ceiling");
        QTest::addColumn<int>("expected");
        const std::optional<qint64> none;
        QTest::newRow("above ceiling") << "250" << std::optional<qint64>(30) << 30;
        QTest::newRow("zero") << "0" << none << 1;
        QTest::newRow("negative") << "-5" << none << 1;
        QTest::newRow("plus sign") << "+40" << none << 40;
        QTest::newRow("word") << "hoch" << std::optional<qint64>(70) << 70;
        QTest::newRow("word, no ceiling") << "hoch" << none << 100;
        // Eleven digits end at the ceiling of 50, while ten digits with leading zeros in the next
        // row still read as 42.
        QTest::newRow("cut with ellipsis") << "12345678901" << std::optional<qint64>(50) << 50;
        QTest::newRow("ten digits fit") << "0000000042" << none << 42;
        QTest::newRow("spaces around") << "  20\t" << none << 20;
        // "20.5" is not a whole number, so it takes the default 100 and is not rounded to 20.
        QTest::newRow("decimal point") << "20.5" << none << 100;
        QTest::newRow("ceiling below one") << "50" << std::optional<qint64>(-3) << 1;
        QTest::newRow("above 100") << "1000" << std::optional<qint64>(500) << 100;
        // A null QString leaves the header out entirely (see priority), so the ceiling of 60
        // applies.
        QTest::newRow("missing") << QString() << std::optional<qint64>(60) << 60;
    }
    void priority()
    {
        QFETCH(QString, header);
        QFETCH(std::optional<qint64>, ceiling);
        QFETCH(int, expected);
        Headers h;
        // Only a non-null value is inserted, because an empty string would still be sent as a
        // header.
        if (!header.isNull())
            h.insert(QStringLiteral("x-tessro-priority"), header);
        QCOMPARE(ApiMeta::fromRequest(requestWith(h), ceiling).priority, expected);
    }

    // Negatives, NaN and values that underflow to zero clamp to 0.0 (no wait). Infinity and
    // overflow give no value (no limit). Text that is not one complete number also gives no value:
    // a word, blanks, a decimal comma, two signs or an exponent with no digits.
    void maxWait_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("fraction") << "2.5" << std::optional<double>(2.5);
        QTest::newRow("negative") << "-3" << std::optional<double>(0.0);
        QTest::newRow("word") << "bald" << std::optional<double>();
        QTest::newRow("nan") << "nan" << std::optional<double>(0.0);
        QTest::newRow("infinite: no limit") << "inf" << std::optional<double>();
        QTest::newRow("exponent") << "1e2" << std::optional<double>(100.0);
        QTest::newRow("empty") << "  " << std::optional<double>();
        QTest::newRow("plus sign") << "+2.5" << std::optional<double>(2.5);
        QTest::newRow("two signs") << "+-1" << std::optional<double>();
        QTest::newRow("decimal comma") << "2,5" << std::optional<double>();
        QTest::newRow("too small to show: no wait") << "1e-400" << std::optional<double>(0.0);
        QTest::newRow("negative beyond range: no wait") << "-1e400" << std::optional<double>(0.0);
        QTest::newRow("beyond range: no limit") << "1e400" << std::optional<double>();
        QTest::newRow("infinity: no limit") << "Infinity" << std::optional<double>();
        QTest::newRow("exponent without digits") << "1e" << std::optional<double>();
    }
    void maxWait()
    {
        QFETCH(QString, header);
        QFETCH(std::optional<double>, expected);
        const ApiMeta meta = ApiMeta::fromRequest(requestWith({{QStringLiteral("x-tessro-max-wait"), header}}), std::nullopt);
        QCOMPARE(meta.maxWait, expected);
    }
    // A decimal comma locale is made active, and "2.5" must still read as 2.5 while "2,5" is still
    // rejected. This means the header parser must not follow the process locale.
    void maxWaitIgnoresTheUsersLocale()
    {
        CommaLocale comma;
        // The test is skipped, not failed, when CommaLocale cannot switch to such a locale.
        if (!comma.active())
            QSKIP("no locale with a decimal comma can be made here");
        const auto wait = [](const QString &header) {
            return ApiMeta::fromRequest(requestWith({{QStringLiteral("x-tessro-max-wait"), header}}), std::nullopt).maxWait;
        };
        QCOMPARE(wait(QStringLiteral("2.5")), std::optional<double>(2.5));
        QCOMPARE(wait(QStringLiteral("2,5")), std::optional<double>());
        QCOMPARE(wait(QStringLiteral("1e-400")), std::optional<double>(0.0));
    }

    // Only the word meta turns allowsContent off, in any letter case and with blanks around it;
    // any other value, the empty one included, leaves content allowed.
    void contentFlag_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("allows");
        QTest::newRow("meta") << "meta" << false;
        QTest::newRow("META") << "META" << false;
        QTest::newRow("padded") << " Meta " << false;
        QTest::newRow("other") << "full" << true;
        QTest::newRow("empty") << "" << true;
    }
    void contentFlag()
    {
        QFETCH(QString, header);
        QFETCH(bool, allows);
        const ApiMeta meta = ApiMeta::fromRequest(requestWith({{QStringLiteral("x-tessro-log"), header}}), std::nullopt);
        QCOMPARE(meta.allowsContent, allows);
    }

    // Limits are counted in graphemes, and a cut value gives up one place to the ellipsis. The
    // request id keeps 100, so 150 a's become 99 plus the ellipsis. The purpose keeps 80 and the
    // user agent 160. A 200-character label passes whole.
    void cuts_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");  // requestID, purpose, label or userAgent as read
        // A single ellipsis character, U+2026, is what a cut value ends with.
        const QString e = QString(QChar(0x2026));
        QTest::newRow("id 150") << "x-tessro-request-id" << QString(150, 'a') << QString(99, 'a') + e;
        QTest::newRow("id 100 whole") << "x-tessro-request-id" << QString(100, 'b') << QString(100, 'b');
        QTest::newRow("purpose 81") << "x-tessro-purpose" << QString(81, 'p') << QString(79, 'p') + e;
        QTest::newRow("label 200") << "x-tessro-label" << QString(200, 'l') << QString(200, 'l');
        QTest::newRow("agent 161") << "user-agent" << QString(161, 'u') << QString(159, 'u') + e;
        // 100 flags of two code units each are 100 characters: kept whole.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("graphemes kept") << "x-tessro-request-id" << flag.repeated(100) << flag.repeated(100);
        // With 101 flags, 99 are kept plus the ellipsis, exactly as with plain letters, so a
        // two-unit flag is never split.
        QTest::newRow("graphemes cut") << "x-tessro-request-id" << flag.repeated(101) << flag.repeated(99) + e;
        // Each e with a combining acute is two code units but one grapheme, so 80 of them (160
        // units) still fit the purpose limit of 80.
        QTest::newRow("combining marks") << "x-tessro-purpose" << QStringLiteral("e\u0301").repeated(80)
                                         << QStringLiteral("e\u0301").repeated(80);
        // CR, LF, NUL and U+0085 are removed rather than replaced, so the injected header line
        // does not survive as a line of its own inside the id.
        QTest::newRow("control characters") << "x-tessro-request-id" << QStringLiteral("ab\r\nSet-Cookie: x\0y\u0085z")
                                            << QStringLiteral("abSet-Cookie: xyz");
    }
    void cuts()
    {
        QFETCH(QString, header);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const ApiMeta meta = ApiMeta::fromRequest(requestWith({{header, value}}), std::nullopt);
        QString got;
        // Picks the field that the row's header feeds; an absent optional reads as an empty
        // string, which no row expects.
        if (header == QLatin1String("x-tessro-request-id"))
            got = meta.requestID;
        else if (header == QLatin1String("x-tessro-purpose"))
            got = meta.purpose.value_or(QString());
        else if (header == QLatin1String("x-tessro-label"))
            got = meta.label.value_or(QString());
        else
            got = meta.userAgent.value_or(QString());
        QCOMPARE(got, expected);
    }

    // A request id goes round through Tessros: each sends it on behind its
    // own mark and reads it again as metadata on the way. Whatever the
    // client's id, near the limit the metadata keeps or beyond it, and
    // however many Tessros it passed, the first one finds its mark and the
    // id it noted when the request comes back: only the client's part is
    // ever cut, never a mark.
    void markedIdsComeBackWhole_data()
    {
        QTest::addColumn<QString>("clientID");
        QTest::addColumn<int>("between");  // Tessros on the way back
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        // The ids sit just below, at and above the 100-grapheme limit, in one-unit letters and in
        // two-unit flags. One more id starts like a mark (16 characters and a tilde) to show that
        // a client-made prefix is not taken for the instance's own mark.
        const QList<QPair<const char *, QString>> ids{
            {"short", QStringLiteral("frage-1")},
            {"99", QString(99, u'a')},
            {"100", QString(100, u'b')},
            {"101, cut", QString(101, u'c')},
            {"100 flags", flag.repeated(100)},
            {"101 flags, cut", flag.repeated(101)},
            {"looks marked", QStringLiteral("0123456789abcdef~") + QString(100, u'd')},
        };
        // Every id runs with 0, 1 and 3 Tessros in between, which makes 21 rows.
        for (const int between : {0, 1, 3})
            for (const auto &[name, id] : ids)
                QTest::addRow("%s, %d between", name, between) << id << between;
    }
    void markedIdsComeBackWhole()
    {
        QFETCH(QString, clientID);
        QFETCH(int, between);
        const auto read = [](const QString &id) {
            return ApiMeta::fromRequest(requestWith({{QStringLiteral("x-tessro-request-id"), id}}), std::nullopt);
        };
        const ApiMeta first = read(clientID);
        // markedRequestID puts this instance's mark in front of the id noted in first and returns
        // bytes, which are read back as UTF-8 the way a peer would receive them.
        QString sent = QString::fromUtf8(InstanceMark::markedRequestID(first.requestID));
        for (int i = 0; i < between; ++i)
            sent = QStringLiteral("a%1~").arg(i, 15, 10, QLatin1Char('0')) + read(sent).requestID;
        // When the request comes back, its id is read once more, and ownMarkedID must find this
        // instance's mark and return exactly the id noted at the start, uncut.
        QCOMPARE(InstanceMark::ownMarkedID(read(sent).requestID), std::optional<QString>(first.requestID));
    }

    void blankIdGetsFreshUuid()
    {
        // An id made only of blanks counts as missing and is replaced by a fresh 36-character
        // UUID; the {} passed as the ceiling is std::nullopt.
        const ApiMeta meta = ApiMeta::fromRequest(requestWith({{QStringLiteral("x-tessro-request-id"), QStringLiteral("   ")}}), {});
        QCOMPARE(meta.requestID.size(), 36);
    }

    void rawHeadersKeptUntrimmedButClean()
    {
        const ApiMeta meta = ApiMeta::fromRequest(
            requestWith({{QStringLiteral("x-tessro-purpose"), QStringLiteral("  Bericht  ")},
                         {QStringLiteral("x-tessro-log"), QStringLiteral("meta\r\nX-Evil: 1")},
                         {QStringLiteral("user-agent"), QStringLiteral("curl")}}),
            std::nullopt);
        // The parsed purpose is trimmed, while meta.headers below keeps the value as it was sent.
        QCOMPARE(meta.purpose, std::optional<QString>(QStringLiteral("Bericht")));
        const QList<QPair<QString, QString>> expected{{QStringLiteral("X-Tessro-Purpose"), QStringLiteral("  Bericht  ")},
                                                      {QStringLiteral("X-Tessro-Log"), QStringLiteral("metaX-Evil: 1")}};
        // meta.headers lists the x-tessro headers in canonical capitals and in the order they were
        // given, keeps their padding and drops control characters; user-agent is not among them.
        QCOMPARE(meta.headers, expected);
    }

    // Values as the bytes of a received head: UTF-8 as it is, anything else as Latin-1.
    void receivedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf-8") << QByteArray("Gro\xc3\x9f" "er Text") << QStringLiteral("Großer Text");
        QTest::newRow("latin-1") << QByteArray("Gro\xdf" "er Text") << QStringLiteral("Großer Text");
        QTest::newRow("latin-1 blanks") << QByteArray("  caf\xe9\t") << QStringLiteral("café");
        // A truncated UTF-8 sequence is not valid UTF-8, so the whole value is read as Latin-1,
        // and byte 0xC3 becomes U+00C3.
        QTest::newRow("cut utf-8 sequence") << QByteArray("Ma\xc3") << QStringLiteral("Ma\u00c3");
    }
    void receivedBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        Headers headers;
        // addLine takes raw bytes the way a received head supplies them, so the decoding path is
        // exercised and not a ready QString.
        headers.addLine("X-Tessro-Purpose", bytes);
        headers.addLine("X-Tessro-Label", bytes);
        headers.addLine("User-Agent", bytes);
        const ApiMeta meta = ApiMeta::fromRequest(requestWith(headers), std::nullopt);
        QCOMPARE(meta.purpose.value_or(QString()), expected);
        QCOMPARE(meta.label.value_or(QString()), expected);
        QCOMPARE(meta.userAgent.value_or(QString()), expected);
        // Only purpose and label land in meta.headers. The first entry is purpose, kept untrimmed,
        // which is why it is trimmed before comparing.
        QCOMPARE(meta.headers.size(), 2);
        QCOMPARE(meta.headers.first().second.trimmed(), expected);
    }

    // A client key is checked before the shared key, and of two clients with the same key the
    // first in the list wins. The scheme word Bearer matches in any case, with blanks around the
    // key trimmed. A refusal quotes at most 8 graphemes of the key followed by an ellipsis, then
    // the full length in graphemes: "tsr_\tsame" is 9, so it shows 8 plus the ellipsis.
    void keyCheck_data()
    {
        QTest::addColumn<QString>("authorization");  // null: no header
        QTest::addColumn<QString>("sharedKey");
        QTest::addColumn<bool>("allowWithoutKey");
        QTest::addColumn<std::optional<QString>>("caller");
        QTest::addColumn<QString>("reason");
        const std::optional<QString> refused;
        const std::optional<QString> first(QStringLiteral("Erste"));
        const std::optional<QString> lokal(QStringLiteral("lokal"));
        QTest::newRow("first of two with the same key") << "Bearer tsr_same" << "" << false << first << "";
        QTest::newRow("client wins over shared key") << "Bearer tsr_same" << "tsr_same" << false << first << "";
        QTest::newRow("shared key") << "BEARER  tsr_old\t" << "tsr_old" << false << lokal << "";
        QTest::newRow("tab inside stays") << "Bearer tsr_\tsame" << "" << false << refused
                                          << QStringLiteral("falscher Schl\u00fcssel \u201etsr_\tsam\u2026\u201c (9 Zeichen)");
        QTest::newRow("scheme word only") << "Bearer" << "" << false << refused
                                          << QStringLiteral("falscher Schl\u00fcssel \u201eBearer\u2026\u201c (6 Zeichen)");
        QTest::newRow("empty key never matches") << QString() << "" << false << refused << QStringLiteral("ohne Schl\u00fcssel");
        QTest::newRow("without key, allowed") << QString() << "" << true << lokal << "";
        QTest::newRow("wrong key, allowed") << "tsr_x" << "" << true << refused
                                            << QStringLiteral("falscher Schl\u00fcssel \u201etsr_x\u2026\u201c (5 Zeichen)");
        QTest::newRow("long key in graphemes") << QStringLiteral("tsr_\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EAabcdef") << "" << false
                                               << refused
                                               << QStringLiteral("falscher Schl\u00fcssel \u201etsr_\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EAab\u2026\u201c (12 Zeichen)");
    }
    void keyCheck()
    {
        QFETCH(QString, authorization);
        QFETCH(QString, sharedKey);
        QFETCH(bool, allowWithoutKey);
        QFETCH(std::optional<QString>, caller);
        QFETCH(QString, reason);
        AppClient first{QUuid::createUuid(), QStringLiteral("Erste"), QStringLiteral("tsr_same"), std::nullopt};
        AppClient second{QUuid::createUuid(), QStringLiteral("Zweite"), QStringLiteral("tsr_same"), std::nullopt};
        // The client with an empty key comes first in the list, so any match on an empty key would
        // return "Leer" instead of refusing.
        AppClient empty{QUuid::createUuid(), QStringLiteral("Leer"), QString(), std::nullopt};
        Headers h;
        if (!authorization.isNull())
            h.insert(QStringLiteral("authorization"), authorization);
        const HttpRequest request = requestWith(h);
        QCOMPARE(ApiKeyCheck::check(request, {empty, first, second}, sharedKey, allowWithoutKey), caller);
        if (!caller)
            QCOMPARE(ApiKeyCheck::rejectionReason(request), reason);
    }

    // Numbers are cut toward zero and booleans give 1 or 0. A string must be an optional sign
    // followed by digits only, within qint64. Anything else gives no value.
    void jsonInt_data()
    {
        QTest::addColumn<QByteArray>("value");  // JSON text; empty: absent
        QTest::addColumn<std::optional<qint64>>("expected");
        const std::optional<qint64> none;
        QTest::newRow("number") << QByteArray("30") << std::optional<qint64>(30);
        QTest::newRow("fraction") << QByteArray("2.9") << std::optional<qint64>(2);
        QTest::newRow("negative fraction") << QByteArray("-2.9") << std::optional<qint64>(-2);
        QTest::newRow("true") << QByteArray("true") << std::optional<qint64>(1);
        QTest::newRow("false") << QByteArray("false") << std::optional<qint64>(0);
        QTest::newRow("string") << QByteArray("\"30\"") << std::optional<qint64>(30);
        QTest::newRow("plus") << QByteArray("\"+30\"") << std::optional<qint64>(30);
        QTest::newRow("minus") << QByteArray("\"-30\"") << std::optional<qint64>(-30);
        QTest::newRow("blank") << QByteArray("\" 30\"") << none;
        QTest::newRow("point") << QByteArray("\"3.0\"") << none;
        QTest::newRow("exponent") << QByteArray("\"3e1\"") << none;
        QTest::newRow("empty") << QByteArray("\"\"") << none;
        QTest::newRow("lone sign") << QByteArray("\"-\"") << none;
        // Twenty nines overflow qint64 and give no value, while the string of the qint64 minimum
        // fits exactly.
        QTest::newRow("twenty nines") << QByteArray("\"99999999999999999999\"") << none;
        QTest::newRow("int64 min string") << QByteArray("\"-9223372036854775808\"")
                                          << std::optional<qint64>(std::numeric_limits<qint64>::min());
        QTest::newRow("huge number") << QByteArray("1e300") << none;
        // 2^64-1 parses as an unsigned JSON number but lies beyond qint64, so it gives no value.
        QTest::newRow("unsigned beyond") << QByteArray("18446744073709551615") << none;
        QTest::newRow("null") << QByteArray("null") << none;
        QTest::newRow("array") << QByteArray("[1]") << none;
        QTest::newRow("absent") << QByteArray() << none;
    }
    void jsonInt()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<qint64>, expected);
        // An empty row stands for a missing key, because "{\"steps\":}" would not parse.
        if (value.isEmpty()) {
            QCOMPARE(::jsonInt(json::object(), "steps"), expected);
            return;
        }
        const json object = json::parse("{\"steps\":" + value.toStdString() + "}");
        QCOMPARE(::jsonInt(object, "steps"), expected);
    }

    void baseURL_data()
    {
        QTest::addColumn<QString>("host");  // null: no Host header
        QTest::addColumn<int>("port");
        QTest::addColumn<std::optional<QString>>("publicBase");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> pub(QStringLiteral("https://tessro.example.org"));
        const std::optional<QString> none;
        QTest::newRow("lan host ignores public") << "192.168.1.20:1235" << int(1235) << pub << "http://192.168.1.20:1235";
        QTest::newRow("localhost with public") << "localhost:1235" << int(1235) << pub << *pub;
        QTest::newRow("localhost without public") << "localhost:1235" << int(1235) << none << "http://localhost:1235";
        // When a Host header is present, the port argument is not used; rows with port 0 still
        // carry the port from Host.
        QTest::newRow("loopback ipv4") << "127.0.0.1:9000" << int(0) << pub << *pub;
        QTest::newRow("ipv6 loopback") << "[::1]:1235" << int(0) << pub << *pub;
        QTest::newRow("ipv6 other") << "[fe80::1]:1235" << int(0) << pub << "http://[fe80::1]:1235";
        QTest::newRow("no host, port set") << QString() << int(4000) << none << "http://localhost:4000";
        QTest::newRow("no host, public") << QString() << int(0) << pub << *pub;
        // Only the exact name localhost counts as loopback, not a name that merely begins with it.
        QTest::newRow("localhost-like name") << "localhost.lan:1" << int(0) << pub << "http://localhost.lan:1";
    }
    void baseURL()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(std::optional<QString>, publicBase);
        QFETCH(QString, expected);
        Headers h;
        if (!host.isNull())
            h.insert(QStringLiteral("host"), host);
        QCOMPARE(ApiStatus::baseURL(requestWith(h), port, publicBase), expected);
    }

    void statusDocumentHasTwelveKeys()
    {
        ApiStatus::Figures idle;
        idle.name = QStringLiteral("Studio");
        idle.version = QStringLiteral("0.1.0");
        const json doc = ApiStatus::document(idle);
        // ordered_json keeps the insertion order, so the dump pins both the key order and the
        // defaults of an idle Figures, such as max_queued 30 and a text limit of 8.
        QCOMPARE(doc.size(), size_t(12));
        QCOMPARE(doc.dump(),
                 std::string(R"({"status":"ok","name":"Studio","version":"0.1.0","model":null,"model_loaded":false,)"
                             R"("running":false,"running_kind":null,"queued":0,"max_queued":30,"text":{"active":0,"waiting":0,"limit":8},)"
                             R"("audio_running":false,"gpu_memory_mb":{"active":0,"cache":0,"peak":0}})"));
        ApiStatus::Figures busy = idle;
        busy.runningKind = QStringLiteral("speech");
        const json doc2 = ApiStatus::document(busy);
        // Setting only runningKind is enough to turn running true.
        QCOMPARE(doc2["running"], json(true));
        QCOMPARE(doc2["running_kind"], json("speech"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestApiMeta)
} // namespace tst_apimeta
#include "tst_apimeta.moc"
