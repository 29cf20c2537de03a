/*
 * Checks the platform's JSON helpers against each other and against the JSON library. It compares
 * the parallel list reader with the whole-list reader, and the bounded parse with the library's
 * own parse. It also checks the tree-size estimate against heap growth measured with mallinfo2,
 * and the worker-thread test against several body shapes. Most checks are data-driven: a `_data`
 * slot adds rows and its partner slot fetches the columns and compares. One check scans the source
 * tree named by TESSRO_SOURCE_DIR for direct calls to the library's parser.
 */
#include "core/platform/JsonForms.h"
#include "core/platform/JsonList.h"
#include "core/platform/JsonTree.h"
#include "core/platform/Offload.h"

#include <QtTest>
#include <malloc.h>
#include "TestPrograms.h"

namespace tst_jsonforms {

using JsonForms::json;

// QtTest runs each private slot once for every row its `_data` partner adds; slots declared below
// without a body are defined after the class.
class TestJsonForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A large list read on several threads gives what reading it whole
    // gives: the same records in order, or the same problem.
    void listsReadInPiecesReadAsWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("records") << QByteArray(R"([{"n":1},{"n":2},{"n":3},{"n":4},{"n":5},{"n":6},{"n":7}])");
        // The strings hold commas, closing brackets, escaped quotes and an escaped backslash
        // before a closing quote, so a cutter that is not aware of strings would split inside one.
        QTest::newRow("commas and brackets in strings")
            // (no raw string: a brace inside one misleads moc)
            << QByteArray(" [{\"n\":1,\"s\":\"a,]},\"},{\"n\":2,\"s\":\"\\\",[\"},{\"n\":3,\"s\":\"\\\\\"},"
                          "{\"n\":4,\"l\":[1,[2,3]]},{\"n\":5}] \n");
        // {"x":3} has no "n", so the record reader fails on it; both readers must then give the
        // same records and the same problem text.
        QTest::newRow("bad record in the middle") << QByteArray(R"([{"n":1},{"n":2},{"x":3},{"n":4},{"n":5},{"n":6}])");
        QTest::newRow("trailing comma") << QByteArray(R"([{"n":1},{"n":2},{"n":3},{"n":4},])");
        QTest::newRow("text after the list") << QByteArray(R"([{"n":1},{"n":2},{"n":3},{"n":4}] x)");
        QTest::newRow("unterminated") << QByteArray(R"([{"n":1},{"n":2},{"n":3},{"n":4})");
        QTest::newRow("no list") << QByteArray(R"({"n":1})");
        QTest::newRow("empty list") << QByteArray("[]");
        // The syntax error sits inside one record, not at the list's own level.
        QTest::newRow("broken inside a piece") << QByteArray(R"([{"n":1},{"n":2},{"n":3,,},{"n":4},{"n":5}])");
    }
    void listsReadInPiecesReadAsWhole()
    {
        QFETCH(QByteArray, text);
        // Turns one list element into its "n", or fills `why` and gives nullopt; the two readers
        // share this one reader.
        const auto record = [](const json &item, QString *why) -> std::optional<int> {
            if (!item.is_object() || !item.contains("n")) {
                *why = QStringLiteral("keine Zahl");
                return std::nullopt;
            }
            return item["n"].get<int>();
        };
        QString wholeProblem;
        // The whole-list read is the reference that the parallel read must match in both records
        // and problem, on success and on failure alike.
        const QList<int> whole = JsonList::decode<int>(text, record, wholeProblem);
        QString problem;
        const QList<int> pieces = JsonList::decodeInParallel<int>(text, record, problem);
        QCOMPARE(pieces, whole);
        QCOMPARE(problem, wholeProblem);
        // Cut in three, every run holds whole records and the runs cover the list.
        const auto runs = JsonList::cutRecords(text, 3);
        QStringList glued;
        for (const auto &[begin, end] : runs)
            glued << QString::fromUtf8(text.mid(begin, end - begin));
        // When cutRecords yields no runs there is nothing to glue, and the comparison is skipped.
        if (!runs.isEmpty()) {
            // The glued list must parse to the original's tree; value_or(json()) makes two failed
            // parses compare equal as null.
            const QByteArray again = '[' + glued.join(u',').toUtf8() + ']';
            QCOMPARE(JsonForms::parse(again).value_or(json()), JsonForms::parse(text).value_or(json()));
        }
    }
    void nesting_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("tooDeep");  // deeper than 3 levels
        QTest::newRow("flat") << QByteArray("{\"a\":[1,{\"b\":2}]}") << false;
        // Object, two arrays and an inner object make four levels, one past the limit of 3.
        QTest::newRow("four levels") << QByteArray(" {\"a\":[[{\"b\":1}]]}") << true;
        QTest::newRow("brackets in strings") << QByteArray("{\"a\":\"[[[[\x7b\x7b\",\"b\":\"\\\"[[[[\"}") << false;
        // The JSON escape "\\" is one backslash, so the next quote closes the string; the object
        // plus three real arrays make four levels.
        QTest::newRow("escaped backslash ends the string") << QByteArray("{\"a\":\"\\\\\",\"b\":[[[1]]]}") << true;
        // The test expects false for text that does not begin as JSON, however many brackets
        // follow.
        QTest::newRow("not json") << QByteArray("a[[[[[[[[") << false;
        QTest::newRow("unclosed string") << QByteArray("[[\"[[[[") << false;
        // A backslash as the last byte must not lead the scan past the end of the body.
        QTest::newRow("escape as the last byte") << QByteArray("[[\"\\") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void nesting()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, tooDeep);
        QCOMPARE(JsonForms::nestedDeeperThan(body, 3), tooDeep);
    }

    void datesCountFromTheReferenceDate();
    void uuidsAreUpperCaseAndParsedStrictly_data();
    void uuidsAreUpperCaseAndParsedStrictly();
    void absentAndNonFiniteOptionalsAreLeftOut();
    void enumPayloadsUseOneKey();
    void boundedParseNamesItsFault_data();
    void boundedParseNamesItsFault();
    void noOtherParseCallInTheTree();
    void treeEstimateCoversTheParsedTree_data();
    void treeEstimateCoversTheParsedTree();
    void stringEnds_data();
    void stringEnds();
    void treesAreTheLibrarys_data();
    void treesAreTheLibrarys();
    void everyShapeIsReadInOnePass_data();
    void everyShapeIsReadInOnePass();
    void bodiesWithLargeTreesGoToAWorker_data();
    void bodiesWithLargeTreesGoToAWorker();
};

