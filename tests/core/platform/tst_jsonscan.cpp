// The one pass over a JSON document's bytes never takes what the parse
// refuses, and what it takes it reports as the parse's tree has it.
#include "core/platform/JsonForms.h"
#include "core/platform/JsonScan.h"

#include <QRandomGenerator>
#include <QtTest>
#include <vector>
#include "TestPrograms.h"

namespace tst_jsonscan {

using JsonForms::json;

namespace {

// The tree the parse makes, rebuilt from the pass's events (numbers as 0).
class Rebuilt final : public JsonScan::Events {
public:
    // The document rebuilt from the events; `stack` points at the open containers, innermost last.
    json root;
    // open places the new container where the next value goes, then pushes a pointer to it so that
    // later values go inside.
    bool startObject() override { return open(json::object()); }
    bool startArray() override { return open(json::array()); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }
    bool key(const JsonScan::Text &name) override
    {
        // operator[] creates the member on first use; a repeated key reuses it, so its later value
        // overwrites the earlier one.
        slot = &(*stack.back())[name.decoded()];
        return true;
    }
    bool string(const JsonScan::Text &value) override
    {
        put(json(value.decoded()));
        return true;
    }
    bool scalar(JsonScan::Scalar value) override
    {
        // Scalar gives only a kind here, so every number is rebuilt as 0 and the parsed tree is
        // compared through withoutNumbers.
        put(value == JsonScan::Scalar::null        ? json()
            : value == JsonScan::Scalar::number    ? json(0)
                                                   : json(value == JsonScan::Scalar::trueValue));
        return true;
    }

private:
    json *put(json value)
    {
        // A value with no open container is the whole document.
        if (stack.empty())
            return &(root = std::move(value));
        // Inside an array the value is appended, and a pointer to the new last element is
        // returned.
        if (stack.back()->is_array()) {
            stack.back()->push_back(std::move(value));
            return &stack.back()->back();
        }
        *slot = std::move(value);
        return slot;
    }
    bool open(json value)
    {
        stack.push_back(put(std::move(value)));
        return true;
    }
    bool close()
    {
        stack.pop_back();
        return true;
    }
    std::vector<json *> stack;
    json *slot = nullptr;
};

// Numbers as 0, as the pass reports them.
json withoutNumbers(json value)
{
    // Turns every number, at any depth, into 0 so that the tree can be compared with Rebuilt.
    if (value.is_number())
        return 0;
    if (!value.is_structured())
        return value;
    for (auto &child : value)
        child = withoutNumbers(std::move(child));
    return value;
}

// Fails the test when the pass takes what the parse refuses, reports another
// tree than the parse's, or ends the document elsewhere; whether it took it.
bool agrees(const QByteArray &bytes)
{
    Rebuilt rebuilt;
    // read gives the offset where the document ends, or nullopt when the pass refuses it.
    const std::optional<qsizetype> end = JsonScan::read(bytes, rebuilt, JsonForms::maxNesting);
    const std::optional<json> parsed = JsonForms::parse(bytes);
    // A refusal by the pass is no failure, since the pass may leave to the parse what it cannot be
    // sure of.
    if (!end)
        return false;
    if (!parsed) {
        qWarning("taken, but the parse refuses: %s", bytes.toHex().constData());
        return false;
    }
    if (withoutNumbers(*parsed) != rebuilt.root) {
        qWarning("another tree: %s", bytes.toHex().constData());
        return false;
    }
    const QByteArray rest = bytes.mid(*end);
    // After the end only nothing, or bytes starting with a NUL, may follow.
    if (!rest.isEmpty() && rest.front() != '\0') {
        qWarning("ends before the end: %s", bytes.toHex().constData());
        return false;
    }
    return true;
}

}  // namespace

class TestJsonScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void documents_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        const auto row = [](const char *name, const QByteArray &bytes, bool taken) {
            QTest::newRow(name) << bytes << taken;
        };
        row("chat", "{\"model\":\"m\",\"messages\":[{\"role\":\"user\",\"content\":\"Hallo\"}],\"stream\":true,\"t\":0.7}", true);
        row("every kind of value", " [null,true,false,-0,12,3.25,\"\",{},[],{\"a\":[{}]}] ", true);
        row("escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"\\u00e4\\u20AC\\ud83d\\ude00\",\"\\u0000\"]", true);
        row("UTF-8 of every length", "[\"a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf\"]", true);
        row("a repeated key keeps its last value", "{\"a\":1,\"b\":2,\"a\":\"x\"}", true);
        // 19 bytes: the NUL after the spaces ends the document, and the tail after it is ignored.
        row("a NUL ends the document", QByteArray("{\"a\":1}  \0 trailing", 19), true);
        row("long plain runs", "{\"k\":\"" + QByteArray(1000, 'x') + "\"}", true);
        row("text after the document", "{\"a\":1} x", false);
        row("a NUL inside", QByteArray("{\"a\":\0}", 7), false);
        row("control character in a string", "[\"a\tb\"]", false);
        row("lone low surrogate", "[\"\\udc00\"]", false);
        row("high surrogate without its pair", "[\"\\ud800x\"]", false);
        row("high surrogate before another escape", "[\"\\ud800\\n\"]", false);
        row("short \\u", "[\"\\u12\"]", false);
        row("unknown escape", "[\"\\x\"]", false);
        row("overlong UTF-8", "[\"\xc0\xaf\"]", false);
        row("encoded surrogate", "[\"\xed\xa0\x80\"]", false);
        row("beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]", false);
        row("cut sequence at the quote", "[\"\xe2\x82\"]", false);
        row("leading zero", "[01]", false);
        row("point without digits", "[1.]", false);
        row("minus alone", "[-]", false);
        row("trailing comma", "{\"a\":1,}", false);
        row("missing colon", "{\"a\" 1}", false);
        row("unclosed", "{\"a\":[1,2", false);
        row("single quotes", "['a']", false);
        row("bare word", "[tru]", false);
        row("empty", "", false);
        row("only white space", " \n\t", false);
        row("numbers at the edges of a double",
            "[1e5,-2.5E-3,1.7976931348623157e308,18446744073709551615,-9223372036854775809,4.9e-324,1e-300,0e999]", true);
        row("beyond a double", "[1.7976931348623159e308]", false);
        row("integer beyond a double", "[1" + QByteArray(309, '0') + "]", false);
        row("exponent without digits", "[1e]", false);
        row("signed exponent without digits", "[1e+]", false);
        // Left to the parse: it takes them, the pass is not sure.
        row("below a double's normal range", "[1e-400]", false);
        row("byte order mark", "\xef\xbb\xbf{}", false);
        // One level past maxNesting is refused, while exactly maxNesting is taken.
        row("nested deeper than the limit", QByteArray(JsonForms::maxNesting + 1, '[') + QByteArray(JsonForms::maxNesting + 1, ']'), false);
        row("nested to the limit", QByteArray(JsonForms::maxNesting, '[') + QByteArray(JsonForms::maxNesting, ']'), true);
    }
    void documents()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        QCOMPARE(agrees(bytes), taken);
    }

    // Documents changed at random bytes: whatever the pass takes, the parse
    // takes alike, and the parse gives the library's tree. Every unchanged
    // one is taken.
    void changedDocumentsAgree()
    {
        const QList<QByteArray> seeds{
            "{\"model\":\"m\",\"messages\":[{\"role\":\"system\",\"content\":\"Kurz.\"},{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"Hi \\u00e4\"},{\"type\":\"image_url\",\"image_url\":{\"url\":\"x\"}}]}],\"temperature\":0.5,\"stream\":false,\"n\":null}",
            "[\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\",\"\\ud83d\\ude00\",-12.5,true,{\"\":[]}]",
            // More keys than an object is searched through before it gets a table.
            "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,\"ka\":10,"
            "\"kb\":11,\"kc\":12,\"kd\":13,\"ke\":14,\"kf\":15,\"kg\":[16],\"kh\":{\"k\":17},\"k3\":\"x\",\"ki\":19}",
        };
        static const char characters[] = "{}[]:,\"\\/ \t\n0123456789-.eEtrufalsnux\x00\x1f\x7f\x80\xbf\xc2\xe0\xed\xf0\xf4\xff";
        const QByteArray alphabet(characters, sizeof characters - 1);
        // A fixed seed makes every run apply the same changes.
        QRandomGenerator random(20261214);
        int taken = 0;
        for (int round = 0; round < 20000; ++round) {
            // Rounds cycle through the seeds, and the first seeds.size() rounds use them
            // unchanged.
            QByteArray bytes = seeds.at(round % seeds.size());
            if (round >= seeds.size()) {
                // One to three changes, each an insert, a removal or an overwrite; `at` may equal
                // the size, which only an insert can use.
                for (int change = 1 + int(random.bounded(3)); change > 0; --change) {
                    const qsizetype at = random.bounded(bytes.size() + 1);
                    const char c = alphabet.at(random.bounded(alphabet.size()));
                    switch (random.bounded(3)) {
                    case 0: bytes.insert(at, c); break;
                    case 1: if (at < bytes.size()) bytes.remove(at, 1); break;
                    default: if (at < bytes.size()) bytes[at] = c; break;
                    }
                }
            }
            // The bounded parse, which the pass is compared with, is the library's.
            const json library = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
            const std::optional<json> parsed = JsonForms::parse(bytes);
            QVERIFY2(parsed.has_value() == !library.is_discarded(), bytes.toHex().constData());
            if (parsed)
                QVERIFY2(JsonForms::dump(*parsed) == JsonForms::dump(library), bytes.toHex().constData());
            Rebuilt rebuilt;
            const bool read = JsonScan::read(bytes, rebuilt, JsonForms::maxNesting).has_value();
            // Each unchanged seed must be taken by the pass.
            if (round < seeds.size())
                QVERIFY(read);
            if (read) {
                QVERIFY2(agrees(bytes), bytes.toHex().constData());
                ++taken;
            }
        }
        // Requires more than 100 taken documents, so that the agreement check was really
        // exercised.
        QVERIFY2(taken > 100, qPrintable(QString::number(taken)));
    }

    void prefixes_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("whole");
        QTest::newRow("all of it") << QByteArray("abc") << 3 << QByteArray("abc") << true;
        QTest::newRow("cut") << QByteArray("abcdef") << 4 << QByteArray("abcd") << false;
        // After 'a' a three-byte UTF-8 character would need 4 bytes, over the limit of 3, so only
        // "a" is kept.
        QTest::newRow("never half a character") << QByteArray("a\xe2\x82\xac") << 3 << QByteArray("a") << false;
        QTest::newRow("escape decoded") << QByteArray("a\\u00e4\\n") << 4 << QByteArray("a\xc3\xa4\n") << true;
        // The pair decodes to 4 bytes, and 1 + 4 = 5 is over 4, so the prefix stops before it.
        QTest::newRow("decoded pair not split") << QByteArray("a\\ud83d\\ude00b") << 4 << QByteArray("a") << false;
        // Three escaped quotes decode to three bytes; a limit of 2 keeps two and is not whole.
        QTest::newRow("escaped cut") << QByteArray("\\\"\\\"\\\"") << 2 << QByteArray("\"\"") << false;
    }
    void prefixes()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, prefix);
        QFETCH(bool, whole);
        // The second member says whether the raw bytes hold any escape.
        const JsonScan::Text text{raw, raw.contains('\\')};
        // Starts at the opposite of the expected value, so the check fails unless decodedPrefix
        // sets it.
        bool wasWhole = !whole;
        const std::string got = text.decodedPrefix(maxBytes, &wasWhole);
        QCOMPARE(QByteArray::fromStdString(got), prefix);
        QCOMPARE(wasWhole, whole);
    }
};

TESSRO_TEST_GUILESS_MAIN(TestJsonScan)
}  // namespace tst_jsonscan
#include "tst_jsonscan.moc"
