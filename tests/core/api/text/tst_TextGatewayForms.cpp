/*
 * Data-driven Qt tests of the TextGateway helpers that reshape request bodies. dataURL labels a
 * base64 entry with a MIME type judged from its leading bytes. buildMessages turns a
 * prompt/system/images/files task form into a chat messages array. convertMessageParts and
 * hasFileParts deal with file and image parts already inside messages, and applyReasoningOMLX
 * rewrites reasoning_effort. Each *_data slot fills rows that the slot of the same name fetches.
 * Outputs are compared as dumped JSON text, so key order is part of every expectation.
 */
#include "core/api/text/TextGateway.h"

#include <QTest>
#include "TestPrograms.h"

namespace tst_TextGatewayForms {

using namespace TextGateway;

class TestTextGatewayForms : public QObject {
    Q_OBJECT
private slots:
    // Each encoded row base64-encodes a leading byte sequence followed by the same 30-byte filler,
    // so rows differ only in how they start. The row name gives the type the test expects. Input
    // that is short, not base64, or a web address falls back to application/octet-stream and is
    // still wrapped.
    void dataURL_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("type");
        const QByteArray filler(30, 'x');
        QTest::newRow("png") << QString::fromLatin1(("\x89PNG\r\n\x1a\n" + filler).toBase64()) << "image/png";
        QTest::newRow("jpeg") << QString::fromLatin1(("\xFF\xD8\xFF" + filler).toBase64()) << "image/jpeg";
        QTest::newRow("pdf") << QString::fromLatin1(("%PDF-1.7" + filler).toBase64()) << "application/pdf";
        QTest::newRow("webp") << QString::fromLatin1(("RIFF" + filler).toBase64()) << "image/webp";
        QTest::newRow("gif") << QString::fromLatin1(("GIF89a" + filler).toBase64()) << "image/gif";
        QTest::newRow("other bytes") << QString::fromLatin1(("hello" + filler).toBase64()) << "application/octet-stream";
        QTest::newRow("short, not base64") << QStringLiteral("abc$") << "application/octet-stream";
        QTest::newRow("web address") << QStringLiteral("https://example.com/a.png") << "application/octet-stream";
    }
    void dataURL()
    {
        QFETCH(QString, entry);
        QFETCH(QString, type);
        QCOMPARE(TextGateway::dataURL(entry), QStringLiteral("data:") + type + QStringLiteral(";base64,") + entry);
        // An entry that already starts with "data:" comes back byte for byte, whatever type it
        // declares (here x/y).
        QCOMPARE(TextGateway::dataURL(QStringLiteral("data:x/y;base64,AAAA")), QStringLiteral("data:x/y;base64,AAAA"));
    }