void TestJsonForms::datesCountFromTheReferenceDate()
{
    // The reference date counts as 0 seconds; 1500 ms later gives 1.5, -1.0 goes one second before
    // it, and NaN gives an invalid date.
    const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QCOMPARE(JsonForms::referenceSeconds(ref), 0.0);
    QCOMPARE(JsonForms::referenceSeconds(ref.addMSecs(1500)), 1.5);
    QCOMPARE(JsonForms::dateFromReference(-1.0), ref.addSecs(-1));
    QVERIFY(!JsonForms::dateFromReference(std::nan("")).isValid());
}

void TestJsonForms::uuidsAreUpperCaseAndParsedStrictly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("upper") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true;
    QTest::newRow("lower") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true;
    QTest::newRow("braces") << "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}" << false;
    QTest::newRow("short") << "E621E1F8" << false;
    QTest::newRow("garbage") << "not-a-uuid-not-a-uuid-not-a-uuid-xx" << false;
}

void TestJsonForms::uuidsAreUpperCaseAndParsedStrictly()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto id = JsonForms::parseUuid(text);
    // A string that parses comes back as its upper-case form, so the lower-case row must
    // round-trip to the upper-case text.
    QCOMPARE(bool(id), valid);
    if (id)
        QCOMPARE(JsonForms::uuidText(*id), text.toUpper());
}

void TestJsonForms::absentAndNonFiniteOptionalsAreLeftOut()
{
    json o = json::object();
    // An absent value and infinity are both expected to leave their key out; a finite double and a
    // string are kept.
    JsonForms::putOptional(o, "a", std::optional<double>());
    JsonForms::putOptional(o, "b", std::optional<double>(std::numeric_limits<double>::infinity()));
    JsonForms::putOptional(o, "c", std::optional<double>(2.0));
    JsonForms::putOptional(o, "d", std::optional<QString>(QStringLiteral("x")));
    QCOMPARE(JsonForms::dump(o), QByteArray(R"({"c":2.0,"d":"x"})"));
}

