// The multipart/form-data reader: content type and boundary, part splitting,
// names and filenames, and what makes it give up.
#include "core/api/media/MultipartForm.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_multipartform {

namespace {

HttpRequest formRequest(const QString &contentType, const QByteArray &body)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.headers.insert(QStringLiteral("content-type"), contentType);
    request.body = body;
    return request;
}

// Builds one part opened by the fixed delimiter "--B", so every body made from it needs a boundary
// parameter of exactly B. The part holds the given disposition value, a Content-Type header, the
// blank line that ends the headers, the content, and a closing CR LF. The parser drops that CR LF
// before the next delimiter.
QByteArray part(const QByteArray &disposition, const QByteArray &content)
{
    return "--B\r\nContent-Disposition: " + disposition + "\r\nContent-Type: audio/wav\r\n\r\n" + content + "\r\n";
}

}  // namespace

class TestMultipartForm : public QObject {
    Q_OBJECT
private slots:
    // Bodies that are no usable form as a whole give nothing.
    void nothingForUnusableBodies_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        // One well-formed part followed by the closing delimiter. The first four rows keep this
        // body and change only the content type.
        const QByteArray one = part(R"(form-data; name="a")", "x") + "--B--\r\n";
        QTest::newRow("json") << "application/json" << one;
        QTest::newRow("no boundary") << "multipart/form-data" << one;
        // Only the lowercase parameter name counts, so "Boundary=B" leaves the form without a
        // boundary.
        QTest::newRow("boundary with capital B") << "multipart/form-data; Boundary=B" << one;
        // A parameter after the boundary is expected to make the whole form unusable, not to be
        // skipped.
        QTest::newRow("charset after the boundary") << "multipart/form-data; boundary=B; charset=utf-8" << one;
        // Delimiters with no part between them give nothing at all, not an empty form.
        QTest::newRow("closing delimiter only") << "multipart/form-data; boundary=B" << QByteArray("--B--\r\n");
    }
    void nothingForUnusableBodies()
    {
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QVERIFY(!MultipartForm::parse(formRequest(contentType, body)));
        // Each row is checked a second time with every header removed, so a missing content type
        // must also give nothing.
        HttpRequest headless = formRequest(contentType, body);
        headless.headers.clear();
        QVERIFY(!MultipartForm::parse(headless));
    }

    // An OpenAI-style upload: a quoted boundary, a file whose own bytes end in
    // CR LF (only the one before the delimiter goes), text fields, repeats.
    void uploadIsSplitIntoFieldsAndFiles()
    {
        // The length of 14 is given so the embedded zero byte is kept. The bytes end in their own
        // CR LF, so the stored data must still end in it after the parser strips the CR LF that
        // part() adds.
        const QByteArray audio = QByteArray("RIFF\r\n\x00\x01" "data\r\n", 14);
        // The preamble and epilogue around the delimiters are ignored. "noblank" has no blank line
        // after its headers and is dropped, yet reading goes on with "after". The part with no
        // disposition is dropped too. "late" is still found after 1000 header lines, with its
        // header name in capitals.
        const QByteArray body = "preamble\r\n"
                                + part(R"(form-data; name="file"; filename="rec ording.wav")", audio)
                                + part(R"(form-data;name="model")", "speech-recognize")
                                + part(R"(form-data; name="language")", "de")
                                + part(R"(form-data; name="language")", "en")
                                + part(R"(form-data; NAME="upper")", "x")
                                + part(R"(form-data; name="empty"; filename="")", "")
                                + "--B\r\nContent-Disposition: form-data; name=\"noblank\"\r\nx\r\n"
                                + part(R"(form-data; name="after")", "still read")
                                + "--B\r\nX-Other: 1\r\n\r\nno disposition\r\n"
                                + "--B\r\n" + QByteArray("X-Other: 1\r\n").repeated(1000)
                                + "CONTENT-DISPOSITION: form-data; name=\"late\"\r\n\r\nafter many lines\r\n"
                                + "--B--\r\nepilogue";
        // The media type is matched without regard to case, and the quotes around the boundary are
        // removed.
        const auto form = MultipartForm::parse(formRequest(QStringLiteral("Multipart/Form-Data; boundary=\"B\""), body));
        QVERIFY(form);
        // Two files, "file" and "empty": an empty filename parameter still makes a file entry.
        QCOMPARE(form->files.size(), 2);
        QCOMPARE(form->files.value(QStringLiteral("file")).filename, QStringLiteral("rec ording.wav"));
        QCOMPARE(form->files.value(QStringLiteral("file")).data, audio);
        QCOMPARE(form->files.value(QStringLiteral("empty")).filename, QString());
        QCOMPARE(form->files.value(QStringLiteral("empty")).data, QByteArray());
        QCOMPARE(form->fields.value(QStringLiteral("model")), QStringLiteral("speech-recognize"));
        // "language" came twice, and the later value "en" replaces "de".
        QCOMPARE(form->fields.value(QStringLiteral("language")), QStringLiteral("en"));
        QCOMPARE(form->fields.value(QString()), QStringLiteral("x"));  // NAME is no name
        QCOMPARE(form->fields.value(QStringLiteral("after")), QStringLiteral("still read"));
        QCOMPARE(form->fields.value(QStringLiteral("late")), QStringLiteral("after many lines"));
        QVERIFY(!form->fields.contains(QStringLiteral("noblank")));
        // The five fields are model, language, the nameless one, after and late.
        QCOMPARE(form->fields.size(), 5);
    }

    void boundaryKeepsInnerQuotesAndSpaces()
    {
        const QByteArray body = "--a \"b\r\n" "Content-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--a \"b--";
        // The value after "=" is trimmed of the outer spaces and stripped of its outer quotes.
        // This leaves the boundary a "b with its inner space and quote, which matches the
        // delimiters in the body.
        const auto form = MultipartForm::parse(formRequest(QStringLiteral("multipart/form-data; boundary= \"a \"b\" "), body));
        QVERIFY(form);
        QCOMPARE(form->fields.value(QStringLiteral("f")), QStringLiteral("v"));
    }

    void headerParameter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");  // "<none>": nothing
        QTest::newRow("with space") << R"(form-data; name="file"; filename="a.wav")" << "name" << "file";
        QTest::newRow("without space") << R"(form-data;filename="a.wav")" << "filename" << "a.wav";
        // A search for "name" must not match the end of "filename".
        QTest::newRow("not inside filename") << R"(form-data; filename="a.wav")" << "name" << "<none>";
        QTest::newRow("unclosed") << "form-data; name=\"file" << "name" << "<none>";
        // An empty quoted value is a found value, unlike the unclosed and missing cases.
        QTest::newRow("empty") << R"(form-data; name="")" << "name" << "";
        // Backslashes and percent escapes come back exactly as written; nothing is unescaped.
        QTest::newRow("backslash kept") << R"(form-data; filename="a\\b%20.wav")" << "filename" << R"(a\\b%20.wav)";
    }
    void headerParameter()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // Takes the parameter name and the whole disposition value and returns an optional string.
        const auto found = MultipartForm::headerParameter(name, line);
        QCOMPARE(found.value_or(QStringLiteral("<none>")), value);
    }

    // A filename parameter without its closing quote makes the part a text field.
    void unclosedFilenameMakesAField()
    {
        // The filename quote is never closed, so no filename is found, and the part counts as the
        // text field "f".
        const QByteArray body = part("form-data; name=\"f\"; filename=\"a.wav", "v") + "--B--";
        const auto form = MultipartForm::parse(formRequest(QStringLiteral("multipart/form-data; boundary=B"), body));
        QVERIFY(form);
        QVERIFY(form->files.isEmpty());
        QCOMPARE(form->fields.value(QStringLiteral("f")), QStringLiteral("v"));
    }
};

TESSRO_TEST_GUILESS_MAIN(TestMultipartForm)
} // namespace tst_multipartform
#include "tst_multipartform.moc"
