/*
 * Tests how TextGateway turns attached files into message parts. Text files become one text part
 * with a header, and images pass through as image_url parts. A PDF with text becomes a text part
 * with one section per page. A PDF that looks scanned becomes a header part plus rendered page
 * images. Input that cannot be read throws GatewayError of kind BadAttachment. The PDFs are
 * generated with QPdfWriter, except for the hand-built zero-page file. Each conversion also
 * appends short summaries to a notes list, and the tests check those as well.
 */
#include "core/api/text/TextGateway.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include "TestPrograms.h"

namespace tst_TextGatewayAttachments {

using namespace TextGateway;

namespace {

// A PDF with one page per entry; an entry of "#scan" draws a picture instead of text.
QByteArray makePdf(const QStringList &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int i = 0; i < pages.size(); ++i) {
            // A new page is started before every entry except the first. An empty entry draws
            // nothing, which leaves a blank page.
            if (i > 0)
                writer.newPage();
            if (pages[i] == QLatin1String("#scan"))
                painter.fillRect(QRect(100, 100, 2000, 2000), Qt::darkGray);
            else if (!pages[i].isEmpty())
                painter.drawText(QPoint(200, 400), pages[i]);
        }
    }
    return bytes;
}

// Builds a part of type "file". The filename is set only when a name is given. With dataUrl false,
// file_data is bare base64 with no "data:" prefix.
json filePart(const QByteArray &bytes, const QString &name = {}, bool dataUrl = true)
{
    json file = json::object();
    if (!name.isEmpty())
        file["filename"] = name.toStdString();
    file["file_data"] = (dataUrl ? "data:application/octet-stream;base64," : "") + bytes.toBase64().toStdString();
    return {{"type", "file"}, {"file", file}};
}

QString text(const json &part) { return QString::fromStdString(part["text"].get<std::string>()); }

}  // namespace