void TestJsonForms::enumPayloadsUseOneKey()
{
    // The payload sits under the single key named by the case, and enumCaseName reads that key
    // back; a case with no payload gets an empty object.
    json failed = JsonForms::enumCase("failed", json{{"_0", "kaputt"}});
    QCOMPARE(JsonForms::dump(failed), QByteArray(R"({"failed":{"_0":"kaputt"}})"));
    QCOMPARE(*JsonForms::enumCaseName(failed), std::string("failed"));
    QCOMPARE(JsonForms::dump(JsonForms::enumCase("queued")), QByteArray(R"({"queued":{}})"));
}

void TestJsonForms::boundedParseNamesItsFault_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("field");
    // The full document limit is used, so only the fault that a row is built for can fire.
    const qint64 big = JsonForms::maxDocumentBytes;
    // A hundred thousand brackets nested inside a model object's value; the row expects tooDeep
    // with no field named.
    const QByteArray deepModel = R"({"data":[{"id":"m","x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}]}";
    QTest::newRow("plain object") << QByteArray(R"({"a":[1,2,{"b":null}]})") << big << int(JsonForms::ParseFault::none)
                                  << QString();
    QTest::newRow("deep inside a model object") << deepModel << big << int(JsonForms::ParseFault::tooDeep) << QString();
    // The brackets are text inside a string, so they are no nesting and the parse succeeds.
    QTest::newRow("deep string is no nesting")
        << ("{\"s\":\"" + QByteArray(5000, '[') + "\"}") << big << int(JsonForms::ParseFault::none) << QString();
    // The body is 18 bytes, which is over the 10-byte limit, so the fault is tooLarge.
    QTest::newRow("over the byte limit") << QByteArray(R"({"a":"0123456789"})") << qint64(10)
                                         << int(JsonForms::ParseFault::tooLarge) << QString();
    QTest::newRow("syntax") << QByteArray(R"({"a":)") << big << int(JsonForms::ParseFault::syntax) << QString();
    // 1e400 is beyond a double's range; the problem names the key the number belongs to.
    QTest::newRow("number out of range") << QByteArray(R"({"model":"m","temperature":1e400})") << big
                                         << int(JsonForms::ParseFault::outOfRange) << QStringLiteral("temperature");
    // The value under "n" comes first, yet the field named is "max_tokens", the key that holds the
    // number out of range.
    QTest::newRow("integer out of range") << QByteArray(R"({"n":[1],"max_tokens":-1e999})") << big
                                          << int(JsonForms::ParseFault::outOfRange) << QStringLiteral("max_tokens");
}

void TestJsonForms::boundedParseNamesItsFault()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(int, fault);
    QFETCH(QString, field);
    // The parse fills `problem`; a document comes back only when the fault is none, and
    // parseOrDiscarded must give a discarded value exactly when it does not.
    JsonForms::ParseProblem problem;
    const auto doc = JsonForms::parse(bytes, limit, &problem);
    QCOMPARE(int(problem.fault), fault);
    QCOMPARE(problem.field, field);
    QCOMPARE(doc.has_value(), fault == int(JsonForms::ParseFault::none));
    QCOMPARE(JsonForms::parseOrDiscarded(bytes, limit).is_discarded(), !doc.has_value());
}

