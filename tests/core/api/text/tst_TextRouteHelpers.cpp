/*
 * Checks the text route helpers with Qt Test data tables. It covers rewriting a JSON body's model
 * field, reading an engine's load from its status document, building a pass-through URL under a
 * fixed base, and picking an explicit engine and model out of a request body. Each *_data slot
 * fills columns that its paired slot fetches in the same order, and an empty string or byte array
 * in a column stands for no value, as the column notes say.
 */
#include "core/api/text/TextRouteHelpers.h"
#include "core/platform/InstanceMark.h"
#include "core/service/EngineLoad.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_TextRouteHelpers {

using namespace TextRouteHelpers;


class TestTextRouteHelpers : public QObject {
    Q_OBJECT
private slots:
    void bodyWithModel_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // A JSON object has its model replaced in place or, when missing, appended as the last
        // key; an array or a body that is not JSON comes back byte for byte.
        QTest::newRow("replaces") << QByteArray(R"({"model":"a","x":1})") << QByteArray(R"({"model":"b","x":1})");
        QTest::newRow("adds") << QByteArray(R"({"x":1})") << QByteArray(R"({"x":1,"model":"b"})");
        QTest::newRow("array unchanged") << QByteArray("[1]") << QByteArray("[1]");
        QTest::newRow("multipart unchanged") << QByteArray("--b\r\nx\r\n--b--") << QByteArray("--b\r\nx\r\n--b--");
    }
    void bodyWithModel()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QCOMPARE(TextRouteHelpers::bodyWithModel(body, QStringLiteral("b")), expected);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("text");
        QTest::addColumn<std::optional<qint64>>("load");
        // For text documents with no limit, 1 active and 2 waiting give 3; with a limit of 4 the
        // rows give 2 with 1 active and 3 with 4 active.
        QTest::newRow("no limit, active") << QByteArray(R"({"text":{"active":1,"waiting":2}})") << true << std::optional<qint64>(3);
        QTest::newRow("below limit") << QByteArray(R"({"text":{"active":1,"waiting":2,"limit":4}})") << true << std::optional<qint64>(2);
        QTest::newRow("at limit") << QByteArray(R"({"text":{"active":4,"waiting":2,"limit":4}})") << true << std::optional<qint64>(3);
        // A media document adds a running job to the queue: 5 queued plus running gives 6.
        QTest::newRow("media") << QByteArray(R"({"queued":5,"running":true})") << false << std::optional<qint64>(6);
        // An object without the fields counts as 0, and a body that is not an object gives no
        // load.
        QTest::newRow("empty document") << QByteArray("{}") << true << std::optional<qint64>(0);
        QTest::newRow("not an object") << QByteArray("<html>") << false << std::optional<qint64>();
    }
    void load()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, text);
        QFETCH(std::optional<qint64>, load);
        // The flag picks the text or the media reading of the document.
        QCOMPARE(EngineLoad::loadFromStatusDocument(document, text), load);
    }

    void passthrough_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("url");  // empty: refused
        const QString base = QStringLiteral("http://127.0.0.1:1234/v1/");
        QTest::newRow("embeddings") << "embeddings" << base + "embeddings";
        QTest::newRow("nested") << "models/abc" << base + "models/abc";
        QTest::newRow("encoded space kept") << "models/a%20b" << base + "models/a%20b";
        // An empty rest gives the base itself.
        QTest::newRow("empty") << "" << base;
        // Dot segments are refused whether written plainly, percent-encoded in either case, or
        // half encoded.
        QTest::newRow("dot dot") << "../admin" << "";
        QTest::newRow("dot") << "a/./b" << "";
        QTest::newRow("encoded dot dot") << "%2e%2E/admin" << "";
        QTest::newRow("half encoded") << ".%2e/x" << "";
        // Encoded slashes, backslashes, query and fragment marks and control characters, raw or
        // encoded, are refused as well.
        QTest::newRow("encoded slash") << "a%2Fb" << "";
        QTest::newRow("backslash") << "a\\b" << "";
        QTest::newRow("encoded backslash") << "a%5cb" << "";
        QTest::newRow("question") << "a?b=1" << "";
        QTest::newRow("encoded question") << "a%3Fb" << "";
        QTest::newRow("hash") << "a#b" << "";
        QTest::newRow("control") << QStringLiteral("a\tb") << "";
        QTest::newRow("encoded control") << "a%0Ab" << "";
        // A leading @ stays in the path, so the host does not change.
        QTest::newRow("authority") << "@evil.com/x" << base + "@evil.com/x";
    }
    void passthrough()
    {
        QFETCH(QString, rest);
        QFETCH(QString, url);
        const auto result = passthroughURL(QStringLiteral("http://127.0.0.1:1234/v1/"), rest);
        // A refusal is an empty optional, compared as an empty string; an accepted URL must keep
        // the base's host.
        QCOMPARE(result ? result->toString(QUrl::FullyEncoded) : QString(), url);
        if (result)
            QCOMPARE(result->host(), QStringLiteral("127.0.0.1"));
    }

    // The explicit engine, read in one pass where that is sure and from the
    // tree otherwise, with the same outcome; the pass goes on with a body
    // that stays as it came.
    void explicitChoices_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("headerModel");  // empty: none
        QTest::addColumn<QString>("engine");       // empty: none
        QTest::addColumn<QString>("model");        // empty: none
        QTest::addColumn<QString>("overlong");     // empty: none
        QTest::addColumn<QByteArray>("sent");      // empty: the body as it came, scanned
        // An engine with its engine_model has both keys taken out of the body and scan turned off,
        // while the model key stays in place.
        QTest::newRow("engine and its model") << QByteArray(R"({"model":"x","engine":"lm","engine_model":"m","messages":[]})")
                                              << "" << "lm" << "m" << "" << QByteArray(R"({"model":"x","messages":[]})");
        // Without engine_model the header's model is used.
        QTest::newRow("the header's model") << QByteArray(R"({"engine":"lm","model":"x"})") << "hm" << "lm" << "hm" << ""
                                            << QByteArray(R"({"model":"x"})");
        QTest::newRow("an escaped key") << QByteArray(R"({"engine":"lm","engine_model":"m","model":"x"})") << ""
                                        << "lm" << "m" << "" << QByteArray(R"({"model":"x"})");
        // With a repeated key the last value counts.
        QTest::newRow("duplicate keys: the last one") << QByteArray(R"({"engine":"a","engine":"lm","model":"x","engine_model":"m"})")
                                                      << "" << "lm" << "m" << "" << QByteArray(R"({"model":"x"})");
        // A non-string engine, an engine with no model, or a large body naming none leaves the
        // body as it came, with scan on.
        QTest::newRow("engine not a string") << QByteArray(R"({"engine":1,"model":"x","messages":[]})") << "" << "" << ""
                                             << "" << QByteArray();
        QTest::newRow("engine without a model") << QByteArray(R"({"engine":"lm","model":"x"})") << "" << "lm" << "" << ""
                                                << QByteArray();
        QTest::newRow("a large body naming none")
            << QByteArray(R"({"model":"x","messages":[{"role":"user","content":")" + QByteArray(70000, 'e') + R"("}]})")
            << "" << "" << "" << "" << QByteArray();
        // A model text one character over maxRoleCharacters, or an engine_model of 257 characters
        // against a limit of 256, sets overlong to overlongNameText of that limit.
        QTest::newRow("a role beyond its limit")
            << QByteArray(R"({"model":")" + QByteArray(maxRoleCharacters + 1, 'r') + R"(","messages":[]})") << "" << "" << ""
            << overlongNameText(maxRoleCharacters) << QByteArray();
        QTest::newRow("an engine model beyond its limit")
            << QByteArray(R"({"model":"x","engine":"lm","engine_model":")" + QByteArray(257, 'm') + R"("})") << "" << "" << ""
            << overlongNameText(256) << QByteArray();
    }
    void explicitChoices()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, headerModel);
        QFETCH(QString, engine);
        QFETCH(QString, model);
        QFETCH(QString, overlong);
        QFETCH(QByteArray, sent);
        const auto optional = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
        // The second argument stays empty in every row; only the body and the header model vary.
        const ExplicitChoice choice = explicitChoice(body, std::nullopt, optional(headerModel));
        QCOMPARE(choice.overlong, optional(overlong));
        // Once a name is overlong the other fields are not checked.
        if (!overlong.isEmpty())
            return;
        QCOMPARE(choice.engineID, optional(engine));
        QCOMPARE(choice.model, optional(model));
        // In these rows scan is on exactly when the body is passed on unchanged.
        if (sent.isEmpty()) {
            QCOMPARE(choice.body, body);
            QVERIFY(choice.scan);
        } else {
            QCOMPARE(choice.body, sent);
            QVERIFY(!choice.scan);
        }
    }
};

TESSRO_TEST_MAIN(TestTextRouteHelpers)
} // namespace tst_TextRouteHelpers
#include "tst_TextRouteHelpers.moc"