class TestTextGatewayAttachments : public QObject {
    Q_OBJECT
private slots:
    // Each row expects the exact error text. It uses the filename when one is given and "Dokument"
    // otherwise. A data URL without a comma, characters outside base64, and base64 missing its
    // padding all give the same base64 message. Bytes that decode but match no known format give
    // "unbekanntes Format".
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QString>("message");
        const QString b64 = QStringLiteral("Anhang nicht lesbar: %1: erwartet wird file_data als data:…;base64,…");
        QTest::newRow("no data") << QByteArray(R"({"type":"file","file":{"filename":"a.pdf"}})") << b64.arg("a.pdf");
        QTest::newRow("data url without comma") << QByteArray(R"({"type":"file","file":{"file_data":"data:aGFsbG8="}})")
                                                << b64.arg("Dokument");
        QTest::newRow("not base64") << QByteArray(R"({"type":"file","file":{"file_data":"data:text/plain;base64,ab$c"}})")
                                    << b64.arg("Dokument");
        QTest::newRow("unpadded base64") << QByteArray(R"({"type":"file","file":{"file_data":"aGFsbG8"}})")
                                         << b64.arg("Dokument");
        QTest::newRow("binary") << QByteArray(R"({"type":"file","file":{"file_data":"gICA/w=="}})")
                                << QStringLiteral("Anhang nicht lesbar: Dokument: unbekanntes Format");
        QTest::newRow("broken pdf") << QByteArray(R"({"type":"file","file":{"filename":"x.pdf","file_data":"JVBERi1icm9rZW4="}})")
                                    << QStringLiteral("Anhang nicht lesbar: x.pdf: kein lesbares PDF");
    }
    // The test passes only if the part throws with this kind and this message. QFAIL catches a
    // part that was accepted. The empty notes show that a refused attachment records nothing.
    void refusals()
    {
        QFETCH(QByteArray, part);
        QFETCH(QString, message);
        QStringList notes;
        try {
            convertAttachments(json::parse(part.toStdString()), notes);
            QFAIL("accepted");
        } catch (const GatewayError &error) {
            QCOMPARE(error.errorDescription(), message);
            QCOMPARE(error.kind(), GatewayError::BadAttachment);
        }
        QVERIFY(notes.isEmpty());
    }

    void textFileFromPartItself()
    {
        QStringList notes;
        // Here filename and data sit directly on an input_file part rather than under "file". Such
        // a part should still become one text part with a [Datei: …] header and one note.
        const json part = json::parse(R"({"type":"input_file","filename":"notiz.md","data":"R3LDvMOfZQ=="})");
        const json out = convertAttachments(part, notes);
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(text(out[0]), QStringLiteral("[Datei: notiz.md]\n\nGrüße"));
        QCOMPARE(notes, QStringList{QStringLiteral("Datei notiz.md → Text")});
    }

    void imageKeepsContentAsGiven()
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QStringList notes;
        // The bytes are passed as bare base64. The result must carry that same string as its url,
        // with no data: prefix added and no re-encoding.
        const json out = convertAttachments(filePart(png, QStringLiteral("bild.png"), false), notes);
        QCOMPARE(QString::fromStdString(out.dump()),
                 QStringLiteral(R"([{"type":"image_url","image_url":{"url":"%1"}}])").arg(QString::fromLatin1(png.toBase64())));
        QCOMPARE(notes, QStringList{QStringLiteral("Bild bild.png")});
    }

    void textPdfWithBlankPage()
    {
        const QString line = QStringLiteral("Dies ist eine ganz gewoehnliche Textzeile mit Inhalt");
        QStringList notes;
        // The middle page is blank. It gets no section, so the text jumps from Seite 1 to Seite 3,
        // while the header still counts 3 pages.
        const json out = convertAttachments(filePart(makePdf({line, QString(), line}), QStringLiteral("a.pdf")), notes);
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(text(out[0]), QStringLiteral("[PDF: a.pdf, 3 Seiten]\n\n--- Seite 1 ---\n%1\n\n--- Seite 3 ---\n%1").arg(line));
        QCOMPARE(notes, QStringList{QStringLiteral("PDF 3 S. → Text")});
    }

    // These rows place the boundary: a single page with 21 characters of text is treated as
    // scanned, one with 22 is read as text, and a page with no text is scanned.
    void scannedThreshold_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("21 characters") << QStringLiteral("abcdefghijklmnopqrstu") << true;
        QTest::newRow("22 characters") << QStringLiteral("abcdefghijklmnopqrstuv") << false;
        QTest::newRow("no text") << QString() << true;
    }
    void scannedThreshold()
    {
        QFETCH(QString, content);
        QFETCH(bool, scanned);
        QStringList notes;
        const json out = convertPDF(makePdf({content}), QStringLiteral("s.pdf"), notes);
        if (scanned) {
            QCOMPARE(text(out[0]), QStringLiteral("[PDF: s.pdf, 1 Seiten, gescannt – als Bilder]"));
            QCOMPARE(notes, QStringList{QStringLiteral("PDF 1 S. gescannt → 1 Bilder")});
        } else {
            QCOMPARE(text(out[0]), QStringLiteral("[PDF: s.pdf, 1 Seiten]\n\n--- Seite 1 ---\n") + content);
        }
    }

    // The name contains %1 and %2. If it passed through QString::arg, those markers would be
    // replaced, so both the text header and the scanned header must show it unchanged.
    void nameWithPercentSignsStaysAsGiven()
    {
        const QString line = QStringLiteral("Dies ist eine ganz gewoehnliche Textzeile mit Inhalt");
        const QString name = QStringLiteral("Bericht %1 %2.pdf");
        QStringList notes;
        json out = convertPDF(makePdf({line}), name, notes);
        QCOMPARE(text(out[0]), QStringLiteral("[PDF: Bericht %1 %2.pdf, 1 Seiten]\n\n--- Seite 1 ---\n") + line);
        out = convertPDF(makePdf({QStringLiteral("#scan")}), name, notes);
        QCOMPARE(text(out[0]), QStringLiteral("[PDF: Bericht %1 %2.pdf, 1 Seiten, gescannt – als Bilder]"));
    }

    void scanRendersAtMostEightPages()
    {
        QStringList pages;
        for (int i = 0; i < 20; ++i)
            pages << QStringLiteral("#scan");
        QStringList notes;
        const json out = convertPDF(makePdf(pages), QStringLiteral("scan.pdf"), notes);
        // Twenty scanned pages give one header part plus eight images, which makes 9 parts. The
        // note reports all 20 pages but only 8 images.
        QCOMPARE(out.size(), size_t(9));
        QCOMPARE(text(out[0]), QStringLiteral("[PDF: scan.pdf, 20 Seiten, gescannt – als Bilder]"));
        QCOMPARE(notes, QStringList{QStringLiteral("PDF 20 S. gescannt → 8 Bilder")});
        const QString url = QString::fromStdString(out[1]["image_url"]["url"].get<std::string>());
        QVERIFY(url.startsWith(QLatin1String("data:image/png;base64,")));
        // mid(22) skips the 22 characters of "data:image/png;base64,". The decoded page is
        // expected to measure 1280 pixels on its longer side.
        const QImage page = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()), "PNG");
        QCOMPARE(std::max(page.width(), page.height()), 1280);
    }

    void timeBudgetStopsRendering()
    {
        QStringList notes;
        PdfLimits limits;
        // With a negative budget the time is already used up before the first page. No image is
        // rendered, and the header is the only part returned.
        limits.budgetMs = -1;  // spent before the first page
        const json out = convertPDF(makePdf({QStringLiteral("#scan"), QStringLiteral("#scan")}), QStringLiteral("b.pdf"), notes, limits);
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(notes, QStringList{QStringLiteral("PDF 2 S. gescannt → 2 Bilder")});
    }

    void zeroPages()
    {
        // A well-formed document whose page tree is empty.
        QByteArray pdf = "%PDF-1.4\n";
        // Each object's byte offset is recorded just before the object is appended, because the
        // xref table must point at where each object starts.
        QList<qsizetype> offsets;
        offsets << pdf.size();
        pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
        offsets << pdf.size();
        pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        const qsizetype xref = pdf.size();
        pdf += "xref\n0 3\n0000000000 65535 f \n";
        for (qsizetype o : offsets)
            pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
        pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        QStringList notes;
        const json out = convertPDF(pdf, QStringLiteral("leer.pdf"), notes);
        QCOMPARE(out.size(), size_t(1));
        // A document with no pages takes the scanned path and reports 0 pages and 0 images, with
        // nothing rendered.
        QCOMPARE(text(out[0]), QStringLiteral("[PDF: leer.pdf, 0 Seiten, gescannt – als Bilder]"));
        QCOMPARE(notes, QStringList{QStringLiteral("PDF 0 S. gescannt → 0 Bilder")});
    }
};

TESSRO_TEST_MAIN(TestTextGatewayAttachments)
} // namespace tst_TextGatewayAttachments
#include "tst_TextGatewayAttachments.moc"
