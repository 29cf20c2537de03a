/*
 * Tests the kit's signature and text helpers, each as a plain function call with no server. One
 * signer, made on first use, signs every payload for the data rows, and its public key verifies
 * them in the test function. The remaining tests cover strict base64, hex digests, language
 * choice, product configuration and the error texts in each locale.
 */
#include "core/kit/KitLanguage.h"
#include "core/kit/ProductConfiguration.h"
#include "core/kit/SignedPayload.h"
#include "core/kit/UpdateError.h"
#include "update-host/TestSigner.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QtTest>
#include "TestPrograms.h"

namespace tst_kitsignature {

// Function-local static, so a single key pair is created and reused. The rows built in
// signedText_data must be verified with the same public key in signedText.
static TestSigner &sharedSigner()
{
    static TestSigner signer;
    return signer;
}

class TestKitSignature : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signedText_data();
    void signedText();
    void keyForms();
    void strictBase64_data();
    void strictBase64();
    void digestText();
    void language_data();
    void language();
    void configurationUpperCasesCode();
    void errorTexts();
};

// A signed text is a base64url payload and a signature joined by a dot. The rows show which
// variants of that form verify and which are rejected.
void TestKitSignature::signedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    const TestSigner &signer = sharedSigner();
    const QByteArray payload = R"({"version":"2.0"})";
    const QString good = signer.sign(payload);
    const QStringList pieces = good.split('.');
    QTest::newRow("payload and raw signature") << good << true;
    // Splitting this text gives empty pieces around the real ones. It still verifies, so empty
    // pieces are skipped.
    QTest::newRow("doubled, leading and trailing dots") << "." + pieces[0] + ".." + pieces[1] + "." << true;
    // Encodes with padding, and the signature with the default base64 options, which still passes.
    QTest::newRow("padded pieces pass") << QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding)) + "."
                                                 + QString::fromLatin1(signer.rawSignature(payload).toBase64())
                                         << true;
    QTest::newRow("three pieces") << good + "." + pieces[1] << false;
    QTest::newRow("no dot") << pieces[0] + pieces[1] << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("der signature") << pieces[0] + "." + TestSigner::base64Url(signer.derSignature(payload)) << false;
    // The signature covers the base64url text rather than the decoded payload bytes, and must be
    // rejected.
    QTest::newRow("signed over the base64url text")
        << pieces[0] + "." + TestSigner::base64Url(signer.rawSignature(pieces[0].toLatin1())) << false;
    QTest::newRow("other payload") << TestSigner::base64Url(R"({"version":"9.0"})") + "." + pieces[1] << false;
    // "AAAAA" has five characters. Since 5 mod 4 is 1, no base64 text can have that length.
    QTest::newRow("length one over a multiple of 4") << "AAAAA." + pieces[1] << false;
    // Replaces the eleventh character of the signature piece with '*'.
    QTest::newRow("character outside the alphabet") << pieces[0] + "." + pieces[1].left(10) + "*" + pieces[1].mid(11)
                                                    << false;
    QByteArray flipped = signer.rawSignature(payload);
    // Flips the lowest bit of byte 63, the last byte of the 64-byte raw signature.
    flipped[63] = char(flipped[63] ^ 1);
    QTest::newRow("changed signature byte") << pieces[0] + "." + TestSigner::base64Url(flipped) << false;
    // One byte short of a raw signature, so the length check alone rejects it.
    QTest::newRow("63-byte signature") << pieces[0] + "." + TestSigner::base64Url(flipped.left(63)) << false;
}

void TestKitSignature::signedText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Returns the payload bytes only when every check passes, and an empty optional otherwise.
    const auto payload = SignedPayload::verify(text, sharedSigner().publicKey());
    QCOMPARE(payload.has_value(), valid);
    if (valid)
        QCOMPARE(*payload, QByteArray(R"({"version":"2.0"})"));
}

// Uses its own signer, separate from the shared one, so that a second key can be compared against
// it.
void TestKitSignature::keyForms()
{
    TestSigner signer;
    const QByteArray payload = "hallo";
    const QString text = signer.sign(payload);
    QCOMPARE(SignedPayload::verify(text, signer.publicKey()), std::optional<QByteArray>(payload));

    // Another P-256 key, a key with a line break, a key of another curve, no key.
    TestSigner other;
    QVERIFY(!SignedPayload::verify(text, other.publicKey()));
    const QString key = signer.publicKey();
    // Any line break in the key, inside it or at the end, makes verification fail rather than
    // being stripped.
    QVERIFY(!SignedPayload::verify(text, key.left(64) + "\n" + key.mid(64)));
    QVERIFY(!SignedPayload::verify(text, key + "\n"));
    QVERIFY(!SignedPayload::verify(text, QString()));
    TestSigner p384("P-384");
    // A P-384 key fails even on a text it signed itself, so only the P-256 curve is accepted.
    QVERIFY(!SignedPayload::verify(p384.sign(payload), p384.publicKey()));
    QCOMPARE(key.size(), 124);
}