    void buildMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // With no prompt, an empty object still yields one user message whose content is the empty
        // string.
        QTest::newRow("empty") << QByteArray("{}") << QByteArray(R"({"messages":[{"role":"user","content":""}]})");
        // prompt is removed and messages is appended after the keys that stay, which keep their
        // order.
        QTest::newRow("prompt only keeps other keys")
            << QByteArray(R"({"model":"m","prompt":"Hallo","stream":true})")
            << QByteArray(R"({"model":"m","stream":true,"messages":[{"role":"user","content":"Hallo"}]})");
        // A non-empty system value becomes a system message placed before the user message.
        QTest::newRow("system first, empty system dropped")
            << QByteArray(R"({"prompt":"p","system":"s"})")
            << QByteArray(R"({"messages":[{"role":"system","content":"s"},{"role":"user","content":"p"}]})");
        // With images or image present, content turns into an array: the text part first, then
        // every entry of images, then image. Each entry is wrapped through dataURL.
        QTest::newRow("images then image")
            << QByteArray(R"({"prompt":"p","images":["iVBORw0KGgoAAAAAAAAAAAAA"],"image":"/9j/4AAQSkZJRgABAQAAAQAB"})")
            << QByteArray(R"({"messages":[{"role":"user","content":[{"type":"text","text":"p"},)"
                          R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgoAAAAAAAAAAAAA"}},)"
                          R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQAB"}}]}]})");
        // Files without a filename are named "Datei 1", "Datei 2", counting from 1. An empty
        // system adds no message, and a missing prompt still gives an empty text part.
        QTest::newRow("files numbered")
            << QByteArray(R"({"files":["aGVsbG8=","d29ybGQ="],"system":""})")
            << QByteArray(R"({"messages":[{"role":"user","content":[{"type":"text","text":""},)"
                          R"({"type":"file","file":{"filename":"Datei 1","file_data":"data:application/octet-stream;base64,aGVsbG8="}},)"
                          R"({"type":"file","file":{"filename":"Datei 2","file_data":"data:application/octet-stream;base64,d29ybGQ="}}]}]})");
        // One filename is given to every file. The entries of files come before the single file
        // value.
        QTest::newRow("files share filename")
            << QByteArray(R"({"files":["aGVsbG8="],"file":"d29ybGQ=","filename":"a.txt"})")
            << QByteArray(R"({"messages":[{"role":"user","content":[{"type":"text","text":""},)"
                          R"({"type":"file","file":{"filename":"a.txt","file_data":"data:application/octet-stream;base64,aGVsbG8="}},)"
                          R"({"type":"file","file":{"filename":"a.txt","file_data":"data:application/octet-stream;base64,d29ybGQ="}}]}]})");
        // An images array holding a non-string (the 1) is ignored as a whole, so content stays a
        // plain string.
        QTest::newRow("images not all text ignored")
            << QByteArray(R"({"prompt":"p","images":["x",1]})")
            << QByteArray(R"({"messages":[{"role":"user","content":"p"}]})");
    }
    void buildMessages()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        // json keeps keys in insertion order here, which is what lets the dumped text be compared
        // exactly.
        const json out = TextGateway::buildMessages(json::parse(body.toStdString()));
        QCOMPARE(QByteArray::fromStdString(out.dump()), expected);
    }

    void messagePartsKeepImagesAndOtherParts()
    {
        // Parts of type input_image and unknown objects pass through unchanged. The image part
        // sets hasImage, and no notes are produced because no file was converted.
        const json body = json::parse(R"({"messages":[{"role":"user","content":[{"type":"input_image","image_url":"x"},{"type":"text","text":"t"},{"foo":1}]},{"role":"user","content":"plain"}]})");
        const auto result = convertMessageParts(body);
        QVERIFY(result.hasImage);
        QVERIFY(result.notes.isEmpty());
        QCOMPARE(result.body.dump(), body.dump());
        QVERIFY(!hasFileParts(body));
    }

    void messagePartsConvertFiles()
    {
        // The input_file part is replaced in place by a text part: "[Datei: name]", a blank line,
        // then the decoded content. The text parts around it keep their positions, and one note
        // records the conversion.
        const json body = json::parse(R"({"messages":[{"role":"user","content":[{"type":"text","text":"a"},{"type":"input_file","filename":"n.txt","file_data":"aGFsbG8="},{"type":"text","text":"b"}]}]})");
        QVERIFY(hasFileParts(body));
        const auto result = convertMessageParts(body);
        QVERIFY(!result.hasImage);
        QCOMPARE(result.notes, QStringList{QStringLiteral("Datei n.txt → Text")});
        QCOMPARE(QString::fromStdString(result.body["messages"][0]["content"].dump()),
                 QStringLiteral(R"([{"type":"text","text":"a"},{"type":"text","text":"[Datei: n.txt]\n\nhallo"},{"type":"text","text":"b"}])"));
    }

    void messagePartsErrorPropagates()
    {
        // A file part whose file_data is not a base64 data URL makes convertMessageParts throw
        // GatewayError. QFAIL runs only if nothing was thrown.
        const json body = json::parse(R"({"messages":[{"role":"user","content":[{"type":"file","file":{"file_data":"data:abc"}}]}]})");
        try {
            convertMessageParts(body);
            QFAIL("no error");
        } catch (const GatewayError &error) {
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("Anhang nicht lesbar: Dokument: erwartet wird file_data als data:…;base64,…"));
        }
    }

    void reasoningOff_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // The exact value "none" is removed and replaced by chat_template_kwargs.enable_thinking =
        // false.
        QTest::newRow("none") << QByteArray(R"({"reasoning_effort":"none"})")
                              << QByteArray(R"({"chat_template_kwargs":{"enable_thinking":false}})");
        // Existing chat_template_kwargs keep their other keys. enable_thinking is overwritten even
        // when it was true.
        QTest::newRow("keeps kwargs") << QByteArray(R"({"chat_template_kwargs":{"a":1,"enable_thinking":true},"reasoning_effort":"none"})")
                                      << QByteArray(R"({"chat_template_kwargs":{"a":1,"enable_thinking":false}})");
        // The match is case-sensitive: "None" leaves the body as it was.
        QTest::newRow("None untouched") << QByteArray(R"({"reasoning_effort":"None"})")
                                        << QByteArray(R"({"reasoning_effort":"None"})");
        QTest::newRow("low untouched") << QByteArray(R"({"reasoning_effort":"low"})")
                                       << QByteArray(R"({"reasoning_effort":"low"})");
    }
    void reasoningOff()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        json b = json::parse(body.toStdString());
        applyReasoningOMLX(b);
        QCOMPARE(QByteArray::fromStdString(b.dump()), expected);
    }
};

TESSRO_TEST_MAIN(TestTextGatewayForms)
} // namespace tst_TextGatewayForms
#include "tst_TextGatewayForms.moc"