void TestJsonForms::noOtherParseCallInTheTree()
{
    // Every JSON from outside goes through the bounded parse: no other file
    // calls the library's parser directly.
    const QString src = qEnvironmentVariable("TESSRO_SOURCE_DIR") + QStringLiteral("/src");
    // Fails when the variable is unset or names no directory, rather than passing with nothing
    // scanned.
    QVERIFY(QFileInfo(src).isDir());
    QStringList offenders;
    QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    // Matches json:: or ordered_json:: followed by parse, sax_parse or accept and an opening
    // parenthesis, with any spaces between them.
    const QRegularExpression call(QStringLiteral(R"((json|ordered_json)::(parse|sax_parse|accept)\s*\()"));
    while (it.hasNext()) {
        const QString path = it.next();
        // The two JsonForms files are where the bounded parse calls the library, so they are left
        // out.
        if (path.endsWith(QLatin1String("core/platform/JsonForms.h")) || path.endsWith(QLatin1String("core/platform/JsonForms.cpp")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (call.match(QString::fromUtf8(file.readAll())).hasMatch())
            offenders << path.mid(src.size() + 1);
    }
    QCOMPARE(offenders, QStringList());
}

namespace {

// `count` pieces made by `piece(i)`, joined by commas inside `open` and `close`.
QByteArray repeated(qsizetype count, const char *open, const char *close, const std::function<QByteArray(qsizetype)> &piece)
{
    // For count 3 with "[" and "]" this gives "[p0,p1,p2]"; a count of 0 gives "[]".
    QByteArray body = open;
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += piece(i);
    }
    return body + close;
}

size_t heapInUse()
{
    // mallinfo2 is glibc's: uordblks counts bytes in allocated heap chunks and hblkhd counts bytes
    // in mmap'd blocks, so their sum covers both small and large allocations.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

void TestJsonForms::treeEstimateCoversTheParsedTree_data()
{
    QTest::addColumn<QByteArray>("body");
    const qsizetype n = 200000;
    QTest::newRow("one-letter strings") << repeated(n, "[", "]", [](qsizetype) { return QByteArray("\"a\""); });
    QTest::newRow("chat messages") << repeated(n / 4, "{\"messages\":[", "]}", [](qsizetype) {
        return QByteArray(R"({"role":"user","content":"Wie spaet ist es in Berlin?"})");
    });
    // An ordered object looks up every key it takes: a few thousand keep the parse quick.
    QTest::newRow("long keys") << repeated(n / 40, "{", "}", [](qsizetype i) {
        return "\"a key longer than sixteen " + QByteArray::number(i) + "\":true";
    });
    QTest::newRow("numbers") << repeated(n, "[", "]", [](qsizetype i) { return QByteArray::number(i * 7); });
    QTest::newRow("empty containers") << repeated(n, "[", "]", [](qsizetype i) { return QByteArray(i % 2 ? "[]" : "{}"); });
    QTest::newRow("escapes") << repeated(n, "[", "]", [](qsizetype) { return QByteArray(R"("\u0041\n\"x")"); });
    // A single string of 4 MiB.
    QTest::newRow("one long string") << "{\"prompt\":\"" + QByteArray(4 << 20, 'x') + "\"}";
}

// The estimate is what the body budget charges before a parse: below the
// tree the parse really keeps, the budget would let memory run past it.
void TestJsonForms::treeEstimateCoversTheParsedTree()
{
    QFETCH(QByteArray, body);
    ::malloc_trim(0);
    const size_t before = heapInUse();
    // The tree stays alive in the unique_ptr until after the second reading, so its memory is part
    // of `used`.
    auto tree = std::make_unique<json>(json::parse(body.constBegin(), body.constEnd()));
    const qint64 used = qint64(heapInUse() - before);
    const qint64 estimate = JsonTree::treeBytes(body);
    // The estimate must lie between the measured growth and three times it: a growth of 10 MB
    // allows an estimate from 10 MB to 30 MB.
    QVERIFY2(estimate >= used, qPrintable(QStringLiteral("estimate %1, parsed tree %2").arg(estimate).arg(used)));
    QVERIFY2(estimate <= 3 * used, qPrintable(QStringLiteral("estimate %1, parsed tree %2").arg(estimate).arg(used)));
}

void TestJsonForms::stringEnds_data()
{
    // stringEnd returns a pointer to the closing quote or to the end, and stores the counted
    // length through its last argument.
    QTest::addColumn<QByteArray>("text");  // what follows a string's opening quote
    QTest::addColumn<int>("end");           // where its closing quote stands (the text's size: none)
    QTest::addColumn<int>("length");        // its bytes, an escape and the byte after it as one
    QTest::newRow("plain") << QByteArray("abc\"x") << 3 << 3;
    QTest::newRow("empty") << QByteArray("\"") << 0 << 0;
    QTest::newRow("past a run of eight") << QByteArray("abcdefghijk\"") << 11 << 11;
    QTest::newRow("escaped quote") << QByteArray("a\\\"b\"c\"") << 4 << 3;
    QTest::newRow("escaped backslash before the quote") << QByteArray("ab\\\\\"c") << 4 << 3;
    QTest::newRow("escaped quote at a word's end") << QByteArray("abcdef\\\"gh\"") << 10 << 9;
    // Nine two-byte escapes put the quote at 18 and count 9.
    QTest::newRow("escapes only") << QByteArray("\\n\\n\\n\\n\\n\\n\\n\\n\\n\"") << 18 << 9;
    // The backslash with the u after it counts as one byte, then 0, 0, e, 9 and x count one each:
    // 6 in all, with the quote at 7.
    QTest::newRow("unicode escape") << QByteArray("\\u00e9x\"") << 7 << 6;
    // With no closing quote the end is the text's size, 8; a, b, c, the escape \", then d, e, f
    // give 7.
    QTest::newRow("no closing quote") << QByteArray("abc\\\"def") << 8 << 7;
    // A trailing backslash with no byte after it counts alone, so both the end and the length are
    // 4.
    QTest::newRow("escape as the last byte") << QByteArray("abc\\") << 4 << 4;
}

void TestJsonForms::stringEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(int, end);
    QFETCH(int, length);
    qint64 counted = -1;
    // Converts the returned pointer into an offset from the start of the text.
    QCOMPARE(JsonBytes::stringEnd(text.constData(), text.constData() + text.size(), &counted) - text.constData(), end);
    QCOMPARE(counted, qint64(length));
}

void TestJsonForms::treesAreTheLibrarys_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Builds {"k0":0,...,"kN":N}, with `after` added as extra members before the closing brace
    // when it is given.
    auto keys = [](int count, const QByteArray &after = {}) {
        return repeated(count, "{", after.isEmpty() ? "}" : "," + after + "}",
                        [](qsizetype i) { return "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i); });
    };
    QTest::newRow("a few keys, one repeated") << QByteArray(R"({"a":1,"b":[2],"a":{"c":3},"d":null})");
    QTest::newRow("many keys") << keys(3000);
    QTest::newRow("many keys, some repeated last")
        << keys(100, R"("k5":[1,2],"k50":"x","k99":{"k0":0,"k0":1},"k7":null)");
    // After fifteen distinct keys, k3 and k0 come again and a new key k15 is added.
    QTest::newRow("repeated where the table begins") << keys(15, R"("k3":"x","k15":1,"k0":true)");
    QTest::newRow("one key over and over") << repeated(2000, "{", "}", [](qsizetype i) {
        return "\"k\":" + QByteArray::number(i);
    });
    QTest::newRow("keys spelt with escapes") << keys(40, R"("k\u0031":"eins","\u006b2":"zwei","":0,"":1)");
    QTest::newRow("nested objects of many keys") << repeated(50, "[", "]", [&](qsizetype) { return keys(40, R"("k1":[])"); });
    QTest::newRow("escapes of every kind")
        << QByteArray(R"(["\n\"\\\/\b\f\r\t","\u00e9\u20ac","\ud83d\ude00x","\u0000"])");
    QTest::newRow("numbers")
        << QByteArray(R"([0,-0,1e5,1.5E-3,-2.5e+2,18446744073709551615,-9223372036854775808,123456789012345678901234567890])");
    QTest::newRow("white space around everything") << QByteArray(" \n{ \"a\" :\t[ 1 , \"b\" ] ,\r\"c\":{ } } \n");
    // The length of 12 keeps the NUL and "tail" in the bytes; the row only requires the same
    // verdict as the library's.
    QTest::newRow("a NUL after the document") << QByteArray("{\"a\":1}\0tail", 12);
    QTest::newRow("lone surrogate") << QByteArray(R"(["\ud83d"])");
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    QTest::newRow("unclosed") << QByteArray(R"({"a":[1,2)");
    QTest::newRow("number beyond a double") << QByteArray(R"({"a":1e400})");
    QTest::newRow("two documents") << QByteArray(R"({"a":1}{"b":2})");
    QTest::newRow("empty") << QByteArray();
}

// The bounded parse builds objects through a table of their keys: the tree,
// its members' order and which of repeated keys wins are the library's.
void TestJsonForms::treesAreTheLibrarys()
{
    QFETCH(QByteArray, bytes);
    // With no callback and exceptions off, the library gives a discarded value instead of
    // throwing.
    const json library = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    const std::optional<json> parsed = JsonForms::parse(bytes);
    QCOMPARE(parsed.has_value(), !library.is_discarded());
    if (parsed) {
        // The trees are compared and then their dumps, so member order must match too, not only
        // equality.
        QCOMPARE(*parsed, library);
        QCOMPARE(JsonForms::dump(*parsed), JsonForms::dump(library));
    }
}

void TestJsonForms::everyShapeIsReadInOnePass_data()
{
    // Each takes the checks a few hundred milliseconds at most; had any of
    // them started again at every escape or walked every key it takes, it
    // would not end in hours.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("members");     // of the top object
    QTest::addColumn<qint64>("textSize");  // of the decoded "t", when there is one
    // 16 MiB bodies.
    const qsizetype size = 16 << 20;
    auto text = [&](const QByteArray &unit) {
        return "{\"t\":\"" + unit.repeated(size / unit.size()) + "\"}";
    };
    // Each two-byte escape decodes to one byte, so the decoded text is half the raw size.
    QTest::newRow("line feeds") << text("\\n") << 1 << qint64(size / 2);
    QTest::newRow("backslashes") << text("\\\\") << 1 << qint64(size / 2);
    QTest::newRow("quotes") << text("\\\"") << 1 << qint64(size / 2);
    // Six raw bytes decode to a two-byte UTF-8 character: size / 6 * 2.
    QTest::newRow("unicode escapes") << text("\\u00e9") << 1 << qint64(size / 6 * 2);
    // Twelve raw bytes of a surrogate pair decode to one four-byte UTF-8 character.
    QTest::newRow("surrogate pairs") << text("\\ud83d\\ude00") << 1 << qint64(size / 12 * 4);
    // Each 30-byte unit decodes to 29 bytes: 28 letters and one line feed.
    QTest::newRow("an escape every 30 bytes") << text(QByteArray(28, 'a') + "\\n") << 1 << qint64(size / 30 * 29);
    const int count = 500000;
    QTest::newRow("distinct keys") << repeated(count, "{", "}", [](qsizetype i) {
        return "\"k" + QByteArray::number(i) + "\":0";
    }) << count << qint64(-1);
    // With one key over and over only a single member remains.
    QTest::newRow("one key over and over") << repeated(count, "{", "}", [](qsizetype) { return QByteArray("\"k\":0"); })
                                           << 1 << qint64(-1);
}

void TestJsonForms::everyShapeIsReadInOnePass()
{
    QFETCH(QByteArray, body);
    QFETCH(int, members);
    QFETCH(qint64, textSize);
    QVERIFY(!JsonForms::nestedDeeperThan(body, JsonForms::maxNesting));
    // The estimate must cover at least the decoded text; the rows marked -1 ask only for a value
    // of 0 or more.
    QVERIFY(JsonTree::treeBytes(body) >= std::max<qint64>(textSize, 0));
    const std::optional<json> parsed = JsonForms::parse(body);
    QVERIFY(parsed && parsed->is_object());
    QCOMPARE(int(parsed->size()), members);
    if (textSize >= 0)
        QCOMPARE(qint64(parsed->at("t").get_ref<const std::string &>().size()), textSize);
}

void TestJsonForms::bodiesWithLargeTreesGoToAWorker_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("large");
    const QByteArray head = "{\"model\":\"m\",\"messages\":[{\"role\":\"user\",\"content\":\"";
    // The closing "\"}]}" is 4 bytes, so this body ends 4 bytes under largeBytes and the "at the
    // line" body, with 8 more bytes, ends 4 over it.
    const qsizetype room = Offload::largeBytes - head.size() - 8;
    QTest::newRow("a short chat") << head + "Hallo\"}]}" << false;
    QTest::newRow("text just under the line") << head + QByteArray(room, 'x') + "\"}]}" << false;
    // At most `room` raw bytes of escapes, which decode to half as many.
    QTest::newRow("escapes just under the line") << head + QByteArray("\\n").repeated(room / 2) + "\"}]}" << false;
    QTest::newRow("text at the line") << head + QByteArray(room + 8, 'x') + "\"}]}" << true;
    // 25600 four-byte items come to about 100 KiB of small values, and the row expects it to count
    // as large by the size of its tree.
    QTest::newRow("100 KiB of one-letter strings") << "[" + QByteArray("\"a\",").repeated(25600) + "\"a\"]" << true;
    QTest::newRow("100 KiB of zeros") << "[" + QByteArray("0,").repeated(51200) + "0]" << true;
    // Unclosed brackets alone are enough: the row at 8 KiB is large and the one at 7 KiB is not.
    QTest::newRow("empty arrays, 8 KiB") << QByteArray(8192, '[') << true;
    QTest::newRow("empty arrays, 7 KiB") << QByteArray(7168, '[') << false;
    // The brackets are string text, so the row expects this body not to count as large.
    QTest::newRow("brackets inside a string") << "[\"" + QByteArray(100000, '[') + "\"]" << false;
}

// A body whose tree costs the main thread what a large body's would is
// handled on a worker thread too.
void TestJsonForms::bodiesWithLargeTreesGoToAWorker()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, large);
    QCOMPARE(Offload::isLarge(body), large);
}

TESSRO_TEST_GUILESS_MAIN(TestJsonForms)
} // namespace tst_jsonforms
#include "tst_jsonforms.moc"