// Strict decoding takes only the standard alphabet, requires padding to a multiple of four
// characters with pads only at the end, and allows no whitespace. Empty input decodes to empty
// bytes.
void TestKitSignature::strictBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("aGFsbG8h") << true << QByteArray("hallo!");
    QTest::newRow("one pad") << QByteArray("aGFsbG8=") << true << QByteArray("hallo");
    QTest::newRow("two pads") << QByteArray("aGFsbA==") << true << QByteArray("hall");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("missing pad") << QByteArray("aGFsbG8") << false << QByteArray();
    // Six characters, with three pads where at most two are allowed.
    QTest::newRow("three pads") << QByteArray("aGF===") << false << QByteArray();
    QTest::newRow("pad inside") << QByteArray("aG=sbG8h") << false << QByteArray();
    QTest::newRow("blank") << QByteArray("aGFs bG8") << false << QByteArray();
    QTest::newRow("line break") << QByteArray("aGFs\nbG8h") << false << QByteArray();
    QTest::newRow("url alphabet") << QByteArray("a-_sbG8h") << false << QByteArray();
}

void TestKitSignature::strictBase64()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const auto decoded = SignedPayload::strictBase64Decode(text);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, bytes);
}

// The 32 digest bytes become 64 lowercase hex characters. Here 0x0a gives "0a" and 0xff gives
// "ff", with zeros in between.
void TestKitSignature::digestText()
{
    QByteArray digest(32, '\0');
    digest[0] = 0x0a;
    digest[31] = char(0xff);
    const QString hex = SignedPayload::sha256Hex(digest);
    QCOMPARE(hex.size(), 64);
    QVERIFY(hex.startsWith("0a00"));
    QVERIFY(hex.endsWith("00ff"));
    // Checks the helper against the known SHA-256 of empty input, computed by QCryptographicHash.
    QCOMPARE(SignedPayload::sha256Hex(QCryptographicHash::hash("", QCryptographicHash::Sha256)),
             QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// With "de" and "en" offered in either order, a German preference gives "de", matched
// case-insensitively on the language part. Any other preference, or none, gives "en". In every row
// whose list lacks one of the two, the result is "de" whatever is preferred.
void TestKitSignature::language_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QString>("expected");
    QTest::newRow("British English") << QStringList{"de", "en"} << "en-GB" << "en";
    QTest::newRow("Austrian German") << QStringList{"de", "en"} << "de-AT" << "de";
    QTest::newRow("Austrian German, upper case") << QStringList{"en", "de"} << "DE-AT" << "de";
    QTest::newRow("French") << QStringList{"de", "en"} << "fr-FR" << "en";
    QTest::newRow("no preference") << QStringList{"de", "en"} << "" << "en";
    QTest::newRow("English and Base") << QStringList{"en", "Base"} << "en-US" << "de";
    QTest::newRow("German only") << QStringList{"de"} << "en-US" << "de";
    QTest::newRow("nothing") << QStringList{} << "en-US" << "de";
}

void TestKitSignature::language()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, preferred);
    QFETCH(QString, expected);
    QCOMPARE(KitLanguage::choose(languages, preferred), expected);
}

void TestKitSignature::configurationUpperCasesCode()
{
    // The constructor upper-cases the product code and leaves the server at its default and the
    // key empty.
    ProductConfiguration config(VelmApp::tessro, "tessro");
    QCOMPARE(config.productCode, QStringLiteral("TESSRO"));
    QCOMPARE(config.server, QUrl("https://updates.invalid"));
    QCOMPARE(config.publicKey, QString());
    // Only the constructor upper-cases; a later assignment is stored as given.
    config.productCode = "neu";
    QCOMPARE(config.productCode, QStringLiteral("neu"));
    QCOMPARE(updateServerHostName(), QStringLiteral("updates.invalid"));
}

// The error texts follow the default locale, limited to the languages set with setAppLanguages.
// This test sets both itself instead of relying on init.
void TestKitSignature::errorTexts()
{
    KitLanguage::setAppLanguages({"de", "en"});
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(UpdateError::server("HTTP 500").errorDescription(),
             QStringLiteral("updates.invalid antwortet nicht wie erwartet (HTTP 500)."));
    // A tool error is the tool name, a colon and the tool's output with its trailing newline
    // dropped.
    QCOMPARE(UpdateError::tool("tar", "tar: kaputt\n").errorDescription(), QStringLiteral("tar: tar: kaputt"));
    QCOMPARE(UpdateError::invalidSignature().errorDescription(),
             QStringLiteral("Die Update-Information ist nicht von updates.invalid signiert."));
    QCOMPARE(UpdateError::wrongApp().errorDescription(), QStringLiteral("Das Paket gehört zu einer anderen App."));
    QCOMPARE(UpdateError::notAnApp().errorDescription(), QStringLiteral("Das Paket enthält keine App."));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(UpdateError::damaged().errorDescription(),
             QStringLiteral("The package is damaged. Please try again later."));
    QCOMPARE(UpdateError::server("?").errorDescription(),
             QStringLiteral("updates.invalid returned an unexpected answer (?)."));
    QCOMPARE(UpdateError::invalidSignature().errorDescription(),
             QStringLiteral("The update information is not signed by updates.invalid."));
    // An application that offers German only speaks German to everyone.
    KitLanguage::setAppLanguages({"de"});
    QCOMPARE(UpdateError::damaged().errorDescription(),
             QStringLiteral("Das Paket ist beschädigt. Bitte später noch einmal versuchen."));
}

TESSRO_TEST_GUILESS_MAIN(TestKitSignature)
} // namespace tst_kitsignature
#include "tst_kitsignature.moc"
